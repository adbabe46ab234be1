/*
 * Cuts the pop-up to a bubble shape and paints the bubble with the same radius, so outline and
 * painting belong together. Events pass through event(), which clears the hover of the whole
 * widget tree on Hide before the normal handling goes on.
 */
#include "tool_widget.h"

#include "shadow_painter.h"
#include "skin_palette.h"
#include "translucent_window.h"
#include "window_class_style.h"

#include <QCoreApplication>
#include <QPainter>

ToolWidget::ToolWidget(QWidget* parent, int radius)
    : QWidget(parent)
    , radius(radius)
{
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::shapeBy(this, [radius](const QSize& size) { return ShadowPainter::bubbleShape(size, radius); });
}

ToolWidget::~ToolWidget() = default;

void ToolWidget::showWindow(int x, int y)
{
    move(x, y);
    show();
}

bool ToolWidget::event(QEvent* e)
{
    WindowClassStyle::amendOnce(this, e);
    if (e->type() == QEvent::Hide)
        dropHoverWithin();
    return QWidget::event(e);
}

// A hidden window hears no more of the pointer: the control it rested on
// would keep its hover until the pointer passed over it again.
void ToolWidget::dropHoverWithin()
{
    // findChildren searches all levels but leaves out the pop-up itself, hence the prepend.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (QWidget* widget : widgets)
        dropHover(widget);
}

void ToolWidget::dropHover(QWidget* widget)
{
    if (!widget->testAttribute(Qt::WA_UnderMouse))
        return;
    // Cleared before the event goes out, so a Leave handler that asks underMouse() already gets
    // false.
    widget->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
    widget->update();
}

void ToolWidget::paintEvent(QPaintEvent* e)
{
    {
        // The inner scope ends this painter before a subclass opens its own on the same widget.
        QPainter painter(this);
        ShadowPainter::paintBubble(painter, size(), radius, SkinPalette::current());
    }
    QWidget::paintEvent(e);
}
