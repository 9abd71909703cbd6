#include "platform/FloatingWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include "platform/X11.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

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

// sway decides where an X11 window floats: it puts each new one in the middle of the screen and ignores the window's
// own moves. Its command socket (SWAYSOCK, set for the programs it starts) is the one way to put the window where it
// stands. One request (0: run commands, 4: the tree of windows), answered within a moment; the answer's JSON, or
// nothing.
// A socket that does not answer in time is not asked again: the program must not wait on it at every move.
bool SwaySilent = false;

QJsonDocument SwayRequest(uint32_t type, const QByteArray& payload) {
    const QByteArray path = qgetenv("SWAYSOCK");
    sockaddr_un address{};
    if (SwaySilent || path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    QByteArray reply;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (sent) {
        // "i3-ipc", the payload's length and the message type, in the machine's byte order.
        QByteArray message("i3-ipc");
        const uint32_t header[2] = {uint32_t(payload.size()), type};
        message.append(reinterpret_cast<const char*>(header), sizeof(header));
        message.append(payload);
        sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size();
    }
    // The answer: the same header, then the JSON text.
    constexpr int headerSize = 6 + 8;
    qsizetype expected = headerSize;
    while (sent && reply.size() < expected) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 200) <= 0) {
            SwaySilent = true;
            break;
        }
        char buffer[16384];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        reply.append(buffer, got);
        if (expected == headerSize && reply.size() >= headerSize) {
            uint32_t length = 0;
            std::memcpy(&length, reply.constData() + 6, sizeof(length));
            if (!reply.startsWith("i3-ipc") || length > (16u << 20))
                break;
            expected = headerSize + qsizetype(length);
        }
    }
    ::close(fd);
    if (expected == headerSize || reply.size() < expected)
        return {};
    return QJsonDocument::fromJson(reply.mid(headerSize));
}

bool OnSway() {
    return !SwaySilent && X11Connection() && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

// True when sway carried the command out.
bool SwayCommand(const QByteArray& command) {
    const QJsonArray results = SwayRequest(0, command).array();
    return !results.isEmpty() && results.first().toObject().value(QStringLiteral("success")).toBool();
}

// sway's node of an X11 window in its tree of outputs, workspaces and containers.
QJsonObject SwayNode(const QJsonObject& node, qint64 id) {
    if (node.value(QStringLiteral("window")).toInteger(-1) == id)
        return node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
            const QJsonObject found = SwayNode(child.toObject(), id);
            if (!found.isEmpty())
                return found;
        }
    return {};
}

// sway draws its frames itself and names them in no X11 property: the window's place in its container, title bar
// included.
QMargins SwayFrameExtents(qint64 id) {
    const QJsonObject node = SwayNode(SwayRequest(4, {}).object(), id);
    if (node.isEmpty())
        return {};
    const auto box = [&node](const char* name) {
        const QJsonObject r = node.value(QLatin1String(name)).toObject();
        return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                     r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
    };
    const QRect outer = box("rect"), inner = box("window_rect"), title = box("deco_rect");
    return QMargins(inner.left(), inner.top() + title.height(), outer.width() - inner.right() - 1,
                    outer.height() - inner.bottom() - 1);
}

// Puts the window at `place` once sway has it (it takes the window over a little after it is mapped), trying for about
// two seconds. A newer showing or move of the window takes over from an older one's tries.
void PlaceOnSway(QPointer<QWidget> window, QPoint place, int showing, int attempt) {
    if (!window || !window->isVisible() || window->property("myhShowing").toInt() != showing)
        return;
    const QByteArray command = "[id=" + QByteArray::number(quint64(window->winId())) + "] move absolute position " +
                               QByteArray::number(place.x()) + ' ' + QByteArray::number(place.y());
    if (SwayCommand(command) || attempt >= 20)
        return;
    QTimer::singleShot(100, window,
                       [window, place, showing, attempt] { PlaceOnSway(window, place, showing, attempt + 1); });
}

void PlaceWhereItStands(QWidget* window) {
    // A window the program never placed (the notification) goes where sway puts it.
    if (!OnSway() || !window->testAttribute(Qt::WA_Moved))
        return;
    const int showing = window->property("myhShowing").toInt() + 1;
    window->setProperty("myhShowing", showing);
    PlaceOnSway(window, window->pos(), showing, 0);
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
            PlaceWhereItStands(window);
        }
        // The program's own moves, not the window manager's (spontaneous).
        if (event->type() == QEvent::Move && !event->spontaneous() && watched == parent() &&
            static_cast<QWidget*>(watched)->isVisible())
            PlaceWhereItStands(static_cast<QWidget*>(watched));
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
    if (margins.isNull() && OnSway())
        margins = SwayFrameExtents(qint64(id));
    return margins;
}
