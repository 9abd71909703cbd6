/*
 * Overwrites a native window's title and Motif hints directly on the X server, leaving the window
 * untouched when it has no handle or there is no X11 connection.
 */
#include "platform/WindowCaption.h"

#include <QGuiApplication>
#include <QWidget>
#include "platform/X11.h"

namespace {
// The Motif window manager hints, which most X11 window managers read for decorations and functions.
enum : uint32_t {
    MwmHintsFunctions = 1u << 0,
    MwmHintsDecorations = 1u << 1,
    MwmFuncMove = 1u << 2,
    MwmDecorBorder = 1u << 1,
    MwmDecorTitle = 1u << 3,
};
}  // namespace

void SetBareCaptionBar(QWidget* window) {
    // Checked before winId(), which would otherwise create the native window as a side effect.
    if (!window || !window->windowHandle())
        return;
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t utf8 = X11Atom(connection, "UTF8_STRING");
    const xcb_atom_t netWmName = X11Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t motifHints = X11Atom(connection, "_MOTIF_WM_HINTS");
    // Zero elements in replace mode leave the property present but empty.
    if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    if (motifHints != XCB_ATOM_NONE) {
        // Flags 1|2 = 3 mark the next two fields as valid: functions 4, decorations 2|8 = 10.
        const uint32_t hints[5] = {MwmHintsFunctions | MwmHintsDecorations, MwmFuncMove, MwmDecorBorder | MwmDecorTitle,
                                   0, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motifHints, motifHints, 32, 5, hints);
    }
    // xcb buffers requests, so without this the changes could sit unsent.
    xcb_flush(connection);
}
