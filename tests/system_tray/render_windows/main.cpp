// Renders every window of the client built so far, in each of the three
// skins, to PNG files, so that the look can be checked without a desktop:
//
//   render_windows [output folder] [--skin 0|1|2] [--only name] [--desktop]
//
// With --desktop (on a real display) each window is shown on the screen over a
// window painted with its backdrop and the screen is grabbed: the picture then
// shows what that desktop makes of the translucent windows.
// It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise
// (for instance "xcb" under xvfb-run), and loads the font bundle from the
// application folder (VTL_APP_DIR; by default the build's bin folder).
#include "main_widget_locator.h"
#include "style.h"
#include "style_settings.h"
#include "toolkit_translation.h"
#include "window_scene.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

const char* const kSkinNames[] = { "default", "dark", "fresh" };
const int kMargin = 24;

// What lies under a window: the skin's content area, and for the dimming
// dialogs a stand-in for the window they cover.
void paintBackdrop(QPainter& painter, const QRect& area, int skin, const QRect& owner)
{
    if (skin == 2)
        painter.drawPixmap(area, QPixmap(":/images/big_background_fresh.png"));
    else
        painter.fillRect(area, skin == 1 ? QColor("#0C1117") : QColor("#EDF1F7"));
    if (owner.isNull())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin == 1 ? QColor("#22262E") : QColor("#FFFFFF"));
    painter.drawRoundedRect(owner, 20, 20);
    painter.setBrush(skin == 1 ? QColor("#232730") : QColor("#EDF1F7"));
    for (int row = 0; row < 4; ++row)
        painter.drawRoundedRect(owner.left() + 40, owner.top() + 90 + row * 100, owner.width() - 80, 80, 16, 16);
    painter.setPen(skin == 1 ? QColor("#FFFFFF") : QColor("#243A59"));
    QFont font(QStringLiteral("Alibaba PuHuiTi 2.0 55 Regular"));
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(owner.adjusted(40, 30, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("渲染中的任务"));
}

// Where every widget of the window lies and whether it shows.
QList<QRect> layoutOf(const QWidget& window)
{
    QList<QRect> places { window.geometry() };
    for (const QWidget* child : window.findChildren<QWidget*>())
        places << (child->isVisible() ? child->geometry() : QRect());
    return places;
}

// Waits until the window's layout has stopped moving: a rebuild posts
// further layout requests of its own, and a busy machine may take longer
// than one short wait to run them. Animations move no widget, so the wait
// ends with them still running; it gives up after two seconds.
void settle(const QWidget& window)
{
    QList<QRect> previous;
    for (int round = 0; round < 40; ++round) {
        QTest::qWait(50);
        const QList<QRect> now = layoutOf(window);
        if (now == previous)
            return;
        previous = now;
    }
}

// A maximised scene is made at the size of the screen it stands for, but the
// platform sizes a maximised window to its own screen: the offscreen one is
// 800 x 600, and a window manager fills the screen it runs on. Such a picture
// is not the scene's, so the program says so.
bool shownAtItsSize(const WindowScene& scene, const QSize& made, const QSize& shown)
{
    if (shown == made)
        return true;
    std::fprintf(stderr,
        "%s: made at %dx%d, shown at %dx%d by the platform (a display without a window manager keeps its size)\n",
        qPrintable(scene.name), made.width(), made.height(), shown.width(), shown.height());
    return false;
}

