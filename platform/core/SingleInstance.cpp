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

// The user the other end of a connected local socket runs as is this process's own.
bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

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

bool TSingleInstance::IsPrivateFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString TSingleInstance::DefaultFolder() {
    // Not Qt's runtime location: without XDG_RUNTIME_DIR it names a folder in /tmp that anybody could have made first,
    // and then falls back to /tmp itself.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime))
        return runtime;
    const auto made = [](const QString& folder) {
        // Made private from the start; one that was there already is taken only if it is private to us.
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
        return IsPrivateFolder(folder);
    };
    const QString temporary = QDir::tempPath() + QStringLiteral("/myhoravel-%1").arg(::geteuid());
    if (made(temporary))
        return temporary;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString own = cache + QStringLiteral("/myhoravel-run");
        if (made(own))
            return own;
    }
    return {};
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
    // A lock anybody else could hold would let them keep the program from starting.
    if (!IsPrivateFolder(FFolder))
        return true;
    // Close-on-exec: a program opened from here (a browser, a player) must not inherit the lock and keep it.
    const QByteArray path = QFile::encodeName(LockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    for (;;) {
        const int client = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        // Only this user's own later starts may bring the program forward.
        if (!PeerIsThisUser(client)) {
            ::close(client);
            continue;
        }
        auto* reader = new QSocketNotifier(client, QSocketNotifier::Read, this);
        connect(reader, &QSocketNotifier::activated, this, [this, reader, client] {
            char message[sizeof ActivateMessage];
            const ssize_t got = ::recv(client, message, sizeof message, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            reader->setEnabled(false);
            reader->deleteLater();
            ::close(client);
            if (got >= ssize_t(sizeof ActivateMessage - 2) &&
                std::memcmp(message, ActivateMessage, sizeof ActivateMessage - 2) == 0)
                emit ActivationRequested();
        });
    }
}

bool TSingleInstance::HandOver(int timeoutMs) const {
    sockaddr_un address;
    if (!IsPrivateFolder(FFolder) || !SocketAddress(SocketPath(), address))
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The running program may still be starting and not yet listening.
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Another user's listener gets nothing, and this start does not end on its account.
            if (!PeerIsThisUser(fd)) {
                ::close(fd);
                return false;
            }
            const ssize_t length = ssize_t(sizeof ActivateMessage - 1);
            const bool sent = ::send(fd, ActivateMessage, size_t(length), MSG_NOSIGNAL) == length;
            ::close(fd);
            return sent;
        }
        ::close(fd);
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
