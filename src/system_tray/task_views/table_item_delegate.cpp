/*
 * Draws one table cell at a time from the record stored under Qt::UserRole. paint insets the cell
 * rectangle and picks a painter function by the record's type. For types 1, 2 and 6, textLine
 * alone decides the place and font of the text, and painting, shownText and the tool tip all go
 * through it, so they agree on where a text is cut. The hovered cell is shared state: setHoverCell
 * writes it, and paint reads it when it draws a type 4 button.
 */
#include "table_item_delegate.h"

#include "elided_text.h"
#include "style.h"
#include "table_paint.h"
#include "table_widget.h"
#include "utils.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>

#include <optional>

namespace {

using Item = TableWidget::DataForItem;

// The one line of text that a check box, text or status cell shows: where it
// goes and in which font. Names from outside are cut to fit it.
struct TextLine
{
    // Its width is also the width to which the text is cut.
    QRect area;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// r is the cell's rectangle after its left inset.
std::optional<TextLine> textLine(const QFont& base, const QRect& r, const Item& item)
{
    // The left offsets leave room for what the painter functions draw first: 30 for the check box
    // strip, 11 for the 6 pixel dot and a gap of 5. Changing one side means changing the other.
    switch (item.type) {
    case 1:
        return TextLine { QRect(r.left() + 30, r.top(), r.width() - 30, r.height()), TablePaint::font(base, 14) };
    case 2:
        return TextLine { r, TablePaint::font(base, 14, item.bold),
            item.centered ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter) };
    case 6:
        return TextLine { QRect(r.left() + 11, r.top(), r.width() - 11, r.height()), TablePaint::font(base, 14) };
    default:
        // The remaining types have no such line. Callers must test for this, except paintTextLine,
        // which may only be called for types 1, 2 and 6.
        return std::nullopt;
    }
}

QRect insetCell(const QRect& cell, int column, const Item& item)
{
    QRect r = cell;
    // setLeft moves the left edge alone, so the width shrinks by the inset. A check box cell in
    // column 0 that is 200 wide keeps 190, and after textLine's 30 its text has 160.
    r.setLeft(r.left() + (column == 0 && item.type != 1 ? 20 : 10));
    return r;
}

QString fitted(const TextLine& line, const QString& text)
{
    // Measured with the line's own font, not the table's, because the size and face differ from
    // the base font.
    return ElidedText::shown(QFontMetrics(line.font), text, line.area.width());
}

void paintTextLine(QPainter& painter, const QRect& r, const Item& item, const QColor& colour)
{
    // Dereferenced without a test: the types that lead here have a text line.
    const TextLine line = *textLine(painter.font(), r, item);
    painter.setFont(line.font);
    painter.setPen(colour);
    painter.drawText(line.area, line.alignment, fitted(line, item.text));
}

void paintCheckBox(QPainter& painter, const QRect& r, const Item& item)
{
    // The 20 pixel box is centred in the 30 pixel strip that textLine keeps free of text.
    const QRect box = Utils::getCenterRectBySize(QRect(r.left(), r.top(), 30, r.height()), 20, 20);
    painter.drawPixmap(box, QPixmap(Style::getCheckBoxIcon(item.checked)));
    paintTextLine(painter, r, item, TableItemDelegate::textColour(item.color));
}

void paintProgress(QPainter& painter, const QRect& r, const Item& item)
{
    const QRect bar = Utils::getCenterRectBySize(r, 64, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#E9EDEF"));
    painter.drawRoundedRect(bar, 2, 2);
    // Integer arithmetic on the 64 pixel bar, rounded down: 50 percent fills 32 pixels, 33 percent
    // fills 21.
    const int fill = item.progress * bar.width() / 100;
    // The gradient spans the filled part, not the whole bar, so both end colours show at any
    // progress.
    QLinearGradient gradient(bar.left(), 0, bar.left() + fill, 0);
    gradient.setColorAt(0, QColor("#4390F4"));
    gradient.setColorAt(1, QColor("#4BBDFD"));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRect(bar.left(), bar.top(), fill, bar.height()), 2, 2);

    painter.setFont(TablePaint::font(painter.font(), 10));
    painter.setPen(TableItemDelegate::textColour(item.color));
    // The percentage goes to the right of the bar; the record's text is centred in the space
    // between the cell's top and the bar.
    painter.drawText(QRect(bar.right() + 3, r.top(), r.right() - bar.right() - 3, r.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1%").arg(item.progress));
    painter.drawText(QRect(r.left(), r.top(), r.width(), bar.top() - r.top()), Qt::AlignCenter, item.text);
}

void paintButton(QPainter& painter, const QRect& r, const Item& item, bool hovered)
{
    // The pen colours both the caption and the outline, so hovering changes the two together.
    painter.setPen(QColor(hovered ? "#51B6FF" : "#3E8EF7"));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(TablePaint::font(painter.font(), 12));
    painter.drawText(r, Qt::AlignCenter, item.text);
    painter.drawRoundedRect(Utils::getCenterRectBySize(r, 68, 24), 6, 6);
}

void paintPictureButton(QPainter& painter, const QRect& r, const Item& item)
{
    // Centring in an area 10 pixels shorter lifts the picture by 5, which makes room for the
    // caption.
    const QRect square = Utils::getCenterRectBySize(r.adjusted(0, 0, 0, -10), 20, 20);
    painter.drawPixmap(square, QPixmap(item.icon));
    const int above = square.top() - r.top();
    // Ends at the cell's bottom edge and is 20 + above high. In a cell 54 high with the picture 12
    // below its top, the caption area starts 22 below the top and is 32 high.
    const QRect textRect(r.left(), r.bottom() - 19 - above, r.width(), 20 + above);
    painter.setFont(TablePaint::font(painter.font(), 12));
    painter.setPen(TableItemDelegate::textColour(item.color));
    painter.drawText(textRect, Qt::AlignCenter, item.text);
}

void paintStatus(QPainter& painter, const QRect& r, const Item& item)
{
    painter.setPen(Qt::NoPen);
    // The record's colour goes to the dot; the text beside it keeps the skin's default colour.
    painter.setBrush(QColor(item.color));
    painter.drawEllipse(Utils::getCenterRectBySize(QRect(r.left(), r.top(), 6, r.height()), 6, 6));
    paintTextLine(painter, r, item, QColor(TablePaint::defaultTextColour()));
}

} // namespace

TableItemDelegate::TableItemDelegate(QWidget* parent)
    : QStyledItemDelegate(parent)
{
}

QString TableItemDelegate::shownText(const QFont& base, const QRect& cell, int column, const Item& item)
{
    // Takes the same steps as painting, so the result matches the drawn text as long as base, cell
    // and column are those of the painted cell.
    const std::optional<TextLine> line = textLine(base, insetCell(cell, column, item), item);
    return line ? fitted(*line, item.text) : QString();
}

QColor TableItemDelegate::textColour(const QString& colour)
{
    return QColor(colour.isEmpty() ? TablePaint::defaultTextColour() : colour);
}

void TableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Item item = index.data(Qt::UserRole).value<Item>();
    // A cell without a record yields a default one of type 0 and stays blank. Type 7 is left to
    // the animation widget that TableWidget lays over the cell.
    if (item.type <= 0 || item.type > 6)
        return;
    // The painter functions change font, pen and brush freely; the restore at the end keeps that
    // from reaching the next cell.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = insetCell(option.rect, index.column(), item);
    switch (item.type) {
    case 1:
        paintCheckBox(*painter, r, item);
        break;
    case 2:
        paintTextLine(*painter, r, item, textColour(item.color));
        break;
    case 3:
        paintProgress(*painter, r, item);
        break;
    case 4:
        // The initial -1, -1 matches no valid index, so no button is lit until a cell is set.
        paintButton(*painter, r, item, index.row() == hoverRow && index.column() == hoverColumn);
        break;
    case 5:
        paintPictureButton(*painter, r, item);
        break;
    case 6:
        paintStatus(*painter, r, item);
        break;
    }
    painter->restore();
}

bool TableItemDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        const Item item = index.data(Qt::UserRole).value<Item>();
        if (const std::optional<TextLine> line
            = textLine(option.font, insetCell(option.rect, index.column(), item), item)) {
            // The whole text when the cell shows it cut.
            ElidedText::showWhole(event->globalPos(), QFontMetrics(line->font), item.text, line->area.width(),
                view->viewport(), option.rect);
            // Types with a text line end here, whether or not the text was cut; the others get the
            // base class's tool tip handling.
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool TableItemDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseMove)
        setHoverCell(index.row(), index.column());
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void TableItemDelegate::setHoverCell(int row, int column)
{
    // Stores the cell without asking for a repaint; the caller has to update the viewport. Passing
    // -1, -1 clears the hover.
    hoverRow = row;
    hoverColumn = column;
}
