/*
 * Starts a private bus daemon, then a python-dbusmock process that claims the time service's name
 * on it, and replaces that mock's SetTime with generated Python code. The code appends a line per
 * call to a log in the temporary folder, and Calls() parses that log, so the file is the channel
 * between the two processes. Startup goes strictly in order: socket, service process, name on the
 * bus, method. The first step that fails leaves its reason in FError and FStarted is not set to
 * true.
 */
#include "tests/support/TimeServiceMock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
const char* const ServiceName = "org.freedesktop.timedate1";
const char* const ObjectPath = "/org/freedesktop/timedate1";

// Asks politely first and kills after 5 seconds, so ending a stuck process can take up to 10. A
// process that is not running is left alone, which makes repeated calls harmless.
void EndProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
}  // namespace

QString TimeServiceMock::Python() {
    // The system's python carries the Debian package's module, whatever python comes first in PATH.
    return QStringLiteral("/usr/bin/python3");
}

bool TimeServiceMock::Available() {
    return QFileInfo(Python()).isExecutable() && QFileInfo(QStringLiteral("/usr/bin/dbus-daemon")).isExecutable() &&
           QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock/templates/timedated.py"));
}

TimeServiceMock::TimeServiceMock() {
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return;
    }
    // A session-type bus at a socket of our own stands in for the system bus.
    const QString socket = FDir.filePath(QStringLiteral("system_bus_socket"));
    FAddress = QStringLiteral("unix:path=") + socket;
    FBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FBus.start(QStringLiteral("/usr/bin/dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=") + FAddress});
    if (!FBus.waitForStarted(5000)) {
        FError = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // One 10-second budget covers both the wait for the socket and the later wait for the service
    // name. If the socket never appears, the loop just ends and the failure shows up in the later
    // steps.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(socket) && !deadline.hasExpired())
        QThread::msleep(20);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The mock is started with --system, and this variable sends it to the private bus instead of
    // the machine's own.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), FAddress);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    FService.setProcessEnvironment(env);
    FService.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FService.setStandardOutputFile(QProcess::nullDevice());
    FService.start(Python(), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("--template"), QStringLiteral("timedated")});
    if (!FService.waitForStarted(5000)) {
        FError = QStringLiteral("dbusmock did not start");
        return;
    }
    bool up = false;
    {
        // The inner scope destroys this handle before disconnectFromBus() drops the named
        // connection; a handle still alive would keep the connection open.
        QDBusConnection bus = QDBusConnection::connectToBus(FAddress, QStringLiteral("mock-control-start"));
        // A running process does not yet own its name, so the bus is asked every 50 ms. The loop
        // also gives up early when the mock has exited.
        while (bus.isConnected() && !deadline.hasExpired() && FService.state() == QProcess::Running) {
            if (bus.interface()->isServiceRegistered(QString::fromLatin1(ServiceName))) {
                up = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mock-control-start"));
    if (!up) {
        FError = QStringLiteral("the stand-in time service did not appear on the private bus");
        return;
    }
    FStarted = AnswerSetTime();
    if (!FStarted)
        FError = QStringLiteral("could not replace SetTime");
}

TimeServiceMock::~TimeServiceMock() {
    // The service goes first, while its bus still exists.
    EndProcess(FService);
    EndProcess(FBus);
}

// Can be called again to change the answer: each call replaces the method and starts an empty log,
// so earlier calls vanish from Calls().
bool TimeServiceMock::AnswerSetTime(const QString& errorName, int delayMs) {
    const QString log = FDir.filePath(QStringLiteral("settime.log"));
    QFile::remove(log);
    // The real service applies the request only once the caller is authorized: a relative correction is added to
    // the clock as it is then. "applied" is the instant the clock would be set to, after the delay.
    QString code = QStringLiteral("import time\n");
    // Python sleeps in seconds, so 1500 ms is written as 1.5.
    if (delayMs > 0)
        code += QStringLiteral("time.sleep(%1)\n").arg(delayMs / 1000.0);
    // The arguments are microseconds, a relative flag and an interactive flag. A relative 5000000
    // is logged as applied at the current time plus 5 seconds, an absolute value unchanged. The
    // line is written before any error is raised, so refused calls are logged too.
    code += QStringLiteral(
                "applied = args[0] + int(time.time() * 1000000) if args[1] else args[0]\n"
                "open(%1, 'a').write('%d %d %d %d\\n' % (args[0], int(args[1]), int(args[2]), applied))\n")
                .arg(QStringLiteral("'") + log + QStringLiteral("'"));
    if (!errorName.isEmpty())
        code += QStringLiteral("raise dbus.exceptions.DBusException('refused by the stand-in', name='%1')\n")
                    .arg(errorName);
    bool ok = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(FAddress, QStringLiteral("mock-control"));
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(ServiceName), QString::fromLatin1(ObjectPath),
                                           QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        // "xbb" is the D-Bus signature of the arguments: a 64-bit integer and two booleans.
        call << QString::fromLatin1(ServiceName) << QStringLiteral("SetTime") << QStringLiteral("xbb") << QString()
             << code;
        // An error reply or 10 seconds without an answer counts as failure.
        ok = bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mock-control"));
    return ok;
}

QList<TimeServiceMock::TCall> TimeServiceMock::Calls() const {
    QFile file(FDir.filePath(QStringLiteral("settime.log")));
    // No log file means no call since the last AnswerSetTime(), so the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<TCall> calls;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ');
        // A line without exactly four fields is skipped; "5000000 1 0 1700000005000000" gives a
        // relative, non-interactive call and its applied instant.
        if (f.size() == 4)
            calls.push_back(
                {f[0].toLongLong(), f[1] == QLatin1String("1"), f[2] == QLatin1String("1"), f[3].toLongLong()});
    }
    return calls;
}

// The bus keeps running, so clients can still connect but find no process behind the service name.
void TimeServiceMock::StopService() {
    EndProcess(FService);
}
