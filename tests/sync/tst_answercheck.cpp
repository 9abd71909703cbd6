#include "sync/core/AnswerCheck.h"
#include "sync/core/IdTime.h"
#include "sync/core/SyncRun.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <QtTest>
#include <optional>

// Which answers may set the clock: a right clock is left alone, and no answer that cannot be right (before the
// program's build date, or more than a day off without a second server's agreement) sets it.
class TestAnswerCheck : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void timeProtocolAnswer_data();
    void timeProtocolAnswer();
    void junkAnswersSetNothing_data();
    void junkAnswersSetNothing();
    void aSecondServerConfirmsABigStep_data();
    void aSecondServerConfirmsABigStep();
    void aDeadClockBatteryIsSetByOneAnswer();
};

namespace {
// 2026-12-15 10:00:00 UTC, the tests' clock, and a build date a year before.
constexpr double TestNow = 1797328800;
constexpr int64_t Built = 1765792800;
constexpr double Day = 86400;

TTimeAnswer Around(double setTo, double earliest, double latest) {
    TTimeAnswer a;
    a.SetTo = setTo;
    a.Earliest = earliest;
    a.Latest = latest;
    return a;
}

// Seconds since 1970 as the Time protocol's count (1968-2036 era, or the one after).
uint32_t CountOf(double unixSeconds) {
    return uint32_t(int64_t(unixSeconds) + 2208988800LL);
}
}  // namespace

Q_DECLARE_METATYPE(TTimeAnswer)
Q_DECLARE_METATYPE(TimeServer::Behaviour)

void TestAnswerCheck::verdicts_data() {
    QTest::addColumn<double>("local");
    QTest::addColumn<TTimeAnswer>("answer");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason");
    const int set = int(TAnswerVerdict::Set);
    const int right = int(TAnswerVerdict::AlreadyRight);
    const int refused = int(TAnswerVerdict::Refused);
    const QString before = "a time before this program was built";
    const QString far = "more than a day off, not confirmed";
    // The whole second 10:00:00 and a 20 ms half round trip: 09:59:59.980 to 10:00:01.020.
    const TTimeAnswer second = Around(TestNow, TestNow - 0.02, TestNow + 1.02);
    QTest::newRow("clock inside the second") << TestNow + 0.69 << second << right << QString();
    QTest::newRow("clock at the second's start") << TestNow << second << right << QString();
    QTest::newRow("clock within the half round trip before") << TestNow - 0.02 << second << right << QString();
    QTest::newRow("clock within the half round trip after") << TestNow + 1.02 << second << right << QString();
    QTest::newRow("clock 30 ms behind") << TestNow - 0.03 << second << set << QString();
    QTest::newRow("clock 30 ms past the second") << TestNow + 1.03 << second << set << QString();
    QTest::newRow("clock 42.1 s ahead") << TestNow + 42.1 << second << set << QString();
    QTest::newRow("clock a day behind, to the second") << TestNow - Day << second << set << QString();
    QTest::newRow("clock a day and a second behind") << TestNow - Day - 1.5 << second << refused << far;
    QTest::newRow("clock a year ahead") << TestNow + 365 * Day << second << refused << far;
    QTest::newRow("answer before the build date")
        << TestNow << Around(Built - 1, Built - 1.02, Built + 0.02) << refused << before;
    QTest::newRow("answer at the build date") << Built + 0.5 << Around(Built, Built, Built + 1) << right << QString();
    QTest::newRow("answer before the build date, clock too")
        << double(Built - 5000) << Around(Built - 10, Built - 10, Built - 9) << refused << before;
    // A clock whose battery died reads a time before the build: one answer sets it, however far.
    QTest::newRow("clock before the build date, answer a year later")
        << double(Built - 20 * 365 * Day) << second << set << QString();
}

void TestAnswerCheck::verdicts() {
    QFETCH(double, local);
    QFETCH(TTimeAnswer, answer);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    TAnswerCheck check;
    QString why = "stale";
    QCOMPARE(int(check.Check("alpha", answer, local, Built, why)), verdict);
    QCOMPARE(why, reason);
}

void TestAnswerCheck::timeProtocolAnswer_data() {
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("halfRoundTrip");
    QTest::addColumn<double>("setTo");
    QTest::addColumn<double>("earliest");
    QTest::addColumn<double>("latest");
    // 2021-07-15 12:34:56 UTC.
    // The server may have read its clock as the connection was made: the second may have ended a round trip (and
    // the tick counter's millisecond) ago.
    QTest::newRow("80 ms") << 3835341296u << 80u << 1626352496.0 << 1626352495.92 << 1626352497.162;
    QTest::newRow("no measurable round trip") << 3835341296u << 0u << 1626352496.0 << 1626352496.0 << 1626352497.002;
    QTest::newRow("999 ms: the second stays") << 3835341296u << 999u << 1626352496.0 << 1626352495.001 << 1626352499.0;
    QTest::newRow("1000 ms: one second added")
        << 3835341296u << 1000u << 1626352497.0 << 1626352495.0 << 1626352499.002;
}

void TestAnswerCheck::timeProtocolAnswer() {
    QFETCH(uint, count);
    QFETCH(uint, halfRoundTrip);
    QFETCH(double, setTo);
    QFETCH(double, earliest);
    QFETCH(double, latest);
    const TTimeAnswer answer = TimeProtocolAnswer(count, halfRoundTrip, 2.0);
    QCOMPARE(answer.SetTo, setTo);
    QVERIFY(qAbs(answer.Earliest - earliest) < 1e-6);
    QVERIFY2(qAbs(answer.Latest - latest) < 1e-6, qPrintable(QString::number(answer.Latest, 'f', 6)));
}

