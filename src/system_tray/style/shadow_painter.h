#pragma once

#include <QRegion>
#include <QSize>

class QPainter;
struct SkinPalette;

// The soft outline that every frameless window of the client paints inside
// its edge, and the bubble of the small pop-ups: six one-pixel rings that fade
// outwards, ring n lying n pixels inside the edge.
class ShadowPainter
{
public:
    ShadowPainter() = delete;

    // Alpha of ring n (6 innermost ... 1 outermost): 30, 20, 15, 12, 10, 7.
    static int ringAlpha(int n);

    // The rings of a window of `size`, corner radius 16.
    static void paintOutline(QPainter& painter, const QSize& size, const SkinPalette& palette);

    // The filled bubble (body from (6, 16), arrow tip at (width / 2, 6)) and
    // the rings around the union of body and arrow, corners of `radius`.
    static void paintBubble(QPainter& painter, const QSize& size, int radius, const SkinPalette& palette);

    // The pixels of the filled bubble, body and arrow, without the rings.
    static QRegion bubbleShape(const QSize& size, int radius);
};
