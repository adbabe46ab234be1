/*
 * Paints the header in two passes, first the band over the full viewport and then each section's
 * title through paintSection(). The check-all state lives in one flag that a press toggles and
 * setHeaderUnchecked() clears; both request a repaint so that the box follows it.
 */
#include "horizontal_header_view.h"

#include "style.h"
#include "table_paint.h"
#include "utils.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Less than the 60 pixels of sizeHint(), which leaves a 15-pixel strip below the band.
const int kBandHeight = 45;
}

HorizontalHeaderView::HorizontalHeaderView(const QList<HeaderEntry>& headers, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , headers(headers)
{
}

void HorizontalHeaderView::setHeaderUnchecked()
{
    // No signal is sent, so clearing the box does not act on the rows.
    checked = false;
    viewport()->update();
}

QSize HorizontalHeaderView::sizeHint() const
{
    return QSize(0, 60);
}

void HorizontalHeaderView::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before the base class opens its own on the same
        // viewport.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor band(TablePaint::darkSkin() ? "#232730" : "#FFFFFF");
        painter.setPen(band);
        painter.setBrush(band);
        painter.drawRoundedRect(QRectF(0, 0, viewport()->width(), kBandHeight), 22.5, 22.5);
    }
    QHeaderView::paintEvent(event);
}

void HorizontalHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (logicalIndex < 0 || logicalIndex >= headers.size())
        return;
    const HeaderEntry& header = headers.at(logicalIndex);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect title(rect.left(), rect.top(), rect.width(), kBandHeight);
    if (header.checkable) {
        const QRect area(rect.left() + 10, rect.top(), 30, kBandHeight);
        painter->drawPixmap(Utils::getCenterRectBySize(area, 20, 20), QPixmap(Style::getCheckBoxIcon(checked)));
        title.setLeft(rect.left() + 30);
    } else if (logicalIndex == 0) {
        title.setLeft(rect.left() + 10);
    }
    Qt::Alignment alignment = Qt::AlignCenter;
    if (!header.centered) {
        // A checkable section at x = 0 has its box at 15 to 35 and its left-aligned title at 30 +
        // 10 = 40.
        title.setLeft(title.left() + 10);
        alignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
    painter->setPen(QColor(TablePaint::darkSkin() ? "#FFFFFF" : "#243A59"));
    painter->setFont(TablePaint::font(painter->font(), 14));
    painter->drawText(title, alignment, header.text);
    painter->restore();
}

void HorizontalHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (logicalIndexAt(event->pos().x()) == 0) {
        // Toggled before the signal, so a slot that calls isChecked() sees the new state.
        checked = !checked;
        emit sglCheckedAll(checked);
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}
