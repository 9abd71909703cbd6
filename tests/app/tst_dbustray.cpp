// The tray on a D-Bus tray (StatusNotifierItem, as Xfce's and KDE's panels carry it): the program's item, its menu as
// the panel reads it over D-Bus, and the panel's clicks. A private session bus and a watcher of our own stand in for
// the panel.
#include "app/MainUnit.h"
#include "clock/Clock.h"
#include "events/EventsUnit.h"
#include "platform/DBusMenu.h"
#include "platform/StatusNotifierItem.h"
#include "platform/TrayIcon.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Skip.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

namespace {
// The test plays both ends in one process. The watcher connection takes the item's registration
// when init() builds the main form; the host connection then reads the item and its menu and sends
// clicks, as a panel would. Qt keeps both under these names, so a QDBusConnection made from a name
// elsewhere, on another thread too, is a handle to the connection that initTestCase() opened.
const char* const WatcherConnection = "watcher";
const char* const HostConnection = "host";

// The panel's watcher: takes registrations and says a host is there. It answers on a thread of its own, since the
// program waits for its answer at the start.
class TWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    QStringList RegisteredStatusNotifierItems() const {
        // The bus appends on the watcher's thread while the test reads on its own. The copy to
        // return is made before the lock goes.
        QMutexLocker lock(&FMutex);
        return FItems;
    }
    int ProtocolVersion() const { return 0; }
public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        QMutexLocker lock(&FMutex);
        // Entries stay for the whole run, so a name registered again by a later test would be
        // listed twice.
        FItems << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

    // On the watcher's own thread, where the bus delivers its calls.
    bool Export() {
        QDBusConnection bus(QString::fromLatin1(WatcherConnection));
        // The object goes up before the service name: whoever sees the name appear can already
        // call the object. Slots and properties are exported under the interface named in
        // Q_CLASSINFO.
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus.registerService(QString::fromLatin1(TStatusNotifierItem::WatcherService));
    }

private:
    mutable QMutex FMutex;
    QStringList FItems;
};

// What the panel hears of the menu.
class THostEar : public QObject {
    Q_OBJECT
public:
    // One entry per signal, not per item: Updated[1][0] is the first item of the second signal.
    QList<TDBusMenuItemList> Updated;
    // Stays 0 as long as the menu keeps its structure; a new caption has to travel as a property
    // update.
    int LayoutUpdates = 0;
public slots:
    void ItemsPropertiesUpdated(const TDBusMenuItemList& updated, const TDBusMenuItemKeysList&) { Updated << updated; }
    void LayoutUpdated(uint, int) { ++LayoutUpdates; }
};

int WindowState(const TempAppFolder& folder) {
    // The default of -1 tells a missing key from the two states the tests expect: 0 in the tray, 1
    // restored.
    return TIniFile(folder.FilePath("timesync.ini")).ReadInteger("Layout", "Window State", -1);
}
}  // namespace

class TestDBusTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void itemPublishesTheMenu();
    void menuAsThePanelReadsIt();
    void panelClicksRunTheCommands();
    void activationRestores_data();
    void activationRestores();
    void captionFollowsTheList();
    void iconAsThePanelReadsIt_data();
    void iconAsThePanelReadsIt();
    void toolTipNamesTheNextEventAndTheLastRun();

private:
    QDBusConnection Host() const { return QDBusConnection(QString::fromLatin1(HostConnection)); }
    QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments);
    QDBusMessage Menu(const QString& method, const QVariantList& arguments) {
        return Call(QString::fromLatin1(TStatusNotifierItem::MenuPath), QStringLiteral("com.canonical.dbusmenu"),
                    method, arguments);
    }
    QVariant ItemProperty(const QString& name);
    TDBusMenuLayoutItem Layout();
    void AddEvent(const QString& description, TDateTime due, const QString& typeId);

    QThread FWatcherThread;
    // Belongs to the watcher's thread, whose finished signal deletes it; nothing here may delete
    // it as well.
    TWatcher* FWatcher = nullptr;
    // Set as the last step of initTestCase(), so it stays false if any step before it failed or
    // was skipped.
    bool FBusUp = false;
    QString FItemService;
    // The order matters: members are destroyed from the last to the first, so the forms go before
    // the folder, and the folder before the platform it was built on. init() and cleanup() keep to
    // the same order.
    std::unique_ptr<ScopedFormat> FFormat;
    std::unique_ptr<ScopedPlatform> FPlatform;
    std::unique_ptr<TempAppFolder> FFolder;
    std::unique_ptr<TfrmMain> FMain;
    std::unique_ptr<TfrmEvents> FEvents;
    std::unique_ptr<TfrmClock> FClock;
};

