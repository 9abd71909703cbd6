/*
 * A TCP client that keeps the event loop free: connecting and reading report through a callback,
 * which may run before the call returns. Connect turns the host into a list of addresses, directly
 * or by a lookup on a worker thread; ConnectTo and Connecting then pass one address after another
 * between them until one answers or the shared deadline passes. ReadFromStack and Receive collect
 * bytes in FInputBuffer, from which ReadCardinal takes them. Both paths wait through the single
 * FWait, so starting a connect or a read drops the one still pending.
 */
#include "platform/core/IdTCPClient.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(
        error, QStringLiteral("Socket Error # %1\n%2").arg(error).arg(QString::fromLocal8Bit(strerror(error))));
}

[[noreturn]] void RaiseLookupError(int gaiError, int savedErrno) {
    // The resolver reports its own codes; a system failure inside it carries errno.
    if (gaiError == EAI_SYSTEM && savedErrno != 0)
        RaiseSocketError(savedErrno);
    throw EIdSocketError(
        gaiError,
        QStringLiteral("Socket Error # %1\n%2").arg(gaiError).arg(QString::fromLocal8Bit(gai_strerror(gaiError))));
}

using Clock = std::chrono::steady_clock;

// Deadlines run on the steady clock because the program can set the system clock, which would
// stretch or cut a wait measured by it.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Milliseconds left until the deadline (steady clock, ms); 0 once it has passed.
int RemainingMs(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left > 0 ? int(std::min<int64_t>(left, INT32_MAX)) : 0;
}

// Throws and catches on the spot, since the callbacks take a failure as an exception_ptr.
std::exception_ptr SocketError(int error) {
    try {
        RaiseSocketError(error);
    } catch (...) {
        return std::current_exception();
    }
}

// One address the host stands for.
struct TPeerAddress {
    sockaddr_storage Address{};
    socklen_t Length = 0;
    int Family = AF_UNSPEC;
    QString Text;
};

QString AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address->sa_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    inet_ntop(address->sa_family, raw, text, sizeof text);
    return QString::fromLatin1(text);
}

// The length must not exceed sockaddr_storage, or the copy runs past its end; Connect checks this
// for the resolver's results.
TPeerAddress PeerFrom(const sockaddr* address, socklen_t length, uint16_t port) {
    TPeerAddress peer;
    std::memcpy(&peer.Address, address, length);
    peer.Length = length;
    peer.Family = address->sa_family;
    if (peer.Family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&peer.Address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&peer.Address)->sin_port = htons(port);
    peer.Text = AddressText(address);
    return peer;
}

// A dotted IPv4 or an IPv6 address stands for itself.
bool NumericPeer(const QByteArray& host, uint16_t port, TPeerAddress& peer) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.constData(), &v4.sin_addr) == 1) {
        peer = PeerFrom(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, port);
        return true;
    }
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, host.constData(), &v6.sin6_addr) == 1) {
        peer = PeerFrom(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, port);
        return true;
    }
    return false;
}

}  // namespace

struct TIdTCPClient::TPeer : TPeerAddress {};

TIdTCPClient::TIdTCPClient() = default;

TIdTCPClient::~TIdTCPClient() {
    // No notifications from a half-destroyed object; just release the socket.
    if (FSocket >= 0)
        ::close(FSocket);
}

void TIdTCPClient::DoStatus(TIdStatus status, const QString& text) {
    if (OnStatus)
        OnStatus(this, status, text);
}

// True from the moment a socket exists, so also while a connection is still being attempted; a
// close by the peer shows only at the next read.
bool TIdTCPClient::Connected() const {
    return FSocket >= 0;
}

int TIdTCPClient::InputBufferSize() const {
    return int(FInputBuffer.size());
}

// Neither dropped callback is called, not even with an error, and the socket stays open. A running
// lookup is not interrupted: its thread finishes and the shared TLookup frees the result.
void TIdTCPClient::Cancel() {
    FWait.Stop();
    FLookupContext.reset();
}

