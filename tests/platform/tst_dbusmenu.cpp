/*
 * Publishes a menu on a private D-Bus daemon and uses it as a tray host would. Two connections of
 * this one process take part: one exports the menu, the other calls it and hears its signals,
 * while gdbus reads it from a process of its own. The bus tests each build a TMenuFixture on an
 * object path of their own, act on the menu or call it, and compare replies, signals and triggered
 * actions. The menu answers on the test's own thread, so a wait for an answer must keep the event
 * loop running. initTestCase has to connect both ends before the first fixture.
 */
#include "platform/DBusMenu.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Skip.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {
// Names by which Qt finds the two connections within this process. They are not names on the bus,
// where the menu is reached by its connection's unique name.
const char* const ServerName = "dbusmenu-server";
const char* const ClientName = "dbusmenu-client";

// Collects the signals a host would hear.
class THostEar : public QObject {
    Q_OBJECT
public:
    // One entry for each signal heard, so the outer size counts signals and the inner list holds
    // the items one signal named.
    QList<TDBusMenuItemList> Updated;
    QList<uint> LayoutRevisions;
public slots:
    void ItemsPropertiesUpdated(const TDBusMenuItemList& updated, const TDBusMenuItemKeysList&) { Updated << updated; }
    void LayoutUpdated(uint revision, int) { LayoutRevisions << revision; }
};

// The tray's menu as the program builds it.
struct TMenuFixture {
    // Declared before Published, and so destroyed after it: the published object is built on a
    // pointer to this menu.
    QMenu Menu;
    QAction* Caption;
    QAction* Showclock;
    QAction* Restore;
    QAction* Quit;
    std::unique_ptr<TDBusMenu> Published;
    QString Path;

    // The tests count on this order. Separators take a number too, so the caption is 1, "Show
    // clock" 3, "Events" 4, Restore 5 and Quit 7, with the separators at 2 and 6.
    explicit TMenuFixture(const QString& path) : Path(path) {
        Caption = Menu.addAction(QStringLiteral("nEvent"));
        Menu.addSeparator();
        Showclock = Menu.addAction(QStringLiteral("Show clock"));
        Menu.addAction(QStringLiteral("Events"));
        Restore = Menu.addAction(QStringLiteral("&Restore"));
        Menu.addSeparator();
        Quit = Menu.addAction(QStringLiteral("&Quit"));
        Published = std::make_unique<TDBusMenu>(&Menu);
        // The slots answer the host's calls, the signals reach it, and the properties let it read
        // Version; without one of these flags that part would be missing on the bus.
        QDBusConnection(QString::fromLatin1(ServerName))
            .registerObject(path, Published.get(),
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties);
    }
    // Runs before the members are destroyed, so the path is taken off the bus while the published
    // object still exists.
    ~TMenuFixture() { QDBusConnection(QString::fromLatin1(ServerName)).unregisterObject(Path); }
};
}  // namespace

class TestDBusMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void label_data();
    void label();
    void layoutAsAHostReadsIt();
    void captionChangeKeepsNumbers();
    void aboutToShowWorksOutTheCaption();
    void openedEventWorksOutTheCaption();
    void clickTriggersAfterTheAnswer();
    void disabledOrUnknownItems();
    void groupCalls();

private:
    QDBusMessage Call(const QString& path, const QString& method, const QVariantList& arguments);
    QString Gdbus(const QStringList& arguments);
    std::unique_ptr<PrivateBus> FBus;
    // Looked up by name at each use; the handles share the connection made in initTestCase, so
    // they are of use only after it.
    QDBusConnection Server() const { return QDBusConnection(QString::fromLatin1(ServerName)); }
    QDBusConnection Client() const { return QDBusConnection(QString::fromLatin1(ClientName)); }
};

