/*
 * Paints the current skin's rings before QWidget does its own painting, and passes each event to
 * WindowClassStyle ahead of QWidget.
 */
#include "shadow_widget.h"

#include "shadow_painter.h"
#include "skin_palette.h"
#include "window_class_style.h"

#include <QPainter>

ShadowWidget::ShadowWidget(QWidget* parent)
    : QWidget(parent)
{
}

ShadowWidget::~ShadowWidget() = default;

bool ShadowWidget::event(QEvent* e)
{
    WindowClassStyle::amendOnce(this, e);
    return QWidget::event(e);
}

void ShadowWidget::paintEvent(QPaintEvent* e)
{
    {
        // The inner scope ends this painter before the base class can open another on the same
        // widget.
        QPainter painter(this);
        ShadowPainter::paintOutline(painter, size(), SkinPalette::current());
    }
    QWidget::paintEvent(e);
}
