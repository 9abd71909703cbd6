#include "platform/core/Exceptions.h"
#include "sync/core/IdTime.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <memory>

namespace {

// 2021-07-15 12:34:56 UTC
const QByteArray July2021Answer = QByteArray::fromHex("E49AA9F0");

QString LocalText(TDateTime value) {
    return QDateTimeFromDateTime(value).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

// Every notification as "code text", in order.
struct StatusLog {
    QStringList Entries;
    void Attach(TIdTCPClient& client) {
        client.OnStatus = [this, &client](TIdTCPClient* sender, TIdStatus status, const QString& text) {
            QVERIFY(sender == &client);
            Entries << QString::number(status) + ' ' + text;
        };
    }
};

// A tick counter that follows the real monotonic clock, for tests that look at HalfRoundTrip of a real exchange.
uint32_t SteadyTicks() {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A listener whose accept queue is full, so further connection attempts get no answer at all.
class FullListener {
public:
    FullListener() {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListener, 0) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length))
            return;
        FPort = ntohs(address.sin_port);
        // Fill the queue until an attempt hangs.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            FFillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                FFull = true;
                return;
            }
        }
    }
    ~FullListener() {
        for (int fd : FFillers)
            ::close(fd);
        if (FListener >= 0)
            ::close(FListener);
    }
    bool Full() const { return FFull; }
    int Port() const { return FPort; }

private:
    int FListener = -1;
    int FPort = 0;
    bool FFull = false;
    std::vector<int> FFillers;
};

}  // namespace

class TestIdTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaults();
    void setClockFromServer_data();
    void setClockFromServer();
    void refusedClockSetGivesFalse();
    void answerGivesCount();
    void leftoverBytesAreDropped();
    void silentServerGivesNoAnswerAfterOneTimeout();
    void closeWithoutDataRaisesAfterClose();
    void partialAnswerGivesNoAnswer_data();
    void partialAnswerGivesNoAnswer();
    void drippedBytesTakeSeveralWaits();
    void resetRaisesSocketErrorAfterClose();
    void refusedConnectRaisesSocketError();
    void connectGivesUpAfterConnectTimeout();
    void statusNotifications_data();
    void statusNotifications();

private:
    int FOpenDescriptors = 0;
};

namespace {
int OpenDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
}  // namespace

void TestIdTime::initTestCase() {
    FOpenDescriptors = OpenDescriptors();
}

// Neither the client nor the test servers may leave a socket or pipe behind.
void TestIdTime::cleanupTestCase() {
    QCOMPARE(OpenDescriptors(), FOpenDescriptors);
}

void TestIdTime::defaults() {
    TIdTime client;
    QCOMPARE(client.Port, 37);
    QCOMPARE(client.BaseDate, 2.0);
    QCOMPARE(client.Timeout, 2500);
    QCOMPARE(client.HalfRoundTrip, 0u);
    QCOMPARE(client.ConnectTimeout, 21000);
    QVERIFY(!client.Connected());
}

// Each row runs the whole path against a loopback server answering the given bytes, with the zone, the two tick
// readings and the clock setter faked; the pure conversion must agree with what was set.
void TestIdTime::setClockFromServer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<uint>("t0");
    QTest::addColumn<uint>("t1");
    QTest::addColumn<double>("baseDate");
    QTest::addColumn<int>("zoneId");
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("daylightBias");
    QTest::addColumn<QString>("expectedLocal");  // empty: no answer, the clock is left alone
    QTest::addColumn<uint>("expectedHalfRoundTrip");

    const int utc = TIME_ZONE_ID_UNKNOWN;
    // clang-format off
    QTest::newRow("count 0 is no answer")
        << QByteArray(4, '\0') << 0u << 80u << 2.0 << utc << 0 << 0 << QString() << 0u;
    QTest::newRow("0x80000000 is 1968, not negative")
        << QByteArray::fromHex("80000000") << 0u << 0u << 2.0 << utc << 0 << 0 << "1968-01-20 03:14:08.000" << 0u;
    QTest::newRow("largest count")
        << QByteArray::fromHex("FFFFFFFF") << 0u << 0u << 2.0 << utc << 0 << 0 << "2036-02-07 06:28:15.000" << 0u;
    QTest::newRow("2021-07-15 12:34:56 UTC, one hour east in daylight time")
        << July2021Answer << 1000u << 1160u << 2.0 << int(TIME_ZONE_ID_DAYLIGHT) << -60 << -60
        << "2021-07-15 14:34:56.000" << 80u;
    QTest::newRow("half round trip 999 ms adds nothing")
        << July2021Answer << 0u << 1998u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:56.000" << 999u;
    QTest::newRow("half round trip 1000 ms adds one second")
        << July2021Answer << 0u << 2000u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:57.000" << 1000u;
    QTest::newRow("tick counter wraps between the readings")
        << July2021Answer << 4294967000u << 200u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:56.000" << 248u;
    QTest::newRow("BaseDate 2.75 acts as 2.0")
        << July2021Answer << 0u << 0u << 2.75 << utc << 0 << 0 << "2021-07-15 12:34:56.000" << 0u;
    QTest::newRow("Bias 300 in standard time ignores the daylight part")
        << TimeServer::Count(3818448000u) << 0u << 0u << 2.0 << int(TIME_ZONE_ID_STANDARD) << 300 << -60
        << "2020-12-31 19:00:00.000" << 0u;
    QTest::newRow("eight bytes: only the first four count")
        << July2021Answer + QByteArray::fromHex("01020304") << 0u << 0u << 2.0 << utc << 0 << 0
        << "2021-07-15 12:34:56.000" << 0u;
    // clang-format on
}

