#include "app/MainUnit.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/Registry.h"
#include "sync/LogoUnit.h"
#include "sync/core/SyncRun.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include "sync/core/IdTime.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <limits>

namespace {
// Answers per host: 'y' sets the clock, 'n' returns false, 'x' throws, 'p' and 'a': the server answered but this
// machine would not set the clock (no right; automatic synchronization).
struct TScript {
    QMap<QString, char> Answers;
    QStringList Asked;
    QStringList Statuses;
    TSyncRunCallbacks Callbacks() {
        TSyncRunCallbacks c;
        c.SetStatus = [this](const QString& s) { Statuses << s; };
        // Answers come through the event loop, as a server's do.
        c.Query = [this](const QString& host, TQueryDone done) {
            Asked << host;
            const char a = Answers.value(host, 'n');
            std::exception_ptr error;
            if (a == 'x')
                error = std::make_exception_ptr(EIdSocketError(111, "Connection refused"));
            if (a == 'p')
                error = std::make_exception_ptr(EClockNotSet(ClockNotSetReason(TClockSetResult::NotAllowed)));
            if (a == 'a')
                error = std::make_exception_ptr(EClockNotSet(ClockNotSetReason(TClockSetResult::Automatic)));
            QTimer::singleShot(0, [done, a, error] { done(a == 'y', error); });
        };
        return c;
    }
};

const QString Asking = QStringLiteral("Syncing time ... Server: ");
const QString Suffix = QStringLiteral(", last query failed ...");
const QString Failed = QStringLiteral("Failed to set time. Last queried server: ");
const QString Set = QStringLiteral("Time set! Reference server: ");
const QString NotAllowed = QStringLiteral("Failed to set time. Not allowed");
const QString Automatic = QStringLiteral("Failed to set time. System sync is on");
}  // namespace

class TestSyncRun : public QObject {
    Q_OBJECT
private slots:
    void loop_data();
    void loop();
    void emptyListEndsAtOnce();
    void lastSyncBytesAreLittleEndianDouble();
    void syncResultText_data();
    void syncResultText();
    void clockNotSetStopsTheRun_data();
    void clockNotSetStopsTheRun();
    void onlyUserStartedRunsAreInteractive();
    void waitWindowGivesWayToThePasswordDialog();
    void theProgramGoesOnWhileTheRunWaits();
    void endingTheProgramStopsTheRun();
    void queryPacer_data();
    void queryPacer();
    void aServerIsAskedAtMostEveryFourSeconds();

    void resyncAgainstLoopbackServerSetsClockAndLastSync();
    void failingServersWriteNothing();
    void secondCallWhileRunningReturnsAtOnce();
    void lastUsedServerChoosesFirstIndex();
};

