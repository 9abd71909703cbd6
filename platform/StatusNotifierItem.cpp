/*
 * Publishes a tray item on D-Bus and keeps it announced to the watcher service. The constructor
 * listens for the watcher coming and going; each arrival leads to Register(), which exports the
 * item, its menu and its service name once and then sends the name to the watcher. Answers and
 * departures meet in SetRegistered(), which tells the owner of changes. The setters store what the
 * properties return and signal the host to read them again, while the host's calls arrive in the
 * slots and go on to the owner's callbacks.
 */
#include "platform/StatusNotifierItem.h"

#include "platform/DBusMenu.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

// The order of the fields is the wire format, (iiay) in D-Bus terms. The reading operator must
// keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const TSniPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.Width << pixmap.Height << pixmap.Pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TSniPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.Width >> pixmap.Height >> pixmap.Pixels;
    argument.endStructure();
    return argument;
}

// On the wire this is (sa(iiay)ss): the pictures are nested through the operator for TSniPixmap.
QDBusArgument& operator<<(QDBusArgument& argument, const TSniToolTip& tip) {
    argument.beginStructure();
    argument << tip.IconName << tip.Pixmaps << tip.Title << tip.Text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TSniToolTip& tip) {
    argument.beginStructure();
    argument >> tip.IconName >> tip.Pixmaps >> tip.Title >> tip.Text;
    argument.endStructure();
    return argument;
}

namespace {
constexpr char WatcherPath[] = "/StatusNotifierWatcher";
constexpr char ItemPath[] = "/StatusNotifierItem";

// Must run before the item is exported, since QtDBus can't marshal properties of these types until
// they are registered. The static makes it happen once, however many items are created.
void RegisterTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<TSniPixmap>();
        qDBusRegisterMetaType<TSniPixmaps>();
        qDBusRegisterMetaType<TSniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

// The sizes panels commonly draw, up to those of a panel at twice the scale; a size the icon has no picture for is
// scaled from the nearest one, so the host never blows a small picture up itself.
TSniPixmaps PixmapsOf(const QIcon& icon) {
    TSniPixmaps pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        // The ratio 1.0 makes the size count in real pixels, whatever the screen's scale. An icon
        // without pictures gives null images here, and so an empty list.
        QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        if (image.isNull())
            continue;
        if (image.size() != QSize(size, size))
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Width and height come from the image, not from the wanted size, because scaling keeps
        // the proportions: a 48x24 picture becomes 64x32 for size 64, which takes 64 * 32 * 4 =
        // 8192 bytes.
        TSniPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.Pixels.resize(qsizetype(image.width()) * image.height() * 4);
        uchar* out = reinterpret_cast<uchar*>(pixmap.Pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // Writes the bytes in the order A, R, G, B on any machine: the pixel 0xFF102030
            // becomes FF 10 20 30. The output pointer runs on from row to row, so the rows follow
            // each other without padding.
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian(line[x], out);
        }
        pixmaps << pixmap;
    }
    return pixmaps;
}
}  // namespace

// The process id keeps the service names of several running instances apart: process 4711 gets
// org.kde.StatusNotifierItem-4711-1. The signals are connected before the watcher is looked for,
// so one that appears in between is not missed. OnRegisteredChanged can't be set yet at this
// point, so the owner learns the result of this first registration from Registered().
TStatusNotifierItem::TStatusNotifierItem(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      FBus(bus),
      FServiceName(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      FWatcher(new QDBusServiceWatcher(
          QString::fromLatin1(WatcherService), bus,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this)) {
    RegisterTypes();
    connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { Register(); });
    connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { SetRegistered(false); });
    if (WatcherPresent(FBus))
        Register(true);
}

TStatusNotifierItem::~TStatusNotifierItem() {
    // FExported is set only when objects and name are all in place; a failed export has already
    // been taken back in Register().
    if (FExported) {
        if (FMenu)
            FBus.unregisterObject(QString::fromLatin1(MenuPath));
        FBus.unregisterObject(QString::fromLatin1(ItemPath));
        FBus.unregisterService(FServiceName);
    }
}

bool TStatusNotifierItem::WatcherPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(WatcherService)).value();
}

