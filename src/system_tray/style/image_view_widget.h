#pragma once

#include "picture_decoder.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

// A picture viewer: the wheel zooms from 1.0 to 5.0 in steps of 0.2, a double
// click toggles between 1.0 and 2.0, dragging pans a picture that is larger
// than the widget. At 1.0 a picture wider than high fills the widget's width,
// any other its height. The picture is scaled once per drawn size, not at
// every paint. GUI thread.
class ImageViewWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ImageViewWidget(QWidget* parent);
    ~ImageViewWidget() override;

    // Loads the file and repaints; a path that names no file changes nothing.
    // Zoom and pan stay as they are. A picture over the decoder's limits shows
    // nothing. Decodes on the calling thread: pictures from outside are
    // decoded on a pool thread at decodeTarget() and handed over as images.
    void setImage(const QString& path);
    void setImage(const QImage& picture);

    // The largest a picture can be drawn in a view of this size (fully zoomed in).
    static PictureDecoder::Target decodeTarget(const QSize& viewSize);

    const QImage& currentImage() const { return image; }
    double currentScale() const { return scale; }
    int currentOffsetX() const { return offsetX; }
    int currentOffsetY() const { return offsetY; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QImage image;
    QPixmap drawn; // image at the drawn size of the last paint
    double scale = 1.0;
    int offsetX = 0;
    int offsetY = 0;
    int lastX = 0;
    int lastY = 0;
    bool dragging = false;
};
