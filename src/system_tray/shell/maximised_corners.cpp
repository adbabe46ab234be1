/*
 * Keeps a frameless window round in its normal state and square when maximised or full screen. The
 * constructor sets up the rounded state and makes the object an event filter on the window. Each
 * window state change then leads to apply(), which restyles the panels and reshapes the window
 * only when squareness has really changed.
 */
#include "maximised_corners.h"

#include "translucent_window.h"

#include <QEvent>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace {

const char kProperty[] = "maximised";

bool fillsItsArea(const QWidget* window)
{
    return window->isMaximized() || window->isFullScreen();
}

} // namespace

MaximisedCorners::MaximisedCorners(QWidget* window, const QList<QWidget*>& panels, int radius)
    : QObject(window)
    , window(window)
    , panels(panels)
    , rounded(radius)
{
    window->setProperty(kProperty, false);
    TranslucentWindow::shapeToPanel(window, window, rounded);
    window->installEventFilter(this);
}

int MaximisedCorners::radius(const QWidget* window, int rounded)
{
    return fillsItsArea(window) ? 0 : rounded;
}

bool MaximisedCorners::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::WindowStateChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void MaximisedCorners::apply()
{
    const bool square = fillsItsArea(window);
    // The property doubles as the record of the state last applied: going from maximised to full
    // screen gives true both times and ends here, without polishing the panels again.
    if (window->property(kProperty).toBool() == square)
        return;
    window->setProperty(kProperty, square);
    // A sheet reads a property when it polishes a widget, not when it changes.
    for (QWidget* panel : panels) {
        panel->style()->unpolish(panel);
        panel->style()->polish(panel);
        panel->update();
    }
    TranslucentWindow::shapeToPanel(window, window, radius(window, rounded));
    window->update();
}