void TestDBusMenu::initTestCase() {
    FBus = std::make_unique<PrivateBus>();
    if (!FBus->Started())
        MYH_SKIP("dbus-daemon is not available");
    // Two connections, so that calls and signals are marshalled and pass through the daemon. Qt
    // delivers a call to a connection's own name inside the process, which would leave that part
    // untested.
    QVERIFY(QDBusConnection::connectToBus(FBus->Address(), QString::fromLatin1(ServerName)).isConnected());
    QVERIFY(QDBusConnection::connectToBus(FBus->Address(), QString::fromLatin1(ClientName)).isConnected());
    // QtDBus can marshal a custom structure only once its type is registered, so this comes before
    // any menu is exported or called.
    TDBusMenu::RegisterTypes();
}

// Both connections are closed before the daemon they talk to is ended.
void TestDBusMenu::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QString::fromLatin1(ServerName));
    QDBusConnection::disconnectFromBus(QString::fromLatin1(ClientName));
    FBus.reset();
}

QDBusMessage TestDBusMenu::Call(const QString& path, const QString& method, const QVariantList& arguments) {
    // The server claims no well-known name, so the call goes to the unique name the daemon gave
    // its connection. An error or a timeout comes back as a message of type ErrorMessage, so
    // callers check type() before they use the arguments.
    QDBusMessage call =
        QDBusMessage::createMethodCall(Server().baseService(), path, QStringLiteral("com.canonical.dbusmenu"), method);
    call.setArguments(arguments);
    // The menu answers on this thread: wait with the event loop running.
    return Client().call(call, QDBus::BlockWithGui, 10000);
}

// A host written with GLib reads the menu as gdbus does; its output is GVariant text.
QString TestDBusMenu::Gdbus(const QStringList& arguments) {
    QProcess gdbus;
    // With both channels in one text, an error printed by gdbus ends up in the returned string and
    // so in the message of the failed check.
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"), FBus->Address(),
                            QStringLiteral("--dest"), Server().baseService()} +
                    arguments);
    if (!gdbus.waitForStarted(5000))
        return QStringLiteral("gdbus did not start");
    QDeadlineTimer deadline(15000);
    // Waiting with waitForFinished would block the very thread that has to answer gdbus, and
    // neither side would get on. After 15 seconds the loop gives up and the output so far is
    // returned.
    while (gdbus.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    return QString::fromUtf8(gdbus.readAll()).trimmed();
}

// Qt marks the access key with an ampersand, the menu protocol with an underscore; the rows cover
// the change from one to the other and the literal use of both signs.
void TestDBusMenu::label_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("mnemonic") << "&Restore"
                              << "_Restore";
    QTest::newRow("plain") << "Show clock"
                           << "Show clock";
    // A doubled ampersand stands for one literal ampersand, so it gives a single one and no access
    // key.
    QTest::newRow("ampersand") << "R&&D"
                               << "R&D";
    // A host would take a single underscore as the mark of an access key and not show it, so a
    // literal one is doubled.
    QTest::newRow("underscore in a description") << "(1/2/2027 09:00:00) my_file"
                                                 << "(1/2/2027 09:00:00) my__file";
    QTest::newRow("trailing ampersand") << "A&"
                                        << "A_";
}

void TestDBusMenu::label() {
    QFETCH(QString, text);
    QFETCH(QString, label);
    QCOMPARE(TDBusMenu::Label(text), label);
}

