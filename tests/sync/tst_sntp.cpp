/*
 * Tests the SNTP client at three levels: the reply parser on packets built by hand, the client and
 * the sync run against small UDP servers on their own threads, and both against a real chronyd.
 * Before Qt starts, main moves the process into a network namespace with loopback only, and the
 * outcome is kept in two globals until initTestCase can report it. Clock changes go to the
 * platform's test functions, where the tests count them or measure where the clock would land.
 * Answers arrive through callbacks, so each test spins the event loop until a flag or result is
 * set.
 */
#include "sync/core/Sntp.h"
#include "sync/core/SyncRun.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/Skip.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

// The SNTP client: the checks of a careful client on crafted replies, small hostile servers on loopback, and Debian's
// chrony as a real server. The test runs in a network namespace of its own where only loopback exists, and chrony
// runs there with -x: it never touches this machine's clock.
namespace {

// Filled in before the test framework runs, when a skip cannot be reported yet; initTestCase
// passes the text on.
QString NamespaceError;
bool InNamespace = false;

#define MissingTool(reason) MYH_SKIP(reason)

// Creating a network namespace takes privileges an ordinary user may lack, so failure here is an
// expected outcome with a reason. A new namespace starts with its loopback interface down, and
// until it is brought up nothing can be sent to 127.0.0.1.
bool EnterLoopbackOnlyNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        NamespaceError = QString("unshare: %1").arg(strerror(errno));
        return false;
    }
    // The socket carries no traffic; it is just a handle for the interface requests. If it cannot
    // be opened, ok is false and the short-circuit tests skip both ioctl calls.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The current flags are read first and the new ones added, so that setting them does not clear
    // the others.
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        NamespaceError = QStringLiteral("cannot bring loopback up");
    return ok;
}

// Writes the value in network order, highest byte first: i = 0 shifts by 56 and i = 7 by 0. The
// packet must already hold eight bytes from at onwards.
void PutTimestamp(QByteArray& packet, int at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        packet[at + i] = char(uint8_t(value >> (56 - 8 * i)));
}

uint64_t TakeTimestamp(const QByteArray& packet, int at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | uint8_t(packet[at + i]);
    return value;
}

// A server's reply to a request whose transmit timestamp was origin: received at t2, sent at t3 (seconds since 1970).
QByteArray Reply(uint64_t origin, double t2, double t3, uint8_t first = 0x24, uint8_t stratum = 2,
                 int8_t precision = -20) {
    QByteArray packet(48, '\0');
    // The first byte packs leap indicator (2 bits), version (3) and mode (3). The default 0x24 is
    // 00 100 100: no leap warning, version 4, mode 4 for a server. In the same way 0x23 is mode 3,
    // 0x0C version 1 and 0xE4 leap indicator 3.
    packet[0] = char(first);
    packet[1] = char(stratum);
    packet[3] = char(precision);
    // Bytes 24, 32 and 40 hold the origin, receive and transmit times. The origin must repeat the
    // request's transmit time exactly, as that is how the client matches a reply to its request.
    PutTimestamp(packet, 24, origin);
    PutTimestamp(packet, 32, NtpTimestamp(t2));
    PutTimestamp(packet, 40, NtpTimestamp(t3));
    return packet;
}

