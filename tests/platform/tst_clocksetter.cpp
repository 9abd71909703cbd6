#include "platform/core/ClockSetter.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServiceMock.h"

#include <QtTest>
#include <cerrno>
#include <memory>

// The real clock setter's way to the clock: directly, and for want of the right through the system's time service.
// The direct setter is always faked here, and the time service is a stand-in on a private bus: neither the real clock
// nor the real system bus is ever reached.
class TestClockSetter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void directFirst_data();
    void directFirst();
    void timeServiceAnswers_data();
    void timeServiceAnswers();
    void noServiceIsNotAllowed();
    void noBusIsNotAllowed();
    void passwordDialogWaitIsAnnounced_data();
    void passwordDialogWaitIsAnnounced();
    void slowAuthorizationLandsOnTheInstant();

private:
    std::unique_ptr<ScopedEnvVariable> FNoBus;
    std::unique_ptr<TimeServiceMock> FService;
    std::unique_ptr<ScopedEnvVariable> FBusAddress;
};

namespace {
// 2021-07-15 12:34:56 UTC
constexpr int64_t July2021 = 1626352496;

// The call was relative and the clock would land on the instant, moved on by the time the service took to answer
// (the server's time goes on meanwhile), within a margin for a loaded machine.
bool LandsOn(const TimeServiceMock::TCall& call, int64_t seconds, qint64 tookMs) {
    const qint64 expected = seconds * 1000000 + tookMs * 1000;
    const qint64 off = call.AppliedUsec - expected;
    if (call.Relative && off > -300000 && off < 300000)
        return true;
    qWarning("relative %d, lands %lld us off", int(call.Relative), off);
    return false;
}

// The outcomes come through the event loop; the test waits for them.
TClockSetResult SetClockWithNow(const TClockRequest& request, const TClockBackends& backends) {
    return ClockSetNow([&](TClockSetDone done) { SetClockWith(request, backends, std::move(done)); });
}
TClockSetResult SetClockByTimeServiceNow(const TClockRequest& request) {
    return ClockSetNow([&](TClockSetDone done) { SetClockByTimeService(request, std::move(done)); });
}

TClockRequest Request(int64_t seconds, bool interactive) {
    TClockRequest request;
    request.UnixSeconds = seconds;
    request.Interactive = interactive;
    return request;
}
}  // namespace

void TestClockSetter::initTestCase() {
    // Before anything can reach a bus: never the real system bus, even if the stand-in does not come up.
    FNoBus = std::make_unique<ScopedEnvVariable>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/myh-no-bus");
    if (!TimeServiceMock::Available())
        QSKIP("python3-dbusmock or dbus-daemon is not installed");
    FService = std::make_unique<TimeServiceMock>();
    QVERIFY2(FService->Started(), qPrintable(FService->Error()));
    QVERIFY(FService->Address().startsWith("unix:path=/"));
    FBusAddress = std::make_unique<ScopedEnvVariable>("DBUS_SYSTEM_BUS_ADDRESS", FService->Address().toUtf8());
}

void TestClockSetter::cleanupTestCase() {
    FBusAddress.reset();
    FService.reset();
    FNoBus.reset();
}

void TestClockSetter::init() {
    QVERIFY(FService && FService->AnswerSetTime());
}

// The direct setter decides whether the time service is asked at all.
void TestClockSetter::directFirst_data() {
    QTest::addColumn<int>("directError");
    QTest::addColumn<bool>("serviceAsked");
    QTest::addColumn<int>("expected");
    QTest::newRow("set directly") << 0 << false << int(TClockSetResult::Set);
    QTest::newRow("no right: the service is asked") << EPERM << true << int(TClockSetResult::Set);
    QTest::newRow("time out of the system's range") << EINVAL << false << int(TClockSetResult::Rejected);
    QTest::newRow("other failure") << EFAULT << false << int(TClockSetResult::NotAllowed);
}

void TestClockSetter::directFirst() {
    QFETCH(int, directError);
    QFETCH(bool, serviceAsked);
    QFETCH(int, expected);
    QList<qint64> direct;
    TClockBackends backends;
    backends.SetDirectly = [&](const timespec& target) {
        direct << qint64(target.tv_sec) << qint64(target.tv_nsec);
        return directError;
    };
    backends.AskTimeService = SetClockByTimeService;
    QCOMPARE(int(SetClockWithNow(Request(July2021, false), backends)), expected);
    QCOMPARE(direct, (QList<qint64>{July2021, 0}));
    const auto calls = FService->Calls();
    QCOMPARE(calls.size(), serviceAsked ? 1 : 0);
    if (serviceAsked)
        QVERIFY(LandsOn(calls[0], July2021, 0));
}

