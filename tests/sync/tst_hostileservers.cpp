#include "platform/core/Exceptions.h"
#include "sync/core/IdTime.h"
#include "sync/core/SyncRun.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"
#include "tests/support/XinetdServices.h"

#include <QDir>
#include <QTcpSocket>
#include <QtTest>
#include <optional>

// One sync run against each kind of misbehaving server, the way the main window runs it: the run must end within the
// time the design gives it, never set the clock from a partial or zero answer, and show the designed status texts.

namespace {

// As the main window sets up its client.
constexpr int ProductionTimeout = 3000;
// What a loopback connect, the thread hand-over and a loaded machine may add to the designed waits.
constexpr int SlackMs = 700;
// A poll that ends a hair early still counts as the full wait.
constexpr int EarlyMs = 50;

const QString Host = QStringLiteral("127.0.0.1");
const QString Asking = QStringLiteral("Syncing time ... Server: ");
const QString AfterFailure = QStringLiteral(", last query failed ...");
const QString Failed = QStringLiteral("Failed to set time. Last queried server: ");
const QString Set = QStringLiteral("Time set! Reference server: ");

// 2021-07-15 12:34:56 UTC.
constexpr uint32_t JulyCount = 3835341296u;

uint32_t CountOf(const QByteArray& bytes) {
    return uint32_t(quint8(bytes[0])) << 24 | uint32_t(quint8(bytes[1])) << 16 | uint32_t(quint8(bytes[2])) << 8 |
           uint32_t(quint8(bytes[3]));
}

int OpenDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The first bytes a service sends, read by a plain socket.
QByteArray FirstBytes(int port, int count) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(2000))
        return {};
    QByteArray bytes;
    while (bytes.size() < count && socket.waitForReadyRead(2000))
        bytes += socket.readAll();
    return bytes.left(count);
}

// How the query ended, as the sync loop saw it.
enum class Outcome { Set, NoAnswer, ClosedGracefully, SocketError };

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Set:
            return "clock set";
        case Outcome::NoAnswer:
            return "false";
        case Outcome::ClosedGracefully:
            return "EIdConnClosedGracefully";
        case Outcome::SocketError:
            return "EIdSocketError";
    }
    return "?";
}

enum class Xinetd { None, Daytime, Chargen };

}  // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Xinetd)
Q_DECLARE_METATYPE(TimeServer::Behaviour)
Q_DECLARE_METATYPE(std::optional<uint32_t>)

class TestHostileServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void syncRun_data();
    void syncRun();

private:
    XinetdServices FXinetd;
    int FOpenDescriptors = 0;
    QStringList FFigures;
};

void TestHostileServers::initTestCase() {
    // Without xinetd its rows are skipped; the others run.
    if (!XinetdServices::Program().isEmpty())
        QVERIFY2(FXinetd.Start({"daytime", "chargen"}), qPrintable(FXinetd.Error()));
    FOpenDescriptors = OpenDescriptors();
}

void TestHostileServers::cleanupTestCase() {
    // Neither the client nor the servers may leave a socket or pipe behind.
    const int open = OpenDescriptors();
    qInfo().noquote() << "Figures (server | run ms | designed ms | outcome | clock | server bytes sent):\n" +
                             FFigures.join('\n');
    QCOMPARE(open, FOpenDescriptors);
}