void TestDBusMenu::layoutAsAHostReadsIt() {
    if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        MYH_SKIP("gdbus is not installed");
    TMenuFixture f(QStringLiteral("/MenuA"));
    // The "--" ends gdbus's options; without it "-1" would be read as one. The arguments ask for
    // the root (0), all levels below it (-1) and every property (an empty list).
    const QString layout = Gdbus({QStringLiteral("--object-path"), f.Path, QStringLiteral("--method"),
                                  QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("--"),
                                  QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("[]")});
    // (uint32 revision, (0, {'children-display': <'submenu'>}, [<(1, {...}, @av [])>, ...]))
    QVERIFY2(layout.startsWith(QStringLiteral("(uint32 1, (0, {'children-display': <'submenu'>}, [")),
             qPrintable(layout));
    // Matches an item without children, which GVariant text writes as "@av []", and captures its
    // number and its properties. The root does not match, as its list of children is not empty.
    const QRegularExpression child(QStringLiteral("<\\((\\d+), \\{([^}]*)\\}, @av \\[\\]\\)>"));
    QStringList ids;
    QStringList items;
    for (auto it = child.globalMatch(layout); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ids << m.captured(1);
        const QString properties = m.captured(2);
        const QRegularExpressionMatch label =
            QRegularExpression(QStringLiteral("'label': <'([^']*)'>")).match(properties);
        // A separator has no label and is known by its type. Anything else turns into "?", which
        // makes the comparison below fail and shows the place.
        items << (label.hasMatch()                                               ? label.captured(1)
                  : properties.contains(QStringLiteral("'type': <'separator'>")) ? QStringLiteral("-")
                                                                                 : QStringLiteral("?"));
    }
    QCOMPARE(ids, QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(items, QStringList({"nEvent", "-", "Show clock", "Events", "_Restore", "-", "_Quit"}));
    QVERIFY2(layout.contains(QStringLiteral("'enabled': <true>")), qPrintable(layout));

    // Only the properties asked for.
    const QString labels = Gdbus({QStringLiteral("--object-path"), f.Path, QStringLiteral("--method"),
                                  QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("--"),
                                  QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("['label']")});
    QVERIFY2(!labels.contains(QStringLiteral("enabled")), qPrintable(labels));
    // The filter applies to the properties alone: the item's number and its list of children are
    // still there.
    QVERIFY2(labels.contains(QStringLiteral("(5, {'label': <'_Restore'>}, @av [])")), qPrintable(labels));

    // The interface's own properties.
    const QString version = Gdbus({QStringLiteral("--object-path"), f.Path, QStringLiteral("--method"),
                                   QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                   QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Version")});
    // The reply is a tuple of one value, hence the trailing comma, and that value is a variant
    // holding an unsigned number.
    QCOMPARE(version, QStringLiteral("(<uint32 3>,)"));
}

// Takes one menu through a new text, the same text, a disabled item and an added one. The signal
// counts add up from step to step, so the steps depend on their order.
void TestDBusMenu::captionChangeKeepsNumbers() {
    TMenuFixture f(QStringLiteral("/MenuB"));
    THostEar ear;
    // Both signals are subscribed to before the first change, since the bus does not repeat a
    // signal for a later listener.
    QVERIFY(Client().connect(Server().baseService(), f.Path, QStringLiteral("com.canonical.dbusmenu"),
                             QStringLiteral("ItemsPropertiesUpdated"), &ear,
                             SLOT(ItemsPropertiesUpdated(TDBusMenuItemList, TDBusMenuItemKeysList))));
    QVERIFY(Client().connect(Server().baseService(), f.Path, QStringLiteral("com.canonical.dbusmenu"),
                             QStringLiteral("LayoutUpdated"), &ear, SLOT(LayoutUpdated(uint, int))));
    const int captionId = f.Published->IdOf(f.Caption);
    QCOMPARE(captionId, 1);

    f.Caption->setText(QStringLiteral("(20/12/2026 09:00:00) Dentist"));
    QTRY_COMPARE(ear.Updated.size(), 1);
    QCOMPARE(ear.Updated[0].size(), 1);
    QCOMPARE(ear.Updated[0][0].Id, captionId);
    QCOMPARE(ear.Updated[0][0].Properties.value("label").toString(), QString("(20/12/2026 09:00:00) Dentist"));

    // The same text again tells the host nothing.
    f.Caption->setText(QStringLiteral("(20/12/2026 09:00:00) Dentist"));
    // There is no event to wait for when nothing should happen; the pause gives an unwanted signal
    // time to arrive before the count is checked.
    QTest::qWait(200);
    QCOMPARE(ear.Updated.size(), 1);

    // The layout a host fetches afterwards has the new text under the same numbers, at the same revision.
    const QDBusMessage reply = Call(f.Path, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().size(), 2);
    QCOMPARE(reply.arguments()[0].toUInt(), 1u);
    TDBusMenuLayoutItem layout;
    // The layout is a nested custom structure, so it arrives still marshalled and is streamed out
    // of the QDBusArgument here.
    reply.arguments()[1].value<QDBusArgument>() >> layout;
    QCOMPARE(layout.Children.size(), 7);
    for (int i = 0; i < layout.Children.size(); ++i)
        QCOMPARE(layout.Children[i].Id, i + 1);
    QCOMPARE(layout.Children[0].Properties.value("label").toString(), QString("(20/12/2026 09:00:00) Dentist"));
    QVERIFY(ear.LayoutRevisions.isEmpty());

    // Disabling an item is a property change too.
    f.Showclock->setEnabled(false);
    QTRY_COMPARE(ear.Updated.size(), 2);
    QCOMPARE(ear.Updated[1][0].Id, f.Published->IdOf(f.Showclock));
    // The signal carries just the property that changed: the label, still the same, is not in it.
    QCOMPARE(ear.Updated[1][0].Properties, QVariantMap({{"enabled", false}}));

    // A new item renumbers nothing: it gets the next number and the host is told to fetch the layout again.
    QAction* extra = f.Menu.addAction(QStringLiteral("Extra"));
    QTRY_COMPARE(ear.LayoutRevisions.size(), 1);
    // The layout had revision 1 until now; only the added item raises it to 2, as the text and
    // enabled changes above did not.
    QCOMPARE(ear.LayoutRevisions[0], 2u);
    QCOMPARE(f.Published->IdOf(extra), 8);
    QCOMPARE(f.Published->IdOf(f.Quit), 7);
}

// The callback runs at each call for the root, but the answer tells whether it changed anything.
// The first run turns "nEvent" into "No pending event" and gives true; the second sets the same
// text and gives false.
void TestDBusMenu::aboutToShowWorksOutTheCaption() {
    TMenuFixture f(QStringLiteral("/MenuC"));
    int runs = 0;
    QString next = QStringLiteral("No pending event");
    f.Published->OnAboutToShow = [&] {
        ++runs;
        f.Caption->setText(next);
    };
    QDBusMessage reply = Call(f.Path, QStringLiteral("AboutToShow"), {0});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(runs, 1);
    QCOMPARE(reply.arguments().value(0).toBool(), true);  // the caption changed: the host fetches it again
    // Asked of the published object directly, without the bus: the caption is item 1 and already
    // has its new text.
    QCOMPARE(f.Published->Properties(1).value("label").toString(), next);
    reply = Call(f.Path, QStringLiteral("AboutToShow"), {0});
    QCOMPARE(runs, 2);
    QCOMPARE(reply.arguments().value(0).toBool(), false);  // nothing new
    // Items have no menus of their own to prepare.
    reply = Call(f.Path, QStringLiteral("AboutToShow"), {5});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(runs, 2);
}

// An "opened" event for the root runs the same callback as AboutToShow; "closed" does not, so the
// count stays at 1.
void TestDBusMenu::openedEventWorksOutTheCaption() {
    TMenuFixture f(QStringLiteral("/MenuD"));
    int runs = 0;
    f.Published->OnAboutToShow = [&] { ++runs; };
    // The argument types must fit the method's signature: the data is sent as a D-Bus variant and
    // the timestamp as unsigned, so 0u cannot be written as 0 here.
    const QDBusMessage reply =
        Call(f.Path, QStringLiteral("Event"), {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(runs, 1);
    Call(f.Path, QStringLiteral("Event"), {0, QStringLiteral("closed"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(runs, 1);
}

void TestDBusMenu::clickTriggersAfterTheAnswer() {
    TMenuFixture f(QStringLiteral("/MenuE"));
    QSignalSpy restore(f.Restore, &QAction::triggered);
    QSignalSpy quit(f.Quit, &QAction::triggered);
    const int restoreId = f.Published->IdOf(f.Restore);
    // Called directly, as the bus would: the action waits until the call has been answered.
    f.Published->Event(restoreId, QStringLiteral("clicked"), QDBusVariant(0), 0);
    // Event has returned and nothing has been triggered; the action runs only when QTRY_COMPARE
    // lets the event loop turn. Run inside the call, it would hold back the answer until it was
    // done.
    QCOMPARE(restore.size(), 0);
    QTRY_COMPARE(restore.size(), 1);
    // Over the bus.
    const QDBusMessage reply =
        Call(f.Path, QStringLiteral("Event"),
             {f.Published->IdOf(f.Quit), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(quit.size(), 1);
    // Hovering is no click.
    Call(f.Path, QStringLiteral("Event"),
         {restoreId, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTest::qWait(100);
    // Still the one click from the direct call above.
    QCOMPARE(restore.size(), 1);
}

// A click on a disabled item triggers nothing. A number the menu does not have, here 99 with seven
// items, gives an error from both Event and GetLayout.
void TestDBusMenu::disabledOrUnknownItems() {
    TMenuFixture f(QStringLiteral("/MenuF"));
    QSignalSpy restore(f.Restore, &QAction::triggered);
    f.Restore->setEnabled(false);
    Call(f.Path, QStringLiteral("Event"),
         {f.Published->IdOf(f.Restore), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTest::qWait(100);
    QCOMPARE(restore.size(), 0);
    QDBusMessage reply = Call(f.Path, QStringLiteral("Event"),
                              {99, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    reply = Call(f.Path, QStringLiteral("GetLayout"), {99, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    reply = Call(f.Path, QStringLiteral("GetProperty"), {5, QStringLiteral("label")});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // GetProperty returns its value inside a D-Bus variant, which has to be unwrapped first.
    // Restore is still disabled at this point, and its label can be read all the same.
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QString("_Restore"));
    reply = Call(f.Path, QStringLiteral("GetProperty"), {5, QStringLiteral("no-such-property")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
}

// The group calls take several numbers at once. An unknown one is named in the reply and does not
// turn the whole call into an error, so the known ones are still served.
void TestDBusMenu::groupCalls() {
    TMenuFixture f(QStringLiteral("/MenuG"));
    int runs = 0;
    f.Published->OnAboutToShow = [&] {
        ++runs;
        f.Caption->setText(QStringLiteral("No pending event"));
    };
    QDBusMessage reply = Call(f.Path, QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 42})});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(runs, 1);
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>({0}));   // updates needed
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(1)), QList<int>({42}));  // unknown

    QSignalSpy quit(f.Quit, &QAction::triggered);
    TDBusMenuEventList events{{f.Published->IdOf(f.Quit), QStringLiteral("clicked"), QDBusVariant(0), 0},
                              {77, QStringLiteral("clicked"), QDBusVariant(0), 0}};
    reply = Call(f.Path, QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>({77}));
    // The click on Quit gets through although the same group held the unknown item 77. It is
    // waited for, as the action runs after the answer.
    QTRY_COMPARE(quit.size(), 1);

    reply = Call(f.Path, QStringLiteral("GetGroupProperties"),
                 {QVariant::fromValue(QList<int>{1, 5}), QStringList{QStringLiteral("label")}});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const TDBusMenuItemList items = qdbus_cast<TDBusMenuItemList>(reply.arguments().value(0));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].Id, 1);
    // This text was set by the callback during AboutToShowGroup above; without that call the
    // caption would still be "nEvent".
    QCOMPARE(items[0].Properties, QVariantMap({{"label", "No pending event"}}));
    QCOMPARE(items[1].Properties, QVariantMap({{"label", "_Restore"}}));
}

// QTEST_MAIN creates a QApplication, which QMenu needs as a widget.
QTEST_MAIN(TestDBusMenu)
#include "tst_dbusmenu.moc"
