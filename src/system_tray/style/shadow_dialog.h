#pragma once

#include "shadow_window.h"

#include <QDialog>

// The dialog counterpart of ShadowWidget (question dialog, result e-mail
// dialog): the same outline and the same care for the desktop's shadow.
class ShadowDialog : public ShadowWindow<QDialog>
{
public:
    using ShadowWindow::ShadowWindow;
};
