#include "platform/core/IdTCPClient.h"

#include "platform/core/EventWait.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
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

// Milliseconds left until the deadline, for poll; -1 waits without end.
int RemainingMs(bool bounded, Clock::time_point deadline) {
    if (!bounded)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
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

bool TIdTCPClient::Connected() const {
    return FSocket >= 0;
}

int TIdTCPClient::InputBufferSize() const {
    return int(FInputBuffer.size());
}

void TIdTCPClient::Connect() {
    if (Connected())
        Disconnect();
    FInputBuffer.clear();

    if (Port < 1 || Port > 65535)
        RaiseSocketError(EINVAL);
    const uint16_t port = uint16_t(Port);

    // Every address the host stands for, in the resolver's order, IPv6 and IPv4 alike.
    std::vector<TPeerAddress> peers;
    const QByteArray host = Host.toUtf8();
    TPeerAddress numeric;
    if (NumericPeer(host, port, numeric)) {
        peers.push_back(numeric);
    } else {
        DoStatus(hsResolving, QStringLiteral("Resolving hostname %1.").arg(Host));
        // The resolver blocks (for seconds when no name server answers): it runs on a thread of its own while the
        // program goes on. What it finds is kept by whichever side is left, should the program end meanwhile.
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
        WaitForWork([lookup] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            errno = 0;
            lookup->Rc = getaddrinfo(lookup->Host.constData(), nullptr, &hints, &lookup->Found);
            lookup->Errno = errno;
        });
        const addrinfo* found = lookup->Found;
        if (lookup->Rc != 0 || found == nullptr)
            RaiseLookupError(lookup->Rc != 0 ? lookup->Rc : EAI_NONAME, lookup->Errno);
        for (const addrinfo* a = found; a; a = a->ai_next) {
            if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addr &&
                a->ai_addrlen <= socklen_t(sizeof(sockaddr_storage)))
                peers.push_back(PeerFrom(a->ai_addr, a->ai_addrlen, port));
        }
        if (peers.empty())
            RaiseLookupError(EAI_NONAME, 0);
    }

    // One connect limit for the server, shared by its addresses: a dead first address must not cost more.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(qMax(0, ConnectTimeout));
    for (size_t i = 0; i < peers.size(); ++i) {
        const TPeerAddress& peer = peers[i];
        const bool last = i + 1 == peers.size();
        FSocket = ::socket(peer.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int error = FSocket < 0 ? errno : 0;
        if (FSocket >= 0) {
            try {
                DoStatus(hsConnecting, QStringLiteral("Connecting to %1.").arg(peer.Text));
                // Non-blocking, so the attempt ends at the limit rather than the system's own, much longer one.
                if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&peer.Address), peer.Length) != 0) {
                    if (errno != EINPROGRESS && errno != EINTR) {
                        error = errno;
                    } else if (WaitForSocket(FSocket, POLLOUT, RemainingMs(true, deadline)) == 0) {
                        error = ETIMEDOUT;
                    } else {
                        socklen_t length = sizeof error;
                        if (getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                            error = errno;
                    }
                }
            } catch (...) {
                Disconnect();
                throw;
            }
        }
        if (error == 0) {
            DoStatus(hsConnected, QStringLiteral("Connected."));
            return;
        }
        // The next address gets what is left of the limit; the last failure is the one reported.
        if (last || error == ETIMEDOUT || RemainingMs(true, deadline) == 0) {
            Disconnect();
            RaiseSocketError(error);
        }
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }
    RaiseSocketError(ETIMEDOUT);
}

int TIdTCPClient::ReadFromStack(bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer) {
    if (!Connected()) {
        if (raiseExceptionIfDisconnected && FInputBuffer.isEmpty())
            throw EIdConnClosedGracefully();
        return 0;
    }

    const bool bounded = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    QByteArray chunk(qMax(1, RecvBufferSize), Qt::Uninitialized);
    for (;;) {
        if (WaitForSocket(FSocket, POLLIN, RemainingMs(bounded, deadline)) == 0)
            return 0;
        const ssize_t n = ::recv(FSocket, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
        if (n > 0) {
            if (useBuffer)
                FInputBuffer.append(chunk.constData(), n);
            return int(n);
        }
        if (n == 0) {
            Disconnect();
            if (raiseExceptionIfDisconnected && FInputBuffer.isEmpty())
                throw EIdConnClosedGracefully();
            return 0;
        }
        // Readiness without data (a spurious wake-up) waits again for the rest of the time.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            RaiseSocketError(errno);
    }
}

uint32_t TIdTCPClient::ReadCardinal(bool convert) {
    if (FInputBuffer.size() < 4)
        throw Exception(QStringLiteral("Not enough data in the input buffer."));
    uint32_t value;
    std::memcpy(&value, FInputBuffer.constData(), 4);
    FInputBuffer.remove(0, 4);
    return convert ? ntohl(value) : value;
}

void TIdTCPClient::Disconnect() {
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
    FSocket = -1;
    DoStatus(hsDisconnected, QStringLiteral("Disconnected."));
}
