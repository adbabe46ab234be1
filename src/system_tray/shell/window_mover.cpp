#include "window_mover.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowMover::WindowMover(QWidget* window)
    : QObject(window)
    , window(window)
{
    window->installEventFilter(this);
}

bool WindowMover::isDragArea(const QWidget* window, const QWidget* child)
{
    if (window->isMaximized() || window->isFullScreen())
        return false;
    if (child == nullptr)
        child = window;
    return qstrcmp(child->metaObject()->className(), "QWidget") == 0
        && child->objectName() != QLatin1String("qt_scrollarea_viewport");
}

bool WindowMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !isDragArea(window, window->childAt(mouse->pos())))
            break;
        // A press handed on after a modal dialog ran inside it is stale: the
        // button is up by now, and a move started from it would follow the
        // pointer with no button held.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            break;
        QWindow* handle = window->windowHandle();
        if (handle != nullptr && handle->startSystemMove())
            return true;
        draggingByHand = true;
        pressOffset = mouse->globalPos() - window->pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (draggingByHand && (mouse->buttons() & Qt::LeftButton)) {
            window->move(mouse->globalPos() - pressOffset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        draggingByHand = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
