/*
 * Reads the Caps, Num and Scroll Lock states from XKB named indicators on Qt's X connection, all
 * off when there is no X connection or XKB is unsupported. The extension check and the indicator
 * atoms are cached per connection; lockKeyReader holds the reader so it can be swapped.
 */
#include "core/lockkeys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
// xkb.h names a field "explicit"; C++ needs another name for it.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>

namespace {

// Whether XKB is usable on this connection; asked once.
bool xkbReady(xcb_connection_t *connection)
{
    // Only the last connection is remembered; a different one is checked afresh.
    static xcb_connection_t *checked = nullptr;
    static bool ready = false;
    if (checked == connection)
        return ready;
    checked = connection;
    // XKB requests are accepted only after this UseExtension request on the connection.
    xcb_xkb_use_extension_reply_t *reply = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    ready = reply && reply->supported;
    std::free(reply);
    return ready;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // only_if_exists is 1: a name the server has never interned gives XCB_ATOM_NONE instead of a
    // new atom, and indicatorOn then reports off.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

bool indicatorOn(xcb_connection_t *connection, xcb_atom_t indicator)
{
    if (indicator == XCB_ATOM_NONE)
        return false;
    xcb_xkb_get_named_indicator_reply_t *reply = xcb_xkb_get_named_indicator_reply(
        connection,
        xcb_xkb_get_named_indicator(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                    XCB_XKB_ID_DFLT_XI_ID, indicator),
        nullptr);
    // An indicator the keyboard lacks replies with found false and counts as off.
    const bool on = reply && reply->found && reply->on;
    std::free(reply);
    return on;
}

} // namespace

LockKeyState readXkbLockKeys()
{
    // The X11 interface is null on other platforms, such as offscreen, so every key then reads
    // off.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !xkbReady(connection))
        return {};
    // The indicator names' atoms, interned once per connection.
    static xcb_connection_t *named = nullptr;
    static xcb_atom_t caps = XCB_ATOM_NONE, num = XCB_ATOM_NONE, scroll = XCB_ATOM_NONE;
    if (named != connection) {
        named = connection;
        caps = atom(connection, "Caps Lock");
        num = atom(connection, "Num Lock");
        scroll = atom(connection, "Scroll Lock");
    }
    return {indicatorOn(connection, caps), indicatorOn(connection, num), indicatorOn(connection, scroll)};
}

LockKeyReader &lockKeyReader()
{
    static LockKeyReader reader = readXkbLockKeys;
    return reader;
}