void TStatusNotifierItem::SetIcon(const QIcon& icon) {
    FPixmaps = PixmapsOf(icon);
    // Before the export no host can be listening; it reads the current icon once the item is
    // registered.
    if (FExported)
        emit NewIcon();
}

void TStatusNotifierItem::SetIconName(const QString& name) {
    if (FIconName == name)
        return;
    FIconName = name;
    if (FExported)
        emit NewIcon();
}

QDBusObjectPath TStatusNotifierItem::Menu() const {
    // A D-Bus object path can't be empty, so a path with no object behind it stands for having no
    // menu.
    return QDBusObjectPath(FMenu ? QString::fromLatin1(MenuPath) : QStringLiteral("/NO_DBUSMENU"));
}

void TStatusNotifierItem::SetMenu(QMenu* menu) {
    // The first menu stays for the item's whole life; later calls change nothing.
    if (FMenu)
        return;
    FMenu = new TDBusMenu(menu, this);
    if (FExported)
        ExportMenu();
}

bool TStatusNotifierItem::ExportMenu() {
    // Having no menu counts as success, so that the chain in Register() goes on to the service
    // name.
    return !FMenu || FBus.registerObject(QString::fromLatin1(MenuPath), FMenu,
                                         QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllSignals);
}

void TStatusNotifierItem::Register(bool wait) {
    if (!FBus.isConnected())
        return;
    // Exporting is needed once per run; when the watcher comes back, only the call below is
    // repeated.
    if (!FExported) {
        // The objects first, then the name: a host that reads the properties at once finds them.
        FExported = FBus.registerObject(QString::fromLatin1(ItemPath), this,
                                        QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                                            QDBusConnection::ExportAllSignals) &&
                    ExportMenu() && FBus.registerService(FServiceName);
        // All or nothing: if one step fails, both paths are withdrawn, and the next arrival of the
        // watcher starts the export afresh.
        if (!FExported) {
            FBus.unregisterObject(QString::fromLatin1(MenuPath));
            FBus.unregisterObject(QString::fromLatin1(ItemPath));
            return;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(WatcherService), QString::fromLatin1(WatcherPath), QString::fromLatin1(WatcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << FServiceName;
    if (wait) {
        // Blocks for at most 2000 ms. An error or a timeout comes back as another message type and
        // so counts as not registered.
        const QDBusMessage reply = FBus.call(call, QDBus::Block, 2000);
        SetRegistered(reply.type() == QDBusMessage::ReplyMessage);
        return;
    }
    // Not waited for: the program goes on as without a tray until the watcher has answered.
    auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
    // As a child of the item, the pending call goes away with it, so the answer can't reach a
    // deleted item. It is released with deleteLater because it is still emitting its own signal
    // here.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
        SetRegistered(!reply->isError());
        reply->deleteLater();
    });
}

void TStatusNotifierItem::SetRegistered(bool registered) {
    if (FRegistered == registered)
        return;
    // Stored before the callback runs, so that a callback asking Registered() gets the new state.
    FRegistered = registered;
    if (OnRegisteredChanged)
        OnRegisteredChanged();
}

void TStatusNotifierItem::Activate(int, int) {
    if (OnActivated)
        OnActivated(QSystemTrayIcon::Trigger);
}

void TStatusNotifierItem::SecondaryActivate(int, int) {
    if (OnActivated)
        OnActivated(QSystemTrayIcon::MiddleClick);
}

void TStatusNotifierItem::ContextMenu(int x, int y) {
    if (OnContextMenu)
        OnContextMenu(QPoint(x, y));
}

// Wheel turns have no effect, but as an exported slot this still answers the host's call, which
// would otherwise get an unknown-method error.
void TStatusNotifierItem::Scroll(int, const QString&) {}

void TStatusNotifierItem::SetToolTip(const QString& title, const QString& text) {
    TSniToolTip tip;
    tip.Title = title.toHtmlEscaped();
    tip.Text = text.toHtmlEscaped();
    // Both sides are compared in escaped form. The icon fields of the tooltip stay empty, so title
    // and text decide alone whether the host is told.
    if (tip.Title == FToolTip.Title && tip.Text == FToolTip.Text)
        return;
    FToolTip = tip;
    emit NewToolTip();
}
