#pragma once

#include "shadow_painter.h"
#include "skin_palette.h"
#include "window_class_style.h"

#include <QPainter>
#include <QWidget>

// What the frameless windows share whatever their Qt base (QWidget, QDialog):
// the soft outline of the current skin painted inside the edge, under the
// window's own painting, and the desktop kept from adding a shadow of its own.
template <class Base> class ShadowWindow : public Base
{
public:
    explicit ShadowWindow(QWidget* parent)
        : Base(parent)
    {
    }

protected:
    // A dialog that lies over a window of its size and dims it with a veil
    // paints no rings of its own: the window's rings show through the veil,
    // dimmed with the rest of the window.
    void setOutlined(bool on) { outlined = on; }

    bool event(QEvent* e) override
    {
        WindowClassStyle::amendOnce(this, e);
        return Base::event(e);
    }

    void paintEvent(QPaintEvent* e) override
    {
        {
            QPainter painter(this);
            if (outlined)
                ShadowPainter::paintOutline(painter, this->size(), SkinPalette::current());
        }
        Base::paintEvent(e);
    }

private:
    bool outlined = true;
};
