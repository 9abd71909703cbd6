/*
 * Publishes the actions of one QMenu to a D-Bus menu host as a flat list under item 0, which
 * stands for the menu itself. The stream operators at the top turn the structures into D-Bus form
 * and back. Number gives each action an id, and the host's queries are then answered from the live
 * actions by that id. Clicks travel the other way, through HandleEvent into a queued trigger of
 * the action. The event filter sees changes to the menu and announces them by signal, measured
 * against the properties kept in FPublished.
 */
#include "platform/DBusMenu.h"

#include "platform/Forms.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>

// The order of the fields is the wire format, and the reader below must take them in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item) {
    argument.beginStructure();
    argument << item.Id << item.Properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item) {
    argument.beginStructure();
    argument >> item.Id >> item.Properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument << keys.Id << keys.Names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument >> keys.Id >> keys.Names;
    argument.endStructure();
    return argument;
}

// A D-Bus signature cannot contain itself, so each child travels inside a variant that holds the
// same structure again. Wrapping a child needs its type registered, see RegisterTypes.
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.Id << item.Properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const TDBusMenuLayoutItem& child : item.Children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.Id >> item.Properties;
    argument.beginArray();
    // An item that is reused for reading must not keep its earlier children.
    item.Children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        TDBusMenuLayoutItem childItem;
        // A structure inside a variant arrives as a QDBusArgument not yet taken apart, so this
        // operator calls itself on it, one level deeper per child.
        child.variant().value<QDBusArgument>() >> childItem;
        item.Children << childItem;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.Id << event.EventId << event.Data << event.Timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
    argument.endStructure();
    return argument;
}

namespace {
const QString ErrorName = QStringLiteral("com.canonical.dbusmenu.Error");

// An empty list of names asks for everything. A name the item does not have is left out, not sent
// as an empty value.
QVariantMap Only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty())
        return properties;
    QVariantMap some;
    for (const QString& name : names)
        if (properties.contains(name))
            some.insert(name, properties.value(name));
    return some;
}

// Serves both the answers to the host and the comparison in ActionChanged, so a property added
// here is also announced when it changes.
QVariantMap PropertiesOf(const QAction* action) {
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), TDBusMenu::Label(action->text()));
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // Written even when true, so a change shows up as a new value and not as a removed key.
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
    return properties;
}
}  // namespace

// The static makes the registration run once, however many menus are created. It must come before
// any of these types is sent or received.
void TDBusMenu::RegisterTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<TDBusMenuItem>();
        qDBusRegisterMetaType<TDBusMenuItemList>();
        qDBusRegisterMetaType<TDBusMenuItemKeys>();
        qDBusRegisterMetaType<TDBusMenuItemKeysList>();
        qDBusRegisterMetaType<TDBusMenuLayoutItem>();
        qDBusRegisterMetaType<TDBusMenuEvent>();
        qDBusRegisterMetaType<TDBusMenuEventList>();
        // The signatures of the slots and signals name the lists by these names.
        qRegisterMetaType<TDBusMenuItemList>("TDBusMenuItemList");
        qRegisterMetaType<TDBusMenuItemKeysList>("TDBusMenuItemKeysList");
        qRegisterMetaType<TDBusMenuEventList>("TDBusMenuEventList");
        return true;
    }();
    Q_UNUSED(done);
}

// Turns Qt's mnemonic marks into those of the menu protocol, where "_" marks the next letter and
// "__" is a plain underscore: "A && B_C &Now" becomes "A & B__C _Now".
QString TDBusMenu::Label(const QString& text) {
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            // "&&" is a plain ampersand; "&x" marks x.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else {
                label += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

TDBusMenu::TDBusMenu(QMenu* menu, QObject* parent) : QObject(parent), FMenu(menu), FMenuObject(menu) {
    RegisterTypes();
    Number();
    if (menu)
        menu->installEventFilter(this);
}

// Actions that have an id keep it, so ids the host already holds stay valid when the menu grows;
// new ones take the next number.
void TDBusMenu::Number() {
    if (!FMenu)
        return;
    for (QAction* action : FMenu->actions()) {
        if (FIds.contains(action))
            continue;
        const int id = FNextId++;
        FIds.insert(action, id);
        FActions.insert(id, action);
        // The starting point for ActionChanged; without it the first change would report every
        // property as new.
        FPublished.insert(id, PropertiesOf(action));
    }
}

// Looks in the menu's present list first: an action taken out gives -1 though FIds still holds its
// number, and so does one added but not yet numbered.
int TDBusMenu::IdOf(const QAction* action) const {
    if (!FMenu || !FMenu->actions().contains(const_cast<QAction*>(action)))
        return -1;
    return FIds.value(action, -1);
}

QString TDBusMenu::TextDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

QVariantMap TDBusMenu::Properties(int id) const {
    // Item 0 has no action behind it; its one property tells the host that it has children.
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    const QAction* action = FActions.value(id);
    return action ? PropertiesOf(action) : QVariantMap();
}

uint TDBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                          TDBusMenuLayoutItem& layout) {
    layout = {};
    if (!Known(parentId)) {
        // An error reply needs a D-Bus call to answer. Once it is sent, the return value below no
        // longer goes to the host.
        if (calledFromDBus())
            sendErrorReply(ErrorName, QStringLiteral("No such item: %1").arg(parentId));
        return FRevision;
    }
    layout.Id = parentId;
    layout.Properties = Only(Properties(parentId), propertyNames);
    // The menu has one level, so the depth matters only as zero or not: 1 and -1 give the same
    // children.
    if (parentId == 0 && recursionDepth != 0 && FMenu) {
        for (QAction* action : FMenu->actions()) {
            const int id = IdOf(action);
            // An action whose queued numbering has not run yet has id -1 and is left out; the
            // LayoutUpdated that follows makes the host ask again.
            if (id > 0)
                layout.Children << TDBusMenuLayoutItem{id, Only(PropertiesOf(action), propertyNames), {}};
        }
    }
    return FRevision;
}

