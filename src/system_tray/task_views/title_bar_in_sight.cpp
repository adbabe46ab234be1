/*
 * Caps the title bar's maximum width at the width of the page's current parent, and fits it again
 * when the page gets another parent or that parent is resized.
 */
#include "title_bar_in_sight.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

TitleBarInSight::TitleBarInSight(QWidget* bar, QWidget* titledPage)
    : QObject(titledPage)
    , titleBar(bar)
    , page(titledPage)
{
    page->installEventFilter(this);
    watchRoom();
}

bool TitleBarInSight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page && event->type() == QEvent::ParentChange)
        watchRoom();
    else if (watched == room && event->type() == QEvent::Resize)
        fit();
    return false;
}

void TitleBarInSight::watchRoom()
{
    // Takes the filter off the former parent so that its events stop arriving here; room is a
    // QPointer, so a parent already destroyed reads as null.
    if (room != nullptr)
        room->removeEventFilter(this);
    room = page->parentWidget();
    if (room != nullptr)
        room->installEventFilter(this);
    fit();
}

void TitleBarInSight::fit()
{
    // Never below what the bar's own parts need.
    titleBar->setMaximumWidth(
        room != nullptr ? std::max(room->width(), titleBar->minimumSizeHint().width()) : QWIDGETSIZE_MAX);
}
