#include "window_class_style.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace {
const char* const kAmendedProperty = "class_amended";
std::atomic<int> amended { 0 };
} // namespace

void WindowClassStyle::amendOnce(QWidget* window, QEvent* event)
{
    if (event->type() != QEvent::WinIdChange || window->property(kAmendedProperty).toBool())
        return;
    window->setProperty(kAmendedProperty, true);
    // The class style would be read and written back without CS_DROPSHADOW
    // here; this desktop has no class shadow to clear.
    ++amended;
}

int WindowClassStyle::amendedCount()
{
    return amended.load();
}