// No ids means item 0 and all actions. Ids not known are dropped without an error.
TDBusMenuItemList TDBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    TDBusMenuItemList items;
    QList<int> wanted = ids;
    if (wanted.isEmpty()) {
        wanted << 0;
        if (FMenu)
            for (QAction* action : FMenu->actions())
                wanted << IdOf(action);
    }
    for (const int id : wanted)
        if (Known(id))
            items << TDBusMenuItem{id, Only(Properties(id), propertyNames)};
    return items;
}

QDBusVariant TDBusMenu::GetProperty(int id, const QString& name) {
    const QVariantMap properties = Properties(id);
    if (!Known(id) || !properties.contains(name)) {
        if (calledFromDBus())
            sendErrorReply(ErrorName, QStringLiteral("No property %1 of item %2").arg(name).arg(id));
        // An empty QVariant has no D-Bus type and could not be sent, so a number stands in.
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(properties.value(name));
}

void TDBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (!HandleEvent(id, eventId) && calledFromDBus())
        sendErrorReply(ErrorName, QStringLiteral("No such item: %1").arg(id));
}

QList<int> TDBusMenu::EventGroup(const TDBusMenuEventList& events) {
    QList<int> idErrors;
    for (const TDBusMenuEvent& event : events)
        if (!HandleEvent(event.Id, event.EventId))
            idErrors << event.Id;
    // Single failures are reported by id in the answer; only when every event failed does the call
    // itself become an error.
    if (!events.isEmpty() && idErrors.size() == events.size() && calledFromDBus())
        sendErrorReply(ErrorName, QStringLiteral("No such items"));
    return idErrors;
}

// Tells whether the item is known, not whether anything was done: a click on a disabled item or an
// event of another kind still gives true.
bool TDBusMenu::HandleEvent(int id, const QString& eventId) {
    if (!Known(id))
        return false;
    if (id == 0) {
        // Some hosts say only that the menu has opened: the first item is worked out then, and follows at once.
        if (eventId == QLatin1String("opened"))
            ShowHandler();
        return true;
    }
    QAction* action = FActions.value(id);
    if (eventId == QLatin1String("clicked") && action && action->isEnabled() && !action->isSeparator()) {
        // After the answer: the host waits for it, and the action may run a modal window or end the program.
        QMetaObject::invokeMethod(
            action,
            [action] {
                // Asked again because the action may have been disabled between the click and this
                // queued call. The call is dropped if the action is destroyed first.
                if (action->isEnabled())
                    action->trigger();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void TDBusMenu::ShowHandler() {
    if (OnAboutToShow)
        GuardedCall(OnAboutToShow);
}

bool TDBusMenu::AboutToShow(int id) {
    if (!Known(id)) {
        if (calledFromDBus())
            sendErrorReply(ErrorName, QStringLiteral("No such item: %1").arg(id));
        return false;
    }
    if (id != 0)
        return false;
    // Property changes made by the handler reach ActionChanged at once and set the flag, so it
    // tells whether this opening altered an item. Added or removed actions are handled later, from
    // the queue, and announced by LayoutUpdated.
    FChangedMeanwhile = false;
    ShowHandler();
    return FChangedMeanwhile;
}

QList<int> TDBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updatesNeeded;
    idErrors.clear();
    // Known is asked here first, so that one bad id lands in idErrors and AboutToShow does not
    // turn the whole call into an error.
    for (const int id : ids) {
        if (!Known(id))
            idErrors << id;
        else if (AboutToShow(id))
            updatesNeeded << id;
    }
    return updatesNeeded;
}

void TDBusMenu::ActionChanged(QAction* action) {
    const int id = FIds.value(action, -1);
    if (id < 0)
        return;
    const QVariantMap now = PropertiesOf(action);
    const QVariantMap before = FPublished.value(id);
    // Qt also reports changes that are not published, such as a new tooltip; those send nothing.
    if (now == before)
        return;
    TDBusMenuItem updated{id, {}};
    TDBusMenuItemKeys removed{id, {}};
    // A key that was absent before reads as an invalid value and so counts as updated. An action
    // that stops being checkable sends no updates here, but the loop below lists "toggle-type" and
    // "toggle-state" as removed.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (before.value(it.key()) != it.value())
            updated.Properties.insert(it.key(), it.value());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            removed.Names << it.key();
    FPublished.insert(id, now);
    FChangedMeanwhile = true;
    TDBusMenuItemList updatedList;
    TDBusMenuItemKeysList removedList;
    if (!updated.Properties.isEmpty())
        updatedList << updated;
    if (!removed.Names.isEmpty())
        removedList << removed;
    emit ItemsPropertiesUpdated(updatedList, removedList);
}

bool TDBusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FMenuObject) {
        switch (event->type()) {
            case QEvent::ActionChanged:
                ActionChanged(static_cast<QActionEvent*>(event)->action());
                break;
            case QEvent::ActionAdded:
            case QEvent::ActionRemoved:
                // Queued: an action removed is still in the menu's list while its event is sent.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Numbered before the signal, so that a host asking for the layout in
                        // response finds the new items. Each added or removed action queues its
                        // own run and raises the revision by one.
                        Number();
                        FChangedMeanwhile = true;
                        emit LayoutUpdated(++FRevision, 0);
                    },
                    Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    // The event is only watched, never consumed, so the menu still handles it itself.
    return QObject::eventFilter(watched, event);
}