// A UDP server on 127.0.0.1 answering each request as told, on a thread of its own.
class TUdpServer {
public:
    // From the request to the datagrams to send back (none: silent), and how long to wait before sending them.
    using TAnswer = std::function<QList<QByteArray>(const QByteArray& request)>;
    // Binding with port 0 lets the system choose a free port, which getsockname then reads back.
    // The thread starts last, when the socket and port it depends on are ready.
    explicit TUdpServer(TAnswer answer, int delayMs = 0) : FAnswer(std::move(answer)), FDelayMs(delayMs) {
        FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loop, join waits until the thread no longer uses the
    // socket, and then the socket is closed. This can take one poll interval, plus the delay if an
    // answer is under way.
    ~TUdpServer() {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    int Port() const { return FPort; }
    int Requests() const { return FRequests; }

private:
    void Serve() {
        while (!FStop) {
            pollfd p{FSocket, POLLIN, 0};
            // The 50 ms limit lets the loop look at FStop again even when no request comes; a
            // blocking receive would leave the destructor waiting in join.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            QByteArray request(512, '\0');
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t n = ::recvfrom(FSocket, request.data(), size_t(request.size()), 0,
                                         reinterpret_cast<sockaddr*>(&peer), &length);
            if (n <= 0)
                continue;
            request.truncate(int(n));
            // Counted before the delay and the answer, so silent and late servers also show that
            // they were asked. It is atomic because the test reads it from another thread.
            ++FRequests;
            if (FDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
            // The answer function runs on this server thread, so it should work from the request
            // and its own captures. Datagrams go out in list order, which the test with a forged
            // first reply relies on.
            for (const QByteArray& datagram : FAnswer(request))
                ::sendto(FSocket, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&peer),
                         length);
        }
    }
    TAnswer FAnswer;
    int FDelayMs;
    int FSocket = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

// A server whose clock is offset seconds ahead of this machine's, answering at once and correctly.
QList<QByteArray> Honest(const QByteArray& request, double offset) {
    // The same instant serves as receive and transmit time, so the server claims to have spent no
    // time on the request.
    const double now = RealUnixTime() + offset;
    return {Reply(TakeTimestamp(request, 40), now, now)};
}

}  // namespace

class TestSntp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void timestamps_data();
    void timestamps();
    void offsetAndDelayFromTheFourTimestamps();
    void refusals_data();
    void refusals();
    void hostileServersSetNothing_data();
    void hostileServersSetNothing();
    void aSpoofedReplyIsPassedOver();
    void sntpLineInTheRun();
    void chronyToTheMillisecond();
    void chronyFindsARightClockRight();
};

void TestSntp::initTestCase() {
    if (!InNamespace)
        MYH_SKIP("no loopback-only network namespace: " + NamespaceError);
}

void TestSntp::timestamps_data() {
    QTest::addColumn<double>("unixSeconds");
    QTest::newRow("1970") << 0.0;
    QTest::newRow("2021-07-15 12:34:56.25") << 1626352496.25;
    // This is where the 32-bit seconds field overflows: 2085978496 plus the 2208988800 seconds
    // from 1900 to 1970 is exactly 2^32, so the field starts again at 0. NtpToUnix has to place
    // such small values after 2036 and not in 1900.
    QTest::newRow("2036-02-07 06:28:16, the next era") << 2085978496.5;
    QTest::newRow("2100") << 4102444800.125;
}

void TestSntp::timestamps() {
    QFETCH(double, unixSeconds);
    // Near these values neighbouring doubles are up to about 0.5 microseconds apart, so a tighter
    // limit would measure the rounding of double and not the conversion.
    QVERIFY(qAbs(NtpToUnix(NtpTimestamp(unixSeconds)) - unixSeconds) < 1e-6);
}

// The RFC's formulas: offset ((T2 - T1) + (T3 - T4)) / 2, delay (T4 - T1) - (T3 - T2).
void TestSntp::offsetAndDelayFromTheFourTimestamps() {
    const double t1 = 1797328800.0;
    const uint64_t origin = NtpTimestamp(t1);
    // The server is 42.1 s ahead; 10 ms each way, 2 ms inside the server.
    const QByteArray packet = Reply(origin, t1 + 42.1 + 0.010, t1 + 42.1 + 0.012);
    TSntpReply reply;
    QString reason;
    bool ignore = true;
    QVERIFY(ParseSntpReply(packet, origin, t1, t1 + 0.022, reply, reason, ignore));
    QVERIFY(!ignore);
    QVERIFY2(qAbs(reply.Offset - 42.1) < 1e-6, qPrintable(QString::number(reply.Offset, 'f', 9)));
    QVERIFY2(qAbs(reply.Delay - 0.020) < 1e-6, qPrintable(QString::number(reply.Delay, 'f', 9)));
    QCOMPARE(reply.Precision, std::ldexp(1.0, -20));
}

void TestSntp::refusals_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("ignore");
    const double t = 1797328800.0;
    const uint64_t origin = NtpTimestamp(t);
    const QByteArray good = Reply(origin, t, t);
    // This packet has stratum 0 and also leap indicator 3, yet the expected reason is the kiss
    // code. The parser must therefore look for the code, at bytes 12 to 15, before it reports an
    // unsynchronised server.
    QByteArray kiss = Reply(origin, t, t, 0xE4, 0);
    kiss.replace(12, 4, "RATE");
    QByteArray noTransmit = good;
    PutTimestamp(noTransmit, 40, 0);
    QTest::newRow("short") << good.left(47) << "a reply of 47 bytes" << false;
    QTest::newRow("long") << good + QByteArray(20, '\x11') << "a reply of 68 bytes" << false;
    QTest::newRow("client mode") << Reply(origin, t, t, 0x23) << "a reply of mode 3" << false;
    QTest::newRow("broadcast mode") << Reply(origin, t, t, 0x25) << "a reply of mode 5" << false;
    QTest::newRow("version 1") << Reply(origin, t, t, 0x0C) << "a reply of version 1" << false;
    QTest::newRow("version 7") << Reply(origin, t, t, 0x3C) << "a reply of version 7" << false;
    QTest::newRow("kiss-o'-death") << kiss << "kiss-o'-death RATE" << false;
    QTest::newRow("stratum 16") << Reply(origin, t, t, 0x24, 16) << "server not synchronised" << false;
    QTest::newRow("leap indicator 3") << Reply(origin, t, t, 0xE4) << "server not synchronised" << false;
    QTest::newRow("zero transmit time") << noTransmit << "no transmit time" << false;
    QTest::newRow("sent before received") << Reply(origin, t + 1, t) << "timestamps out of order" << false;
    // The one row with ignore set. A wrong origin means the packet answers something else, so the
    // client may go on listening; the other refusals are final. Adding 1 changes just the lowest
    // bit of the fraction, so the comparison has to be exact.
    QTest::newRow("another origin") << Reply(origin + 1, t, t) << "a reply to another request" << true;
}