void TestSyncRun::loop_data() {
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("answers");  // one character per server
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("endIndex");
    QTest::addColumn<bool>("success");

    QTest::newRow("one server fails") << QStringList{"alpha"} << 0 << "n"
                                      << QStringList{Asking + "alpha", Asking + "alpha" + Suffix, Failed + "alpha"}
                                      << QStringList{"alpha"} << 0 << false;
    QTest::newRow("three fail from index 1")
        << QStringList{"alpha", "beta", "gamma"} << 1 << "nnx"
        << QStringList{Asking + "beta", Asking + "gamma" + Suffix, Asking + "alpha" + Suffix, Asking + "beta" + Suffix,
                       Failed + "alpha"}
        << QStringList{"beta", "gamma", "alpha"} << 1 << false;
    QTest::newRow("second answers") << QStringList{"alpha", "beta"} << 0 << "ny"
                                    << QStringList{Asking + "alpha", Asking + "beta" + Suffix, Set + "beta"}
                                    << QStringList{"alpha", "beta"} << 1 << true;
    QTest::newRow("index 7 of three starts at 0")
        << QStringList{"alpha", "beta", "gamma"} << 7 << "ynn" << QStringList{Asking + "alpha", Set + "alpha"}
        << QStringList{"alpha"} << 0 << true;
    QTest::newRow("index -2 fails twice, then asks 0 with the suffix")
        << QStringList{"alpha", "beta", "gamma"} << -2 << "yyy" << QStringList{Asking + "alpha" + Suffix, Set + "alpha"}
        << QStringList{"alpha"} << 0 << true;
    // A damaged "Last Used Server": the same texts and order as for -2, without counting up through every index.
    QTest::newRow("index -2147483648, all fail")
        << QStringList{"alpha", "beta", "gamma"} << std::numeric_limits<int>::min() << "nnn"
        << QStringList{Asking + "alpha" + Suffix, Asking + "beta" + Suffix, Asking + "gamma" + Suffix,
                       Asking + "alpha" + Suffix, Failed + "gamma"}
        << QStringList{"alpha", "beta", "gamma"} << 0 << false;
    QTest::newRow("index -2147483648, second answers")
        << QStringList{"alpha", "beta"} << std::numeric_limits<int>::min() << "ny"
        << QStringList{Asking + "alpha" + Suffix, Asking + "beta" + Suffix, Set + "beta"}
        << QStringList{"alpha", "beta"} << 1 << true;
    QTest::newRow("index -1, one server answers")
        << QStringList{"alpha"} << -1 << "y" << QStringList{Asking + "alpha" + Suffix, Set + "alpha"}
        << QStringList{"alpha"} << 0 << true;
    QTest::newRow("index 2147483647 starts at 0")
        << QStringList{"alpha", "beta"} << std::numeric_limits<int>::max() << "yn"
        << QStringList{Asking + "alpha", Set + "alpha"} << QStringList{"alpha"} << 0 << true;
    // This machine would not set the clock: the run stops at the server that answered.
    QTest::newRow("no right to set the clock stops the run")
        << QStringList{"alpha", "beta", "gamma"} << 1 << "ppy" << QStringList{Asking + "beta", NotAllowed}
        << QStringList{"beta"} << 1 << false;
    QTest::newRow("automatic synchronization stops the run after a failed server")
        << QStringList{"alpha", "beta"} << 0 << "na"
        << QStringList{Asking + "alpha", Asking + "beta" + Suffix, Automatic} << QStringList{"alpha", "beta"} << 1
        << false;
    QTest::newRow("exception counts as failure")
        << QStringList{"alpha", "beta"} << 0 << "xy"
        << QStringList{Asking + "alpha", Asking + "beta" + Suffix, Set + "beta"} << QStringList{"alpha", "beta"} << 1
        << true;
}

void TestSyncRun::loop() {
    QFETCH(QStringList, servers);
    QFETCH(int, start);
    QFETCH(QString, answers);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, asked);
    QFETCH(int, endIndex);
    QFETCH(bool, success);
    TScript script;
    for (int i = 0; i < servers.size(); ++i)
        script.Answers[servers[i]] = answers.at(i).toLatin1();
    int index = start;
    const TSyncRunResult result = RunSyncLoopNow(servers, index, script.Callbacks());
    QCOMPARE(script.Statuses, statuses);
    QCOMPARE(script.Asked, asked);
    QCOMPARE(index, endIndex);
    QCOMPARE(result.Success, success);
}

void TestSyncRun::emptyListEndsAtOnce() {
    TScript script;
    int index = 0;
    const TSyncRunResult result = RunSyncLoopNow({}, index, script.Callbacks());
    QVERIFY(!result.Success);
    QVERIFY(script.Asked.isEmpty());
    QCOMPARE(script.Statuses, QStringList{"Failed to set time. No time server in the list"});
}

void TestSyncRun::lastSyncBytesAreLittleEndianDouble() {
    const QByteArray bytes = LastSyncBytes(46371.5);
    QCOMPARE(bytes.size(), 8);
    QCOMPARE(bytes.toHex(), QByteArray("0000000070a4e640"));
}