void TestHostileServers::syncRun_data() {
    QTest::addColumn<TimeServer::Behaviour>("behaviour");
    QTest::addColumn<Xinetd>("xinetd");
    QTest::addColumn<int>("minMs");        // the waits the design makes the client sit through
    QTest::addColumn<int>("designedMs");   // the longest the design lets the run take
    QTest::addColumn<Outcome>("outcome");  // what SetClockFromServer did
    // The count the clock must be set from; none when the clock must stay untouched. For a text service, the count
    // is read from the service itself (its first four bytes).
    QTest::addColumn<std::optional<uint32_t>>("count");

    const QByteArray july = TimeServer::Count(JulyCount);
    const int t = ProductionTimeout;
    const TimeServer::Behaviour none{};
    using S = TimeServer;

    // A server that takes the connection and neither reads nor sends (the client never writes, so not reading shows as
    // silence) costs one full Timeout; so does one whose process never takes the connection off the listen queue.
    QTest::newRow("accepts, never reads or sends")
        << S::Silent() << Xinetd::None << t << t << Outcome::NoAnswer << std::optional<uint32_t>();
    QTest::newRow("never accepted") << S::NeverAccept() << Xinetd::None << t << t << Outcome::NoAnswer
                                    << std::optional<uint32_t>();
    // Each wait is bounded, not the whole answer: four bytes one second apart make a good answer after three seconds.
    QTest::newRow("one byte per second") << S::Drip(july, 1000) << Xinetd::None << 3000 << 3000 << Outcome::Set
                                         << std::optional<uint32_t>(JulyCount);
    // Slow answers the design still takes: each byte just inside one Timeout. The slowest, with the first byte late
    // too, holds the run for four waits.
    QTest::newRow("one byte every 2.6 s, from the start")
        << S::DripFromStart(july, 2600) << Xinetd::None << 4 * 2600 << 4 * 2600 << Outcome::Set
        << std::optional<uint32_t>(JulyCount);
    QTest::newRow("one byte every 2.6 s") << S::Drip(july, 2600) << Xinetd::None << 3 * 2600 << 3 * 2600 << Outcome::Set
                                          << std::optional<uint32_t>(JulyCount);
    QTest::newRow("three bytes one per second, then silent")
        << S::DripThenSilent(july.left(3), 1000) << Xinetd::None << 2000 + t << 2000 + t << Outcome::NoAnswer
        << std::optional<uint32_t>();
    // Slow pieces add up: two pauses just inside Timeout, then one full Timeout, and still no clock change.
    QTest::newRow("three bytes every 2.6 s, then silent")
        << S::DripThenSilent(july.left(3), 2600) << Xinetd::None << 2 * 2600 + t << 2 * 2600 + t << Outcome::NoAnswer
        << std::optional<uint32_t>();
    QTest::newRow("two bytes, then silent") << S::AnswerThenSilent(july.left(2)) << Xinetd::None << t << t
                                            << Outcome::NoAnswer << std::optional<uint32_t>();
    QTest::newRow("closes after 0 bytes")
        << S::CloseAtOnce() << Xinetd::None << 0 << 0 << Outcome::ClosedGracefully << std::optional<uint32_t>();
    QTest::newRow("closes after 1 byte") << S::Answer(july.left(1)) << Xinetd::None << 0 << 0 << Outcome::NoAnswer
                                         << std::optional<uint32_t>();
    QTest::newRow("closes after 3 bytes")
        << S::Answer(july.left(3)) << Xinetd::None << 0 << 0 << Outcome::NoAnswer << std::optional<uint32_t>();
    QTest::newRow("sends 0") << S::Answer(QByteArray(4, '\0')) << Xinetd::None << 0 << 0 << Outcome::NoAnswer
                             << std::optional<uint32_t>();
    QTest::newRow("sends 0, then silent") << S::AnswerThenSilent(QByteArray(4, '\0')) << Xinetd::None << 0 << 0
                                          << Outcome::NoAnswer << std::optional<uint32_t>();
    // Only the first four bytes count.
    QTest::newRow("sends 8 bytes") << S::Answer(july + TimeServer::Count(1)) << Xinetd::None << 0 << 0 << Outcome::Set
                                   << std::optional<uint32_t>(JulyCount);
    QTest::newRow("resets") << S::Reset() << Xinetd::None << 0 << 0 << Outcome::SocketError
                            << std::optional<uint32_t>();
    QTest::newRow("three bytes, then reset") << S::AnswerThenReset(july.left(3)) << Xinetd::None << 0 << 0
                                             << Outcome::SocketError << std::optional<uint32_t>();
    QTest::newRow("refuses") << S::Refuse() << Xinetd::None << 0 << 0 << Outcome::SocketError
                             << std::optional<uint32_t>();
    // The first receive brings more than four bytes; the client takes four and closes, which stops the flood.
    QTest::newRow("floods 100 MB") << S::Flood(july) << Xinetd::None << 0 << 0 << Outcome::Set
                                   << std::optional<uint32_t>(JulyCount);
    // Text services on the wrong port: their first four characters are a count like any other.
    QTest::newRow("xinetd daytime") << none << Xinetd::Daytime << 0 << 0 << Outcome::Set << std::optional<uint32_t>(0);
    QTest::newRow("xinetd chargen") << none << Xinetd::Chargen << 0 << 0 << Outcome::Set << std::optional<uint32_t>(0);
}