void TestSntp::refusals() {
    QFETCH(QByteArray, packet);
    QFETCH(QString, reason);
    QFETCH(bool, ignore);
    // Must be the same instant as in refusals_data, or each packet would carry a foreign origin
    // and be refused for that reason.
    const double t = 1797328800.0;
    TSntpReply reply;
    QString why;
    // Starts as the opposite of the expected value, so the check fails if the parser leaves the
    // flag alone.
    bool ignored = !ignore;
    QVERIFY(!ParseSntpReply(packet, NtpTimestamp(t), t, t + 0.001, reply, why, ignored));
    QCOMPARE(why, reason);
    QCOMPARE(ignored, ignore);
}

// Each hostile reply, through the client as the run uses it: nothing is set, and the query ends within its time.
void TestSntp::hostileServersSetNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("silent") << 0;
    QTest::newRow("short") << 1;
    QTest::newRow("long") << 2;
    QTest::newRow("server mode missing") << 3;
    QTest::newRow("version 2") << 4;
    QTest::newRow("kiss-o'-death DENY") << 5;
    QTest::newRow("unsynchronised") << 6;
    QTest::newRow("zero transmit time") << 7;
    // Has no case of its own in the switch: the reply is correct and is held back 700 ms, past the
    // client's limit of 400 ms.
    QTest::newRow("late") << 8;
    QTest::newRow("a year ahead") << 9;
    QTest::newRow("before the build date") << 10;
}

