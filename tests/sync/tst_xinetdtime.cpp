#include "sync/core/IdTime.h"
#include "sync/core/SyncRun.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/Skip.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XinetdServices.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Seconds between 1900-01-01 and 1970-01-01, both UTC.
constexpr qint64 TimeProtocolEpochOffset = 2208988800LL;

qint64 NowAsCount() {
    return QDateTime::currentSecsSinceEpoch() + TimeProtocolEpochOffset;
}

QString FindProgram(const QString& name) {
    // It may live in sbin, which a plain user's PATH may lack.
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

}  // namespace

// The client against a Time service written by others: xinetd's built-in one, with rdate as the reference client.
class TestXinetdTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSecondAsReferenceClient();
    void setsClockNearNow();
    void aRightClockIsLeftAlone();
    void aClockOffIsCorrected();

private:
    XinetdServices FXinetd;
    QString FRdate;
    int FPort = 0;
};

void TestXinetdTime::initTestCase() {
    FRdate = FindProgram("rdate");
    if (XinetdServices::Program().isEmpty() || FRdate.isEmpty())
        MYH_SKIP("xinetd and rdate are needed (Debian packages xinetd, rdate; scripts/install-deps.sh --tests)");
    QVERIFY2(FXinetd.Start({"time"}), qPrintable(FXinetd.Error()));
    FPort = FXinetd.Port("time");
}

void TestXinetdTime::sameSecondAsReferenceClient() {
    ScopedPlatform platform;
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = FPort;
    const qint64 before = NowAsCount();
    const uint32_t count = QuerySecondsNow(client);
    const qint64 after = NowAsCount();
    QVERIFY(count != 0);
    QVERIFY2(count >= before - 1 && count <= after + 1,
             qPrintable(QString("count %1, system %2..%3").arg(count).arg(before).arg(after)));

    // rdate -p only prints; it never sets the clock.
    QProcess rdate;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC0");
    env.insert("LC_ALL", "C");
    rdate.setProcessEnvironment(env);
    rdate.start(FRdate, {"-p", "-o", QString::number(FPort), "127.0.0.1"});
    QVERIFY(rdate.waitForFinished(10000));
    const QString output = QString::fromLocal8Bit(rdate.readAllStandardOutput()).trimmed();
    QCOMPARE(rdate.exitCode(), 0);

    // "Tue Dec 15 17:28:57 UTC 2026", perhaps after a "rdate: [host]" prefix: the last six words, zone dropped.
    QStringList words = output.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    QVERIFY2(words.size() >= 6, qPrintable(output));
    words = words.mid(words.size() - 6);
    words.removeAt(4);
    const QDateTime printed = QLocale::c().toDateTime(words.join(' '), "ddd MMM d HH:mm:ss yyyy");
    QVERIFY2(printed.isValid(), qPrintable(output));
    const QDateTime utc(printed.date(), printed.time(), Qt::UTC);
    const qint64 reference = utc.toSecsSinceEpoch() + TimeProtocolEpochOffset;
    QVERIFY2(qAbs(reference - qint64(count)) <= 1,
             qPrintable(QString("ours %1, rdate %2 (%3)").arg(count).arg(reference).arg(output)));
}

void TestXinetdTime::setsClockNearNow() {
    ScopedPlatform platform;  // records the request; the real clock is never set
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = FPort;

    QVERIFY(SetClockFromServerNow(client));
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    const qint64 seconds = qAbs(platform.ClockSets[0] - QDateTime::currentSecsSinceEpoch());
    QVERIFY2(seconds <= 2, qPrintable(QString::number(seconds)));
}

namespace {
// Runs of the sync run against the service, with the real clock read (never set) and the program's own build date.
struct TRuns {
    ScopedPlatform Platform;
    TIdTime Client;
    TSyncRun Run{Client};
    QStringList Statuses;
    std::vector<TSyncRunResult> Results;
    uint32_t Paused = 0;
    explicit TRuns(int port, double clockOffset) {
        Platform.BuildDateValue = RealBuildDate();
        ::Platform().UnixTime = [clockOffset] { return RealUnixTime() + clockOffset; };
        // The round trip as it really is; the 4 s between queries of a server pass at once.
        ::Platform().GetTickCount = [this] { return RealGetTickCount() + Paused; };
        ::Platform().Pause = [this](int ms, QObject*, std::function<void()> resume) {
            Paused += uint32_t(ms);
            resume();
        };
        Client.Port = port;
        Client.Timeout = 3000;
        Run.FServers = {"127.0.0.1"};
        QObject::connect(&Run, &TSyncRun::StatusChanged, [this](const QString& s) { Statuses << s; });
        QObject::connect(&Run, &TSyncRun::Finished, [this](const TSyncRunResult& r) { Results.push_back(r); });
    }
    bool RunOnce() {
        const size_t before = Results.size();
        return Run.Start(false) && SpinUntil([&] { return Results.size() > before; }, 30000);
    }
};
}  // namespace

// The service answers the true time in whole seconds; a clock that is right lies within that second (and the half
// round trip) and is left as it is, each run ending as a success.
void TestXinetdTime::aRightClockIsLeftAlone() {
    TRuns runs(FPort, 0);
    for (int i = 0; i < 10; ++i) {
        QVERIFY(runs.RunOnce());
        QVERIFY(runs.Results.back().Success);
        QVERIFY(runs.Results.back().AlreadyRight);
        QCOMPARE(runs.Statuses.back(), QString("Time set! Reference server: 127.0.0.1"));
    }
    qInfo("ten runs against the true time: %zu corrections asked", runs.Platform.ClockSets.size());
    QVERIFY(runs.Platform.ClockSets.empty());
}

// A clock 42.1 s ahead is set back to the server's time; the correction asked is what the run reports.
void TestXinetdTime::aClockOffIsCorrected() {
    TRuns runs(FPort, 42.1);
    QVERIFY(runs.RunOnce());
    QCOMPARE(runs.Platform.ClockSets.size(), size_t(1));
    const qint64 off = qAbs(runs.Platform.ClockSets[0] - QDateTime::currentSecsSinceEpoch());
    QVERIFY2(off <= 2, qPrintable(QString::number(off)));
    const TSyncRunResult& result = runs.Results.back();
    QVERIFY(result.Success && !result.AlreadyRight);
    QVERIFY2(result.Correction > -43.5 && result.Correction < -41, qPrintable(QString::number(result.Correction)));
}

QTEST_GUILESS_MAIN(TestXinetdTime)
#include "tst_xinetdtime.moc"
