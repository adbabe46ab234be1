// screen_grab: saves what the X display shows as a PNG file.
//
//   screen_grab FILE [X Y W H]
//
// With a rectangle only that part of the screen is saved, and its mean
// lightness (0 black to 255 white) is printed as "lightness N".
//
// Exit codes: 0 saved, 1 no screen or the file cannot be written, 64 a usage error.
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 6) {
        std::fputs("usage: screen_grab FILE [X Y W H]\n", stderr);
        return 64;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("screen_grab: no screen\n", stderr);
        return 1;
    }
    const bool region = arguments.size() == 6;
    const QPixmap shot = region ? screen->grabWindow(0, arguments.at(2).toInt(), arguments.at(3).toInt(),
                                      arguments.at(4).toInt(), arguments.at(5).toInt())
                                : screen->grabWindow(0);
    if (shot.isNull() || !shot.save(arguments.at(1), "PNG")) {
        std::fputs("screen_grab: nothing saved\n", stderr);
        return 1;
    }
    if (region) {
        const QImage image = shot.toImage();
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += QColor(image.pixel(x, y)).lightness();
        const qint64 pixels = qint64(image.width()) * image.height();
        std::printf("lightness %lld\n", pixels > 0 ? sum / pixels : 0);
    }
    return 0;
}