void TestIdTime::setClockFromServer() {
    QFETCH(QByteArray, answer);
    QFETCH(uint, t0);
    QFETCH(uint, t1);
    QFETCH(double, baseDate);
    QFETCH(int, zoneId);
    QFETCH(int, bias);
    QFETCH(int, daylightBias);
    QFETCH(QString, expectedLocal);
    QFETCH(uint, expectedHalfRoundTrip);

    ScopedPlatform platform;
    TTimeZoneInformation zone;
    zone.Bias = bias;
    zone.DaylightBias = daylightBias;
    platform.SetTimeZone(zoneId, zone);
    std::vector<uint32_t> ticks{t0, t1};
    size_t next = 0;
    Platform().GetTickCount = [&] { return ticks[qMin(next++, ticks.size() - 1)]; };

    TimeServer server(TimeServer::Answer(answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.BaseDate = baseDate;

    const bool set = client.SetClockFromServer();

    QCOMPARE(set, !expectedLocal.isEmpty());
    QVERIFY(!client.Connected());
    if (expectedLocal.isEmpty()) {
        QVERIFY(platform.ClockSets.empty());
        return;
    }
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    QCOMPARE(LocalText(platform.ClockSets[0]), expectedLocal);
    QCOMPARE(client.HalfRoundTrip, expectedHalfRoundTrip);

    const uint32_t count = qFromBigEndian<uint32_t>(answer.constData());
    const TDateTime pure = TimeProtocolToLocal(count, expectedHalfRoundTrip, baseDate, UtcBiasDays());
    QCOMPARE(LocalText(pure), expectedLocal);
    QVERIFY(qAbs(pure - platform.ClockSets[0]) < 1e-9);
}

void TestIdTime::refusedClockSetGivesFalse() {
    ScopedPlatform platform;
    platform.ClockSetResult = false;
    TimeServer server(TimeServer::Answer(July2021Answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    QVERIFY(!client.SetClockFromServer());
    QCOMPARE(platform.ClockSets.size(), size_t(1));
}

void TestIdTime::answerGivesCount() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Answer(July2021Answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    QCOMPARE(client.QuerySeconds(), 3835341296u);
    QVERIFY(!client.Connected());
    QCOMPARE(server.AcceptedCount(), 1);
}

void TestIdTime::leftoverBytesAreDropped() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Answer(July2021Answer + TimeServer::Count(1)));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    QCOMPARE(client.QuerySeconds(), 3835341296u);
    // The second query must not start from the four bytes left over from the first.
    QCOMPARE(client.QuerySeconds(), 3835341296u);
    QCOMPARE(server.AcceptedCount(), 2);
}

void TestIdTime::silentServerGivesNoAnswerAfterOneTimeout() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Silent());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 300;
    client.HalfRoundTrip = 1234;

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!client.SetClockFromServer());
    const qint64 ms = elapsed.elapsed();

    QVERIFY2(ms >= 290 && ms < 2500, qPrintable(QString::number(ms)));
    QVERIFY(platform.ClockSets.empty());
    QVERIFY(!client.Connected());
    QCOMPARE(client.HalfRoundTrip, 1234u);  // untouched without a count
    QCOMPARE(server.AcceptedCount(), 1);
}

void TestIdTime::closeWithoutDataRaisesAfterClose() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::CloseAtOnce());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    QVERIFY_THROWS_EXCEPTION(EIdConnClosedGracefully, client.SetClockFromServer());
    QVERIFY(!client.Connected());
    QVERIFY(platform.ClockSets.empty());
}

void TestIdTime::partialAnswerGivesNoAnswer_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("1 byte") << QByteArray::fromHex("E4");
    QTest::newRow("2 bytes") << QByteArray::fromHex("E49A");
    QTest::newRow("3 bytes") << QByteArray::fromHex("E49AA9");
}

