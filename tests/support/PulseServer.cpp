/*
 * Starts a PulseAudio daemon of its own, working from a temporary folder, and reports success only
 * when playback timing on its null sink has settled. Start writes the daemon's script, launches
 * it, waits until its socket takes a connection, then runs a silent pacat stream against it and
 * polls pactl until the sink's latency has dropped. The steps depend on each other in that order,
 * since pacat needs the socket and pactl borrows pacat's environment. A failed step goes through
 * Fail, which records the reason and stops whatever was running already.
 */
#include "tests/support/PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

// The silent stream asks for this latency; the null sink then renders in steps of about this size instead of the
// two seconds it uses when idle.
constexpr int SilenceLatencyMs = 20;
// Sink latency at which playback timing counts as settled.
constexpr long long SettledLatencyUs = 100'000;

// Null is accepted, and the pointer is null afterwards in either case, so a later call does
// nothing. SIGKILL follows only if SIGTERM has not ended the child within 3 s.
void EndProcess(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();  // SIGTERM to this child's PID
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

}  // namespace

PulseServer::PulseServer() = default;

PulseServer::~PulseServer() {
    Stop();
}

bool PulseServer::Installed() {
    for (const char* program : {"pulseaudio", "pacat", "pactl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return true;
}

QString PulseServer::SocketPath() const {
    return FDir.path() + QStringLiteral("/pulse.sock");
}

QString PulseServer::Address() const {
    return QStringLiteral("unix:") + SocketPath();
}

QString PulseServer::DaemonLog() const {
    QFile log(FDir.path() + QStringLiteral("/daemon.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll().right(2000));
}

// Returns false in every case so that Start can end a failed step with it. Stop also withdraws the
// environment variables a late step may have set already.
bool PulseServer::Fail(const QString& why) {
    FError = why;
    const QString log = DaemonLog();
    if (!log.isEmpty())
        FError += QStringLiteral("\n--- daemon log ---\n") + log;
    Stop();
    return false;
}

bool PulseServer::Start() {
    if (!Installed())
        return Fail(QStringLiteral("pulseaudio, pacat or pactl is not installed"));
    if (!FDir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    const QString dir = FDir.path();
    for (const char* sub : {"home", "runtime", "config", "state"}) {
        if (!QDir().mkpath(dir + u'/' + QString::fromLatin1(sub)))
            return Fail(QStringLiteral("cannot create %1/%2").arg(dir, QString::fromLatin1(sub)));
    }
    // Socket paths of AF_UNIX are limited to 107 bytes.
    if (SocketPath().toLocal8Bit().size() > 100)
        return Fail(QStringLiteral("temporary folder path too long for a socket: %1").arg(dir));

    // With -n the daemon skips its default script, so these lines are its whole setup: one null
    // sink and one socket that clients may use without a cookie.
    QFile script(dir + QStringLiteral("/server.pa"));
    if (!script.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write %1").arg(script.fileName()));
    script.write("load-module module-null-sink sink_name=null\n");
    script.write("load-module module-native-protocol-unix socket=" + SocketPath().toLocal8Bit() +
                 " auth-anonymous=1\n");
    script.write("set-default-sink null\n");
    // Flushes the buffered lines to the file, which must happen before the daemon reads the
    // script.
    script.close();

    // Everything the daemon might read or write stays in the temporary folder. Without a display and with a bus
    // address that leads nowhere it starts no D-Bus daemon of its own. As root it warns but runs as a user daemon.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir + QStringLiteral("/no-bus"));
    // WaitForLowLatency looks for the English word Latency in pactl's output, and pactl is given
    // this setting too.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("PULSE_SERVER"));

    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProcessEnvironment(env);
    FDaemon->setWorkingDirectory(dir);
    FDaemon->setStandardInputFile(QProcess::nullDevice());
    // Merging sends stderr, the log target chosen below, into daemon.log along with stdout;
    // DaemonLog reads it from there.
    FDaemon->setProcessChannelMode(QProcess::MergedChannels);
    FDaemon->setStandardOutputFile(dir + QStringLiteral("/daemon.log"));
    // Staying in the foreground keeps the server itself as the child, so state() and terminate()
    // act on it; the idle time of -1 keeps it up while no client is connected.
    FDaemon->start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
         QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"),
         QStringLiteral("-F"), script.fileName()});
    if (!FDaemon->waitForStarted(5000))
        return Fail(QStringLiteral("pulseaudio did not start: %1").arg(FDaemon->errorString()));
    if (!WaitForSocket(10000))
        return Fail(QStringLiteral("pulseaudio did not accept on %1").arg(SocketPath()));

    env.insert(QStringLiteral("PULSE_SERVER"), Address());
    FSilence = std::make_unique<QProcess>();
    FSilence->setProcessEnvironment(env);
    // Endless zero bytes are silence in s16le, and the stream never runs out of input.
    FSilence->setStandardInputFile(QStringLiteral("/dev/zero"));
    FSilence->setStandardOutputFile(QProcess::nullDevice());
    FSilence->setStandardErrorFile(dir + QStringLiteral("/pacat.log"));
    FSilence->start(
        QStringLiteral("pacat"),
        {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
         QStringLiteral("--latency-msec=%1").arg(SilenceLatencyMs), QStringLiteral("--client-name=silence")});
    if (!FSilence->waitForStarted(5000))
        return Fail(QStringLiteral("pacat did not start: %1").arg(FSilence->errorString()));

    // Set only once the daemon accepts connections, so that audio clients in this process reach
    // this server from here on.
    FServerEnv.emplace("PULSE_SERVER", Address().toLocal8Bit());
    FCookieEnv.emplace("PULSE_COOKIE", (dir + QStringLiteral("/client-cookie")).toLocal8Bit());

    if (!WaitForLowLatency(8000))
        return Fail(QStringLiteral("the null sink did not settle to a low latency"));
    return true;
}

bool PulseServer::WaitForSocket(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (FDaemon->state() == QProcess::NotRunning)
            return false;
        // Connecting proves that the daemon is listening, which a socket file on disk would not.
        QLocalSocket probe;
        probe.connectToServer(SocketPath());
        if (probe.waitForConnected(200)) {
            probe.disconnectFromServer();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool PulseServer::WaitForLowLatency(int timeoutMs) const {
    // While idle the null sink works in blocks of two seconds; the silent stream shortens them only once the block
    // in progress has been used up.
    static const QRegularExpression latency(QStringLiteral(R"(Latency:\s*(\d+)\s*usec)"));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (FDaemon->state() == QProcess::NotRunning || FSilence->state() == QProcess::NotRunning)
            return false;
        QProcess pactl;
        pactl.setProcessEnvironment(FSilence->processEnvironment());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
        if (pactl.waitForFinished(3000) && pactl.exitCode() == 0) {
            // The first match is the null sink's, the only sink the script loads. A reading of
            // 1900000 usec keeps the loop going, 20000 ends it.
            const auto match = latency.match(QString::fromUtf8(pactl.readAllStandardOutput()));
            if (match.hasMatch() && match.captured(1).toLongLong() < SettledLatencyUs)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// The stream ends before the server it plays to. Start may have got no further than its first
// check, and the destructor calls this again after a failure; EndProcess skips null pointers, so
// both cases work.
void PulseServer::Stop() {
    EndProcess(FSilence);
    EndProcess(FDaemon);
    FServerEnv.reset();
    FCookieEnv.reset();
}
