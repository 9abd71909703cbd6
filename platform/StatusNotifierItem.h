#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>
#include <functional>

class QDBusServiceWatcher;
class QMenu;
class TDBusMenu;

// One picture of an icon as the D-Bus tray protocol carries it: width, height, ARGB32 pixels in network byte order.
struct TSniPixmap {
    int Width = 0;
    int Height = 0;
    QByteArray Pixels;
};
using TSniPixmaps = QList<TSniPixmap>;

// The tooltip: icon name, icon pictures, title, text (the program gives a title and text only).
struct TSniToolTip {
    QString IconName;
    TSniPixmaps Pixmaps;
    QString Title;
    QString Text;
};

Q_DECLARE_METATYPE(TSniPixmap)
Q_DECLARE_METATYPE(TSniToolTip)

class QDBusArgument;
const QDBusArgument& operator>>(const QDBusArgument& argument, TSniToolTip& tip);

// The tray icon as a StatusNotifierItem, for the panels whose tray is org.kde.StatusNotifierWatcher on the session bus
// (Xfce, KDE Plasma, LXQt, the Wayland bars), also one that comes up after the program: Qt asks once, when the
// program's first tray icon is made, whether that watcher is there, and keeps the answer for the whole run. The item
// registers whenever the watcher appears (again, after a panel restart) and counts as a tray only while the watcher
// has accepted it. Its menu is published over D-Bus on MenuPath, where the host draws it.
class TStatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(TSniPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ EmptyName)
    Q_PROPERTY(TSniPixmaps OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ EmptyName)
    Q_PROPERTY(TSniPixmaps AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ EmptyName)
    Q_PROPERTY(TSniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)

public:
    static constexpr char WatcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char MenuPath[] = "/MenuBar";

    // Watches the given bus for the watcher; registers at once when it is there already, and then waits (a short
    // while at most) for the watcher's answer, so that the program starting in the tray finds its tray there.
    explicit TStatusNotifierItem(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TStatusNotifierItem() override;

    // Whether the watcher is on the bus now (Qt's own D-Bus tray icon is in use when it was there at the start).
    static bool WatcherPresent(const QDBusConnection& bus);

    // The pictures go at the sizes panels draw, from 16 to 64 pixels (HiDPI panels ask for the larger ones).
    void SetIcon(const QIcon& icon);
    // A name from the icon theme, which hosts prefer to the pictures and draw sharp at any size; empty for none.
    void SetIconName(const QString& name);
    // Publishes the menu; the host draws it and reports the items chosen.
    void SetMenu(QMenu* menu);
    TDBusMenu* DBusMenu() const { return FMenu; }
    // True while a watcher has accepted the item.
    bool Registered() const { return FRegistered; }

    // The host's clicks, as Qt reports them for its own tray icons.
    std::function<void(QSystemTrayIcon::ActivationReason)> OnActivated;
    std::function<void(const QPoint&)> OnContextMenu;
    // Runs when Registered() changes.
    std::function<void()> OnRegisteredChanged;

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return QStringLiteral("myhoravel"); }
    QString Title() const { return QStringLiteral("MyHoravel"); }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString EmptyName() const { return {}; }
    QString IconName() const { return FIconName; }
    TSniPixmaps IconPixmap() const { return FPixmaps; }
    TSniPixmaps NoPixmaps() const { return {}; }
    TSniToolTip ToolTip() const { return FToolTip; }
    // The text may hold several lines; it is sent with markup characters escaped, as hosts may read it as markup.
    void SetToolTip(const QString& title, const QString& text);
    // A click is an activation; the menu belongs to the right button.
    bool ItemIsMenu() const { return false; }
    // Without a published menu, hosts ask for it with ContextMenu, and the program's own menu opens.
    QDBusObjectPath Menu() const;

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    void Register(bool wait = false);
    bool ExportMenu();
    void SetRegistered(bool registered);
    QDBusConnection FBus;
    QString FServiceName;
    QDBusServiceWatcher* FWatcher;
    TSniPixmaps FPixmaps;
    QString FIconName;
    TDBusMenu* FMenu = nullptr;
    bool FExported = false;
    bool FRegistered = false;
    TSniToolTip FToolTip;
};