QImage render(const WindowScene& scene, int skin)
{
    std::unique_ptr<QWidget> window(scene.make());
    const QSize made = window->size();
    window->move(kMargin, kMargin);
    window->show();
    settle(*window);
    shownAtItsSize(scene, made, window->size());
    const QPixmap shot = window->grab();
    QImage canvas(window->width() + 2 * kMargin, window->height() + 2 * kMargin, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    const QRect owner = scene.overOwner ? QRect(QPoint(kMargin, kMargin), window->size()) : QRect();
    paintBackdrop(painter, canvas.rect(), skin, owner);
    painter.drawPixmap(kMargin, kMargin, shot);
    return canvas;
}

// The backdrop as a window of its own under the scene's window, for
// --desktop: the dimming dialogs take it for the window they lie over.
class BackdropWindow : public QWidget
{
public:
    BackdropWindow(const QSize& size, int skin, bool overOwner)
        : skin(skin)
        , overOwner(overOwner)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        resize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect owner = overOwner ? rect().adjusted(kMargin, kMargin, -kMargin, -kMargin) : QRect();
        paintBackdrop(painter, rect(), skin, owner);
    }

private:
    const int skin;
    const bool overOwner;
};

// What the desktop shows: the window on the screen over its backdrop window,
// grabbed from the screen, so that a desktop without a compositing manager
// shows what it does to translucent windows.
QImage renderOnDesktop(const WindowScene& scene, int skin)
{
    std::unique_ptr<QWidget> window(scene.make());
    BackdropWindow backdrop(window->size() + QSize(2 * kMargin, 2 * kMargin), skin, scene.overOwner);
    backdrop.move(0, 0);
    backdrop.show();
    MainWidgetLocator::setLocator([&backdrop] { return &backdrop; });
    if (!QTest::qWaitForWindowExposed(&backdrop))
        return QImage();
    const QSize made = window->size();
    window->move(kMargin, kMargin);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return QImage();
    QTest::qWait(300);
    // The window manager maximises a window some time after it shows.
    if (window->isMaximized())
        QTest::qWaitFor([&] { return window->size() != made; }, 2000);
    // A window the window manager moved or resized (a maximised one fills the
    // screen) is grabbed whole, not cut to the backdrop.
    QRect area(backdrop.mapToGlobal(QPoint()), backdrop.size());
    if (!shownAtItsSize(scene, made, window->size()))
        area = area.united(QRect(window->mapToGlobal(QPoint()), window->size()))
            & QGuiApplication::primaryScreen()->geometry();
    QImage shot
        = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    MainWidgetLocator::setLocator(nullptr);
    return shot;
}

QString option(const QStringList& args, const QString& name)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VTL_APP_DIR"))
        qputenv("VTL_APP_DIR", VTL_BIN_DIR);
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    const QString onlySkin = option(args, "--skin");
    const QString onlyScene = option(args, "--only");
    const bool desktop = args.contains("--desktop");
    const QString out = args.isEmpty() || args.first().startsWith("--") ? QString("window_renders") : args.first();
    QDir().mkpath(out);

    Style::initGlobal();
    ToolkitTranslation::install();
    const QString regular = QFontInfo(QFont("Alibaba PuHuiTi 2.0 55 Regular")).family();
    const QString semiBold = QFontInfo(QFont("Alibaba PuHuiTi 2.0 75 SemiBold")).family();
    std::printf("platform %s; fonts: %s, %s\n", qPrintable(QGuiApplication::platformName()), qPrintable(regular),
        qPrintable(semiBold));

    int written = 0;
    for (int skin = 0; skin < 3; ++skin) {
        if (!onlySkin.isEmpty() && onlySkin.toInt() != skin)
            continue;
        Style::refreshSkin(params::Skin(skin));
        for (const WindowScene& scene : windowScenes()) {
            if (!onlyScene.isEmpty() && scene.name != onlyScene)
                continue;
            const QString path = QString("%1/%2_%3.png").arg(out, kSkinNames[skin], scene.name);
            if (!(desktop ? renderOnDesktop(scene, skin) : render(scene, skin)).save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d pictures in %s\n", written, qPrintable(QDir(out).absolutePath()));
    return regular == "Alibaba PuHuiTi 2.0 55 Regular" && semiBold == "Alibaba PuHuiTi 2.0 75 SemiBold" ? 0 : 2;
}
