// screen_grab: saves what the X display shows as a PNG file.
//
//   screen_grab FILE [X Y W H [LIKE]]
//
// With a rectangle only that part of the screen is saved, and its mean
// lightness (0 black to 255 white) is printed as "lightness N", the spread of
// the lightness (its standard deviation: 0 for a plain area, more for text,
// edges and buttons) as "spread N". With LIKE, an earlier grab of the same
// size, the mean difference of lightness between the two is printed as
// "difference N" (0 the same picture, 255 black against white).
//
// Exit codes: 0 saved, 1 no screen or the file cannot be written, 64 a usage error.
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int lightnessAt(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y)).lightness();
}

void printRegionFigures(const QImage& image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    qint64 sum = 0;
    qint64 squares = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int value = lightnessAt(image, x, y);
            sum += value;
            squares += qint64(value) * value;
        }
    }
    const double mean = pixels > 0 ? double(sum) / pixels : 0;
    const double variance = pixels > 0 ? double(squares) / pixels - mean * mean : 0;
    std::printf("lightness %lld\n", pixels > 0 ? sum / pixels : 0);
    std::printf("spread %d\n", int(std::lround(std::sqrt(std::max(variance, 0.0)))));
}

// Mean absolute difference of lightness; -1 when the pictures differ in size.
int difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const qint64 pixels = qint64(a.width()) * a.height();
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(lightnessAt(a, x, y) - lightnessAt(b, x, y));
    return pixels > 0 ? int(sum / pixels) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 6 && arguments.size() != 7) {
        std::fputs("usage: screen_grab FILE [X Y W H [LIKE]]\n", stderr);
        return 64;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("screen_grab: no screen\n", stderr);
        return 1;
    }
    const bool region = arguments.size() >= 6;
    const QPixmap shot = region ? screen->grabWindow(0, arguments.at(2).toInt(), arguments.at(3).toInt(),
                                      arguments.at(4).toInt(), arguments.at(5).toInt())
                                : screen->grabWindow(0);
    if (shot.isNull() || !shot.save(arguments.at(1), "PNG")) {
        std::fputs("screen_grab: nothing saved\n", stderr);
        return 1;
    }
    if (region) {
        const QImage image = shot.toImage();
        printRegionFigures(image);
        if (arguments.size() == 7) {
            const QImage like(arguments.at(6));
            if (like.isNull()) {
                std::fputs("screen_grab: the earlier grab cannot be read\n", stderr);
                return 1;
            }
            std::printf("difference %d\n", difference(image, like));
        }
    }
    return 0;
}
