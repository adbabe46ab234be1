/*
 * Asks the X server itself for the pointer's buttons, one round trip per call, and falls back to
 * Qt's own record off X11 or when no reply comes.
 */
#include "pointer_buttons.h"

#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

bool PointerButtons::leftHeld()
{
    if (!QX11Info::isPlatformX11())
        return QGuiApplication::mouseButtons() & Qt::LeftButton;
    xcb_connection_t* connection = QX11Info::connection();
    xcb_query_pointer_reply_t* reply
        = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, QX11Info::appRootWindow()), nullptr);
    if (reply == nullptr)
        return QGuiApplication::mouseButtons() & Qt::LeftButton;
    const bool held = reply->mask & XCB_BUTTON_MASK_1;
    // An xcb reply is allocated with malloc and belongs to the caller.
    std::free(reply);
    return held;
}
