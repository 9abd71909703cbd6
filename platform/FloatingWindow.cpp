#include "platform/FloatingWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QWidget>
#include "platform/X11.h"

namespace {
void WriteHints(QWidget* window, bool inTaskbar) {
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t windowType = X11Atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t utility = X11Atom(connection, "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, windowType, XCB_ATOM_ATOM, 32, 1, &utility);
    if (!inTaskbar) {
        // Added to what is there: Qt merges its own states (on top) into the property when it maps the window.
        const xcb_atom_t state = X11Atom(connection, "_NET_WM_STATE");
        QList<xcb_atom_t> states;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                states << atoms[i];
        }
        free(reply);
        for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            const xcb_atom_t atom = X11Atom(connection, name);
            if (!states.contains(atom))
                states << atom;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.constData());
    }
    if (window->windowTitle().isEmpty()) {
        const xcb_atom_t utf8 = X11Atom(connection, "UTF8_STRING");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, X11Atom(connection, "_NET_WM_NAME"), utf8, 8, 0, "");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    }
    xcb_flush(connection);
}

// Asks the window manager, as for any mapped window, to keep the window above others. xfwm4 takes the on-top state a
// window carries when it is mapped as already granted without stacking it so, and ignores a request to add what it
// believes is there: the state is taken away and given again.
void AskAbove(QWidget* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->isVisible() || !(window->windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return;
    const xcb_window_t root = geometry->root;
    free(geometry);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = X11Atom(connection, "_NET_WM_STATE");
    message.data.data32[1] = X11Atom(connection, "_NET_WM_STATE_ABOVE");
    message.data.data32[3] = 1;               // from an ordinary program
    for (const uint32_t action : {0u, 1u}) {  // remove, add
        message.data.data32[0] = action;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

// A widget's show event comes before its window is mapped: the hints are in place when the window manager looks. The
// request to stay on top follows the mapping.
class TFloatingKeeper : public QObject {
public:
    TFloatingKeeper(QWidget* window, bool inTaskbar) : QObject(window), FInTaskbar(inTaskbar) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            WriteHints(window, FInTaskbar);
            QMetaObject::invokeMethod(
                this, [window] { AskAbove(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool FInTaskbar;
};
}  // namespace

Qt::WindowFlags FloatingFlags(Qt::WindowFlags hints) {
    return (hints & ~Qt::WindowType_Mask) | Qt::Window;
}

void KeepFloating(QWidget* window, bool inTaskbar) {
    window->installEventFilter(new TFloatingKeeper(window, inTaskbar));
}

QMargins FrameExtents(QWidget* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->windowHandle())
        return {};
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, X11Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    QMargins margins;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL &&
        xcb_get_property_value_length(reply) == 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));  // left, top, right, bottom
    }
    free(reply);
    return margins;
}
