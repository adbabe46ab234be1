#pragma once

#include <optional>

// Whether the desktop blends translucent windows over what lies beneath them.
// A plain X11 window manager without a compositing manager shows a
// translucent window's pixels without their alpha: what should show through
// (rounded corners, a veil's dimmed window) turns black. Windows, Wayland and
// the offscreen platform always blend. GUI thread.
class Compositing
{
public:
    Compositing() = delete;

    static bool isRunning();

    // Makes isRunning() answer `running` whatever the desktop (tests on the
    // offscreen platform); std::nullopt asks the desktop again.
    static void force(std::optional<bool> running);
};