void TIdTCPClient::Connect(TConnected done) {
    Cancel();
    if (Connected())
        Disconnect();
    FInputBuffer.clear();

    // Checked before the narrowing below, which would turn 65616 into port 80.
    if (Port < 1 || Port > 65535)
        return done(SocketError(EINVAL));
    const uint16_t port = uint16_t(Port);

    // Every address the host stands for, in the resolver's order, IPv6 and IPv4 alike.
    auto peers = std::make_shared<std::vector<TPeer>>();
    const QByteArray host = Host.toUtf8();
    TPeerAddress numeric;
    if (NumericPeer(host, port, numeric)) {
        peers->push_back(TPeer{numeric});
        // One connect limit for the server, shared by its addresses: a dead first address must not cost more.
        return ConnectTo(peers, 0, NowMs() + qMax(0, ConnectTimeout), std::move(done));
    }
    try {
        DoStatus(hsResolving, QStringLiteral("Resolving hostname %1.").arg(Host));
    } catch (...) {
        return done(std::current_exception());
    }
    // The resolver blocks (for seconds when no name server answers): it runs on a thread of its own. What it finds
    // belongs to whichever side is left, should the lookup be dropped meanwhile.
    struct TLookup {
        QByteArray Host;
        addrinfo* Found = nullptr;
        int Rc = 0;
        int Errno = 0;
        ~TLookup() {
            if (Found)
                freeaddrinfo(Found);
        }
    };
    auto lookup = std::make_shared<TLookup>();
    lookup->Host = host;
    // The answer is delivered only while this object lives, so resetting it in Cancel is what
    // drops a lookup.
    FLookupContext = std::make_unique<QObject>();
    RunWork(
        [lookup] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            errno = 0;
            lookup->Rc = getaddrinfo(lookup->Host.constData(), nullptr, &hints, &lookup->Found);
            // errno belongs to the thread, so it is saved here on the worker for the callback to
            // read.
            lookup->Errno = errno;
        },
        FLookupContext.get(),
        [this, lookup, peers, port, done = std::move(done)] {
            // This runs inside a child of the context, so deleting the context at once would
            // destroy the watcher in mid-call. Letting go of it first also keeps a Cancel made
            // from done from doing so.
            FLookupContext.release()->deleteLater();
            const addrinfo* found = lookup->Found;
            try {
                if (lookup->Rc != 0 || found == nullptr)
                    RaiseLookupError(lookup->Rc != 0 ? lookup->Rc : EAI_NONAME, lookup->Errno);
                for (const addrinfo* a = found; a; a = a->ai_next) {
                    if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addr &&
                        a->ai_addrlen <= socklen_t(sizeof(sockaddr_storage)))
                        peers->push_back(TPeer{PeerFrom(a->ai_addr, a->ai_addrlen, port)});
                }
                if (peers->empty())
                    RaiseLookupError(EAI_NONAME, 0);
            } catch (...) {
                return done(std::current_exception());
            }
            // The limit starts only now, so the time spent on the lookup does not count against
            // ConnectTimeout.
            ConnectTo(peers, 0, NowMs() + qMax(0, ConnectTimeout), done);
        });
}

void TIdTCPClient::ConnectTo(std::shared_ptr<std::vector<TPeer>> peers, size_t index, int64_t deadline,
                             TConnected done) {
    const TPeer& peer = (*peers)[index];
    FSocket = ::socket(peer.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        return Connecting(peers, index, deadline, errno, std::move(done));
    try {
        DoStatus(hsConnecting, QStringLiteral("Connecting to %1.").arg(peer.Text));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            Disconnect();
        } catch (...) {
        }
        return done(error);
    }
    // Non-blocking, so the attempt ends at the limit rather than the system's own, much longer one.
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&peer.Address), peer.Length) == 0)
        return Connecting(peers, index, deadline, 0, std::move(done));
    // After EINTR the connection goes on being made in the background, just as with EINPROGRESS,
    // so both wait for the outcome.
    if (errno != EINPROGRESS && errno != EINTR)
        return Connecting(peers, index, deadline, errno, std::move(done));
    FWait.Start(FSocket, POLLOUT, RemainingMs(deadline),
                [this, peers, index, deadline, done = std::move(done)](short ready) {
                    int error = ETIMEDOUT;
                    if (ready) {
                        // A socket turns writable on failure as well as on success; SO_ERROR tells
                        // which, with 0 for a connection made.
                        socklen_t length = sizeof error;
                        if (getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                            error = errno;
                    }
                    Connecting(peers, index, deadline, error, done);
                });
}