void TestSntp::hostileServersSetNothing() {
    QFETCH(int, kind);
    const auto answer = [kind](const QByteArray& request) -> QList<QByteArray> {
        const uint64_t origin = TakeTimestamp(request, 40);
        const double now = RealUnixTime();
        QByteArray reply = Reply(origin, now, now);
        switch (kind) {
            case 0:
                return {};
            case 1:
                return {reply.left(40)};
            case 2:
                return {reply + QByteArray(24, '\0')};
            case 3:
                reply[0] = char(0x23);
                return {reply};
            case 4:
                reply[0] = char(0x14);
                return {reply};
            case 5:
                reply[1] = 0;
                reply.replace(12, 4, "DENY");
                return {reply};
            case 6:
                reply[0] = char(0xE4);
                return {reply};
            case 7:
                PutTimestamp(reply, 40, 0);
                return {reply};
            case 9:
                // This reply and the next are well formed and carry the right origin, so the
                // packet checks let them through. They have to be stopped by the limits on the
                // time itself: a year ahead here, and an instant in 2001, before the build date,
                // below.
                return {Reply(origin, now + 365 * 86400.0, now + 365 * 86400.0)};
            case 10:
                return {Reply(origin, 1000000000, 1000000000)};
            default:
                return {reply};
        }
    };
    TUdpServer server(answer, kind == 8 ? 700 : 0);
    ScopedPlatform platform;
    platform.BuildDateValue = RealBuildDate();
    Platform().UnixTime = RealUnixTime;
    // The run needs a Time-protocol client to be constructed, but the list holds just an "ntp:"
    // line, so this one is not asked.
    TIdTime unused;
    TSyncRun run(unused);
    run.FServers = {"ntp:127.0.0.1"};
    run.FSntpClient.Port = server.Port();
    run.FSntpClient.Timeout = 400;
    std::optional<TSyncRunResult> result;
    QStringList statuses;
    connect(&run, &TSyncRun::StatusChanged, this, [&](const QString& s) { statuses << s; });
    connect(&run, &TSyncRun::Finished, this, [&](const TSyncRunResult& r) { result = r; });
    QElapsedTimer took;
    took.start();
    QVERIFY(run.Start(false));
    // The wait allows 10 seconds so that a slow run still ends and fails on the 3 second check
    // below, with its measured time in the message.
    QVERIFY(SpinUntil([&] { return result.has_value(); }, 10000));
    QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(platform.ClockSets.empty());
    QVERIFY(!result->Success);
    QCOMPARE(statuses.last(), QString("Failed to set time. Last queried server: ntp:127.0.0.1"));
    // Without this check the test would also pass if the client never reached the server.
    QVERIFY(server.Requests() >= 1);
}

// A forged reply (another origin) comes first; the real one after it still sets the clock.
void TestSntp::aSpoofedReplyIsPassedOver() {
    TUdpServer server([](const QByteArray& request) -> QList<QByteArray> {
        const uint64_t origin = TakeTimestamp(request, 40);
        const double now = RealUnixTime() + 30;
        // The XOR changes bits in the fraction half, so the forged origin is less than a second
        // off and its seconds still match. Its time is 1030 seconds ahead against 30 for the real
        // reply, so the final offset shows which one was used.
        return {Reply(origin ^ 0xFFFF0000u, now + 1000, now + 1000), Reply(origin, now, now)};
    });
    ScopedPlatform platform;
    Platform().UnixTime = RealUnixTime;
    TSntpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    bool over = false;
    bool set = false;
    client.SetClockFromServer([&](bool s, std::exception_ptr) {
        set = s;
        over = true;
    });
    QVERIFY(SpinUntil([&] { return over; }, 10000));
    QVERIFY(set);
    QCOMPARE(platform.ClockInstants.size(), size_t(1));
    QVERIFY2(qAbs(client.LastReply.Offset - 30) < 0.01, qPrintable(QString::number(client.LastReply.Offset)));
}

