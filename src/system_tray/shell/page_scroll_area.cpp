#include "page_scroll_area.h"

#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>

PageScrollArea::PageScrollArea(QWidget* page, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scrollPage"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The area would have the page fill its background; the page keeps the
    // background its sheets give it.
    const bool fills = page->autoFillBackground();
    setWidget(page);
    page->setAutoFillBackground(fills);
}

int PageScrollArea::indexOf(const QStackedWidget* stack, const QWidget* page)
{
    for (int index = 0; index < stack->count(); ++index) {
        const auto* area = qobject_cast<const QScrollArea*>(stack->widget(index));
        if (area != nullptr && area->widget() == page)
            return index;
    }
    return -1;
}

void PageScrollArea::showEvent(QShowEvent* event)
{
    // Chosen in the menu or reopened from the tray; a window restored from
    // the task bar (a spontaneous show) keeps where the user left it.
    if (!event->spontaneous()) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    QScrollArea::showEvent(event);
}