void TestSyncRun::syncResultText_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("alreadyRight");
    QTest::addColumn<bool>("stoppedLocally");
    QTest::addColumn<double>("correction");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("text");
    QTest::newRow("corrected back") << true << false << false << -42.06 << ""
                                    << "time.nist.gov"
                                    << "Clock corrected by -42.1 s (time.nist.gov, 10:02)";
    QTest::newRow("corrected forward, a day") << true << false << false << 86400.0 << ""
                                              << "alpha"
                                              << "Clock corrected by 86400.0 s (alpha, 10:02)";
    QTest::newRow("a small correction shows no minus zero") << true << false << false << -0.04 << ""
                                                            << "alpha"
                                                            << "Clock corrected by 0.0 s (alpha, 10:02)";
    QTest::newRow("already right") << true << true << false << 0.0 << ""
                                   << "alpha"
                                   << "Clock already right (alpha, 10:02)";
    QTest::newRow("no answer") << false << false << false << 0.0 << ""
                               << "alpha"
                               << "Clock not set: no server answered (alpha, 10:02)";
    QTest::newRow("refused") << false << false << false << 0.0 << "more than a day off, not confirmed"
                             << "alpha"
                             << "Clock not set: answer refused, more than a day off, not confirmed (alpha, 10:02)";
    QTest::newRow("not allowed") << false << false << true << 0.0 << ""
                                 << "alpha"
                                 << "Clock not set: not allowed on this computer (alpha, 10:02)";
    QTest::newRow("empty list") << false << false << false << 0.0 << ""
                                << ""
                                << "Clock not set: no time server in the list (10:02)";
}

void TestSyncRun::syncResultText() {
    QFETCH(bool, success);
    QFETCH(bool, alreadyRight);
    QFETCH(bool, stoppedLocally);
    QFETCH(double, correction);
    QFETCH(QString, refusal);
    QFETCH(QString, host);
    QFETCH(QString, text);
    TSyncRunResult result;
    result.Success = success;
    result.AlreadyRight = alreadyRight;
    result.StoppedLocally = stoppedLocally;
    result.Correction = correction;
    result.Refusal = refusal;
    result.Host = host;
    QCOMPARE(SyncResultText(result, "10:02"), text);
}

namespace {
// A main window with its files in a temporary app folder.
struct TMainFixture {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmLogo> Logo;
    explicit TMainFixture(const QByteArray& servers) { Folder.WriteFile("TimeServers.data", servers); }
    void Create() {
        Main = std::make_unique<TfrmMain>();
        Logo = std::make_unique<TfrmLogo>();
        frmLogo = Logo.get();
    }
    ~TMainFixture() {
        frmLogo = nullptr;
        Logo.reset();
        Main.reset();
    }
};

// A main window whose list names a loopback time server behaving as asked, to be asked first. The clock is an hour
// behind the servers' answer of 2021-07-15 12:34:56 UTC (the zone is UTC).
struct TServedMain : TMainFixture {
    TimeServer Server;
    explicit TServedMain(TimeServer::Behaviour behaviour, const QByteArray& servers = "127.0.0.1\n")
        : TMainFixture(servers), Server(behaviour) {
        Platform.SetNow(EncodeDateTime(2021, 7, 15, 11, 34, 56));
        Create();
        Main->FServerIndex = 0;
        Main->IdTime1->Port = Server.Port();
    }
};

const QByteArray July2021 = QByteArray::fromHex("e49aa9f0");

// Starts a run (by the toolbar's handler unless told otherwise) and lets the event loop go on until it is over.
[[nodiscard]] bool RunToEnd(TfrmMain& main, const std::function<void()>& start = {}) {
    if (start)
        start();
    else
        main.ToolButton1Click(main.ToolButton1);
    return SpinUntil([&main] { return !main.FSyncing; });
}
}  // namespace

void TestSyncRun::resyncAgainstLoopbackServerSetsClockAndLastSync() {
    // 2021-07-15 12:34:56 UTC; with the zone at UTC the clock is set to that local time.
    TServedMain f(TimeServer::Answer(July2021));
    QStringList statuses;
    connect(f.Main->StatusBar1, &QStatusBar::messageChanged, this, [&](const QString& s) { statuses << s; });
    QVERIFY(RunToEnd(*f.Main));

    QCOMPARE(statuses, (QStringList{Asking + "127.0.0.1", Set + "127.0.0.1"}));
    QCOMPARE(f.Platform.ClockSets.size(), size_t(1));
    QCOMPARE(f.Platform.ClockSets[0], QDateTime(QDate(2021, 7, 15), QTime(12, 34, 56), Qt::UTC).toSecsSinceEpoch());
    // The user clicked: the system may ask for a password.
    QVERIFY(f.Platform.ClockSetsInteractive[0]);
    QVERIFY(!f.Main->FSyncing);
    QVERIFY(!f.Logo->isVisible());
    QCOMPARE(f.Main->Label1->text(), DateTimeText(f.Platform.NowValue()));
    TRegistry reg;
    QVERIFY(reg.OpenKey("Software\\Quenlo\\Horavel", false));
    const QByteArray stored = reg.ReadBinaryData("Last Sync");
    QCOMPARE(stored, LastSyncBytes(f.Platform.NowValue()));
}