// An "ntp:" line beside a Time-protocol line: the same run, texts and rotation.
void TestSntp::sntpLineInTheRun() {
    TUdpServer server([](const QByteArray& request) { return Honest(request, 12.5); });
    ScopedPlatform platform;
    Platform().UnixTime = RealUnixTime;
    TIdTime rfc868;
    // The first line fails at once because nothing listens on this port in the new namespace. The
    // run then moves on to the "ntp:" line, which is why the server index ends at 1.
    rfc868.Port = 1;  // nobody: refused
    TSyncRun run(rfc868);
    run.FServers = {"127.0.0.1", "ntp:127.0.0.1"};
    run.FSntpClient.Port = server.Port();
    std::optional<TSyncRunResult> result;
    QStringList statuses;
    connect(&run, &TSyncRun::StatusChanged, this, [&](const QString& s) { statuses << s; });
    connect(&run, &TSyncRun::Finished, this, [&](const TSyncRunResult& r) { result = r; });
    QVERIFY(run.Start(true));
    QVERIFY(SpinUntil([&] { return result.has_value(); }, 10000));
    QCOMPARE(statuses, (QStringList{"Syncing time ... Server: 127.0.0.1",
                                    "Syncing time ... Server: ntp:127.0.0.1, last query failed ...",
                                    "Time set! Reference server: ntp:127.0.0.1"}));
    QCOMPARE(run.FServerIndex, 1);
    QVERIFY(result->Success);
    QVERIFY2(qAbs(result->Correction - 12.5) < 0.01, qPrintable(QString::number(result->Correction)));
    // The true passed to Start reaches the clock-setting request, and one entry means that the
    // clock was set once.
    QCOMPARE(platform.ClockSetsInteractive, std::vector<bool>{true});
}

namespace {
// Debian's chronyd serving its own clock (this machine's) at stratum 3 on 127.0.0.1, never setting it (-x).
class TChrony {
public:
    // An empty Error() means that the process was started, not that it answers yet, so the tests
    // repeat their query until it does.
    TChrony() {
        // The folders are named because the system ones may be missing from an ordinary user's
        // PATH.
        const QString program = QStandardPaths::findExecutable("chronyd", {"/usr/sbin", "/sbin", "/usr/bin"});
        if (program.isEmpty()) {
            FError = "chronyd is not installed (Debian package chrony; scripts/install-deps.sh --tests)";
            return;
        }
        // A free port of this namespace: bind, read, let go.
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        ::close(probe);
        QFile config(FDir.filePath("chrony.conf"));
        if (!config.open(QIODevice::WriteOnly)) {
            FError = "cannot write chrony.conf";
            return;
        }
        // "local" lets chronyd serve its own clock without any upstream source, and "cmdport 0"
        // closes its command port. The pid and drift files go to the temporary folder, away from
        // those of an installed service.
        config.write(QString("local stratum 3\nallow 127.0.0.1\nbindaddress 127.0.0.1\nport %1\ncmdport 0\n"
                             "pidfile %2\ndriftfile %3\n")
                         .arg(FPort)
                         .arg(FDir.filePath("chronyd.pid"), FDir.filePath("drift"))
                         .toUtf8());
        config.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        // -x: the clock of this machine is never touched; -d: in the foreground, ended with the test.
        FProcess.start(program, {"-x", "-d", "-u", "root", "-f", config.fileName()});
        if (!FProcess.waitForStarted(5000))
            FError = "chronyd did not start";
    }
    // Asks chronyd to stop, and kills it if it has not ended after five seconds. FDir is declared
    // before FProcess and so is removed after it, when nothing uses the files any more.
    ~TChrony() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000))
                FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }
    QString Error() const { return FError; }
    int Port() const { return FPort; }
    QString Log() { return QString::fromLocal8Bit(FProcess.readAll()); }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
    QString FError;
};

// Runs the client once against chrony with the machine's clock read offset seconds off; whether a reply came.
bool AskChrony(TSntpClient& client, bool& set) {
    TAwait await;
    client.SetClockFromServer([&](bool s, std::exception_ptr) {
        set = s;
        await.Done();
    });
    return await.Wait(10000);
}
}  // namespace

