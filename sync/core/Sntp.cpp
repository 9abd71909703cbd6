/*
 * Asks one NTP server for the time over UDP and passes the corrected instant to the clock setter.
 * A query runs from SetClockFromServer, by way of a lookup thread when the host is a name, to
 * Send, Wait and Answered, with ParseSntpReply judging what arrives. These steps share the socket,
 * the send time, the origin stamp and the deadline, so a client has one query at a time and a new
 * one cancels the old. The outcome comes through done, which may be called before
 * SetClockFromServer returns.
 */
#include "sync/core/Sntp.h"

#include "platform/core/Exceptions.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

const char* const SntpPrefix = "ntp:";

namespace {

constexpr double NtpEpochOffset = 2208988800.0;  // 1900 to 1970
constexpr int PacketSize = 48;

std::exception_ptr SocketError(int error) {
    return std::make_exception_ptr(EIdSocketError(
        error, QStringLiteral("Socket Error # %1\n%2").arg(error).arg(QString::fromLocal8Bit(strerror(error)))));
}

// Times the reply deadline. The system clock would not do, since it may be set during the wait and
// a jump would stretch or cut it.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the most significant byte first, so six zeros, 01 and 02 give 258. The caller must have
// checked that at + 8 lies within the packet.
uint64_t ReadTimestamp(const QByteArray& packet, int at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | uint8_t(packet[at + i]);
    return value;
}

// An address the host stands for, as sockaddr bytes with the port set.
QByteArray NumericAddress(const QString& host, uint16_t port) {
    const QByteArray text = host.toUtf8();
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    if (inet_pton(AF_INET, text.constData(), &v4.sin_addr) == 1)
        return QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    if (inet_pton(AF_INET6, text.constData(), &v6.sin6_addr) == 1)
        return QByteArray(reinterpret_cast<const char*>(&v6), sizeof v6);
    return {};
}

}  // namespace

QString SntpHost(const QString& entry) {
    if (!entry.startsWith(QLatin1String(SntpPrefix), Qt::CaseInsensitive))
        return {};
    return entry.mid(int(std::strlen(SntpPrefix))).trimmed();
}

uint64_t NtpTimestamp(double unixSeconds) {
    const double ntp = unixSeconds + NtpEpochOffset;
    const double whole = std::floor(ntp);
    const uint64_t seconds = uint64_t(int64_t(whole)) & 0xFFFFFFFFu;
    const uint64_t fraction = uint64_t((ntp - whole) * 4294967296.0) & 0xFFFFFFFFu;
    return (seconds << 32) | fraction;
}

double NtpToUnix(uint64_t timestamp) {
    // Era 0 (1900-2036) for seconds with the top bit set, era 1 (2036-2172) for the others, as for the Time protocol.
    const uint32_t seconds = uint32_t(timestamp >> 32);
    const double whole = seconds & 0x80000000u ? double(seconds) : double(seconds) + 4294967296.0;
    return whole - NtpEpochOffset + double(uint32_t(timestamp)) / 4294967296.0;
}

// Use reply only when the result is true, since its fields are filled before the last check. False
// with ignore set makes Wait go on listening; false without it ends the query with the reason.
bool ParseSntpReply(const QByteArray& packet, uint64_t origin, double t1, double t4, TSntpReply& reply, QString& reason,
                    bool& ignore) {
    ignore = false;
    reason.clear();
    // Extension fields and keys come only when asked for; the plain request gets the plain 48 bytes.
    if (packet.size() != PacketSize) {
        reason = QStringLiteral("a reply of %1 bytes").arg(packet.size());
        return false;
    }
    // Compared before the header is judged, so that a stray packet's mode or stratum cannot end
    // the query.
    if (ReadTimestamp(packet, 24) != origin) {
        ignore = true;
        reason = QStringLiteral("a reply to another request");
        return false;
    }
    // One byte packs leap (2 bits), version (3) and mode (3): 0x24 is leap 0, version 4, mode 4, a
    // server's reply.
    const uint8_t first = uint8_t(packet[0]);
    const int leap = first >> 6;
    const int version = (first >> 3) & 7;
    const int mode = first & 7;
    const int stratum = uint8_t(packet[1]);
    if (mode != 4) {
        reason = QStringLiteral("a reply of mode %1").arg(mode);
        return false;
    }
    if (version < 3 || version > 4) {
        reason = QStringLiteral("a reply of version %1").arg(version);
        return false;
    }
    if (stratum == 0) {
        // A kiss-o'-death: the code says why (DENY, RATE, ...).
        reason = QStringLiteral("kiss-o'-death %1").arg(QString::fromLatin1(packet.mid(12, 4)).trimmed());
        return false;
    }
    if (stratum > 15 || leap == 3) {
        reason = QStringLiteral("server not synchronised");
        return false;
    }
    const uint64_t received = ReadTimestamp(packet, 32);
    const uint64_t transmitted = ReadTimestamp(packet, 40);
    if (transmitted == 0 || received == 0) {
        reason = QStringLiteral("no transmit time");
        return false;
    }
    const double t2 = NtpToUnix(received);
    const double t3 = NtpToUnix(transmitted);
    // Averaging the two differences cancels the travel time when both ways take equally long. With
    // t1 = 100.0, t2 = 105.1, t3 = 105.2 and t4 = 100.3 the offset is (5.1 + 4.9) / 2 = 5.0 and
    // the delay 0.3 - 0.1 = 0.2.
    reply.Offset = ((t2 - t1) + (t3 - t4)) / 2;
    reply.Delay = (t4 - t1) - (t3 - t2);
    // A junk precision must not widen the resolution beyond a second.
    const int precision = qMin(0, int(int8_t(packet[3])));
    // The byte is a signed power of two: -20 gives about a microsecond, while 3 is held at 0 and
    // gives one second.
    reply.Precision = std::ldexp(1.0, precision);
    if (reply.Delay < 0 || t3 < t2) {
        reason = QStringLiteral("timestamps out of order");
        return false;
    }
    return true;
}

