#pragma once

#include "pointer_buttons.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;
class QWindow;

// Lets a frameless window be dragged by its background: a left press whose
// deepest widget is a plain container (class exactly QWidget, and not the
// viewport of a scroll area) on a window that is not maximised begins a drag
// once the pointer has moved past the platform's drag distance with the
// button held. The desktop's own move then takes over; where the platform
// cannot move the window, it follows the pointer by hand until the button is
// released. A tap or an instant click moves nothing: a desktop move asked for
// on the press may come after the release and leave the window following the
// pointer with no button held. Buttons, labels, fields, lists and every
// widget of a more specific class keep their own mouse handling.
class WindowMover : public QObject
{
public:
    // Asks the desktop to move the window with the pointer; false where it
    // cannot.
    using SystemMove = std::function<bool(QWindow* handle)>;

    // Whether the left button is held now, as the display server has it.
    using ButtonHeld = std::function<bool()>;

    // Watches `window` and lives as its child. Tests pass their own
    // systemMove to see when a move is asked for, and their own leftHeld
    // for a release the toolkit missed.
    explicit WindowMover(
        QWidget* window, SystemMove systemMove = desktopMove, ButtonHeld leftHeld = PointerButtons::leftHeld);

    // True when a press on `child` (the deepest widget under the pointer, or
    // null) may drag `window`.
    static bool isDragArea(const QWidget* window, const QWidget* child);

    static bool desktopMove(QWindow* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer moved with the button held to global; true when it drags.
    bool dragTo(const QPoint& global);

    QWidget* const window;
    const SystemMove systemMove;
    const ButtonHeld leftHeld;
    bool pressed = false; // a press that may still become a drag
    bool draggingByHand = false;
    QPoint pressAt; // the pointer's global position at the press
    QPoint pressOffset; // pointer position minus the window's, at the press
};
