/*
 * Draws the fading rings around windows and pop-up bubbles, and computes the region a bubble
 * fills. Both painting functions take their pens from ringPen, while fill and region share the
 * same body and arrow geometry, so they stay aligned. The painter's pen, brush and antialiasing
 * are left changed.
 */
#include "shadow_painter.h"

#include "skin_palette.h"
#include "translucent_window.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <cmath>

namespace {
const int kRingCount = 6;
const int kWindowRadius = 16;

QPen ringPen(const SkinPalette& palette, int n)
{
    QColor colour = palette.ring;
    colour.setAlpha(ShadowPainter::ringAlpha(n));
    return QPen(colour, 1);
}

// The filled bubble: its body and the arrow above it, tip at (width / 2, 6).
QRect bubbleBody(const QSize& size)
{
    // Leaves 6 pixels for the rings at the left, right and bottom, and 10 more above for the
    // arrow: a 200 x 100 bubble has a body of 188 x 78 at (6, 16).
    return QRect(6, 16, size.width() - 12, size.height() - 22);
}

QPolygon bubbleArrow(const QSize& size)
{
    const int c = size.width() / 2;
    return QPolygon({ QPoint(c, 6), QPoint(c - 5, 16), QPoint(c + 5, 16) });
}
} // namespace

int ShadowPainter::ringAlpha(int n)
{
    // The cast truncates: ring 4 gives 30 - 14.14 = 15.86, so 15. n must not exceed 6, or the root
    // is taken of a negative number.
    return static_cast<int>(30.0 - 10.0 * std::sqrt(static_cast<double>(kRingCount - n)));
}

void ShadowPainter::paintOutline(QPainter& painter, const QSize& size, const SkinPalette& palette)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int n = kRingCount; n >= 1; --n) {
        painter.setPen(ringPen(palette, n));
        painter.drawRoundedRect(
            QRect(n, n, size.width() - 2 * n, size.height() - 2 * n), kWindowRadius, kWindowRadius, Qt::AbsoluteSize);
    }
}

void ShadowPainter::paintBubble(QPainter& painter, const QSize& size, int radius, const SkinPalette& palette)
{
    const int w = size.width();
    const int h = size.height();
    const int c = w / 2;
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.bubble);
    painter.drawRoundedRect(bubbleBody(size), radius, radius, Qt::AbsoluteSize);
    painter.drawPolygon(bubbleArrow(size), Qt::OddEvenFill);

    painter.setBrush(Qt::NoBrush);
    for (int n = kRingCount; n >= 1; --n) {
        QPainterPath body;
        // For n = 6 this is exactly the rectangle of bubbleBody; each lower n moves every side out
        // by one pixel.
        body.addRoundedRect(QRectF(n, n + 10, w - 2 * n, h - 2 * n - 10), radius, radius, Qt::AbsoluteSize);
        QPainterPath arrow;
        // The base at y = 30 lies inside the body when the bubble is taller than 36 pixels, so the
        // union drops it and no line crosses below the arrow.
        arrow.addPolygon(QPolygonF({ QPointF(c, n), QPointF(c - 20, 30), QPointF(c + 20, 30) }));
        arrow.closeSubpath();
        painter.setPen(ringPen(palette, n));
        painter.drawPath(body.united(arrow));
    }
}

QRegion ShadowPainter::bubbleShape(const QSize& size, int radius)
{
    return TranslucentWindow::roundedRect(bubbleBody(size), radius) + QRegion(bubbleArrow(size));
}
