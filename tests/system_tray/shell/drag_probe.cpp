// Drags a window by its background under the display of DISPLAY, with the
// drag's own check of the button (PointerButtons): a press and a move past
// the drag distance, both sent by the probe, so that the toolkit has the
// left button held whatever the display server has. Prints the platform and
// how many moves were asked of the desktop.
#include "window_mover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(300, 200);
    window.show();
    int asked = 0;
    new WindowMover(&window, [&](QWindow*) {
        ++asked;
        return true;
    });
    const QPoint at(150, 20);
    const QPoint to = at + QPoint(30, 40);
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent move(
        QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, QGuiApplication::mouseButtons(), Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, to);
    std::printf("%s %d\n", qPrintable(QGuiApplication::platformName()), asked);
    return 0;
}
