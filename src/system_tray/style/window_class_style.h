#pragma once

class QEvent;
class QWidget;

// Keeps the desktop from adding a drop shadow of its own to the client's
// frameless windows, which paint their outline themselves. On Windows that is
// the CS_DROPSHADOW bit of the window class; the X11 and Wayland desktops put
// no class shadow on such windows, so here only the bookkeeping remains: the
// window's "class_amended" property and the count of amended windows.
class WindowClassStyle
{
public:
    WindowClassStyle() = delete;

    // On the first native window id of `window` (QEvent::WinIdChange) marks
    // the window as amended and clears the class shadow; later events of
    // that window leave the class alone. Never consumes the event.
    static void amendOnce(QWidget* window, QEvent* event);

    // How many windows have had their class amended in this process.
    static int amendedCount();
};