// What the service answers, and what the run makes of it.
void TestClockSetter::timeServiceAnswers_data() {
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<int>("expected");
    QTest::newRow("set, periodic run") << QString() << false << int(TClockSetResult::Set);
    QTest::newRow("set, user's run") << QString() << true << int(TClockSetResult::Set);
    QTest::newRow("automatic synchronization on")
        << "org.freedesktop.timedate1.AutomaticTimeSyncEnabled" << false << int(TClockSetResult::Automatic);
    QTest::newRow("interactive authorization required")
        << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" << false << int(TClockSetResult::NotAllowed);
    QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied" << true
                                   << int(TClockSetResult::NotAllowed);
    QTest::newRow("invalid time") << "org.freedesktop.DBus.Error.InvalidArgs" << false
                                  << int(TClockSetResult::Rejected);
}

void TestClockSetter::timeServiceAnswers() {
    QFETCH(QString, errorName);
    QFETCH(bool, interactive);
    QFETCH(int, expected);
    QVERIFY(FService->AnswerSetTime(errorName));
    TClockBackends backends;
    backends.SetDirectly = [](const timespec&) { return EPERM; };
    backends.AskTimeService = SetClockByTimeService;
    QCOMPARE(int(SetClockWithNow(Request(July2021, interactive), backends)), expected);
    // A correction relative to the clock, interactive only when asked.
    const auto calls = FService->Calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].Interactive, interactive);
    QVERIFY(LandsOn(calls[0], July2021, 0));
}

void TestClockSetter::noServiceIsNotAllowed() {
    // Last of the service's tests: it is ended here, the bus stays.
    TimeServiceMock other;
    QVERIFY2(other.Started(), qPrintable(other.Error()));
    ScopedEnvVariable address("DBUS_SYSTEM_BUS_ADDRESS", other.Address().toUtf8());
    other.StopService();
    QCOMPARE(SetClockByTimeServiceNow(Request(July2021, false)), TClockSetResult::NotAllowed);
    QVERIFY(other.Calls().isEmpty());
}

void TestClockSetter::noBusIsNotAllowed() {
    QTemporaryDir dir;
    ScopedEnvVariable address("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.filePath("none")).toUtf8());
    QCOMPARE(SetClockByTimeServiceNow(Request(July2021, true)), TClockSetResult::NotAllowed);
}

// The wait window must get out of the way of the password dialog, which only an interactive call can bring up.
void TestClockSetter::passwordDialogWaitIsAnnounced_data() {
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QList<bool>>("announced");
    QTest::newRow("user's run") << true << QList<bool>{true, false};
    QTest::newRow("periodic run") << false << QList<bool>{};
}

void TestClockSetter::passwordDialogWaitIsAnnounced() {
    QFETCH(bool, interactive);
    QFETCH(QList<bool>, announced);
    QVERIFY(FService->AnswerSetTime("org.freedesktop.DBus.Error.AccessDenied"));
    QList<bool> seen;
    TClockRequest request = Request(July2021, interactive);
    request.OnAuthorizationWait = [&](bool waiting) { seen << waiting; };
    QCOMPARE(SetClockByTimeServiceNow(request), TClockSetResult::NotAllowed);
    QCOMPARE(seen, announced);
}

// A password dialog that takes the user a while: the clock still lands on the server's time, and the event loop
// (the program's timers, its tray, signals) runs meanwhile.
void TestClockSetter::slowAuthorizationLandsOnTheInstant() {
    QVERIFY(FService->AnswerSetTime(QString(), 1500));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer took;
    took.start();
    QCOMPARE(SetClockByTimeServiceNow(Request(July2021, true)), TClockSetResult::Set);
    const qint64 tookMs = took.elapsed();
    const auto calls = FService->Calls();
    QCOMPARE(calls.size(), 1);
    QVERIFY(LandsOn(calls[0], July2021, tookMs));
    // Fifty-millisecond ticks over a 1.5 s answer; a loaded machine may give fewer, never none.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(TestClockSetter)
#include "tst_clocksetter.moc"
