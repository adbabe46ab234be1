#pragma once

#include "shadow_window.h"

#include <QWidget>

// Base of the client's frameless top-level windows (login window, tray menu):
// paints the soft outline of the current skin inside its edge, where the
// subclass leaves a margin of 6 pixels, and keeps the desktop from adding a
// shadow of its own. The subclass sets its window flags and translucency.
class ShadowWidget : public ShadowWindow<QWidget>
{
public:
    using ShadowWindow::ShadowWindow;
};