TSntpClient::TSntpClient() = default;

TSntpClient::~TSntpClient() {
    Close();
}

// May be called repeatedly. The wait stops before the descriptor is closed, so that it does not go
// on watching a number the system may give to another socket. FQuery is left alone, because Close
// also runs in the middle of a live query.
void TSntpClient::Close() {
    FWait.Stop();
    FLookupContext.reset();
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

// A new FQuery expires the weak pointers held by the old query's callbacks. That silences a clock
// setter still at work, which Close does not reach.
void TSntpClient::CancelQuery() {
    Close();
    FQuery = std::make_shared<int>(0);
}

void TSntpClient::SetClockFromServer(TClockDone done) {
    CancelQuery();
    ClockResult = TClockSetResult::Rejected;
    LastRefusal.clear();
    // Checked before the narrowing cast, which would turn 65659 into 123.
    if (Port < 1 || Port > 65535)
        return done(false, SocketError(EINVAL));
    const QByteArray numeric = NumericAddress(Host, uint16_t(Port));
    if (!numeric.isEmpty())
        return Send(numeric, std::move(done));
    // The resolver blocks: it runs on a thread of its own, its answer coming through the event loop.
    struct TLookup {
        QByteArray Host;
        QByteArray Address;
        int Rc = 0;
    };
    // Owned jointly by the thread and the completion callback, so a lookup can outlast this
    // client; the thread must not touch the client itself.
    auto lookup = std::make_shared<TLookup>();
    lookup->Host = Host.toUtf8();
    const uint16_t port = uint16_t(Port);
    FLookupContext = std::make_unique<QObject>();
    RunWork(
        [lookup, port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* found = nullptr;
            lookup->Rc = getaddrinfo(lookup->Host.constData(), nullptr, &hints, &found);
            // Takes the first usable address and copies it, as the list is freed below. The port
            // is filled in here because getaddrinfo was given no service.
            for (const addrinfo* a = found; a && lookup->Address.isEmpty(); a = a->ai_next) {
                if (a->ai_family == AF_INET && a->ai_addrlen >= socklen_t(sizeof(sockaddr_in))) {
                    sockaddr_in v4;
                    std::memcpy(&v4, a->ai_addr, sizeof v4);
                    v4.sin_port = htons(port);
                    lookup->Address = QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4);
                } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= socklen_t(sizeof(sockaddr_in6))) {
                    sockaddr_in6 v6;
                    std::memcpy(&v6, a->ai_addr, sizeof v6);
                    v6.sin6_port = htons(port);
                    lookup->Address = QByteArray(reinterpret_cast<const char*>(&v6), sizeof v6);
                }
            }
            if (found)
                freeaddrinfo(found);
        },
        FLookupContext.get(),
        [this, lookup, done = std::move(done)] {
            // Released before Send, whose failure path calls Close: that would destroy the object
            // this callback is running for. The event loop deletes it later.
            FLookupContext.release()->deleteLater();
            if (lookup->Address.isEmpty()) {
                const int rc = lookup->Rc != 0 ? lookup->Rc : EAI_NONAME;
                return done(false, std::make_exception_ptr(
                                       EIdSocketError(rc, QStringLiteral("Socket Error # %1\n%2")
                                                              .arg(rc)
                                                              .arg(QString::fromLocal8Bit(gai_strerror(rc))))));
            }
            Send(lookup->Address, done);
        });
}

