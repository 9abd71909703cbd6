/*
 * Runs a small TCP server whose single thread accepts a connection, acts out the chosen behaviour
 * on it and only then accepts the next. The constructor binds the port on the caller's thread, so
 * Port() is valid as soon as it returns. Stop() writes one byte into a pipe that the polling waits
 * watch beside their sockets; nobody reads that byte, so it ends a pause or a flood and then the
 * accept loop too. The accept count is shared under a mutex and the byte count is atomic.
 */
#include "tests/support/TimeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Aborts the connection on close (RST) instead of the orderly end.
void ResetOnClose(int fd) {
    // Linger switched on with a time of zero makes close() drop unsent data and send RST.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace

// The shifts run 24, 16, 8, 0, so 0x01020304 becomes the bytes 01 02 03 04 whatever the byte order
// of the machine.
QByteArray TimeServer::Count(uint32_t count) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((count >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

TimeServer::TimeServer(Behaviour behaviour, Loopback on, int port) : FBehaviour(std::move(behaviour)) {
    const bool v6 = on == Loopback::IPv6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        qFatal("TimeServer: socket: %s", strerror(errno));
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        // ::1 alone, so that 127.0.0.1 at the same port stays free.
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        address->sin6_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address->sin_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0)
        qFatal("TimeServer: bind: %s", strerror(errno));
    // With port 0 the kernel picks a free port at bind, and this call is how the server learns
    // which.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        qFatal("TimeServer: getsockname: %s", strerror(errno));
    FPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);

    // This case starts no thread and creates no pipe, so Stop() later finds nothing to join and
    // all descriptors at -1.
    if (FBehaviour.What == Kind::Refuse) {
        // The port was free a moment ago and nobody listens on it now.
        ::close(fd);
        return;
    }
    if (::listen(fd, 16) != 0)
        qFatal("TimeServer: listen: %s", strerror(errno));
    FListener = fd;
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        qFatal("TimeServer: pipe: %s", strerror(errno));
    // The thread starts last because Run() uses the listener and the pipe at once and without a
    // lock.
    FThread = std::thread([this] { Run(); });
}

TimeServer::~TimeServer() {
    Stop();
}

// The thread is joined before any descriptor is closed, since it may still be polling them. A
// second call does nothing: the thread is no longer joinable and the descriptors are -1.
void TimeServer::Stop() {
    if (FThread.joinable()) {
        const char byte = 'x';
        while (::write(FWake[1], &byte, 1) < 0 && errno == EINTR) {
        }
        FThread.join();
    }
    for (int* fd : {&FListener, &FWake[0], &FWake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

int TimeServer::AcceptedCount() const {
    std::lock_guard lock(FMutex);
    return FAccepted;
}

bool TimeServer::WaitForAccepted(int count, int timeoutMs) const {
    std::unique_lock lock(FMutex);
    // The predicate is tested before waiting and after each wake-up, so a count already reached
    // returns at once and a spurious wake-up does not end the wait.
    return FAcceptedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FAccepted >= count; });
}

void TimeServer::Run() {
    // A server that never accepts only waits to be stopped; its listener is not even watched.
    const bool accepting = FBehaviour.What != Kind::NeverAccept;
    for (;;) {
        // poll() skips an entry with a negative descriptor, which leaves the pipe as the sole
        // thing that can wake a server that never accepts.
        pollfd fds[2] = {{accepting ? FListener : -1, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Stopping is checked first, so a connection that arrives together with the wake byte is
        // not accepted.
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        {
            std::lock_guard lock(FMutex);
            ++FAccepted;
        }
        // Waiters are told before the connection is served, so a slow drip or a flood does not
        // hold up WaitForAccepted().
        FAcceptedChanged.notify_all();
        Serve(connection);
    }
    // Connections kept silent stay open until here; closing them is what finally ends the wait of
    // a client still reading.
    for (int fd : FOpen)
        ::close(fd);
    FOpen.clear();
}

void TimeServer::Serve(int connection) {
    switch (FBehaviour.What) {
        case Kind::Answer:
            Send(connection, FBehaviour.Bytes.constData(), size_t(FBehaviour.Bytes.size()));
            break;
        case Kind::AnswerThenSilent:
            Send(connection, FBehaviour.Bytes.constData(), size_t(FBehaviour.Bytes.size()));
            FOpen.push_back(connection);
            return;
        case Kind::Silent:
            FOpen.push_back(connection);
            return;
        case Kind::Reset:
            ResetOnClose(connection);
            break;
        case Kind::AnswerThenReset:
            Send(connection, FBehaviour.Bytes.constData(), size_t(FBehaviour.Bytes.size()));
            ResetOnClose(connection);
            break;
        case Kind::CloseAtOnce:
        case Kind::Refuse:
        case Kind::NeverAccept:
            break;
        case Kind::Drip:
        case Kind::DripThenSilent:
        case Kind::DripFromStart:
            for (qsizetype i = 0; i < FBehaviour.Bytes.size(); ++i) {
                // Three bytes at 100 ms take two pauses (200 ms) with Drip and three (300 ms) with
                // DripFromStart. A pause cut short by Stop() leaves the loop with the remaining
                // bytes unsent.
                if ((i > 0 || FBehaviour.What == Kind::DripFromStart) && !Pause(FBehaviour.DelayMs))
                    break;
                Send(connection, FBehaviour.Bytes.constData() + i, 1);
            }
            if (FBehaviour.What == Kind::DripThenSilent) {
                FOpen.push_back(connection);
                return;
            }
            break;
        case Kind::Flood:
            SendFlood(connection);
            break;
    }
    ::close(connection);
}

void TimeServer::Send(int connection, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process.
        const ssize_t n = ::send(connection, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // the client went away; nothing to do
        }
        FBytesSent += n;
        data += n;
        size -= size_t(n);
    }
}

// Non-blocking, so that a client that stops reading cannot keep the server from stopping.
void TimeServer::SendFlood(int connection) {
    if (FBehaviour.Bytes.isEmpty())
        return;
    QByteArray chunk;
    // The chunk may pass 64 KiB to end on a whole pattern: 3 bytes repeat 21846 times, giving
    // 65538.
    while (chunk.size() < 64 * 1024)
        chunk += FBehaviour.Bytes;  // whole patterns only
    qint64 sent = 0;
    qsizetype offset = 0;  // into chunk, so the pattern runs on unbroken across sends
    while (sent < FloodLimit) {
        pollfd fds[2] = {{connection, POLLOUT, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;  // stopping; the wake byte stays for Run()
        // The smaller of what is left in the chunk and what is left of the limit, so the total
        // never exceeds FloodLimit.
        const size_t size = size_t(qMin<qint64>(chunk.size() - offset, FloodLimit - sent));
        const ssize_t n = ::send(connection, chunk.constData() + offset, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return;  // the client closed or reset the connection
        }
        FBytesSent += n;
        sent += n;
        // A partial send resumes mid-chunk: with 65538 bytes, 65000 sent from offset 0 continue at
        // 65000, and 538 more wrap to 0.
        offset = (offset + n) % chunk.size();  // chunk holds whole patterns
    }
}

bool TimeServer::Pause(int ms) {
    pollfd wake{FWake[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The time left is worked out anew in each round, so a signal that interrupts poll() does
        // not lengthen the pause. Fractions of a millisecond are cut off, so it can end slightly
        // early.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return true;
        const int n = ::poll(&wake, 1, int(left));
        if (n > 0)
            return false;
        if (n == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
