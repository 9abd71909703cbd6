#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QAction;
class QMenu;

// One item and its properties, as GetGroupProperties and ItemsPropertiesUpdated carry them: (ia{sv}).
struct TDBusMenuItem {
    int Id = 0;
    QVariantMap Properties;
};
using TDBusMenuItemList = QList<TDBusMenuItem>;

// Properties an item no longer has: (ias).
struct TDBusMenuItemKeys {
    int Id = 0;
    QStringList Names;
};
using TDBusMenuItemKeysList = QList<TDBusMenuItemKeys>;

// An item with its children, as GetLayout carries it: (ia{sv}av), each child a variant holding the same structure.
struct TDBusMenuLayoutItem {
    int Id = 0;
    QVariantMap Properties;
    QList<TDBusMenuLayoutItem> Children;
};

// One event of EventGroup: (isvu).
struct TDBusMenuEvent {
    int Id = 0;
    QString EventId;
    QDBusVariant Data;
    uint Timestamp = 0;
};
using TDBusMenuEventList = QList<TDBusMenuEvent>;

class QDBusArgument;
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event);

Q_DECLARE_METATYPE(TDBusMenuItem)
Q_DECLARE_METATYPE(TDBusMenuItemKeys)
Q_DECLARE_METATYPE(TDBusMenuLayoutItem)
Q_DECLARE_METATYPE(TDBusMenuEvent)

// A menu of the program published over D-Bus (com.canonical.dbusmenu), for panels that draw a tray icon's menu
// themselves: the StatusNotifierItem trays of Xfce, KDE Plasma, LXQt and the Wayland bars. The items are the menu's
// own actions, numbered once in the order they are first seen, so an item keeps its number while its text changes;
// a change of text, enabled or visible state is sent at once as ItemsPropertiesUpdated, which hosts that never ask
// before drawing the menu rely on. A click chosen in the host's menu triggers the action, after the call has been
// answered (an action may open a modal window). A flat menu: submenus are not published.
class TDBusMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

public:
    explicit TDBusMenu(QMenu* menu, QObject* parent = nullptr);

    // Registers the D-Bus types; the object can be exported afterwards.
    static void RegisterTypes();
    // The label as dbusmenu writes it: '_' marks the mnemonic instead of '&', a plain '_' is doubled.
    static QString Label(const QString& text);

    // Runs when the host is about to show the menu (AboutToShow, or the "opened" event of hosts that send only that).
    std::function<void()> OnAboutToShow;

    // The number an action goes by, or -1 when it is not in the menu.
    int IdOf(const QAction* action) const;
    uint Revision() const { return FRevision; }
    // The published properties of an item (0: the menu itself).
    QVariantMap Properties(int id) const;

    uint Version() const { return 3; }
    QString TextDirection() const;
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, TDBusMenuLayoutItem& layout);
    TDBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const TDBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const TDBusMenuItemList& updatedProps, const TDBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Known(int id) const { return id == 0 || FActions.contains(id); }
    void Number();
    void ActionChanged(QAction* action);
    bool HandleEvent(int id, const QString& eventId);
    void ShowHandler();
    QPointer<QMenu> FMenu;
    // The menu's identity for the event filter, which also sees the menu while it is destroyed: by then it is no
    // QMenu any more, and going through FMenu would cast it to one.
    const QObject* FMenuObject;
    QHash<const QAction*, int> FIds;
    QHash<int, QPointer<QAction>> FActions;
    QHash<int, QVariantMap> FPublished;  // what hosts were last told of each item
    int FNextId = 1;
    uint FRevision = 1;
    bool FChangedMeanwhile = false;
};