void TIdTCPClient::Connecting(std::shared_ptr<std::vector<TPeer>> peers, size_t index, int64_t deadline, int error,
                              TConnected done) {
    try {
        if (error == 0) {
            DoStatus(hsConnected, QStringLiteral("Connected."));
            return done(nullptr);
        }
        // The next address gets what is left of the limit; the last failure is the one reported.
        const bool last = index + 1 == peers->size();
        // With a limit of 3000 ms, a refusal after 200 leaves 2800 for the next address; a
        // time-out ends the attempt even when addresses remain.
        if (last || error == ETIMEDOUT || RemainingMs(deadline) == 0) {
            Disconnect();
            RaiseSocketError(error);
        }
    } catch (...) {
        return done(std::current_exception());
    }
    // Closed directly, not through Disconnect, so that moving on to the next address reports no
    // disconnect.
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    ConnectTo(peers, index + 1, deadline, std::move(done));
}

// A negative timeout waits without limit and 0 tries just once. A count of 0 without an error
// means that the time was up or the connection is closed, which Connected tells apart.
void TIdTCPClient::ReadFromStack(bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer, TReceived done) {
    Cancel();
    if (!Connected()) {
        if (raiseExceptionIfDisconnected && FInputBuffer.isEmpty())
            return done(0, std::make_exception_ptr(EIdConnClosedGracefully()));
        return done(0, nullptr);
    }
    const bool bounded = timeoutMs >= 0;
    Receive(raiseExceptionIfDisconnected, NowMs() + (bounded ? timeoutMs : 0), bounded, useBuffer, std::move(done));
}

void TIdTCPClient::Receive(bool raiseExceptionIfDisconnected, int64_t deadline, bool bounded, bool useBuffer,
                           TReceived done) {
    // At least one byte, because a recv of length zero returns 0, which below means that the peer
    // has closed.
    QByteArray chunk(qMax(1, RecvBufferSize), Qt::Uninitialized);
    const ssize_t n = ::recv(FSocket, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
    try {
        if (n > 0) {
            // Without useBuffer the bytes are dropped and only their number reaches the caller.
            if (useBuffer)
                FInputBuffer.append(chunk.constData(), n);
            return done(int(n), nullptr);
        }
        if (n == 0) {
            Disconnect();
            // Bytes still in the buffer hold back the exception, so the caller can use them up
            // first.
            if (raiseExceptionIfDisconnected && FInputBuffer.isEmpty())
                throw EIdConnClosedGracefully();
            return done(0, nullptr);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            RaiseSocketError(errno);
    } catch (...) {
        return done(0, std::current_exception());
    }
    // Nothing there yet: wait for it, for what is left of the time. A spurious wake-up waits again.
    const int left = bounded ? RemainingMs(deadline) : -1;
    if (left == 0)
        return done(0, nullptr);
    FWait.Start(
        FSocket, POLLIN, left,
        [this, raiseExceptionIfDisconnected, deadline, bounded, useBuffer, done = std::move(done)](short ready) {
            if (!ready)
                return done(0, nullptr);
            // TSocketWait lets go of its callback before running it, so the next wait can be
            // started from in here. The deadline is absolute, so repeated wake-ups do not extend
            // it.
            Receive(raiseExceptionIfDisconnected, deadline, bounded, useBuffer, done);
        });
}

// Takes the first four bytes off the buffer; with convert they count as network order, so 00 00 01
// 02 gives 258. With fewer than four it throws and leaves the buffer as it was.
uint32_t TIdTCPClient::ReadCardinal(bool convert) {
    if (FInputBuffer.size() < 4)
        throw Exception(QStringLiteral("Not enough data in the input buffer."));
    uint32_t value;
    std::memcpy(&value, FInputBuffer.constData(), 4);
    FInputBuffer.remove(0, 4);
    return convert ? ntohl(value) : value;
}

// A pending wait is dropped first, so its callback never comes, while FInputBuffer is kept for
// reading. A second call does nothing more.
void TIdTCPClient::Disconnect() {
    FWait.Stop();
    if (!Connected())
        return;
    try {
        DoStatus(hsDisconnecting, QStringLiteral("Disconnecting."));
    } catch (...) {
        // The socket goes whatever the handler does.
        ::close(FSocket);
        FSocket = -1;
        throw;
    }
    ::close(FSocket);
    // Cleared before the last status, so that a handler asking Connected gets false.
    FSocket = -1;
    DoStatus(hsDisconnected, QStringLiteral("Disconnected."));
}
