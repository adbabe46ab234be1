/*
 * Runs an animation only while its widget is shown and the window around it is not minimised.
 * Events of the widget and of its top-level window arrive in one event filter, which passes them
 * to settle(); that calls the run callback only when the combined state changes. watchWindow()
 * keeps the filter on the right window when the widget gets another parent.
 */
#include "animation_gate.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QWidget>

AnimationGate::AnimationGate(QWidget* widget, Run run)
    : QObject(widget)
    , widget(widget)
    , run(std::move(run))
    , shown(widget->isVisible())
{
    widget->installEventFilter(this);
    watchWindow();
    open = shown && !widget->window()->isMinimized();
    // The parameter of the same name has been moved from, so the member must be named explicitly.
    this->run(open);
}

void AnimationGate::runMovie(QMovie* movie, bool run)
{
    if (!run) {
        if (movie->state() == QMovie::Running)
            movie->setPaused(true);
    } else if (movie->state() == QMovie::Paused) {
        movie->setPaused(false);
    } else if (movie->state() == QMovie::NotRunning) {
        movie->start();
    }
}

AnimationGate* AnimationGate::gateMovie(QLabel* label, QMovie* movie)
{
    // Loads the first frame without starting the movie, so there is a picture even while the gate
    // is closed.
    if (movie->state() == QMovie::NotRunning)
        movie->jumpToFrame(0);
    return new AnimationGate(label, [movie](bool visible) { runMovie(movie, visible); });
}

void AnimationGate::refresh()
{
    run(open);
}

void AnimationGate::watchWindow()
{
    QWidget* top = widget->window();
    if (top == window)
        return;
    // When the widget is its own window, it keeps the filter the constructor installed; removing
    // it would end the show and hide events too.
    if (window && window != widget)
        window->removeEventFilter(this);
    window = top;
    if (window != widget)
        window->installEventFilter(this);
}

bool AnimationGate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // The window is looked up again: an ancestor may have moved since.
        if (watched == widget) {
            watchWindow();
            settle(true);
        }
        break;
    case QEvent::Hide:
        // Also a spontaneous hide (the window unmapped) that leaves isVisible() true.
        if (watched == widget)
            settle(false);
        break;
    case QEvent::ParentChange:
        if (watched == widget) {
            watchWindow();
            settle(widget->isVisible());
        }
        break;
    case QEvent::WindowStateChange:
        if (watched == window)
            settle(shown);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AnimationGate::settle(bool shownNow)
{
    // Stored even when the gate does not change: a widget hidden while its window is minimised
    // leaves the gate closed, and restoring the window must then not open it.
    shown = shownNow;
    const bool now = shown && !widget->window()->isMinimized();
    if (now == open)
        return;
    open = now;
    run(open);
}