void TestDBusTray::initTestCase() {
    // main() started the bus, or found none.
    if (qEnvironmentVariableIsEmpty("MYH_TEST_PRIVATE_BUS"))
        MYH_SKIP("dbus-daemon is not available");
    QDBusConnection watcherBus =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), WatcherConnection);
    QVERIFY(watcherBus.isConnected());
    QVERIFY(
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), HostConnection).isConnected());
    FWatcher = new TWatcher;
    FWatcher->moveToThread(&FWatcherThread);
    connect(&FWatcherThread, &QThread::finished, FWatcher, &QObject::deleteLater);
    FWatcherThread.start();
    bool exported = false;
    QMetaObject::invokeMethod(
        FWatcher, [&] { exported = FWatcher->Export(); }, Qt::BlockingQueuedConnection);
    QVERIFY(exported);
    FBusUp = true;
}

void TestDBusTray::init() {
    if (!FBusUp)
        MYH_SKIP("no bus");
    FFormat = std::make_unique<ScopedFormat>(QLocale(QLocale::English, QLocale::UnitedKingdom));
    FPlatform = std::make_unique<ScopedPlatform>();
    FFolder = std::make_unique<TempAppFolder>(*FPlatform);
    FMain = std::make_unique<TfrmMain>();
    FEvents = std::make_unique<TfrmEvents>();
    FMain->UseReminders(&FEvents->Reminders());
    FClock = std::make_unique<TfrmClock>();
    FItemService = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
}

void TestDBusTray::cleanup() {
    // Runs after a skipped init() too; resetting an empty pointer does nothing.
    FClock.reset();
    FEvents.reset();
    FMain.reset();
    FFolder.reset();
    FPlatform.reset();
    FFormat.reset();
}

void TestDBusTray::cleanupTestCase() {
    // The thread must have ended before its QThread member is destroyed, and the watcher goes with
    // it, before its connection is closed. If the thread never started, both calls return at once.
    FWatcherThread.quit();
    FWatcherThread.wait();
    QDBusConnection::disconnectFromBus(QString::fromLatin1(WatcherConnection));
    QDBusConnection::disconnectFromBus(QString::fromLatin1(HostConnection));
}

QDBusMessage TestDBusTray::Call(const QString& path, const QString& interface, const QString& method,
                                const QVariantList& arguments) {
    // A failed call or one without an answer in ten seconds comes back as an error message, which
    // is why the tests compare the reply's type. Other events of the program can run while a call
    // waits.
    QDBusMessage call = QDBusMessage::createMethodCall(FItemService, path, interface, method);
    call.setArguments(arguments);
    // The program answers on this thread: wait with the event loop running.
    return Host().call(call, QDBus::BlockWithGui, 10000);
}

QVariant TestDBusTray::ItemProperty(const QString& name) {
    const QDBusMessage reply =
        Call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
    // Get wraps its value in a D-Bus variant, which is taken off here. An error reply ends up as
    // an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

TDBusMenuLayoutItem TestDBusTray::Layout() {
    // Parent 0 is the root of the menu, depth -1 takes in all submenus, and an empty list of names
    // asks for all properties.
    const QDBusMessage reply = Menu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    TDBusMenuLayoutItem layout;
    // A good reply holds the revision and then the layout. Anything else leaves the layout empty,
    // so callers see a menu without entries.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        reply.arguments()[1].value<QDBusArgument>() >> layout;
    return layout;
}

void TestDBusTray::AddEvent(const QString& description, TDateTime due, const QString& typeId) {
    FEvents->AppendEvent({description, DateTimeToStr(due), QStringLiteral("Once"), QStringLiteral("n/a"), typeId});
}

void TestDBusTray::itemPublishesTheMenu() {
    TTrayIcon& tray = *FMain->trayIcon;
    // The watcher was there at the start: the item is accepted before the first activation, so a program bound for
    // the tray goes there; Qt's own icon stays hidden, or the panel would show two.
    QVERIFY(tray.StatusNotifier());
    // QVERIFY leaves the function on failure, so the pointer check before this line guards it.
    QVERIFY(tray.StatusNotifier()->Registered());
    QVERIFY(tray.TrayAvailable());
    QVERIFY(!tray.Icon()->isVisible());
    QVERIFY(FWatcher->RegisteredStatusNotifierItems().contains(FItemService));
    QCOMPARE(ItemProperty("Menu").value<QDBusObjectPath>().path(), QString("/MenuBar"));
    // False tells the panel that the item can be activated and is more than a menu.
    QCOMPARE(ItemProperty("ItemIsMenu").toBool(), false);
    QCOMPARE(ItemProperty("Id").toString(), QString("myhoravel"));
}

void TestDBusTray::menuAsThePanelReadsIt() {
    AddEvent("Dentist", EncodeDateTime(2026, 12, 20, 9, 0), "0");
    // Has the earlier date but the type -1, so the caption must pass over it and name Dentist.
    AddEvent("Done", EncodeDateTime(2026, 12, 1, 9, 0), "-1");
    // A panel that asks before showing the menu gets the caption worked out then.
    const QDBusMessage reply = Menu(QStringLiteral("AboutToShow"), {0});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // True tells the panel that the menu has changed and should be read again, so the layout is
    // fetched after this call.
    QCOMPARE(reply.arguments().value(0).toBool(), true);
    const TDBusMenuLayoutItem layout = Layout();
    QStringList entries;
    // Separators carry a type and no label; they are written as "-" to compare the whole menu in
    // one go.
    for (const TDBusMenuLayoutItem& item : layout.Children)
        entries << (item.Properties.value("type").toString() == "separator"
                        ? QString("-")
                        : item.Properties.value("label").toString());
    const QString caption = "(" + DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)) + ") Dentist";
    // The underscore marks the access key in this menu protocol, where Qt uses an ampersand.
    QCOMPARE(entries, QStringList({caption, "-", "Show clock", "Events", "_Restore", "-", "_Quit"}));
    QCOMPARE(FMain->nEvent1->text(), caption);
}