void TestHostileServers::syncRun() {
    QFETCH(TimeServer::Behaviour, behaviour);
    QFETCH(Xinetd, xinetd);
    QFETCH(int, minMs);
    QFETCH(int, designedMs);
    QFETCH(Outcome, outcome);
    QFETCH(std::optional<uint32_t>, count);

    ScopedPlatform platform;  // records the clock request; the real clock is never set
    // The real tick counter, so that the half round trip of a slow answer is what the program would add.
    Platform().GetTickCount = RealGetTickCount;

    std::optional<TimeServer> server;
    int port = 0;
    QByteArray serviceStart;  // what a text service sends first
    if (xinetd != Xinetd::None) {
        if (!FXinetd.Running())
            QSKIP("xinetd is needed (Debian package xinetd; scripts/install-deps.sh --tests)");
        port = FXinetd.Port(xinetd == Xinetd::Daytime ? "daytime" : "chargen");
        serviceStart = FirstBytes(port, 4);
        QCOMPARE(serviceStart.size(), 4);
    } else {
        server.emplace(behaviour);
        port = server->Port();
    }

    TIdTime client;
    client.Port = port;
    client.BaseDate = 2;
    client.Timeout = ProductionTimeout;

    QStringList statuses;
    std::optional<Outcome> seen;
    TSyncRunCallbacks callbacks;
    callbacks.SetStatus = [&](const QString& status) { statuses << status; };
    callbacks.Query = [&](const QString& host, TQueryDone done) {
        client.Host = host;
        client.SetClockFromServer([&seen, done](bool set, std::exception_ptr error) {
            seen = set ? Outcome::Set : Outcome::NoAnswer;
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const EIdConnClosedGracefully&) {
                seen = Outcome::ClosedGracefully;
            } catch (const EIdSocketError&) {
                seen = Outcome::SocketError;
            } catch (...) {
            }
            done(set, error);
        });
    };
    int serverIndex = 0;

    TSyncRunResult result;
    const qint64 elapsed = MillisecondsOf([&] { result = RunSyncLoopNow({Host}, serverIndex, callbacks); });
    // Counted once the server's thread has ended: a send can reach the client before the server learns its count.
    if (server)
        server->Stop();
    const qint64 sent = server ? server->BytesSent() : -1;

    if (xinetd == Xinetd::Daytime) {
        // The day may have turned between the reading and the query.
        const QByteArray after = FirstBytes(port, 4);
        if (!platform.ClockSets.empty() &&
            platform.ClockSets[0] != TimeProtocolToUnixSeconds(CountOf(serviceStart), client.HalfRoundTrip, 2.0))
            serviceStart = after;
    }
    if (xinetd != Xinetd::None)
        count = CountOf(serviceStart);

    const QString clock =
        platform.ClockSets.empty()
            ? QStringLiteral("not set")
            : QDateTime::fromSecsSinceEpoch(platform.ClockSets[0], Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
    const QString figure = QStringLiteral("%1 | %2 | %3..%4 | %5 | %6 | %7")
                               .arg(QString::fromLatin1(QTest::currentDataTag()))
                               .arg(elapsed)
                               .arg(minMs)
                               .arg(designedMs)
                               .arg(QLatin1String(seen ? OutcomeName(*seen) : "no query"))
                               .arg(clock)
                               .arg(sent < 0 ? QStringLiteral("-") : QString::number(sent));
    FFigures << figure;
    qInfo().noquote() << figure;

    // Ends in the time the design gives it: the connect plus Timeout per wait, and not before the waits are over.
    QVERIFY2(elapsed >= minMs - EarlyMs,
             qPrintable(QString("ended after %1 ms, before the designed waits of %2 ms").arg(elapsed).arg(minMs)));
    QVERIFY2(elapsed <= designedMs + SlackMs,
             qPrintable(QString("took %1 ms, the design gives %2 ms").arg(elapsed).arg(designedMs)));

    QVERIFY(seen.has_value());
    QCOMPARE(OutcomeName(*seen), OutcomeName(outcome));
    QVERIFY(!client.Connected());

    if (count) {
        QCOMPARE(platform.ClockSets.size(), size_t(1));
        // The half round trip is added in whole seconds, and it is half the time the answer took at most.
        QVERIFY(client.HalfRoundTrip <= uint32_t(elapsed / 2 + 1));
        QVERIFY(client.HalfRoundTrip + EarlyMs >= uint32_t(minMs / 2));
        QCOMPARE(platform.ClockSets[0], TimeProtocolToUnixSeconds(*count, client.HalfRoundTrip, 2.0));
        QVERIFY(result.Success);
        QCOMPARE(statuses, (QStringList{Asking + Host, Set + Host}));
    } else {
        QVERIFY2(platform.ClockSets.empty(), qPrintable(clock));
        QVERIFY(!result.Success);
        QCOMPARE(statuses, (QStringList{Asking + Host, Asking + Host + AfterFailure, Failed + Host}));
    }
    QCOMPARE(result.Host, Host);
    QCOMPARE(serverIndex, 0);

    if (QByteArray(QTest::currentDataTag()) == "floods 100 MB") {
        // The client stopped the flood long before its end.
        QVERIFY2(sent < TimeServer::FloodLimit / 10, qPrintable(QString::number(sent)));
    }
}

QTEST_GUILESS_MAIN(TestHostileServers)
#include "tst_hostileservers.moc"
