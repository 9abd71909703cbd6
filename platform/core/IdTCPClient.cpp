#include "platform/core/IdTCPClient.h"

#include "platform/core/Exceptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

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

// Waits for the events on fd; returns revents, 0 on time-out. EINTR waits again for the rest of the time.
short PollFor(int fd, short events, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, RemainingMs(bounded, deadline));
        if (n > 0)
            return p.revents;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            RaiseSocketError(errno);
    }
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

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(Port));
    const QByteArray host = Host.toUtf8();
    if (inet_pton(AF_INET, host.constData(), &address.sin_addr) != 1) {
        DoStatus(hsResolving, QStringLiteral("Resolving hostname %1.").arg(Host));
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        errno = 0;
        const int rc = getaddrinfo(host.constData(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr) {
            const int savedErrno = errno;
            if (found)
                freeaddrinfo(found);
            RaiseLookupError(rc != 0 ? rc : EAI_NONAME, savedErrno);
        }
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }

    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    const QString peer = QString::fromLatin1(text);

    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        RaiseSocketError(errno);

    try {
        DoStatus(hsConnecting, QStringLiteral("Connecting to %1.").arg(peer));
        // Non-blocking, so the attempt ends after ConnectTimeout rather than the system's own, much longer limit.
        if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno != EINPROGRESS && errno != EINTR)
                RaiseSocketError(errno);
            if (PollFor(FSocket, POLLOUT, ConnectTimeout) == 0)
                RaiseSocketError(ETIMEDOUT);
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                RaiseSocketError(errno);
            if (error != 0)
                RaiseSocketError(error);
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    DoStatus(hsConnected, QStringLiteral("Connected."));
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
        if (PollFor(FSocket, POLLIN, RemainingMs(bounded, deadline)) == 0)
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
