#include "translucent_window.h"

#include "compositing.h"
#include "main_widget_locator.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace {

// Follows one window: its shape at every show and resize, and a veil's
// picture of the window beneath from its show until it hides.
class Fallback : public QObject
{
public:
    explicit Fallback(QWidget* window)
        : QObject(window)
        , window(window)
    {
        window->installEventFilter(this);
    }

    static Fallback* of(QWidget* window)
    {
        for (QObject* child : window->children()) {
            if (auto* fallback = dynamic_cast<Fallback*>(child))
                return fallback;
        }
        return new Fallback(window);
    }

    void setShape(TranslucentWindow::Shape shape)
    {
        this->shape = std::move(shape);
        refresh(false);
    }

    void setPanel(QWidget* panel, int radius, bool veil)
    {
        if (panel != window)
            panel->installEventFilter(this);
        isVeil = veil;
        QWidget* const window = this->window;
        setShape([window, panel, radius](const QSize&) {
            return TranslucentWindow::roundedRect(QRect(panel->mapTo(window, QPoint()), panel->size()), radius);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window) {
            // The panel was placed by the window's layout.
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
                refresh(false);
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            refresh(true);
            break;
        case QEvent::Resize:
            refresh(false);
            break;
        case QEvent::Hide:
            picture = QPixmap();
            break;
        case QEvent::Paint:
            // Under the window's own painting, which the veil's children dim.
            if (!picture.isNull()) {
                QPainter painter(window);
                painter.drawPixmap(pictureAt, picture);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void refresh(bool showing)
    {
        if (Compositing::isRunning()) {
            picture = QPixmap();
            if (!window->mask().isEmpty())
                window->clearMask();
            return;
        }
        if (isVeil && showing)
            takePicture();
        QRegion region = shape ? shape(window->size()) : QRegion(window->rect());
        if (!picture.isNull())
            region += beneathShape.translated(pictureAt) & window->rect();
        window->setMask(region);
    }

    // The client's window beneath as it paints itself; with none shown (the
    // main window in the tray), what the screen shows there before the veil
    // comes. The veil is not on the screen yet: Show comes before mapping.
    void takePicture()
    {
        picture = QPixmap();
        QWidget* parent = window->parentWidget();
        QWidget* beneath = parent ? parent->window() : MainWidgetLocator::currentMainWidget();
        if (beneath && beneath != window && beneath->isVisible() && !beneath->isMinimized()) {
            picture = beneath->grab();
            pictureAt = beneath->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint());
            beneathShape = beneath->mask().isEmpty() ? QRegion(beneath->rect()) : beneath->mask();
            return;
        }
        if (QScreen* screen = window->screen()) {
            const QPoint at = window->mapToGlobal(QPoint());
            picture = screen->grabWindow(0, at.x(), at.y(), window->width(), window->height());
            pictureAt = QPoint();
            beneathShape = QRegion(window->rect());
        }
    }

    QWidget* const window;
    TranslucentWindow::Shape shape;
    bool isVeil = false;
    QPixmap picture;
    QPoint pictureAt;
    QRegion beneathShape;
};

} // namespace

void TranslucentWindow::shapeBy(QWidget* window, Shape shape)
{
    Fallback::of(window)->setShape(std::move(shape));
}

void TranslucentWindow::shapeToPanel(QWidget* window, QWidget* panel, int radius)
{
    Fallback::of(window)->setPanel(panel, radius, false);
}

void TranslucentWindow::veil(QWidget* window, QWidget* panel, int radius)
{
    Fallback::of(window)->setPanel(panel, radius, true);
}

QRegion TranslucentWindow::roundedRect(const QRect& rect, int radius)
{
    if (rect.isEmpty())
        return QRegion();
    QBitmap bitmap(rect.size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    // Only pixels wholly inside: an edge pixel that the antialiased painting
    // covers in part would show its missing part black.
    QPainterPath path;
    path.addRoundedRect(QRectF(0.25, 0.25, rect.width() - 0.5, rect.height() - 0.5), radius - 0.25, radius - 0.25);
    painter.drawPath(path);
    painter.end();
    return QRegion(bitmap).translated(rect.topLeft());
}

QRegion TranslucentWindow::opaquePart(const QImage& picture)
{
    const QImage alpha = picture.convertToFormat(QImage::Format_Alpha8);
    QImage mono(alpha.size(), QImage::Format_MonoLSB);
    mono.setColorCount(2);
    mono.setColor(0, qRgb(255, 255, 255));
    mono.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* line = alpha.constScanLine(y);
        for (int x = 0; x < alpha.width(); ++x)
            mono.setPixel(x, y, line[x] >= 224 ? 1 : 0);
    }
    return QRegion(QBitmap::fromImage(mono));
}
