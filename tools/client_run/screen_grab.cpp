// screen_grab: saves what the X display shows as a PNG file.
//
//   screen_grab FILE
//
// Exit codes: 0 saved, 1 no screen or the file cannot be written, 64 a usage error.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: screen_grab FILE\n", stderr);
        return 64;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(arguments.at(1), "PNG")) {
        std::fputs("screen_grab: nothing saved\n", stderr);
        return 1;
    }
    return 0;
}