void TSntpClient::Send(const QByteArray& address, TClockDone done) {
    const auto* peer = reinterpret_cast<const sockaddr*>(address.constData());
    FSocket = ::socket(peer->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Connected, so that only the server's own datagrams reach the socket.
    if (FSocket < 0 || ::connect(FSocket, peer, socklen_t(address.size())) != 0) {
        // Saved first, because closing the socket may overwrite errno.
        const int error = errno;
        Close();
        return done(false, SocketError(error));
    }
    QByteArray request(PacketSize, '\0');
    request[0] = char(0x23);  // leap indicator 0, version 4, mode 3 (client)
    // Serves as t1. It is kept apart from FOrigin, whose random low 16 bits move the stamp by less
    // than 16 microseconds.
    FSentAt = UnixTime();
    // The transmit time, its lowest bits random: a forged reply must also guess them to pass as the answer.
    FOrigin = (NtpTimestamp(FSentAt) & ~uint64_t(0xFFFF)) | QRandomGenerator::global()->bounded(0x10000u);
    for (int i = 0; i < 8; ++i)
        request[40 + i] = char(uint8_t(FOrigin >> (56 - 8 * i)));
    if (::send(FSocket, request.constData(), size_t(request.size()), 0) != request.size()) {
        const int error = errno;
        Close();
        return done(false, SocketError(error));
    }
    FDeadline = SteadyMs() + qMax(0, Timeout);
    Wait(std::move(done));
}

// Called again after a wake-up with nothing to read. The deadline stays fixed, so with a Timeout
// of 3000 a wake-up after 1200 ms leaves 1800. Running out of time gives false without an error.
void TSntpClient::Wait(TClockDone done) {
    const int64_t left = FDeadline - SteadyMs();
    if (left <= 0) {
        Close();
        return done(false, nullptr);
    }
    std::weak_ptr<int> query = FQuery;
    FWait.Start(FSocket, POLLIN, int(left), [this, query, done = std::move(done)](short ready) {
        if (query.expired())
            return;
        if (!ready) {
            Close();
            return done(false, nullptr);
        }
        for (;;) {
            QByteArray packet(PacketSize + 512, Qt::Uninitialized);
            // MSG_TRUNC makes recv return the datagram's full length even when the buffer is
            // smaller. A 600-byte datagram is cut to 560 and padded below to 600, so the refusal
            // names its true size.
            const ssize_t n = ::recv(FSocket, packet.data(), size_t(packet.size()), MSG_DONTWAIT | MSG_TRUNC);
            // Taken right after the read, so that parsing does not count as travel time.
            const double t4 = UnixTime();
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return Wait(done);
                // An ICMP "port unreachable" comes back as ECONNREFUSED: nobody serves there.
                const int error = errno;
                Close();
                return done(false, SocketError(error));
            }
            packet.truncate(int(qMin<ssize_t>(n, packet.size())));
            if (n > packet.size())
                packet.append(QByteArray(int(n - packet.size()), '\0'));
            TSntpReply reply;
            QString reason;
            bool ignore = false;
            if (ParseSntpReply(packet, FOrigin, FSentAt, t4, reply, reason, ignore))
                return Answered(reply, done);
            if (!ignore) {
                LastRefusal = reason;
                Close();
                return done(false, nullptr);
            }
            // Not the answer to this request: wait on for the real one, within the same time.
        }
    });
}

void TSntpClient::Answered(const TSntpReply& reply, TClockDone done) {
    Close();
    LastReply = reply;
    const double now = UnixTime();
    TTimeAnswer answer;
    answer.SetTo = now + reply.Offset;
    // However unevenly the delay splits between the two ways, the error stays within half of it: a
    // delay of 0.2 gives about 0.1 s either side, plus the server's resolution.
    const double spread = reply.Delay / 2 + reply.Precision;
    answer.Earliest = answer.SetTo - spread;
    answer.Latest = answer.SetTo + spread;
    if (const std::optional<bool> outcome = Judge(answer, reply.Offset))
        return done(*outcome, nullptr);
    TClockRequest request;
    const double whole = std::floor(answer.SetTo);
    request.UnixSeconds = int64_t(whole);
    // A SetTo of 1000.25 gives 1000 s and 250000 microseconds. A fraction of 0.9999996 rounds to
    // 1000000, which the bound holds at 999999 because the seconds are already fixed.
    request.Microseconds = qBound(0, int(std::lround((answer.SetTo - whole) * 1e6)), 999999);
    request.Interactive = Interactive;
    request.OnAuthorizationWait = OnAuthorizationWait;
    std::weak_ptr<int> query = FQuery;
    SetLocalClock(request, [this, query, done](TClockSetResult result) {
        if (query.expired())
            return;
        ClockResult = result;
        done(result == TClockSetResult::Set, nullptr);
    });
}
