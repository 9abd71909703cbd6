/*
 * Runs a dbus-daemon in the foreground as a child process and publishes its address only once the
 * socket file exists, so an empty address stands for every way the start can fail.
 */
#include "tests/support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {
const char* const Daemon = "/usr/bin/dbus-daemon";
}

bool PrivateBus::Available() {
    return QFileInfo(QString::fromLatin1(Daemon)).isExecutable();
}

PrivateBus::PrivateBus() {
    if (!Available() || !FDir.isValid())
        return;
    const QString socket = FDir.filePath(QStringLiteral("bus"));
    const QString address = QStringLiteral("unix:path=") + socket;
    FDaemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FDaemon.start(QString::fromLatin1(Daemon), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address});
    if (!FDaemon.waitForStarted(5000))
        return;
    // waitForStarted only says that the process runs; the socket file appears later, so it is
    // polled every 20 ms for up to 10 s, ending early when the daemon exits.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && FDaemon.state() == QProcess::Running)
        QThread::msleep(20);
    if (QFileInfo::exists(socket))
        FAddress = address;
}

PrivateBus::~PrivateBus() {
    if (FDaemon.state() == QProcess::NotRunning)
        return;
    FDaemon.terminate();
    if (!FDaemon.waitForFinished(5000)) {
        FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
}
