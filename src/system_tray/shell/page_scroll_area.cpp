#include "page_scroll_area.h"

#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>

namespace {

// The stacks that turn between the views of `page`: its stacks that are not
// part of one of its views, as the action area of a list's row is, nor of a
// window of their own.
QList<QStackedWidget*> viewStacks(QWidget* page)
{
    QList<QStackedWidget*> stacks;
    for (QStackedWidget* stack : page->findChildren<QStackedWidget*>()) {
        const QWidget* at = stack;
        while (at != nullptr && at != page && !at->isWindow()
            && (at == stack || qobject_cast<const QStackedWidget*>(at) == nullptr))
            at = at->parentWidget();
        if (at == page)
            stacks << stack;
    }
    return stacks;
}

} // namespace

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
    // A view the page turns to would otherwise open where the user had
    // scrolled the one before, its title and controls out of sight.
    for (QStackedWidget* views : viewStacks(page))
        connect(views, &QStackedWidget::currentChanged, this, &PageScrollArea::showFromTopLeft);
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
    if (!event->spontaneous())
        showFromTopLeft();
    QScrollArea::showEvent(event);
}

void PageScrollArea::showFromTopLeft()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}