void TestSyncRun::failingServersWriteNothing() {
    TServedMain f(TimeServer::Answer(QByteArray(4, 0)));
    QVERIFY(RunToEnd(*f.Main));
    QCOMPARE(f.Main->StatusText(), Failed + "127.0.0.1");
    QVERIFY(f.Platform.ClockSets.empty());
    TRegistry reg;
    QVERIFY(reg.OpenKey("Software\\Quenlo\\Horavel", false));
    QVERIFY(!reg.ValueExists("Last Sync"));
    QCOMPARE(f.Main->Label1->text(), DateTimeText(f.Platform.NowValue()));
}

void TestSyncRun::secondCallWhileRunningReturnsAtOnce() {
    TMainFixture f(QByteArray("127.0.0.1\n"));
    f.Create();
    f.Main->SetStatusText("before");
    f.Main->FSyncing = true;
    f.Main->ToolButton1Click(f.Main->ToolButton1);
    QCOMPARE(f.Main->StatusText(), QString("before"));
    QVERIFY(f.Main->FSyncing);
    QVERIFY(f.Platform.ClockSets.empty());
    f.Main->FSyncing = false;
}

// Two entries for the same loopback server that answers; the fake setter refuses as the system would.
void TestSyncRun::clockNotSetStopsTheRun_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<int>("queries");
    QTest::newRow("no right") << int(TClockSetResult::NotAllowed) << NotAllowed << 1;
    QTest::newRow("automatic synchronization on") << int(TClockSetResult::Automatic) << Automatic << 1;
    // The time itself was refused: that answer is at fault, so the next server is asked.
    QTest::newRow("invalid time") << int(TClockSetResult::Rejected) << Failed + "127.0.0.1" << 2;
}

void TestSyncRun::clockNotSetStopsTheRun() {
    QFETCH(int, refusal);
    QFETCH(QString, finalText);
    QFETCH(int, queries);
    TServedMain f(TimeServer::Answer(July2021), "127.0.0.1\n127.0.0.1\n");
    f.Platform.ClockSetResult = TClockSetResult(refusal);
    QVERIFY(RunToEnd(*f.Main));

    QCOMPARE(f.Main->StatusText(), finalText);
    QCOMPARE(f.Platform.ClockSets.size(), size_t(queries));
    QCOMPARE(f.Main->FServerIndex, 0);
    QVERIFY(!f.Main->FSyncing);
    QVERIFY(!f.Logo->isVisible());
    QCOMPARE(f.Main->Label1->text(), DateTimeText(f.Platform.NowValue()));
    TRegistry reg;
    QVERIFY(reg.OpenKey("Software\\Quenlo\\Horavel", false));
    QVERIFY(!reg.ValueExists("Last Sync"));
}

void TestSyncRun::onlyUserStartedRunsAreInteractive() {
    TServedMain f(TimeServer::Answer(July2021));
    // The periodic run (the first tick always runs), "Resync now" on the toolbar and in the Tools menu.
    QVERIFY(RunToEnd(*f.Main, [&] { f.Main->tmMainTimer(f.Main->tmMain); }));
    QVERIFY(RunToEnd(*f.Main, [&] { f.Main->ToolButton1->click(); }));
    QVERIFY(RunToEnd(*f.Main, [&] { f.Main->Resyncnow2->trigger(); }));
    QCOMPARE(f.Platform.ClockSetsInteractive, (std::vector<bool>{false, true, true}));
}

