/*
 * Holds a piece of work back until a window is exposed: run() either calls it at once or leaves a
 * filter on the native window, which queues the work at the first exposure and then deletes
 * itself.
 */
#include "after_exposed.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
bool exposed(QWidget* window)
{
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}
} // namespace

void AfterExposed::run(QWidget* window, const std::function<void()>& work)
{
    if (!window)
        return;
    if (exposed(window)) {
        work();
        return;
    }
    new AfterExposed(window, work);
}

AfterExposed::AfterExposed(QWidget* window, const std::function<void()>& work)
    : QObject(window)
    , window(window)
    , work(work)
{
    // winId() makes Qt create the native window; without it windowHandle() could still be null
    // here.
    window->winId();
    window->windowHandle()->installEventFilter(this);
}

bool AfterExposed::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && window && exposed(window)) {
        // After the exposure has been painted, out of the window system's
        // event.
        const std::function<void()> later = work;
        QTimer::singleShot(0, window.data(), [later] { later(); });
        // Deletion is deferred, so the filter goes now: a further expose event would queue the
        // work again.
        watched->removeEventFilter(this);
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
