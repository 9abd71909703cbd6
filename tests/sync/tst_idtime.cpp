/*
 * Runs the time client against loopback servers that answer, stall, close, reset or refuse, and
 * checks what reaches the clock setter. Tests that query put a ScopedPlatform in place first, so
 * clock requests are recorded in its ClockSets, then point a fresh client at the port of a
 * listener started for that test. The query runs to its end inside the call, after which the test
 * looks at the returned value or exception, the connection state and the recorded requests. The
 * descriptor count taken before the first test is compared after the last, so each test has to
 * release its sockets.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/SystemTime.h"
#include "sync/core/IdTime.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <memory>

namespace {

// 2021-07-15 12:34:56 UTC
const QByteArray July2021Answer = QByteArray::fromHex("E49AA9F0");

// Formats in UTC, so the text depends neither on the zone of the machine nor on the zone a row
// fakes.
QString UtcText(int64_t unixSeconds) {
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

// Every notification as "code text", in order.
struct StatusLog {
    QStringList Entries;
    // The handler keeps a pointer to this log and a reference to the client, so both must stay
    // where they are while notifications can arrive. QVERIFY returns from the handler only: a
    // wrong sender marks the test as failed and adds no entry, but the query goes on.
    void Attach(TIdTCPClient& client) {
        client.OnStatus = [this, &client](TIdTCPClient* sender, TIdStatus status, const QString& text) {
            QVERIFY(sender == &client);
            Entries << QString::number(status) + ' ' + text;
        };
    }
};

// A tick counter that follows the real monotonic clock, for tests that look at HalfRoundTrip of a real exchange.
uint32_t SteadyTicks() {
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. An unsigned
    // difference of two readings still gives the right span across one wrap.
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A listener whose accept queue is full, so further connection attempts get no answer at all.
class FullListener {
public:
    // Listens with a backlog of 0 and never accepts, then connects until one attempt stays
    // unfinished. If socket, bind, listen or getsockname fails, the constructor returns early with
    // FFull still false, so callers have to ask Full() before they rely on the port.
    FullListener() {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still 0 at bind, which lets the kernel pick a free one.
        // getsockname writes the chosen port back into address, and the connects below use that
        // same structure.
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListener, 0) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length))
            return;
        FPort = ntohs(address.sin_port);
        // Fill the queue until an attempt hangs.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Stored before the connect, so the destructor closes this socket too when the loop
            // returns early.
            FFillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The socket is non-blocking, so connect returns at once and poll waits for the
            // result. A loopback connect that finds room finishes well within 200 ms; a poll
            // result of 0 means this attempt is hanging, and later ones will hang as well.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                FFull = true;
                return;
            }
        }
    }
    // Closes the finished attempts and the hanging one, then the listener. Without this the
    // descriptor count in cleanupTestCase would no longer match.
    ~FullListener() {
        for (int fd : FFillers)
            ::close(fd);
        if (FListener >= 0)
            ::close(FListener);
    }
    // True only after an attempt was seen to hang. It is false both when setup failed and when all
    // 16 attempts got a result.
    bool Full() const { return FFull; }
    int Port() const { return FPort; }

private:
    int FListener = -1;
    int FPort = 0;
    bool FFull = false;
    // Client ends of the connection attempts, owned by this object.
    std::vector<int> FFillers;
};

}  // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls a slot ending in _data to
// fill the rows for the slot it is named after. A new test must be a private slot to be run.
class TestIdTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaults();
    void setClockFromServer_data();
    void setClockFromServer();
    void rightInstantInDaylightZones_data();
    void rightInstantInDaylightZones();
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
    // Baseline from initTestCase, taken before a server or client exists.
    int FOpenDescriptors = 0;
};

namespace {
// Reading the directory can itself take a descriptor, which then shows up in both counts. Only the
// difference between two calls means something, not the number alone.
int OpenDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
}  // namespace

void TestIdTime::initTestCase() {
    FOpenDescriptors = OpenDescriptors();
}

// Neither the client nor the test servers may leave a socket or pipe behind.
void TestIdTime::cleanupTestCase() {
    // All servers, clients and listeners are locals of their tests, so they are destroyed by now.
    // A mismatch means that one of them kept a descriptor.
    QCOMPARE(OpenDescriptors(), FOpenDescriptors);
}

void TestIdTime::defaults() {
    TIdTime client;
    QCOMPARE(client.Port, 37);
    // Day 2 goes with counts that start at 1900-01-01: with it, the rows below turn 3835341296
    // into 2021-07-15 12:34:56.
    QCOMPARE(client.BaseDate, 2.0);
    QCOMPARE(client.Timeout, 2500);
    QCOMPARE(client.HalfRoundTrip, 0u);
    QCOMPARE(client.ConnectTimeout, 8000);
    QVERIFY(!client.Connected());
}

// Each row runs the whole path against a loopback server answering the given bytes, with the zone, the two tick
// readings and the clock setter faked. The setter is given the instant itself, whatever the zone says.
void TestIdTime::setClockFromServer_data() {
    QTest::addColumn<QByteArray>("answer");
    // The two tick readings around the exchange, in milliseconds. The expected half round trip is
    // half of their unsigned difference: 1000 and 1160 give 80.
    QTest::addColumn<uint>("t0");
    QTest::addColumn<uint>("t1");
    QTest::addColumn<double>("baseDate");
    QTest::addColumn<int>("zoneId");
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("daylightBias");
    QTest::addColumn<QString>("expectedUtc");  // empty: no answer, the clock is left alone
    QTest::addColumn<uint>("expectedHalfRoundTrip");

    const int utc = TIME_ZONE_ID_UNKNOWN;
    // clang-format off
    QTest::newRow("count 0 is no answer")
        << QByteArray(4, '\0') << 0u << 80u << 2.0 << utc << 0 << 0 << QString() << 0u;
    // A count with its top bit set belongs to the era that began in 1900: 2147483648 - 2208988800
    // = -61505152, a Unix time before 1970. Treating either number as unsigned or the count as
    // signed would give another date.
    QTest::newRow("0x80000000 is 1968, not negative")
        << QByteArray::fromHex("80000000") << 0u << 0u << 2.0 << utc << 0 << 0 << "1968-01-20 03:14:08" << 0u;
    // 4294967295 - 2208988800 = 2085978495, the last second before the rollover.
    QTest::newRow("largest count")
        << QByteArray::fromHex("FFFFFFFF") << 0u << 0u << 2.0 << utc << 0 << 0 << "2036-02-07 06:28:15" << 0u;
    // The count rolls over on 2036-02-07 06:28:16 UTC: from there on counts start again at 1 and mean the next era.
    QTest::newRow("count 1 after the rollover")
        << QByteArray::fromHex("00000001") << 0u << 0u << 2.0 << utc << 0 << 0 << "2036-02-07 06:28:17" << 0u;
    // With the top bit clear, 2^32 is added first: 1963904 + 4294967296 - 2208988800 = 2087942400.
    QTest::newRow("2036-03-01, after the rollover")
        << TimeServer::Count(1963904u) << 0u << 0u << 2.0 << utc << 0 << 0 << "2036-03-01 00:00:00" << 0u;
    // The highest count with a clear top bit. One more is 0x80000000, which jumps back to 1968 as
    // in the row above, so the accepted range runs from 1968 to 2104.
    QTest::newRow("last count of the next era")
        << QByteArray::fromHex("7FFFFFFF") << 0u << 0u << 2.0 << utc << 0 << 0 << "2104-02-26 09:42:23" << 0u;
    QTest::newRow("2021-07-15 12:34:56 UTC, one hour east in daylight time")
        << July2021Answer << 1000u << 1160u << 2.0 << int(TIME_ZONE_ID_DAYLIGHT) << -60 << -60
        << "2021-07-15 12:34:56" << 80u;
    // Only whole seconds of the half round trip are added: 1998 / 2 = 999 ms gives 0 s, while 2000
    // / 2 = 1000 ms in the next row gives 1 s.
    QTest::newRow("half round trip 999 ms adds nothing")
        << July2021Answer << 0u << 1998u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:56" << 999u;
    QTest::newRow("half round trip 1000 ms adds one second")
        << July2021Answer << 0u << 2000u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:57" << 1000u;
    // 200 - 4294967000 is 496 in 32-bit unsigned arithmetic, and half of that is 248. A signed or
    // wider subtraction would give a negative span.
    QTest::newRow("tick counter wraps between the readings")
        << July2021Answer << 4294967000u << 200u << 2.0 << utc << 0 << 0 << "2021-07-15 12:34:56" << 248u;
    // The fraction of BaseDate is dropped. If it counted, the result would be 0.75 day, or 18
    // hours, later.
    QTest::newRow("BaseDate 2.75 acts as 2.0")
        << July2021Answer << 0u << 0u << 2.75 << utc << 0 << 0 << "2021-07-15 12:34:56" << 0u;
    // 3818448000 - 2208988800 = 1609459200, midnight UTC. Local time in this zone is five hours
    // behind, still 2020-12-31 19:00, and must not show up in the result.
    QTest::newRow("Bias 300 in standard time: the same instant")
        << TimeServer::Count(3818448000u) << 0u << 0u << 2.0 << int(TIME_ZONE_ID_STANDARD) << 300 << -60
        << "2021-01-01 00:00:00" << 0u;
    QTest::newRow("eight bytes: only the first four count")
        << July2021Answer + QByteArray::fromHex("01020304") << 0u << 0u << 2.0 << utc << 0 << 0
        << "2021-07-15 12:34:56" << 0u;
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
    QFETCH(QString, expectedUtc);
    QFETCH(uint, expectedHalfRoundTrip);

    ScopedPlatform platform;
    TTimeZoneInformation zone;
    zone.Bias = bias;
    zone.DaylightBias = daylightBias;
    platform.SetTimeZone(zoneId, zone);
    std::vector<uint32_t> ticks{t0, t1};
    size_t next = 0;
    // The first call returns t0, the second t1, and further calls repeat t1, because the index is
    // capped at the last element.
    Platform().GetTickCount = [&] { return ticks[qMin(next++, ticks.size() - 1)]; };

    TimeServer server(TimeServer::Answer(answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.BaseDate = baseDate;

    const bool set = SetClockFromServerNow(client);

    QCOMPARE(set, !expectedUtc.isEmpty());
    QVERIFY(!client.Connected());
    // With no answer there is no ClockSets entry to look at, so the row ends here. Its
    // expectedHalfRoundTrip is not compared.
    if (expectedUtc.isEmpty()) {
        QVERIFY(platform.ClockSets.empty());
        QCOMPARE(client.ClockResult, TClockSetResult::Rejected);
        return;
    }
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    QCOMPARE(UtcText(platform.ClockSets[0]), expectedUtc);
    QCOMPARE(client.HalfRoundTrip, expectedHalfRoundTrip);
    QCOMPARE(client.ClockResult, TClockSetResult::Set);
    // Interactive was left at its default, and the setter must be told so.
    // refusedClockSetGivesFalse covers the other value.
    QVERIFY(!platform.ClockSetsInteractive[0]);

    // Ties the standalone conversion to what the client did. It reads four bytes in network order,
    // so every row needs an answer at least that long.
    const uint32_t count = qFromBigEndian<uint32_t>(answer.constData());
    QCOMPARE(TimeProtocolToUnixSeconds(count, expectedHalfRoundTrip, baseDate), platform.ClockSets[0]);
}

// The counts of the RFC's own table, and moments around the daylight-time changes, in zones with daylight time. Each
// sync happens "at" the answer's moment: the zone information is what the system reports then, as on a machine whose
// clock is only a little off. The clock is given exactly the server's instant.
void TestIdTime::rightInstantInDaylightZones_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("unixSeconds");

    // POSIX zone rules, where the offset is positive to the west: CET-1 lies one hour east of UTC.
    // M3.5.0 is the last Sunday of March at the default 02:00, and M10.5.0/3 the last Sunday of
    // October at 03:00.
    const QList<QPair<const char*, QByteArray>> zones{{"Central Europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
                                                      {"US Eastern", "EST5EDT,M3.2.0,M11.1.0"},
                                                      {"Australian Eastern", "AEST-10AEDT,M10.1.0,M4.1.0/3"}};
    // The RFC 868 examples: 2208988800 is 1970-01-01, 2398291200 1976-01-01, 2524521600 1980-01-01, 2629584000
    // 1983-05-01, and 0x80000000 is 1968-01-20 03:14:08 UTC.
    const QList<QPair<const char*, qint64>> rfc{{"1970-01-01", 0},
                                                {"1976-01-01", 189302400},
                                                {"1980-01-01", 315532800},
                                                {"1983-05-01 (2629584000)", 420595200},
                                                {"0x80000000 (1968-01-20 03:14:08)", -61505152}};
    // Pairs each zone with each RFC count, giving 15 rows.
    for (const auto& z : zones)
        for (const auto& r : rfc)
            QTest::addRow("%s, RFC %s", z.first, r.first) << z.second << r.second;

    // clang-format off
    // Central Europe, 2026-10-25: 03:00 CEST goes back to 02:00 CET; 02:30 local happens at 00:30 and 01:30 UTC.
    QTest::newRow("Central Europe, repeated hour, first pass")  << zones[0].second << qint64(1792888200);  // 00:30 UTC
    // 3600 s after the first pass, yet the local clock reads 02:30 both times. A path through
    // local time could not tell the two rows apart and would be an hour off in one of them.
    QTest::newRow("Central Europe, repeated hour, second pass") << zones[0].second << qint64(1792891800);  // 01:30 UTC
    QTest::newRow("Central Europe, second before the change")   << zones[0].second << qint64(1792889999);
    QTest::newRow("Central Europe, at the change")              << zones[0].second << qint64(1792890000);
    // 2026-03-29: 02:00 CET jumps to 03:00 CEST at 01:00 UTC.
    QTest::newRow("Central Europe, second before the gap")      << zones[0].second << qint64(1774745999);
    // Local time goes from 01:59:59 to 03:00:00 between these two rows, although the counts differ
    // by one second.
    QTest::newRow("Central Europe, at the gap")                 << zones[0].second << qint64(1774746000);
    // US Eastern, 2026-11-01: 01:30 local happens at 05:30 UTC (EDT) and 06:30 UTC (EST).
    QTest::newRow("US Eastern, repeated hour, first pass")      << zones[1].second << qint64(1793511000);
    QTest::newRow("US Eastern, repeated hour, second pass")     << zones[1].second << qint64(1793514600);
    // 2026-03-08: 02:00 EST jumps to 03:00 EDT at 07:00 UTC.
    QTest::newRow("US Eastern, second before the gap")          << zones[1].second << qint64(1772953199);
    QTest::newRow("US Eastern, at the gap")                     << zones[1].second << qint64(1772953200);
    // Australian Eastern, 2026-04-05: 03:00 AEDT goes back to 02:00 AEST; 02:30 local is 15:30 and 16:30 UTC of the 4th.
    QTest::newRow("Australian Eastern, repeated hour, first pass")  << zones[2].second << qint64(1775316600);
    // Daylight time here is UTC+11 and standard time UTC+10, so the UTC date is still the day
    // before the local one.
    QTest::newRow("Australian Eastern, repeated hour, second pass") << zones[2].second << qint64(1775320200);
    // 2026-10-04: 02:00 AEST jumps to 03:00 AEDT at 16:00 UTC of the 3rd.
    QTest::newRow("Australian Eastern, second before the gap")  << zones[2].second << qint64(1791043199);
    QTest::newRow("Australian Eastern, at the gap")             << zones[2].second << qint64(1791043200);
    // clang-format on
}

void TestIdTime::rightInstantInDaylightZones() {
    QFETCH(QByteArray, zone);
    QFETCH(qint64, unixSeconds);
    ScopedPlatform platform;
    ScopedZone scopedZone(zone);
    // Reports the zone as it stands at the row's moment rather than today. Otherwise a winter row
    // run in summer would be tested with the wrong daylight state.
    Platform().GetTimeZoneInformation = [&](TTimeZoneInformation& info) {
        return TimeZoneInformationAt(std::time_t(unixSeconds), info);
    };
    // Added in 64 bits, then narrowed. The rows stay within one era: the earliest gives -61505152
    // + 2208988800 = 2147483648, and the 2026 ones stay below 2^32.
    const uint32_t count = uint32_t(unixSeconds + 2208988800LL);

    TimeServer server(TimeServer::Answer(TimeServer::Count(count)));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    QVERIFY(SetClockFromServerNow(client));
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    QCOMPARE(platform.ClockSets[0], unixSeconds);
}

void TestIdTime::refusedClockSetGivesFalse() {
    ScopedPlatform platform;
    // The fake setter records the request and then refuses it, so ClockSets has an entry although
    // nothing was set.
    platform.ClockSetResult = TClockSetResult::NotAllowed;
    TimeServer server(TimeServer::Answer(July2021Answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    client.Interactive = true;
    QVERIFY(!SetClockFromServerNow(client));
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    QVERIFY(platform.ClockSetsInteractive[0]);
    // The return value is false for a refused clock set as well as for a missing answer;
    // ClockResult tells them apart, being Rejected for a zero count.
    QCOMPARE(client.ClockResult, TClockSetResult::NotAllowed);
}

void TestIdTime::answerGivesCount() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Answer(July2021Answer));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    // The bytes E4 9A A9 F0 read with the highest byte first.
    QCOMPARE(QuerySecondsNow(client), 3835341296u);
    QVERIFY(!client.Connected());
    QCOMPARE(server.AcceptedCount(), 1);
}

void TestIdTime::leftoverBytesAreDropped() {
    ScopedPlatform platform;
    // Eight bytes, the July count followed by a count of 1. A second query that began with the
    // leftover would return 1.
    TimeServer server(TimeServer::Answer(July2021Answer + TimeServer::Count(1)));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    QCOMPARE(QuerySecondsNow(client), 3835341296u);
    // The second query must not start from the four bytes left over from the first.
    QCOMPARE(QuerySecondsNow(client), 3835341296u);
    // Each query opens its own connection.
    QCOMPARE(server.AcceptedCount(), 2);
}

void TestIdTime::silentServerGivesNoAnswerAfterOneTimeout() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Silent());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 300;
    // A marker value, to show below that a query without a count does not write the field.
    client.HalfRoundTrip = 1234;

    bool set = true;
    const qint64 ms = MillisecondsOf([&] { set = SetClockFromServerNow(client); });
    QVERIFY(!set);

    // The lower limit allows for a wait that ends slightly early. The upper one equals the default
    // Timeout, so a client that ignored the 300 ms set here would fail.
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

    // A close before the first byte raises, while a close after one to three bytes only gives
    // false, as partialAnswerGivesNoAnswer checks.
    QVERIFY_THROWS_EXCEPTION(EIdConnClosedGracefully, SetClockFromServerNow(client));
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
        set = SetClockFromServerNow(client);
    } catch (const Exception& e) {
        // An exception is turned into a failure with its message, because a partial answer has to
        // come back as a plain false.
        QFAIL(qPrintable("unexpected exception: " + e.Message()));
    }
    QVERIFY(!set);
    QVERIFY(platform.ClockSets.empty());
    QVERIFY(!client.Connected());
}

void TestIdTime::drippedBytesTakeSeveralWaits() {
    ScopedPlatform platform;
    // HalfRoundTrip is checked against real elapsed time here, so the ticks must really advance.
    Platform().GetTickCount = SteadyTicks;
    TimeServer server(TimeServer::Drip(July2021Answer, 150));
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 300;  // each wait is shorter than the whole answer

    uint32_t count = 0;
    const qint64 ms = MillisecondsOf([&] { count = QuerySecondsNow(client); });
    QCOMPARE(count, 3835341296u);
    // Four bytes with 150 ms between them need three pauses, 450 ms in all. That is longer than
    // the 300 ms Timeout, so the answer can only arrive whole if the wait starts anew for later
    // bytes.
    QVERIFY2(ms >= 440, qPrintable(QString::number(ms)));
    // Half of the 450 ms is 225; the limit leaves room for timing differences.
    QVERIFY2(client.HalfRoundTrip >= 150, qPrintable(QString::number(client.HalfRoundTrip)));
}

void TestIdTime::resetRaisesSocketErrorAfterClose() {
    ScopedPlatform platform;
    TimeServer server(TimeServer::Reset());
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();

    try {
        QuerySecondsNow(client);
        // QFAIL returns from the test function and throws nothing, so the handler below does not
        // swallow it.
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
    // A marker value that must survive, since a refused connect never gets as far as a count.
    client.HalfRoundTrip = 77;

    try {
        SetClockFromServerNow(client);
        QFAIL("no exception");
    } catch (const EIdSocketError& e) {
        QCOMPARE(e.LastError(), ECONNREFUSED);
        // The text has two lines, the error number and then the system's own description of it.
        QCOMPARE(e.Message(), QStringLiteral("Socket Error # %1\n%2").arg(ECONNREFUSED).arg(strerror(ECONNREFUSED)));
    }
    QVERIFY(!client.Connected());
    QCOMPARE(client.HalfRoundTrip, 77u);
    QVERIFY(platform.ClockSets.empty());
}

void TestIdTime::connectGivesUpAfterConnectTimeout() {
    FullListener listener;
    // Without a hanging attempt the connect below would simply succeed, and there would be no
    // timeout to measure.
    if (!listener.Full())
        QSKIP("this system answers connection attempts even with a full accept queue");
    ScopedPlatform platform;
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    client.ConnectTimeout = 300;

    // Stays 0 if nothing is thrown, which makes the comparison with ETIMEDOUT fail.
    int error = 0;
    const qint64 ms = MillisecondsOf([&] {
        try {
            QuerySecondsNow(client);
        } catch (const EIdSocketError& e) {
            error = e.LastError();
        }
    });
    QCOMPARE(error, ETIMEDOUT);
    // The upper limit is below the default ConnectTimeout of 8000 ms, so the value set above must
    // be the one in use.
    QVERIFY2(ms >= 290 && ms < 5000, qPrintable(QString::number(ms)));
    QVERIFY(!client.Connected());
}

void TestIdTime::statusNotifications_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("expected");

    // Expected entries have the form StatusLog writes: the status number, a space, the text.
    const QString resolving = QString::number(hsResolving) + " Resolving hostname localhost.";
    const QString connecting = QString::number(hsConnecting) + " Connecting to 127.0.0.1.";
    const QString connected = QString::number(hsConnected) + " Connected.";
    const QString disconnecting = QString::number(hsDisconnecting) + " Disconnecting.";
    const QString disconnected = QString::number(hsDisconnected) + " Disconnected.";
    const QStringList whole{connecting, connected, disconnecting, disconnected};

    QTest::newRow("answer, dotted address") << int(TimeServer::Kind::Answer) << "127.0.0.1" << whole;
    // Only a name that needs looking up gives the resolving entry. The connecting entry then shows
    // the resulting address, not the name.
    QTest::newRow("answer, host name") << int(TimeServer::Kind::Answer) << "localhost"
                                       << QStringList(resolving) + whole;
    // A wait that runs out still closes the connection, so the notifications equal those of a good
    // answer.
    QTest::newRow("silent") << int(TimeServer::Kind::Silent) << "127.0.0.1" << whole;
    // The server's close is noticed while waiting; the final close then has nothing left to do.
    QTest::newRow("close at once") << int(TimeServer::Kind::CloseAtOnce) << "127.0.0.1" << whole;
    // The connected entry is missing, but the disconnecting pair is still reported for a
    // connection that never came about.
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
    // Keeps the silent row short; it waits out one full Timeout.
    client.Timeout = 300;
    StatusLog log;
    log.Attach(client);

    try {
        QuerySecondsNow(client);
    } catch (const Exception&) {
        // Failures are covered elsewhere; only the notifications matter here.
    }
    // Compares order and number as well as text, so a second disconnecting pair after the server's
    // own close would fail.
    QCOMPARE(log.Entries, expected);
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIdTime)
#include "tst_idtime.moc"
