/*
 * Draws one picture at a zoom and an offset that the mouse handlers change. The handlers only
 * update that state and ask for a repaint; paintEvent works out the drawn size and position from
 * it. The scaled pixmap is kept between paints and made again when the drawn size differs.
 */
#include "image_view_widget.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {
const double kMinScale = 1.0;
const double kMaxScale = 5.0;
const double kScaleStep = 0.2;

// Centre of the drawn picture along one axis: a picture larger than the
// widget may be panned but always covers it from edge to edge; a smaller one
// stays centred and loses its offset.
int axisCentre(int widgetSize, int drawnSize, int& offset)
{
    // For a widget of 400 and a picture drawn at 1000 the centre stays between -100 and 500: an
    // offset of 350 would put it at 550, and 500 keeps the picture's near edge at 0.
    if (drawnSize > widgetSize)
        return std::clamp(widgetSize / 2 + offset, widgetSize - drawnSize / 2, drawnSize / 2);
    // Dropped for good, so zooming in again starts from the middle.
    offset = 0;
    return widgetSize / 2;
}
} // namespace

ImageViewWidget::ImageViewWidget(QWidget* parent)
    : QWidget(parent)
{
}

ImageViewWidget::~ImageViewWidget() = default;

void ImageViewWidget::setImage(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    QString error;
    setImage(PictureDecoder::decode(path, decodeTarget(size()), error));
}

void ImageViewWidget::setImage(const QImage& picture)
{
    image = picture;
    // The kept pixmap is checked by size alone, so a new picture of the same drawn size would
    // otherwise still show the old one.
    drawn = QPixmap();
    update();
}

PictureDecoder::Target ImageViewWidget::decodeTarget(const QSize& viewSize)
{
    // A view of 400 by 300 asks for at most 2000 by 1500; the zoom never needs more pixels.
    return { viewSize * kMaxScale, Qt::KeepAspectRatio, Qt::SmoothTransformation };
}

void ImageViewWidget::mousePressEvent(QMouseEvent* e)
{
    lastX = qRound(e->localPos().x());
    lastY = qRound(e->localPos().y());
    dragging = true;
    setCursor(Qt::SizeAllCursor);
}

void ImageViewWidget::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    setCursor(Qt::ArrowCursor);
}

void ImageViewWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    // Any other zoom goes back to 1.0 first, 1.6 for one. The comparison is fuzzy because steps of
    // 0.2 leave rounding errors.
    scale = qFuzzyCompare(scale, 1.0) ? 2.0 : 1.0;
    offsetX = 0;
    offsetY = 0;
    update();
}

void ImageViewWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    const int x = qRound(e->localPos().x());
    const int y = qRound(e->localPos().y());
    // Each move adds the distance since the previous event, so the last position has to follow.
    offsetX += x - lastX;
    offsetY += y - lastY;
    lastX = x;
    lastY = y;
    update();
}

void ImageViewWidget::wheelEvent(QWheelEvent* e)
{
    if (e->angleDelta().y() > 0)
        scale = std::min(kMaxScale, scale + kScaleStep);
    else
        scale = std::max(kMinScale, scale - kScaleStep);
    update();
}

void ImageViewWidget::paintEvent(QPaintEvent* e)
{
    if (image.isNull()) {
        QWidget::paintEvent(e);
        return;
    }
    const int w = width();
    const int h = height();
    int drawnWidth;
    int drawnHeight;
    // An 800 by 600 picture in a widget of 400 by 200 is drawn 400 by 300 at 1.0, higher than the
    // widget, and can then be panned up and down. A square picture goes by the height.
    if (image.width() > image.height()) {
        drawnWidth = static_cast<int>(w * scale);
        drawnHeight = static_cast<int>(float(image.height()) / float(image.width()) * float(drawnWidth));
    } else {
        drawnHeight = static_cast<int>(h * scale);
        drawnWidth = static_cast<int>(float(image.width()) / float(image.height()) * float(drawnHeight));
    }
    // A widget without area, or a very thin picture, can round down to nothing.
    if (drawnWidth <= 0 || drawnHeight <= 0)
        return;
    const int cx = axisCentre(w, drawnWidth, offsetX);
    const int cy = axisCentre(h, drawnHeight, offsetY);
    if (drawn.size() != QSize(drawnWidth, drawnHeight))
        drawn = QPixmap::fromImage(
            image.scaled(drawnWidth, drawnHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QPainter painter(this);
    // The origin moves to the picture's centre, so the pixmap is drawn half its size up and to the
    // left.
    painter.translate(cx, cy);
    painter.drawPixmap(-(drawnWidth / 2), -(drawnHeight / 2), drawn);
}
