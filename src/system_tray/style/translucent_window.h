#pragma once

#include <QRegion>

#include <functional>

class QWidget;

// What the client's translucent windows need where the desktop does not blend
// them (Compositing): each is cut to the shape it shows, so that no black box
// stands around rounded corners or a pop-up's bubble, and a veil that dims the
// window beneath it paints a picture of that window first, so that it dims
// the picture instead of blackness. Where the desktop blends, windows stay as
// they are. The desktop is asked each time a window shows. GUI thread.
class TranslucentWindow
{
public:
    TranslucentWindow() = delete;

    // The region a window shows at the given size.
    using Shape = std::function<QRegion(const QSize&)>;

    // `window` is cut to `shape`.
    static void shapeBy(QWidget* window, Shape shape);

    // `window` is cut to the rectangle of `panel` (the window itself or a
    // child that its layout places) with corners of `radius`.
    static void shapeToPanel(QWidget* window, QWidget* panel, int radius);

    // `window` lies over the window beneath it (its parent's window, or the
    // current main window when it has no parent) and dims it with a veil of
    // its own. It shows the picture of that window taken when it shows, cut
    // to that window's shape, and always its `panel` with corners of
    // `radius`. With no window of the client beneath it shows what the
    // screen showed there; when even that cannot be had, only the panel.
    static void veil(QWidget* window, QWidget* panel, int radius);

    // The pixels of a rounded rectangle, as a desktop without antialiasing
    // shows its shape.
    static QRegion roundedRect(const QRect& rect, int radius);

    // The nearly opaque pixels of a picture: its soft shadow and edges, which
    // would show dark, are left out.
    static QRegion opaquePart(const QImage& picture);
};
