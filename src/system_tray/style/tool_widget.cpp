#include "tool_widget.h"

#include "shadow_painter.h"
#include "skin_palette.h"
#include "window_class_style.h"

#include <QPainter>

ToolWidget::ToolWidget(QWidget* parent, int radius)
    : QWidget(parent)
    , radius(radius)
{
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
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
    return QWidget::event(e);
}

void ToolWidget::paintEvent(QPaintEvent* e)
{
    {
        QPainter painter(this);
        ShadowPainter::paintBubble(painter, size(), radius, SkinPalette::current());
    }
    QWidget::paintEvent(e);
}
