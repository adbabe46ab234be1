/*
 * Paints the current skin's rings before QDialog does its own painting, and passes each event to
 * WindowClassStyle ahead of QDialog.
 */
#include "shadow_dialog.h"

#include "shadow_painter.h"
#include "skin_palette.h"
#include "window_class_style.h"

#include <QPainter>

ShadowDialog::ShadowDialog(QWidget* parent)
    : QDialog(parent)
{
}

ShadowDialog::~ShadowDialog() = default;

bool ShadowDialog::event(QEvent* e)
{
    WindowClassStyle::amendOnce(this, e);
    return QDialog::event(e);
}

void ShadowDialog::paintEvent(QPaintEvent* e)
{
    {
        // The inner scope ends this painter before the base class can open another on the same
        // widget.
        QPainter painter(this);
        ShadowPainter::paintOutline(painter, size(), SkinPalette::current());
    }
    QDialog::paintEvent(e);
}
