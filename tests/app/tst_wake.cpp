#include "app/MainUnit.h"
#include "platform/core/WakeWatch.h"
#include "sync/LogoUnit.h"
#include "sync/OptionsUnit.h"
#include "sync/core/IdTime.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {
const QString Set = QStringLiteral("Time set! Reference server: 127.0.0.1");
const QString Delayed = QStringLiteral("Sync delayed until about box is closed...");

// The main, options and wait windows, their files in a temporary folder, the one server answering on loopback, and
// "2 hours" chosen.
struct TWindows {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    TimeServer Server{TimeServer::Answer(QByteArray::fromHex("e49aa9f0"))};
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmOptions> Options;
    std::unique_ptr<TfrmLogo> Logo;

    TWindows() {
        // An hour behind the server's answer (2021-07-15 12:34:56 UTC), so that each run sets the clock.
        Platform.SetNow(EncodeDateTime(2021, 7, 15, 11, 34, 56));
        Folder.WriteFile("TimeServers.data", "127.0.0.1\n");
        Main = std::make_unique<TfrmMain>();
        Main->FServerIndex = 0;
        Main->IdTime1->Port = Server.Port();
        Options = std::make_unique<TfrmOptions>();
        Options->ComboBox1->setCurrentIndex(4);
        Logo = std::make_unique<TfrmLogo>();
        frmLogo = Logo.get();
    }
    ~TWindows() {
        frmLogo = nullptr;
        Logo.reset();
        Options.reset();
        Main.reset();
    }
    size_t Runs() const { return Platform.ClockSets.size(); }
    void Tick() { Main->tmMainTimer(Main->tmMain); }
};
}  // namespace

class TestWake : public QObject {
    Q_OBJECT
private slots:
    void wakeStartsAPeriodicRun_data();
    void wakeStartsAPeriodicRun();
};

void TestWake::wakeStartsAPeriodicRun_data() {
    QTest::addColumn<bool>("timersRunning");  // the first activation has started the timers
    QTest::addColumn<bool>("aboutOpen");
    QTest::addColumn<bool>("syncing");  // a run is going on
    QTest::addColumn<bool>("run");
    QTest::newRow("a wake after the first run of the day") << true << false << false << true;
    QTest::newRow("About box open: held until it closes") << true << true << false << false;
    QTest::newRow("a run going on: no second") << true << false << true << false;
    QTest::newRow("before the first activation: the first tick runs anyway") << false << false << false << false;
}

// A wake starts the run the minute timer would: not interactive, through the wait window and the server list, and
// the count starts again from it, so the next periodic run comes a whole interval later.
void TestWake::wakeStartsAPeriodicRun() {
    QFETCH(bool, timersRunning);
    QFETCH(bool, aboutOpen);
    QFETCH(bool, syncing);
    QFETCH(bool, run);
    TWindows w;
    TfrmMain& main = *w.Main;
    if (timersRunning)
        main.tmMain->start();
    w.Tick();  // the first tick always runs
    QTRY_COMPARE(w.Runs(), size_t(1));
    for (int tick = 0; tick < 3; ++tick)
        w.Tick();
    QCOMPARE(main.FMinutesSinceSync, 3);

    main.FSyncAllowed = !aboutOpen;
    main.FSyncing = syncing;
    main.SetStatusText(QString());
    emit main.WakeWatch1->Woke();
    if (run) {
        QTRY_COMPARE(w.Runs(), size_t(2));
        QCOMPARE(w.Platform.ClockSetsInteractive[1], false);
        QTRY_COMPARE(main.StatusText(), Set);
        QVERIFY(!w.Logo->isVisible());
        QCOMPARE(main.FMinutesSinceSync, 0);
        // The next periodic run is a whole interval after the wake's.
        for (int tick = 1; tick < 120; ++tick)
            w.Tick();
        QTest::qWait(100);
        QCOMPARE(w.Runs(), size_t(2));
        w.Tick();
        QTRY_COMPARE(w.Runs(), size_t(3));
        return;
    }
    QTest::qWait(300);
    QCOMPARE(w.Runs(), size_t(1));
    QCOMPARE(main.StatusText(), aboutOpen ? Delayed : QString());
    main.FSyncing = false;
    main.FSyncAllowed = true;
    w.Tick();
    if (aboutOpen) {
        // The wake made the run due: the first tick after the box closed starts it.
        QTRY_COMPARE(w.Runs(), size_t(2));
        QCOMPARE(w.Platform.ClockSetsInteractive[1], false);
    } else {
        QTest::qWait(100);
        QCOMPARE(w.Runs(), size_t(1));
    }
}

QTEST_MAIN(TestWake)
#include "tst_wake.moc"