void TestSyncRun::waitWindowGivesWayToThePasswordDialog() {
    TServedMain f(TimeServer::Answer(July2021));
    QList<bool> onTopWhileWaiting;
    Platform().SetLocalClock = [&](const TClockRequest& request, TClockSetDone done) {
        onTopWhileWaiting << f.Logo->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        request.OnAuthorizationWait(true);
        onTopWhileWaiting << (f.Logo->isVisible() && f.Logo->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The answer comes later, through the event loop, as the time service's does.
        QTimer::singleShot(50, [&, request, done] {
            request.OnAuthorizationWait(false);
            onTopWhileWaiting << f.Logo->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            done(TClockSetResult::Set);
        });
    };
    QVERIFY(RunToEnd(*f.Main));
    QCOMPARE(onTopWhileWaiting, (QList<bool>{true, false, true}));
    QCOMPARE(f.Main->StatusText(), Set + "127.0.0.1");
}

namespace {
// Counts the paint events a widget gets.
struct TPaintCounter : QObject {
    int Count = 0;
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// Runs the check once the run has connected and waits for the server's answer: a timer of the test's own, which
// fires only if the run's wait lets the event loop go on.
void DuringWait(TfrmMain& main, std::function<void()> check) {
    auto status = main.IdTime1->OnStatus;
    main.IdTime1->OnStatus = [&main, status, check](TIdTCPClient* sender, TIdStatus code, const QString& text) {
        if (code == hsConnected)
            QTimer::singleShot(100, &main, check);
        status(sender, code, text);
    };
}
}  // namespace

// A silent server: the wait window has drawn before the run waits, and while it waits the timers (the reminders'
// tick, the periodic resync) and the tray go on, the main window's own commands start nothing and its date-time label
// keeps saying what is going on; the tray's "Events" stays offered (a modal window no longer holds the run).
void TestSyncRun::theProgramGoesOnWhileTheRunWaits() {
    TServedMain f(TimeServer::Silent());
    f.Main->IdTime1->Timeout = 800;
    TPaintCounter logoPaints(f.Logo.get());
    int logoPaintsWhenConnected = -1;
    int ticks = 0;
    connect(f.Main->tmUpdate, &QTimer::timeout, this, [&] { ++ticks; });
    f.Main->tmUpdate->start();
    QString labelWhileWaiting;
    bool eventsOfferedWhileWaiting = false;
    bool checked = false;
    bool returnedAtOnce = false;
    DuringWait(*f.Main, [&] {
        logoPaintsWhenConnected = logoPaints.Count;
        QTest::qWait(600);  // the tick comes meanwhile
        labelWhileWaiting = f.Main->lblDateTime->text();
        QTest::mouseClick(f.Main->ToolButton4, Qt::LeftButton);  // "Visit website" would open the page
        f.Main->tmMainTimer(f.Main->tmMain);                     // due, but a run is on
        eventsOfferedWhileWaiting = f.Main->Events1->isEnabled();
        checked = true;
    });
    const qint64 ms = MillisecondsOf([&] { f.Main->ToolButton1Click(f.Main->ToolButton1); });
    returnedAtOnce = ms < 500 && f.Main->FSyncing;
    QVERIFY(SpinUntil([&] { return !f.Main->FSyncing; }));
    f.Main->tmUpdate->stop();

    QVERIFY(returnedAtOnce);
    QVERIFY(checked);
    QCOMPARE(f.Main->StatusText(), Failed + "127.0.0.1");
    QVERIFY2(logoPaintsWhenConnected > 0, "the wait window had not drawn when the run began to wait");
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
    QCOMPARE(labelWhileWaiting, QString("Syncing time ..."));
    QVERIFY(f.Platform.Opened.isEmpty());
    QVERIFY(eventsOfferedWhileWaiting);
    QCOMPARE(f.Server.AcceptedCount(), 1);  // no second run
    QVERIFY(!f.Main->FSyncing);
    QVERIFY(!f.Logo->isVisible());
    QTest::mouseClick(f.Main->ToolButton4, Qt::LeftButton);
    QCOMPARE(f.Platform.Opened.size(), qsizetype(1));
}

// The program ends (the main window closes) while the run waits: the run stops at once, without another server or
// text, and clears up after itself.
void TestSyncRun::endingTheProgramStopsTheRun() {
    TServedMain f(TimeServer::Silent(), "127.0.0.1\n127.0.0.1\n");
    f.Main->IdTime1->Timeout = 5000;
    f.Main->show();
    QStringList statuses;
    connect(f.Main->StatusBar1, &QStatusBar::messageChanged, this, [&](const QString& s) { statuses << s; });
    bool closed = false;
    DuringWait(*f.Main, [&] {
        f.Main->close();
        closed = true;
    });
    QElapsedTimer took;
    took.start();
    f.Main->ToolButton1Click(f.Main->ToolButton1);
    QVERIFY(SpinUntil([&] { return closed; }));
    const qint64 ms = took.elapsed();

    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    QCOMPARE(statuses, QStringList{Asking + "127.0.0.1"});
    QCOMPARE(f.Server.AcceptedCount(), 1);
    QVERIFY(f.Platform.ClockSets.empty());
    QVERIFY(!f.Main->FSyncing);
    QVERIFY(!f.Logo->isVisible());
    // Nothing of the run comes back later.
    QTest::qWait(200);
    QCOMPARE(statuses, QStringList{Asking + "127.0.0.1"});
}

void TestSyncRun::queryPacer_data() {
    QTest::addColumn<uint>("lastAsked");
    QTest::addColumn<uint>("now");
    QTest::addColumn<uint>("waitMs");
    QTest::newRow("just asked") << 10000u << 10000u << 4000u;
    QTest::newRow("a second ago") << 10000u << 11000u << 3000u;
    QTest::newRow("a moment short of 4 s") << 10000u << 13999u << 1u;
    QTest::newRow("4 s ago") << 10000u << 14000u << 0u;
    QTest::newRow("long ago") << 10000u << 900000u << 0u;
    QTest::newRow("tick counter wrapped in between") << 4294966296u << 1000u << 2000u;
}

void TestSyncRun::queryPacer() {
    QFETCH(uint, lastAsked);
    QFETCH(uint, now);
    QFETCH(uint, waitMs);
    TQueryPacer pacer;
    QCOMPARE(pacer.WaitMs("alpha", now), 0u);  // never asked
    pacer.Asked("alpha", lastAsked);
    QCOMPARE(pacer.WaitMs("alpha", now), waitMs);
    QCOMPARE(pacer.WaitMs("beta", now), 0u);  // each server on its own
}

// "Resync now" twice in a row: the second run asks the same server only once 4 s have passed since the first, with the
// wait window up and the server's name in the status bar meanwhile; a third run 4 s later asks at once.
void TestSyncRun::aServerIsAskedAtMostEveryFourSeconds() {
    TServedMain f(TimeServer::Answer(July2021));
    f.Platform.SetTickCount(50000);
    QStringList seenDuringPause;
    auto pause = Platform().Pause;
    Platform().Pause = [&](int ms, QObject* context, std::function<void()> resume) {
        seenDuringPause << QString("%1 %2 %3").arg(ms).arg(f.Logo->isVisible()).arg(f.Main->StatusText());
        pause(ms, context, std::move(resume));
    };
    QVERIFY(RunToEnd(*f.Main));
    f.Platform.SetTickCount(51000);
    QVERIFY(RunToEnd(*f.Main));
    QCOMPARE(seenDuringPause, QStringList{"3000 1 " + Asking + "127.0.0.1"});
    QCOMPARE(f.Platform.ClockSets.size(), size_t(2));
    f.Platform.SetTickCount(54000 + 4000);
    QVERIFY(RunToEnd(*f.Main));
    QCOMPARE(f.Platform.Pauses, std::vector<int>{3000});
    QCOMPARE(f.Platform.ClockSets.size(), size_t(3));
    QCOMPARE(f.Server.AcceptedCount(), 3);
}

void TestSyncRun::lastUsedServerChoosesFirstIndex() {
    TMainFixture f(QByteArray("a\nb\nc\n"));
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey("Software\\Quenlo\\Horavel", true));
        reg.WriteInteger("Last Used Server", 7);
    }
    f.Create();
    QCOMPARE(f.Main->FServers, (QStringList{"a", "b", "c"}));
    QCOMPARE(f.Main->FServerIndex, 7);  // kept as read; the run copes with it
}

QTEST_MAIN(TestSyncRun)
#include "tst_syncrun.moc"
