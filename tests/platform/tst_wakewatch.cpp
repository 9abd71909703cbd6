/*
 * Tests a watcher that reports when the computer wakes, noticed either from the gap between two
 * clocks or from a login manager's signal on D-Bus. Most tests swap the watcher's clocks for two
 * counters, move these, and then call CheckClocks() or invoke PrepareForSleep by name. The bus
 * test instead sends the signal through a dbus-daemon it starts for itself. A wake noticed but not
 * yet reported shows in WakePending(), and the report is counted by a spy on Woke. The spies need
 * a running event loop, which qWait() and wait() provide.
 */
#include "platform/core/WakeWatch.h"
#include "tests/support/Skip.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {
// Clock readings the test sets: the boot-time clock runs ahead of the monotonic one only while the computer sleeps.
struct TClocks {
    // The readings start 100000 ms apart, as after some earlier sleep, and only Asleep() changes
    // that distance.
    int64_t Boot = 1000000;
    int64_t Monotonic = 900000;
    void Awake(int64_t ms) {
        Boot += ms;
        Monotonic += ms;
    }
    void Asleep(int64_t ms) { Boot += ms; }
    // The lambdas hold a pointer to this object, so it must outlive the watch's use of them. The
    // tests declare the clocks before the watch, which is therefore destroyed first, and install
    // them before Start().
    void Install(TWakeWatch& watch) {
        watch.BootTimeMs = [this] { return Boot; };
        watch.MonotonicMs = [this] { return Monotonic; };
    }
};

// A bus of our own standing in for the system bus, and connections on it that play the login manager.
class TPrivateBus {
public:
    TPrivateBus() {
        const QString socket = FDir.filePath(QStringLiteral("system_bus_socket"));
        Address = QStringLiteral("unix:path=") + socket;
        // Without forking, the daemon stays the direct child of FDaemon, so the destructor ends
        // the right process.
        FDaemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--address=") + Address});
        QDeadlineTimer deadline(10000);
        // A started daemon is not yet listening, so this waits for its socket file. The loop also
        // ends when the daemon cannot be started or after 10 s, without reporting it.
        while (FDaemon.waitForStarted(100) && !QFileInfo::exists(socket) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    ~TPrivateBus() {
        // Qt keeps named connections in a process-wide table until they are dropped by name, so
        // this goes before the daemon ends.
        for (const QString& name : FNames)
            QDBusConnection::disconnectFromBus(name);
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(5000)) {
            FDaemon.kill();
            FDaemon.waitForFinished(5000);
        }
    }
    // A connection of its own; it takes the login manager's name when asked to.
    QDBusConnection Connect(const QString& name, bool asLoginManager) {
        // Each name must be new in the process, because connectToBus() hands back the existing
        // connection for a name already in use.
        FNames << name;
        QDBusConnection bus = QDBusConnection::connectToBus(Address, name);
        if (asLoginManager)
            bus.registerService(QStringLiteral("org.freedesktop.login1"));
        return bus;
    }
    static void Announce(QDBusConnection& bus, bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        // The single argument is true before going to sleep and false after waking.
        signal << sleeping;
        bus.send(signal);
    }
    QString Address;

private:
    // Declared before FDaemon, so the folder with the socket is removed only after the process
    // object is gone.
    QTemporaryDir FDir;
    QProcess FDaemon;
    QStringList FNames;
};
}  // namespace

class TestWakeWatch : public QObject {
    Q_OBJECT
private slots:
    void clocksTellASleep_data();
    void clocksTellASleep();
    void wokeComesAfterTheDelay();
    void oneWakeOneRun();
    void goingToSleepAgainCancels();
    void realClocks();
    void loginManagerAnnouncesTheWake();
    void noSystemBus();
};

void TestWakeWatch::clocksTellASleep_data() {
    QTest::addColumn<int64_t>("awakeMs");
    QTest::addColumn<int64_t>("asleepMs");
    QTest::addColumn<bool>("woke");
    QTest::newRow("a quarter second awake") << int64_t(250) << int64_t(0) << false;
    QTest::newRow("a day awake") << int64_t(86400000) << int64_t(0) << false;
    // This row and the next pin the limit as inclusive: one millisecond less is no sleep.
    QTest::newRow("asleep just under the limit") << int64_t(250) << TWakeWatch::MinSleepMs - 1 << false;
    QTest::newRow("asleep for the limit") << int64_t(250) << TWakeWatch::MinSleepMs << true;
    QTest::newRow("a night asleep") << int64_t(250) << int64_t(8 * 3600000) << true;
    QTest::newRow("a week asleep, hours awake") << int64_t(5 * 3600000) << int64_t(7 * 86400000LL) << true;
}

