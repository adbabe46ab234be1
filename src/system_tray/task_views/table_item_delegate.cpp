#include "table_item_delegate.h"

#include "style.h"
#include "table_paint.h"
#include "table_widget.h"
#include "utils.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace {

using Item = TableWidget::DataForItem;

void paintCheckBox(QPainter& painter, const QRect& r, const Item& item)
{
    const QRect box = Utils::getCenterRectBySize(QRect(r.left(), r.top(), 30, r.height()), 20, 20);
    painter.drawPixmap(box, QPixmap(Style::getCheckBoxIcon(item.checked)));
    painter.setFont(TablePaint::font(painter.font(), 14));
    painter.setPen(TableItemDelegate::textColour(item.color));
    painter.drawText(QRect(r.left() + 30, r.top(), r.width() - 30, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        item.text);
}

void paintText(QPainter& painter, const QRect& r, const Item& item)
{
    painter.setFont(TablePaint::font(painter.font(), 14, item.bold));
    painter.setPen(TableItemDelegate::textColour(item.color));
    const Qt::Alignment alignment = item.centered ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
    painter.drawText(r, alignment, item.text);
}

void paintProgress(QPainter& painter, const QRect& r, const Item& item)
{
    const QRect bar = Utils::getCenterRectBySize(r, 64, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#E9EDEF"));
    painter.drawRoundedRect(bar, 2, 2);
    const int fill = item.progress * bar.width() / 100;
    QLinearGradient gradient(bar.left(), 0, bar.left() + fill, 0);
    gradient.setColorAt(0, QColor("#4390F4"));
    gradient.setColorAt(1, QColor("#4BBDFD"));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRect(bar.left(), bar.top(), fill, bar.height()), 2, 2);

    painter.setFont(TablePaint::font(painter.font(), 10));
    painter.setPen(TableItemDelegate::textColour(item.color));
    painter.drawText(QRect(bar.right() + 3, r.top(), r.right() - bar.right() - 3, r.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1%").arg(item.progress));
    painter.drawText(QRect(r.left(), r.top(), r.width(), bar.top() - r.top()), Qt::AlignCenter, item.text);
}

void paintButton(QPainter& painter, const QRect& r, const Item& item, bool hovered)
{
    painter.setPen(QColor(hovered ? "#51B6FF" : "#3E8EF7"));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(TablePaint::font(painter.font(), 12));
    painter.drawText(r, Qt::AlignCenter, item.text);
    painter.drawRoundedRect(Utils::getCenterRectBySize(r, 68, 24), 6, 6);
}

void paintPictureButton(QPainter& painter, const QRect& r, const Item& item)
{
    const QRect square = Utils::getCenterRectBySize(r.adjusted(0, 0, 0, -10), 20, 20);
    painter.drawPixmap(square, QPixmap(item.icon));
    const int above = square.top() - r.top();
    const QRect textRect(r.left(), r.bottom() - 19 - above, r.width(), 20 + above);
    painter.setFont(TablePaint::font(painter.font(), 12));
    painter.setPen(TableItemDelegate::textColour(item.color));
    painter.drawText(textRect, Qt::AlignCenter, item.text);
}

void paintStatus(QPainter& painter, const QRect& r, const Item& item)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(item.color));
    painter.drawEllipse(Utils::getCenterRectBySize(QRect(r.left(), r.top(), 6, r.height()), 6, 6));
    painter.setFont(TablePaint::font(painter.font(), 14));
    painter.setPen(QColor(TablePaint::defaultTextColour()));
    painter.drawText(QRect(r.left() + 11, r.top(), r.width() - 11, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        item.text);
}

} // namespace

TableItemDelegate::TableItemDelegate(QWidget* parent)
    : QStyledItemDelegate(parent)
{
}

QColor TableItemDelegate::textColour(const QString& colour)
{
    return QColor(colour.isEmpty() ? TablePaint::defaultTextColour() : colour);
}

void TableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Item item = index.data(Qt::UserRole).value<Item>();
    if (item.type <= 0 || item.type > 6)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    r.setLeft(r.left() + (index.column() == 0 && item.type != 1 ? 20 : 10));
    switch (item.type) {
    case 1:
        paintCheckBox(*painter, r, item);
        break;
    case 2:
        paintText(*painter, r, item);
        break;
    case 3:
        paintProgress(*painter, r, item);
        break;
    case 4:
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

bool TableItemDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseMove)
        setHoverCell(index.row(), index.column());
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void TableItemDelegate::setHoverCell(int row, int column)
{
    hoverRow = row;
    hoverColumn = column;
}
