/*
 * Decides which process of a user stays running, and lets later starts signal that one. Claim
 * takes a file lock, and its descriptor, FLockFd, is what entitles Listen to replace the socket
 * file and bind a new one. From then on the Qt event loop drives everything: the listener's
 * notifier calls Accept, which gives each client its own notifier, and a matching message emits
 * ActivationRequested. HandOver is the client side, plain blocking calls that need no event loop.
 */
#include "platform/core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
const char ActivateMessage[] = "activate\n";

bool SocketAddress(const QString& socketPath, sockaddr_un& address) {
    const QByteArray path = QFile::encodeName(socketPath);
    address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed above and one byte must stay over, so sun_path is always
    // NUL-terminated; Listen passes it to unlink and chmod as a C string. With Linux's 108-byte
    // sun_path the longest path is 107 bytes.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}
}  // namespace

TSingleInstance::TSingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent), FFolder(folder), FName(name) {}

TSingleInstance::~TSingleInstance() {
    delete FListener;
    if (FListenFd >= 0) {
        ::close(FListenFd);
        ::unlink(QFile::encodeName(SocketPath()).constData());
    }
    // The lock goes last: released before the unlink, it would let a new holder bind its socket
    // and then lose it to this unlink.
    if (FLockFd >= 0)
        ::close(FLockFd);
}

QString TSingleInstance::DefaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString TSingleInstance::LockPath() const {
    return FFolder + QLatin1Char('/') + FName + QStringLiteral(".lock");
}

QString TSingleInstance::SocketPath() const {
    return FFolder + QLatin1Char('/') + FName + QStringLiteral(".socket");
}

bool TSingleInstance::Claim() {
    if (FLockFd >= 0)
        return true;
    // Close-on-exec: a program opened from here (a browser, a player) must not inherit the lock and keep it.
    const QByteArray path = QFile::encodeName(LockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    // The lock lasts as long as this open file, so the descriptor is kept in FLockFd. The lock
    // file itself is never deleted, since a process locking a recreated file would not collide
    // with one holding the old.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    FLockFd = fd;
    return true;
}

// A plain Unix socket watched by a notifier: the program needs nothing else of Qt's network module, and loading it
// (with the Kerberos and proxy libraries it pulls in) would cost a program asleep in the tray about 2 MB.
bool TSingleInstance::Listen() {
    if (FLockFd < 0 || FListenFd >= 0)
        return FListenFd >= 0;
    sockaddr_un address;
    if (!SocketAddress(SocketPath(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Holding the lock, any socket there is a crashed program's.
    ::unlink(address.sun_path);
    // The mode is narrowed before listen, as nobody can connect until then.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    FListenFd = fd;
    FListener = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(FListener, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void TSingleInstance::Accept() {
    // Takes every waiting client; the non-blocking listener ends the loop with an error once none
    // is left.
    for (;;) {
        const int client = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        // Only this user's own later starts may bring the program forward.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            ::close(client);
            continue;
        }
        auto* reader = new QSocketNotifier(client, QSocketNotifier::Read, this);
        connect(reader, &QSocketNotifier::activated, this, [this, reader, client] {
            char message[sizeof ActivateMessage];
            const ssize_t got = ::recv(client, message, sizeof message, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            // Disabled before its descriptor is closed, and deleted later because this code runs
            // inside its own signal.
            reader->setEnabled(false);
            reader->deleteLater();
            ::close(client);
            // The array is 10 bytes with its NUL; minus 2 leaves the 8 of "activate", so the
            // newline is optional.
            if (got >= ssize_t(sizeof ActivateMessage - 2) &&
                std::memcmp(message, ActivateMessage, sizeof ActivateMessage - 2) == 0)
                emit ActivationRequested();
        });
    }
}

bool TSingleInstance::HandOver(int timeoutMs) const {
    sockaddr_un address;
    if (!SocketAddress(SocketPath(), address))
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The running program may still be starting and not yet listening.
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const ssize_t length = ssize_t(sizeof ActivateMessage - 1);
            const bool sent = ::send(fd, ActivateMessage, size_t(length), MSG_NOSIGNAL) == length;
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // Checked after the attempt, so even a timeout of 0 tries once.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
