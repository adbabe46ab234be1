#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets a frameless window be dragged by its background: a left press whose
// deepest widget is a plain container (class exactly QWidget, and not the
// viewport of a scroll area) starts the desktop's own move of a window that is
// not maximised. Where the platform cannot move it, the window follows the
// pointer by hand until the button is released. Buttons, labels, fields, lists
// and every widget of a more specific class keep their own mouse handling.
class WindowMover : public QObject
{
public:
    // Watches `window` and lives as its child.
    explicit WindowMover(QWidget* window);

    // True when a press on `child` (the deepest widget under the pointer, or
    // null) may drag `window`.
    static bool isDragArea(const QWidget* window, const QWidget* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* const window;
    bool draggingByHand = false;
    QPoint pressOffset; // pointer position minus the window's, at the press
};