void TestDBusTray::panelClicksRunTheCommands() {
    TDBusMenu* published = FMain->trayIcon->PublishedMenu();
    QVERIFY(published);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    FMain->ToolButton5->click();
    QVERIFY(!FMain->isVisible());  // in the tray
    QCOMPARE(WindowState(*FFolder), 0);
    // The argument types have to match the protocol: a number, a string, a variant and an unsigned
    // timestamp. Hence the wrapped 0 and the 0u.
    const auto click = [&](QAction* action) {
        return Menu(QStringLiteral("Event"),
                    {published->IdOf(action), QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    QCOMPARE(click(FMain->Restore1).type(), QDBusMessage::ReplyMessage);
    // The reply says that the click arrived; its effect on the window may come later, so it is
    // waited for.
    QTRY_VERIFY(FMain->isVisible());
    QVERIFY(FMain->FWindowRestored);
    QCOMPARE(WindowState(*FFolder), 1);
    // The first item is information only.
    QCOMPARE(click(FMain->nEvent1).type(), QDBusMessage::ReplyMessage);
    // Leaves time for a command to run, had the click started one.
    QTest::qWait(100);
    QVERIFY(FMain->isVisible());
    QVERIFY(FPlatform->Errors.isEmpty());
    // Quit closes the main window from the tray.
    FMain->ToolButton5->click();
    QCOMPARE(click(FMain->Quit1).type(), QDBusMessage::ReplyMessage);
    // The window is already hidden, so its visibility alone would end the wait at once; Busy() has
    // to turn false as well.
    QTRY_VERIFY(!FMain->isVisible() && !FMain->trayIcon->Busy());
    QCOMPARE(WindowState(*FFolder), 0);
}

void TestDBusTray::activationRestores_data() {
    // Hosts differ in how often they call Activate for one user action. Two calls must end like
    // one, with the window shown and not hidden again.
    QTest::addColumn<int>("activations");
    QTest::newRow("double-click: two activations") << 2;
    QTest::newRow("a host's single activation") << 1;
}

void TestDBusTray::activationRestores() {
    QFETCH(int, activations);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
    FMain->ToolButton5->click();
    QVERIFY(!FMain->isVisible());
    for (int i = 0; i < activations; ++i)
        QCOMPARE(Call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                      QStringLiteral("Activate"), {10, 10})
                     .type(),
                 QDBusMessage::ReplyMessage);
    QTRY_VERIFY(FMain->isVisible());
    QVERIFY(FMain->FWindowRestored);
    QCOMPARE(WindowState(*FFolder), 1);
    // Activation restores the window without opening popTray.
    QVERIFY(!FMain->popTray->isVisible());
}

void TestDBusTray::captionFollowsTheList() {
    TDBusMenu* published = FMain->trayIcon->PublishedMenu();
    QVERIFY(published);
    THostEar ear;
    QVERIFY(Host().connect(FItemService, QString::fromLatin1(TStatusNotifierItem::MenuPath),
                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("ItemsPropertiesUpdated"), &ear,
                           SLOT(ItemsPropertiesUpdated(TDBusMenuItemList, TDBusMenuItemKeysList))));
    QVERIFY(Host().connect(FItemService, QString::fromLatin1(TStatusNotifierItem::MenuPath),
                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"), &ear,
                           SLOT(LayoutUpdated(uint, int))));
    // Taken before any change, to show later that the caption keeps its number through the
    // updates.
    const int captionId = published->IdOf(FMain->nEvent1);
    FPlatform->SetNow(EncodeDateTime(2026, 12, 16, 12, 0));
    // Some panels never ask before drawing the menu: the caption follows the list at the next tick.
    FMain->tmUpdateTimer(FMain->tmUpdate);
    QCOMPARE(FMain->nEvent1->text(), QString("No pending event"));
    // Waiting for each signal before the next change keeps the counts exact.
    QTRY_COMPARE(ear.Updated.size(), 1);
    AddEvent("Call mum", EncodeDateTime(2026, 12, 18, 19, 30), "1");
    FMain->tmUpdateTimer(FMain->tmUpdate);
    const QString caption = "(" + DateTimeToStr(EncodeDateTime(2026, 12, 18, 19, 30)) + ") Call mum";
    QCOMPARE(FMain->nEvent1->text(), caption);
    QTRY_COMPARE(ear.Updated.size(), 2);
    QCOMPARE(ear.Updated[1].size(), 1);
    QCOMPARE(ear.Updated[1][0].Id, captionId);
    QCOMPARE(ear.Updated[1][0].Properties.value("label").toString(), caption);
    // Ticks that change nothing tell the panel nothing.
    FMain->tmUpdateTimer(FMain->tmUpdate);
    FMain->tmUpdateTimer(FMain->tmUpdate);
    // A change of the list that leaves the caption as it was tells the panel nothing either.
    AddEvent("Later", EncodeDateTime(2027, 1, 5, 8, 0), "0");
    FMain->tmUpdateTimer(FMain->tmUpdate);
    // Nothing is expected, so there is no condition to wait for; a stray signal gets 200 ms to
    // arrive before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(ear.Updated.size(), 2);
    QCOMPARE(ear.LayoutUpdates, 0);
    // The tick's own change: the daily event fires and moves on a day, and the caption with it.
    FPlatform->SetNow(EncodeDateTime(2026, 12, 18, 19, 30, 1));
    FMain->tmUpdateTimer(FMain->tmUpdate);
    // Taken from the list, so the caption must match the entry's own new time; the next check pins
    // that to 19 December, a day after the 18th.
    const QString moved = "(" + FEvents->lvEvents->topLevelItem(0)->text(1) + ") Call mum";
    QVERIFY(moved.startsWith("(19/12/2026 19:30"));
    QCOMPARE(FMain->nEvent1->text(), moved);
    QTRY_COMPARE(ear.Updated.size(), 3);
    QCOMPARE(ear.Updated[2][0].Id, captionId);
    // Same numbers throughout.
    const TDBusMenuLayoutItem layout = Layout();
    // The same seven entries as in menuAsThePanelReadsIt(), separators included.
    QCOMPARE(layout.Children.size(), 7);
    QCOMPARE(layout.Children[0].Id, captionId);
    QCOMPARE(layout.Children[0].Properties.value("label").toString(), moved);
    FPlatform->Errors.clear();
}

void TestDBusTray::iconAsThePanelReadsIt_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("themeHasIcon");
    QTest::addColumn<QString>("iconName");
    QTest::newRow("build folder") << false << true << "";
    QTest::newRow("installed, the theme holds the icon") << true << true << "myhoravel";
    QTest::newRow("installed, the icon file is gone") << true << false << "";
}

void TestDBusTray::iconAsThePanelReadsIt() {
    QFETCH(bool, installed);
    QFETCH(bool, themeHasIcon);
    QFETCH(QString, iconName);
    // The item is made with the main window: start over with the copy as the row wants it.
    FClock.reset();
    FEvents.reset();
    FMain.reset();
    QTemporaryDir data;
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDataDirs = qgetenv("XDG_DATA_DIRS");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", oldDataHome);
        qputenv("XDG_DATA_DIRS", oldDataDirs);
    });
    qputenv("XDG_DATA_HOME", (data.path() + "/home").toUtf8());
    qputenv("XDG_DATA_DIRS", (data.path() + "/usr/share").toUtf8());
    if (themeHasIcon) {
        QVERIFY(QDir().mkpath(data.path() + "/usr/share/icons/hicolor/scalable/apps"));
        QFile svg(data.path() + "/usr/share/icons/hicolor/scalable/apps/myhoravel.svg");
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"/>");
    }
    if (installed)
        FFolder->WriteFile("MyHoravel.installed", "installed\n");
    FMain = std::make_unique<TfrmMain>();
    QCOMPARE(ItemProperty("IconName").toString(), iconName);

    const QDBusMessage reply =
        Call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")});
    // a(iiay), as a host takes it apart.
    TSniPixmaps pixmaps;
    const QDBusArgument array = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        TSniPixmap pixmap;
        array.beginStructure();
        array >> pixmap.Width >> pixmap.Height >> pixmap.Pixels;
        array.endStructure();
        pixmaps << pixmap;
    }
    array.endArray();
    QList<int> sizes;
    for (const TSniPixmap& pixmap : pixmaps) {
        QCOMPARE(pixmap.Height, pixmap.Width);
        QCOMPARE(pixmap.Pixels.size(), qsizetype(pixmap.Width) * pixmap.Height * 4);
        sizes << pixmap.Width;
    }
    // From a panel at its smallest to one at twice the scale.
    QCOMPARE(sizes, QList<int>({16, 22, 24, 32, 48, 64}));
    // Each one drawn at its size: the largest has the face's thin rim, not a blown-up 16-pixel one. The rim's pixels
    // are lime (ARGB, big-endian); at 64 pixels a good many of them are fully opaque.
    const QByteArray& largest = pixmaps.last().Pixels;
    int opaqueLime = 0;
    for (qsizetype i = 0; i + 3 < largest.size(); i += 4)
        if (quint8(largest[i]) == 0xff && quint8(largest[i + 1]) == 0 && quint8(largest[i + 2]) == 0xff &&
            quint8(largest[i + 3]) == 0)
            ++opaqueLime;
    QVERIFY2(opaqueLime > 100, qPrintable(QString::number(opaqueLime)));
}

