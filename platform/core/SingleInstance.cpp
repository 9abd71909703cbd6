#include "platform/core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
const char ActivateMessage[] = "activate\n";
}

TSingleInstance::TSingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent), FFolder(folder), FName(name) {}

TSingleInstance::~TSingleInstance() {
    if (FServer) {
        FServer->close();
        delete FServer;
    }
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    FLockFd = fd;
    return true;
}

bool TSingleInstance::Listen() {
    if (FLockFd < 0 || FServer)
        return FServer != nullptr;
    // Holding the lock, any socket there is a crashed program's.
    QLocalServer::removeServer(SocketPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                const QByteArray message = client->readAll();
                if (message.startsWith(QByteArray(ActivateMessage, int(sizeof ActivateMessage - 2))))
                    emit ActivationRequested();
                client->disconnectFromServer();
            });
        }
    });
    if (!FServer->listen(SocketPath())) {
        delete FServer;
        FServer = nullptr;
        return false;
    }
    return true;
}

bool TSingleInstance::HandOver(int timeoutMs) const {
    const QByteArray path = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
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
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