// The machine's clock read 3.7 s ahead: the correction chrony's time gives lands the clock within 5 ms of it (chrony
// serves this machine's own clock, so the landing point is the real time at the request).
void TestSntp::chronyToTheMillisecond() {
    TChrony chrony;
    if (!chrony.Error().isEmpty())
        MissingTool(chrony.Error());
    ScopedPlatform platform;
    platform.BuildDateValue = RealBuildDate();
    // With the clock read 3.7 seconds ahead of the time chronyd serves, the offset must come out
    // as -3.7, which is why 3.7 is added in the last check.
    Platform().UnixTime = [] { return RealUnixTime() + 3.7; };
    std::vector<double> landedOff;
    Platform().SetLocalClock = [&](const TClockRequest& request, TClockSetDone done) {
        // Records how far the requested time lies from the real time at this moment; 0 would be a
        // perfect correction. The request is answered through done, so the client can finish while
        // the machine's clock stays as it is.
        landedOff.push_back(double(request.UnixSeconds) + request.Microseconds / 1e6 - RealUnixTime());
        done(TClockSetResult::Set);
    };
    TSntpClient client;
    client.Host = "127.0.0.1";
    client.Port = chrony.Port();
    client.Timeout = 500;
    // chronyd answers once it is up; until then the query finds nobody.
    bool set = false;
    QVERIFY(SpinUntil(
        [&] {
            set = false;
            return AskChrony(client, set) && set;
        },
        15000));
    // Attempts made before chronyd was up must not have set anything, so just the successful one
    // is recorded.
    QCOMPARE(landedOff.size(), size_t(1));
    qInfo("chrony: offset %.6f s, delay %.6f s, the clock lands %.3f ms off chrony's time", client.LastReply.Offset,
          client.LastReply.Delay, landedOff[0] * 1000);
    QVERIFY2(qAbs(landedOff[0]) < 0.005, qPrintable(QString::number(landedOff[0] * 1000) + " ms"));
    QVERIFY2(qAbs(client.LastReply.Offset + 3.7) < 0.005, qPrintable(QString::number(client.LastReply.Offset)));
}

// A right clock, asked of chrony through the run: left alone, the run a success.
void TestSntp::chronyFindsARightClockRight() {
    TChrony chrony;
    if (!chrony.Error().isEmpty())
        MissingTool(chrony.Error());
    ScopedPlatform platform;
    platform.BuildDateValue = RealBuildDate();
    Platform().UnixTime = RealUnixTime;
    TIdTime unused;
    TSyncRun run(unused);
    run.FSntpClient.Port = chrony.Port();
    run.FSntpClient.Timeout = 500;
    int runs = 0;
    std::optional<TSyncRunResult> result;
    // The signal is connected once, but each attempt waits on a TAwait of its own. The pointer
    // leads to the current one and is null between attempts, so a late signal does not touch an
    // object that is gone.
    TAwait* await = nullptr;
    connect(&run, &TSyncRun::Finished, this, [&](const TSyncRunResult& r) {
        result = r;
        if (await)
            await->Done();
    });
    // Until chronyd is up the runs fail; each run is a new one, its pace kept by the fake tick counter.
    run.FServers = {"ntp:127.0.0.1"};
    QVERIFY(SpinUntil(
        [&] {
            result.reset();
            ++runs;
            // Each attempt moves the fake tick counter on by five seconds, so the run sees time
            // passing between attempts without the test waiting for it.
            platform.SetTickCount(uint32_t(runs) * 5000);
            TAwait runEnd;
            await = &runEnd;
            const bool succeeded = run.Start(false) && runEnd.Wait(5000) && result->Success;
            await = nullptr;
            return succeeded;
        },
        15000));
    // Success alone would also fit a clock that was set. AlreadyRight together with an empty list
    // of clock sets shows that the run found nothing to correct.
    QVERIFY(result->AlreadyRight);
    QVERIFY(platform.ClockSets.empty());
}

int main(int argc, char** argv) {
    // unshare moves just the calling thread, and threads and processes started later inherit its
    // namespace. It therefore has to come before Qt, the server threads and chronyd, which is why
    // the test has its own main.
    InNamespace = EnterLoopbackOnlyNetwork();
    QCoreApplication app(argc, argv);
    TestSntp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sntp.moc"
