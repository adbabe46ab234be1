/*
 * Turns a left press on a window's plain background into a move of the window. The event filter
 * records the press, and later mouse moves go to dragTo(), which waits for the drag distance,
 * checks the button and asks the desktop to move the window. If that fails, the window is moved by
 * hand on each further mouse move. A new press, a release or a move without the left button resets
 * the state.
 */
#include "window_mover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowMover::WindowMover(QWidget* window, SystemMove systemMove, ButtonHeld leftHeld)
    : QObject(window)
    , window(window)
    , systemMove(std::move(systemMove))
    , leftHeld(std::move(leftHeld))
{
    window->installEventFilter(this);
}

bool WindowMover::isDragArea(const QWidget* window, const QWidget* child)
{
    if (window->isMaximized() || window->isFullScreen())
        return false;
    if (child == nullptr)
        child = window;
    // The exact class name is compared because qobject_cast would also accept each subclass,
    // buttons and labels included.
    return qstrcmp(child->metaObject()->className(), "QWidget") == 0
        && child->objectName() != QLatin1String("qt_scrollarea_viewport");
}

bool WindowMover::desktopMove(QWindow* handle)
{
    return handle->startSystemMove();
}

bool WindowMover::dragTo(const QPoint& global)
{
    if (draggingByHand) {
        // Pressed at (500, 300) with the window at (400, 250), the offset is (100, 50); a pointer
        // at (520, 330) then puts the window at (420, 280).
        window->move(global - pressOffset);
        return true;
    }
    if (!pressed || (global - pressAt).manhattanLength() < QApplication::startDragDistance())
        return false;
    // Cleared before the checks below, so one press asks the desktop for a move at most once.
    pressed = false;
    // The event's button may be one whose release the toolkit missed.
    if (!leftHeld())
        return false;
    QWindow* handle = window->windowHandle();
    // Once the desktop has taken the move, both flags are false and further mouse moves are
    // ignored here. A window without a native handle goes straight to the move by hand.
    if (handle != nullptr && systemMove(handle))
        return true;
    draggingByHand = true;
    window->move(global - pressOffset);
    return true;
}

bool WindowMover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Each press starts afresh: one whose release went elsewhere drags
        // nothing later.
        pressed = draggingByHand = false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !isDragArea(window, window->childAt(mouse->pos())))
            break;
        // A press handed on after a modal dialog ran inside it is stale: the
        // button is up by now.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            break;
        pressed = true;
        pressAt = mouse->globalPos();
        pressOffset = mouse->globalPos() - window->pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) {
            pressed = draggingByHand = false;
            break;
        }
        if (dragTo(mouse->globalPos()))
            return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        pressed = draggingByHand = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