void TestWakeWatch::clocksTellASleep() {
    QFETCH(int64_t, awakeMs);
    QFETCH(int64_t, asleepMs);
    QFETCH(bool, woke);
    TClocks clocks;
    TWakeWatch watch;
    clocks.Install(watch);
    watch.Start();
    clocks.Awake(awakeMs);
    watch.CheckClocks();
    QVERIFY(!watch.WakePending());
    // For the night's row the boot clock gains 28800250 ms here and the monotonic one 250, so the
    // distance grows by exactly the 28800000 ms asleep.
    clocks.Asleep(asleepMs);
    clocks.Awake(250);
    watch.CheckClocks();
    QCOMPARE(watch.WakePending(), woke);
    // The same sleep is not seen twice.
    watch.CheckClocks();
    clocks.Awake(250);
    watch.CheckClocks();
    QCOMPARE(watch.WakePending(), woke);
}

void TestWakeWatch::wokeComesAfterTheDelay() {
    TClocks clocks;
    TWakeWatch watch;
    clocks.Install(watch);
    watch.DelayMs = 300;
    QSignalSpy woke(&watch, &TWakeWatch::Woke);
    watch.Start();
    clocks.Asleep(3600000);
    QElapsedTimer elapsed;
    // Started before the check that notices the wake, so the measured time covers the whole delay.
    elapsed.start();
    watch.CheckClocks();
    QTest::qWait(100);
    QCOMPARE(woke.size(), 0);
    QVERIFY(woke.wait(5000));
    QVERIFY(elapsed.elapsed() >= 300);
    QVERIFY(!watch.WakePending());
}

// The login manager's announcement and the clocks both tell of the same wake, in either order.
void TestWakeWatch::oneWakeOneRun() {
    TClocks clocks;
    TWakeWatch watch;
    clocks.Install(watch);
    watch.DelayMs = 50;
    QSignalSpy woke(&watch, &TWakeWatch::Woke);
    watch.Start();

    clocks.Asleep(3600000);
    watch.CheckClocks();
    QMetaObject::invokeMethod(&watch, "PrepareForSleep", Q_ARG(bool, false));
    QVERIFY(woke.wait(5000));
    // Four times the delay, so a second report of the same wake would have arrived by now.
    QTest::qWait(200);
    QCOMPARE(woke.size(), 1);

    // Now the announcement comes first, and the clock check finds the same hour while that wake is
    // still pending.
    clocks.Asleep(3600000);
    QMetaObject::invokeMethod(&watch, "PrepareForSleep", Q_ARG(bool, false));
    clocks.Awake(250);
    watch.CheckClocks();
    QVERIFY(woke.wait(5000));
    QTest::qWait(200);
    QCOMPARE(woke.size(), 2);
}

void TestWakeWatch::goingToSleepAgainCancels() {
    TClocks clocks;
    TWakeWatch watch;
    clocks.Install(watch);
    watch.DelayMs = 100;
    QSignalSpy woke(&watch, &TWakeWatch::Woke);
    watch.Start();
    // Invoked from the object's own thread, the slot runs before this call returns, so the next
    // line can check its effect.
    QMetaObject::invokeMethod(&watch, "PrepareForSleep", Q_ARG(bool, false));
    QVERIFY(watch.WakePending());
    QMetaObject::invokeMethod(&watch, "PrepareForSleep", Q_ARG(bool, true));
    QVERIFY(!watch.WakePending());
    QTest::qWait(300);
    QCOMPARE(woke.size(), 0);
}

// Awake, the two real clocks keep their distance.
void TestWakeWatch::realClocks() {
    TWakeWatch watch;
    watch.Start();
    QTest::qWait(50);
    watch.CheckClocks();
    QVERIFY(!watch.WakePending());
    QVERIFY(RealBootTimeMs() >= RealMonotonicMs());
}

void TestWakeWatch::loginManagerAnnouncesTheWake() {
    if (!QFileInfo(QStringLiteral("/usr/bin/dbus-daemon")).isExecutable())
        MYH_SKIP("dbus-daemon is not installed");
    TPrivateBus bus;
    TWakeWatch watch;
    watch.DelayMs = 50;
    QSignalSpy woke(&watch, &TWakeWatch::Woke);
    watch.Start();
    // Listening starts before anyone owns the login manager's name, so a later owner must be
    // recognised too.
    QVERIFY(watch.ListenToLoginManager(bus.Address));

    QDBusConnection logind = bus.Connect(QStringLiteral("logind"), true);
    QTRY_VERIFY(logind.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")));
    // Another program on the bus cannot pass for the login manager.
    QDBusConnection impostor = bus.Connect(QStringLiteral("impostor"), false);
    // Without a working connection the silence checked below would prove nothing.
    QVERIFY(impostor.isConnected());
    TPrivateBus::Announce(impostor, false);
    QTest::qWait(500);
    QCOMPARE(woke.size(), 0);

    TPrivateBus::Announce(logind, true);
    QTest::qWait(300);
    QCOMPARE(woke.size(), 0);
    TPrivateBus::Announce(logind, false);
    QVERIFY(woke.wait(5000));
    QCOMPARE(woke.size(), 1);
}

void TestWakeWatch::noSystemBus() {
    TWakeWatch watch;
    QVERIFY(!watch.ListenToLoginManager(QStringLiteral("unix:path=/nonexistent/myh-no-system-bus")));
}

QTEST_GUILESS_MAIN(TestWakeWatch)
#include "tst_wakewatch.moc"
