/*
 * Runs a private xinetd whose built-in services listen on loopback ports picked here. Start writes
 * a configuration into the temporary folder, launches the daemon in the foreground and returns
 * once a probe has connected to each port. The port map filled while the configuration is built is
 * also what the probe walks. A failed step goes through Fail, which keeps the reason for Error(),
 * and the destructor ends the process.
 */
#include "tests/support/XinetdServices.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

// Binding with port 0 lets the kernel choose, and getsockname reads the choice back. The result is
// 0 when one of these calls fails. The socket is closed before returning, so nothing reserves the
// number afterwards.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

XinetdServices::~XinetdServices() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();  // SIGTERM to the PID we started
    // SIGTERM gets up to five seconds to work; after that SIGKILL ends the process, and the second
    // wait collects it.
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

QString XinetdServices::Program() {
    // It lives in sbin, which a plain user's PATH may lack.
    return QStandardPaths::findExecutable(QStringLiteral("xinetd"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

bool XinetdServices::Fail(const QString& reason) {
    FError = reason;
    return false;
}

bool XinetdServices::Start(const QStringList& services) {
    const QString program = Program();
    if (program.isEmpty())
        return Fail(QStringLiteral("xinetd is not installed"));
    if (!FDir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    // The built-in services are found by their real names and ids; the ports are ours, and logging goes to a file of
    // ours so the system log is left alone.
    QString conf = QStringLiteral("defaults\n{\n    log_type = FILE %1\n}\n").arg(FDir.filePath("xinetd.log"));
    for (const QString& name : services) {
        int port = FreeLoopbackPort();
        // Once its socket is closed the kernel may hand out the same port again, so a number
        // already in the map is drawn anew. A 0 ends the loop and is reported below.
        while (port > 0 && std::find(FPorts.cbegin(), FPorts.cend(), port) != FPorts.cend())
            port = FreeLoopbackPort();
        if (port <= 0)
            return Fail(QStringLiteral("no free loopback port"));
        FPorts.insert(name, port);
        conf += QStringLiteral(
                    "service %1\n{\n"
                    "    type = INTERNAL UNLISTED\n"
                    "    id = %1-stream\n"
                    "    socket_type = stream\n"
                    "    protocol = tcp\n"
                    "    wait = no\n"
                    "    user = root\n"
                    "    port = %2\n"
                    "    bind = 127.0.0.1\n"
                    "}\n")
                    .arg(name)
                    .arg(port);
    }
    QFile file(FDir.filePath("xinetd.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0)
        return Fail(file.errorString());
    // Closing flushes the buffered text, so xinetd reads a complete file.
    file.close();

    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    // -dontfork keeps the daemon our direct child, so FProcess sees its state and can end it.
    FProcess.start(program, {"-dontfork", "-f", file.fileName(), "-pidfile", FDir.filePath("xinetd.pid")});
    if (!FProcess.waitForStarted(5000))
        return Fail(FProcess.errorString());

    // Ready once every port takes connections.
    QElapsedTimer waited;
    waited.start();
    const auto listening = [this] {
        for (const int port : std::as_const(FPorts)) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!probe.waitForConnected(500))
                return false;
        }
        return true;
    };
    // Running() ends the wait early when xinetd exits, instead of probing for the full ten
    // seconds.
    while (waited.elapsed() < 10000 && Running()) {
        if (listening())
            return true;
        QThread::msleep(50);
    }
    return Fail(QStringLiteral("xinetd did not listen: ") + QString::fromLocal8Bit(FProcess.readAll()));
}