namespace {
// The sync run over a list of loopback servers, the clock setter faked, the clock reading the tests' moment.
struct TRun {
    ScopedPlatform Platform;
    TIdTime Client;
    TSyncRun Run{Client};
    QStringList Statuses;
    std::optional<TSyncRunResult> Result;
    explicit TRun(double clock) {
        Platform.BuildDateValue = Built;
        ::Platform().UnixTime = [clock] { return clock; };
        Client.Timeout = 3000;
        QObject::connect(&Run, &TSyncRun::StatusChanged, [this](const QString& s) { Statuses << s; });
        QObject::connect(&Run, &TSyncRun::Finished, [this](const TSyncRunResult& r) { Result = r; });
    }
    bool RunOver(const QStringList& servers) {
        Run.FServers = servers;
        Run.FServerIndex = 0;
        return Run.Start(false) && SpinUntil([this] { return Result.has_value(); }, 30000);
    }
};
}  // namespace

// The answers that once set the clock to 2036, 2104 or 1968: none sets anything now; the run goes on as after a
// failed server and the status says why.
void TestAnswerCheck::junkAnswersSetNothing_data() {
    QTest::addColumn<TimeServer::Behaviour>("behaviour");
    QTest::addColumn<QString>("reason");
    const QString before = "a time before this program was built";
    const QString far = "more than a day off, not confirmed";
    QTest::newRow("four junk bytes, dripped") << TimeServer::Drip("JUNK", 50) << far;                  // 2075
    QTest::newRow("count 1") << TimeServer::Answer(TimeServer::Count(1)) << far;                       // 2036
    QTest::newRow("count 0x7FFFFFFF") << TimeServer::Answer(TimeServer::Count(0x7FFFFFFF)) << far;     // 2104
    QTest::newRow("count 0xFFFFFFFF") << TimeServer::Answer(TimeServer::Count(0xFFFFFFFF)) << far;     // 2036
    QTest::newRow("count 0x80000000") << TimeServer::Answer(TimeServer::Count(0x80000000)) << before;  // 1968
    QTest::newRow("a year ahead") << TimeServer::Answer(TimeServer::Count(CountOf(TestNow + 365 * Day))) << far;
}

void TestAnswerCheck::junkAnswersSetNothing() {
    QFETCH(TimeServer::Behaviour, behaviour);
    QFETCH(QString, reason);
    TimeServer server(behaviour);
    TRun run(TestNow);
    run.Client.Port = server.Port();
    QVERIFY(run.RunOver({"127.0.0.1"}));
    QVERIFY(run.Platform.ClockSets.empty());
    QVERIFY(!run.Result->Success);
    QCOMPARE(run.Result->Refusal, reason);
    const QString asking = "Syncing time ... Server: 127.0.0.1";
    QCOMPARE(run.Statuses,
             (QStringList{asking, "Answer refused! Server: 127.0.0.1, " + reason, asking + ", last query failed ...",
                          "Failed to set time. Last queried server: 127.0.0.1"}));
}

// A step of more than a day needs a second server that tells the same time within a few seconds.
void TestAnswerCheck::aSecondServerConfirmsABigStep_data() {
    QTest::addColumn<double>("second");  // the second server's answer, seconds after the first's
    QTest::addColumn<bool>("set");
    QTest::newRow("agrees to the second") << 0.0 << true;
    QTest::newRow("four seconds apart") << 4.0 << true;
    QTest::newRow("ten seconds apart") << 10.0 << false;
}

void TestAnswerCheck::aSecondServerConfirmsABigStep() {
    QFETCH(double, second);
    QFETCH(bool, set);
    const double ahead = TestNow + 3 * Day;
    TimeServer first(TimeServer::Answer(TimeServer::Count(CountOf(ahead))));
    TimeServer other(TimeServer::Answer(TimeServer::Count(CountOf(ahead + second))));
    TRun run(TestNow);
    // Two entries of the list, each server on a port of its own: the client's port follows the entry being asked.
    run.Client.Port = first.Port();
    QObject::connect(&run.Run, &TSyncRun::StatusChanged, [&](const QString& s) {
        if (s.startsWith("Syncing time ... Server: localhost"))
            run.Client.Port = other.Port();
    });
    QVERIFY(run.RunOver({"127.0.0.1", "localhost"}));
    QCOMPARE(run.Result->Success, set);
    QCOMPARE(run.Platform.ClockSets.size(), size_t(set ? 1 : 0));
    if (set) {
        QCOMPARE(double(run.Platform.ClockSets[0]), std::floor(ahead + second));
        QCOMPARE(run.Statuses.last(), QString("Time set! Reference server: localhost"));
    }
}

void TestAnswerCheck::aDeadClockBatteryIsSetByOneAnswer() {
    TimeServer server(TimeServer::Answer(TimeServer::Count(CountOf(TestNow))));
    TRun run(0);  // 1970
    run.Client.Port = server.Port();
    QVERIFY(run.RunOver({"127.0.0.1"}));
    QVERIFY(run.Result->Success);
    QCOMPARE(run.Platform.ClockSets.size(), size_t(1));
    QCOMPARE(double(run.Platform.ClockSets[0]), TestNow);
}

QTEST_GUILESS_MAIN(TestAnswerCheck)
#include "tst_answercheck.moc"