// The icon's tooltip, on the panel's item and on Qt's own icon alike: the program, the next pending event as the menu
// names it, and what the last run did.
void TestDBusTray::toolTipNamesTheNextEventAndTheLastRun() {
    const auto tip = [this] {
        TSniToolTip t;
        ItemProperty("ToolTip").value<QDBusArgument>() >> t;
        return t;
    };
    AddEvent("Call <mum> & dad", EncodeDateTime(2026, 12, 18, 19, 30), "1");
    FMain->tmUpdateTimer(FMain->tmUpdate);
    const QString caption = "(" + DateTimeToStr(EncodeDateTime(2026, 12, 18, 19, 30)) + ") Call <mum> & dad";
    QCOMPARE(tip().Title, QString("MyHoravel"));
    QCOMPARE(tip().Text, caption.toHtmlEscaped());
    QCOMPARE(FMain->trayIcon->Icon()->toolTip(), "MyHoravel\n" + caption);

    // 2021-07-15 12:34:56 UTC; the clock 42.1 s ahead of it (the zone is UTC).
    TimeServer server(TimeServer::Answer(QByteArray::fromHex("e49aa9f0")));
    FPlatform->SetNow(EncodeDateTime(2021, 7, 15, 12, 35, 38, 100));
    FMain->FServers = {"127.0.0.1"};
    FMain->FServerIndex = 0;
    FMain->IdTime1->Port = server.Port();
    FMain->ToolButton1Click(FMain->ToolButton1);
    QVERIFY(SpinUntil([this] { return !FMain->FSyncing; }));
    const QString corrected = "Clock corrected by -42.1 s (127.0.0.1, 12:35)";
    QTRY_COMPARE(tip().Text, caption.toHtmlEscaped() + "\n" + corrected);
    QCOMPARE(FMain->trayIcon->Icon()->toolTip(), "MyHoravel\n" + caption + "\n" + corrected);

    // The next run finds the clock right.
    FPlatform->SetNow(EncodeDateTime(2021, 7, 15, 12, 34, 56, 500));
    FPlatform->SetTickCount(100000);
    FMain->ToolButton1Click(FMain->ToolButton1);
    QVERIFY(SpinUntil([this] { return !FMain->FSyncing; }));
    QTRY_COMPARE(tip().Text, caption.toHtmlEscaped() + "\nClock already right (127.0.0.1, 12:34)");
    QCOMPARE(FPlatform->ClockSets.size(), size_t(1));
    FPlatform->Errors.clear();
}

int main(int argc, char** argv) {
    // The session bus must be ours before anything in the process asks for it.
    PrivateBus bus;
    // Without a bus the marker stays unset and initTestCase() skips the tests.
    if (bus.Started()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
        qputenv("MYH_TEST_PRIVATE_BUS", "1");
    }
    // Made after the bus and so destroyed before it: the bus outlives the application and the
    // test.
    QApplication app(argc, argv);
    TestDBusTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbustray.moc"
