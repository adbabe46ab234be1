/*
 * Filters a pop-up's events and, when it hides, clears the button's pressed look, and its hover
 * too unless the pointer is still over it.
 */
#include "popup_anchor.h"

#include "tool_widget.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>

void PopupAnchor::bind(QAbstractButton* button, QWidget* popup)
{
    // The button owns the filter, and each call adds another, so bind a pair once.
    popup->installEventFilter(new PopupAnchor(button));
}

PopupAnchor::PopupAnchor(QAbstractButton* button)
    : QObject(button)
    , button(button)
{
}

bool PopupAnchor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && button)
        release();
    return QObject::eventFilter(watched, event);
}

void PopupAnchor::release()
{
    button->setDown(false);
    // Where the pointer still rests on the button, its hover is true.
    if (!button->isVisible() || !button->rect().contains(button->mapFromGlobal(QCursor::pos())))
        ToolWidget::dropHover(button);
    button->update();
}