void TestIdTime::partialAnswerGivesNoAnswer() {
    QFETCH(QByteArray, answer);
    ScopedPlatform platform;
    TimeServer server(TimeServer::Answer(answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    bool set = true;
    try {
        set = client.SetClockFromServer();
    } catch (const Exception& e) {
        QFAIL(qPrintable("unexpected exception: " + e.Message()));
    }
    QVERIFY(!set);
    QVERIFY(platform.ClockSets.empty());
    QVERIFY(!client.Connected());
}

void TestIdTime::drippedBytesTakeSeveralWaits() {
    ScopedPlatform platform;
    Platform().GetTickCount = SteadyTicks;
    TimeServer server(TimeServer::Drip(July2021Answer, 150));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 300;  // each wait is shorter than the whole answer

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(client.QuerySeconds(), 3835341296u);
    QVERIFY2(elapsed.elapsed() >= 440, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY2(client.HalfRoundTrip >= 150, qPrintable(QString::number(client.HalfRoundTrip)));
}

void TestIdTime::resetRaisesSocketErrorAfterClose() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Reset());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    try {
        client.QuerySeconds();
        QFAIL("no exception");
    } catch (const EIdSocketError& e) {
        QCOMPARE(e.LastError(), ECONNRESET);
    }
    QVERIFY(!client.Connected());
}

void TestIdTime::refusedConnectRaisesSocketError() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Refuse());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.HalfRoundTrip = 77;

    try {
        client.SetClockFromServer();
        QFAIL("no exception");
    } catch (const EIdSocketError& e) {
        QCOMPARE(e.LastError(), ECONNREFUSED);
        QCOMPARE(e.Message(), QStringLiteral("Socket Error # %1\n%2").arg(ECONNREFUSED).arg(strerror(ECONNREFUSED)));
    }
    QVERIFY(!client.Connected());
    QCOMPARE(client.HalfRoundTrip, 77u);
    QVERIFY(platform.ClockSets.empty());
}

void TestIdTime::connectGivesUpAfterConnectTimeout() {
    FullListener listener;
    if (!listener.Full())
        QSKIP("this system answers connection attempts even with a full accept queue");
    ScopedPlatform platform;
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    client.ConnectTimeout = 300;

    QElapsedTimer elapsed;
    elapsed.start();
    try {
        client.QuerySeconds();
        QFAIL("no exception");
    } catch (const EIdSocketError& e) {
        QCOMPARE(e.LastError(), ETIMEDOUT);
    }
    QVERIFY2(elapsed.elapsed() >= 290 && elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!client.Connected());
}

void TestIdTime::statusNotifications_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("expected");

    const QString resolving = QString::number(hsResolving) + " Resolving hostname localhost.";
    const QString connecting = QString::number(hsConnecting) + " Connecting to 127.0.0.1.";
    const QString connected = QString::number(hsConnected) + " Connected.";
    const QString disconnecting = QString::number(hsDisconnecting) + " Disconnecting.";
    const QString disconnected = QString::number(hsDisconnected) + " Disconnected.";
    const QStringList whole{connecting, connected, disconnecting, disconnected};

    QTest::newRow("answer, dotted address") << int(TimeServer::Kind::Answer) << "127.0.0.1" << whole;
    QTest::newRow("answer, host name") << int(TimeServer::Kind::Answer) << "localhost"
                                       << QStringList(resolving) + whole;
    QTest::newRow("silent") << int(TimeServer::Kind::Silent) << "127.0.0.1" << whole;
    // The server's close is noticed while waiting; the final close then has nothing left to do.
    QTest::newRow("close at once") << int(TimeServer::Kind::CloseAtOnce) << "127.0.0.1" << whole;
    QTest::newRow("refused") << int(TimeServer::Kind::Refuse) << "127.0.0.1"
                             << QStringList{connecting, disconnecting, disconnected};
}

void TestIdTime::statusNotifications() {
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QStringList, expected);
    if (host == "localhost") {
        // The name must come from the hosts file, never from a name server.
        QFile hosts("/etc/hosts");
        if (!hosts.open(QIODevice::ReadOnly) ||
            !QString::fromUtf8(hosts.readAll())
                 .contains(
                     QRegularExpression("^127\\.0\\.0\\.1\\s.*\\blocalhost\\b", QRegularExpression::MultilineOption)))
            QSKIP("localhost is not 127.0.0.1 in /etc/hosts");
    }

    ScopedPlatform platform;
    TimeServer server({TimeServer::Kind(kind), July2021Answer, 0});
    TIdTime client;
    client.Host = host;
    client.Port = server.Port();
    client.Timeout = 300;
    StatusLog log;
    log.Attach(client);

    try {
        client.QuerySeconds();
    } catch (const Exception&) {
        // Failures are covered elsewhere; only the notifications matter here.
    }
    QCOMPARE(log.Entries, expected);
}

QTEST_GUILESS_MAIN(TestIdTime)
#include "tst_idtime.moc"
