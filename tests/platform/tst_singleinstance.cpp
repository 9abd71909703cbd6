#include "platform/core/SingleInstance.h"
#include "tests/support/Skip.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

namespace {
// Another user on this machine: nobody, through setpriv. Only root can become them.
const char OtherUser[] = "nobody";

// As the other user: makes each folder given (wide open, unless it is there already), holds a lock and listens on a
// socket in it, under the names the program uses; says "ready", then writes "got:<text>" for each connection, until
// its input ends.
const char Squatter[] = R"(
import fcntl, os, select, socket, sys
os.umask(0)
held = []
for folder in sys.argv[1:]:
    if not os.path.isdir(folder):
        os.mkdir(folder, 0o777)
    lock = os.open(os.path.join(folder, "myhoravel.lock"), os.O_RDWR | os.O_CREAT, 0o666)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    path = os.path.join(folder, "myhoravel.socket")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o777)
    server.listen(4)
    held += [lock, server]
servers = [h for h in held if isinstance(h, socket.socket)]
print("ready", flush=True)
while True:
    ready, _, _ = select.select(servers + [sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.readline():
        break
    for server in servers:
        if server in ready:
            client, _ = server.accept()
            client.settimeout(2)
            try:
                data = client.recv(64)
            except OSError:
                data = b""
            print("got:" + data.decode(errors="replace").strip(), flush=True)
            client.close()
)";

// As the other user: connects to a socket and sends what a later start sends.
const char Knocker[] = R"(
import socket, sys
client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
client.connect(sys.argv[1])
client.sendall(b"activate\n")
client.close()
print("sent", flush=True)
)";

QStringList AsOtherUser(const char* script, const QStringList& arguments) {
    return QStringList{"--reuid=" + QString::fromLatin1(OtherUser),
                       "--regid=nogroup",
                       "--clear-groups",
                       "/usr/bin/python3",
                       "-c",
                       QString::fromLatin1(script)} +
           arguments;
}

bool CanBecomeOtherUser(QString& why) {
    if (::geteuid() != 0)
        why = "only root can run a process as another user";
    else if (QStandardPaths::findExecutable("setpriv").isEmpty() || !QFile::exists("/usr/bin/python3"))
        why = "setpriv or python3 is missing";
    return why.isEmpty();
}

// A folder the other user may enter, for the folders they make.
std::unique_ptr<QTemporaryDir> OpenFolder() {
    auto dir = std::make_unique<QTemporaryDir>();
    ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
    return dir;
}

// The environment of a session without XDG_RUNTIME_DIR, with its temporary and cache folders where the test says.
class ScopedSession {
public:
    ScopedSession(const QString& runtime, const QString& temporary, const QString& cache)
        : FRuntime(qgetenv("XDG_RUNTIME_DIR")), FTemporary(qgetenv("TMPDIR")), FCache(qgetenv("XDG_CACHE_HOME")) {
        Set("XDG_RUNTIME_DIR", runtime.toUtf8());
        Set("TMPDIR", temporary.toUtf8());
        Set("XDG_CACHE_HOME", cache.toUtf8());
    }
    ~ScopedSession() {
        Set("XDG_RUNTIME_DIR", FRuntime);
        Set("TMPDIR", FTemporary);
        Set("XDG_CACHE_HOME", FCache);
    }

private:
    static void Set(const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray FRuntime, FTemporary, FCache;
};
}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartHandsOver();
    void crashedProgramDoesNotBlock();
    void handOverWaitsForAStartingProgram();
    void folderMustBePrivate_data();
    void folderMustBePrivate();
    void anotherUserCannotHoldTheLock();
    void handOverOnlyToThisUser();
    void onlyThisUserBringsItForward();
};

// The first holds the lock and listens; a later one is refused the lock, and its hand-over reaches the first.
void TestSingleInstance::laterStartHandsOver() {
    QTemporaryDir folder;
    TSingleInstance first(folder.path());
    QVERIFY(first.Claim());
    QVERIFY(first.Listen());
    QSignalSpy activated(&first, &TSingleInstance::ActivationRequested);
    TSingleInstance second(folder.path());
    QVERIFY(!second.Claim());
    QVERIFY(second.HandOver(2000));
    QTRY_COMPARE(activated.size(), 1);
    // The lock file and the socket are the user's alone.
    QCOMPARE(QFile(first.LockPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(QFile(first.SocketPath()).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

// A program killed with -9 leaves its lock file and its socket behind; the next start runs all the same, and takes
// later starts over.
void TestSingleInstance::crashedProgramDoesNotBlock() {
    QTemporaryDir folder;
    TSingleInstance next(folder.path());
    // The child uses plain system calls only: the test process has other threads, so nothing that may lock after fork.
    const QByteArray lockPath = QFile::encodeName(next.LockPath());
    const QByteArray socketPath = QFile::encodeName(next.SocketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A running program: the lock held, a bound and listening socket, as a crash leaves them.
        const int lock = open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
        const bool claimed = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 1);
        const char c = claimed ? '1' : '0';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    char c = 0;
    QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
    QCOMPARE(c, '1');
    QVERIFY(!next.Claim());  // the first still runs
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    QVERIFY(QFile::exists(next.LockPath()));
    QVERIFY(QFile::exists(next.SocketPath()));
    QVERIFY(next.Claim());
    QVERIFY(next.Listen());
    QSignalSpy activated(&next, &TSingleInstance::ActivationRequested);
    QVERIFY(TSingleInstance(folder.path()).HandOver(2000));
    QTRY_COMPARE(activated.size(), 1);
}

// The running program may hold the lock but not listen yet (it is starting): the hand-over waits for it, within limits.
void TestSingleInstance::handOverWaitsForAStartingProgram() {
    QTemporaryDir folder;
    TSingleInstance first(folder.path());
    QVERIFY(first.Claim());
    QSignalSpy activated(&first, &TSingleInstance::ActivationRequested);
    QVERIFY(!TSingleInstance(folder.path()).HandOver(100));
    first.Listen();
    QVERIFY(TSingleInstance(folder.path()).HandOver(2000));
    QTRY_COMPARE(activated.size(), 1);
}

// Which folder a start without a private runtime folder takes, and that it refuses folders others could reach.
void TestSingleInstance::folderMustBePrivate_data() {
    QTest::addColumn<QString>("runtime");   // what XDG_RUNTIME_DIR names: "", "private", "open", "link", "other user's"
    QTest::addColumn<QString>("squatted");  // who made <tmp>/myhoravel-<uid> first: "", "us", "other user"
    QTest::addColumn<QString>("expected");  // "runtime", "temporary", "cache"
    QTest::newRow("private runtime folder") << "private"
                                            << ""
                                            << "runtime";
    QTest::newRow("no runtime folder") << ""
                                       << ""
                                       << "temporary";
    QTest::newRow("runtime folder open to others") << "open"
                                                   << ""
                                                   << "temporary";
    QTest::newRow("runtime folder a link to a private one") << "link"
                                                            << ""
                                                            << "temporary";
    QTest::newRow("runtime folder of another user") << "other user's"
                                                    << ""
                                                    << "temporary";
    QTest::newRow("our own folder from an earlier start") << ""
                                                          << "us"
                                                          << "temporary";
    QTest::newRow("another user made the folder first") << ""
                                                        << "other user"
                                                        << "cache";
}

void TestSingleInstance::folderMustBePrivate() {
    QFETCH(QString, runtime);
    QFETCH(QString, squatted);
    QFETCH(QString, expected);
    const std::unique_ptr<QTemporaryDir> base = OpenFolder();
    const QString temporary = base->path() + "/tmp";
    QVERIFY(QDir().mkpath(temporary));
    ::chmod(QFile::encodeName(temporary).constData(), 01777);
    const QString ours = temporary + QString("/myhoravel-%1").arg(::geteuid());
    if (squatted == "us")
        QCOMPARE(::mkdir(QFile::encodeName(ours).constData(), 0700), 0);
    if (squatted == "other user" || runtime == "other user's") {
        QString why;
        if (!CanBecomeOtherUser(why)) {
            MYH_SKIP(why);
        }
    }
    if (squatted == "other user") {
        QCOMPARE(::mkdir(QFile::encodeName(ours).constData(), 0777), 0);
        ::chmod(QFile::encodeName(ours).constData(), 0777);
        QCOMPARE(QProcess::execute("chown", {OtherUser, ours}), 0);
    }
    QString runtimeFolder;
    if (!runtime.isEmpty()) {
        runtimeFolder = base->path() + "/run";
        const QString real = base->path() + "/real-run";
        QVERIFY(QDir().mkpath(real));
        ::chmod(QFile::encodeName(real).constData(), 0700);
        if (runtime == "link") {
            QVERIFY(QFile::link(real, runtimeFolder));
        } else {
            QVERIFY(QDir().rename(real, runtimeFolder));
            if (runtime == "open")
                ::chmod(QFile::encodeName(runtimeFolder).constData(), 0755);
            if (runtime == "other user's")
                QCOMPARE(QProcess::execute("chown", {OtherUser, runtimeFolder}), 0);
        }
    }
    const QString cache = base->path() + "/cache";
    const ScopedSession session(runtimeFolder, temporary, cache);
    const QString folder = TSingleInstance::DefaultFolder();
    const QString wanted = expected == "runtime"     ? runtimeFolder
                           : expected == "temporary" ? ours
                                                     : cache + "/myhoravel-run";
    QCOMPARE(folder, wanted);
    QVERIFY(TSingleInstance::IsPrivateFolder(folder));
    TSingleInstance first(folder);
    QVERIFY(first.Claim());
    QVERIFY(first.Listen());
}

// Without XDG_RUNTIME_DIR, another user who made the folders a start could take (and the temporary folder itself)
// holds a lock and listens in each: the program still starts, as the first, and tells them nothing.
void TestSingleInstance::anotherUserCannotHoldTheLock() {
    QString why;
    if (!CanBecomeOtherUser(why)) {
        MYH_SKIP(why);
    }
    const std::unique_ptr<QTemporaryDir> base = OpenFolder();
    const QString temporary = base->path() + "/tmp";
    QVERIFY(QDir().mkpath(temporary));
    ::chmod(QFile::encodeName(temporary).constData(), 01777);
    const QString user = qEnvironmentVariable("USER", "root");
    QProcess squatter;
    squatter.start("setpriv", AsOtherUser(Squatter, {temporary, temporary + "/runtime-" + user,
                                                     temporary + QString("/myhoravel-%1").arg(::geteuid())}));
    QVERIFY(squatter.waitForStarted());
    while (!squatter.canReadLine())
        QVERIFY2(squatter.waitForReadyRead(10000), squatter.readAllStandardError().constData());
    QCOMPARE(squatter.readLine(), QByteArray("ready\n"));
    {
        const ScopedSession session({}, temporary, base->path() + "/cache");
        const QString folder = TSingleInstance::DefaultFolder();
        QVERIFY(!folder.isEmpty());
        TSingleInstance start(folder);
        QVERIFY(start.Claim());
        QVERIFY(start.Listen());
        // A later start of ours finds ours.
        QSignalSpy activated(&start, &TSingleInstance::ActivationRequested);
        TSingleInstance later(TSingleInstance::DefaultFolder());
        QVERIFY(!later.Claim());
        QVERIFY(later.HandOver(2000));
        QTRY_COMPARE(activated.size(), 1);
    }
    squatter.closeWriteChannel();
    QVERIFY(squatter.waitForFinished(10000));
    QCOMPARE(squatter.readAllStandardOutput(), QByteArray());
}

// A listener of another user where ours should be (a socket moved into our folder): the hand-over tells it nothing.
void TestSingleInstance::handOverOnlyToThisUser() {
    QString why;
    if (!CanBecomeOtherUser(why)) {
        MYH_SKIP(why);
    }
    const std::unique_ptr<QTemporaryDir> base = OpenFolder();
    const QString theirs = base->path() + "/theirs";
    QVERIFY(QDir().mkpath(theirs));
    ::chmod(QFile::encodeName(theirs).constData(), 0777);
    QProcess squatter;
    squatter.start("setpriv", AsOtherUser(Squatter, {theirs}));
    QVERIFY(squatter.waitForStarted());
    while (!squatter.canReadLine())
        QVERIFY2(squatter.waitForReadyRead(10000), squatter.readAllStandardError().constData());
    QCOMPARE(squatter.readLine(), QByteArray("ready\n"));
    QTemporaryDir ours;
    TSingleInstance start(ours.path());
    QVERIFY(QFile::rename(theirs + "/myhoravel.socket", start.SocketPath()));
    QVERIFY(!start.HandOver(500));
    squatter.closeWriteChannel();
    QVERIFY(squatter.waitForFinished(10000));
    // The connection itself tells them nothing but that a start happened.
    const QByteArray heard = squatter.readAllStandardOutput();
    QVERIFY2(!heard.contains("activate"), heard.constData());
}

// The running program's socket made reachable for others: another user's "activate" does nothing, ours does.
void TestSingleInstance::onlyThisUserBringsItForward() {
    QString why;
    if (!CanBecomeOtherUser(why)) {
        MYH_SKIP(why);
    }
    const std::unique_ptr<QTemporaryDir> base = OpenFolder();
    const QString folder = base->path() + "/run";
    QVERIFY(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    TSingleInstance running(folder);
    QVERIFY(running.Claim());
    QVERIFY(running.Listen());
    QSignalSpy activated(&running, &TSingleInstance::ActivationRequested);
    ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(QFile::encodeName(running.SocketPath()).constData(), 0777);
    QProcess knocker;
    knocker.start("setpriv", AsOtherUser(Knocker, {running.SocketPath()}));
    QVERIFY(knocker.waitForFinished(10000));
    QCOMPARE(knocker.readAllStandardOutput().trimmed(), QByteArray("sent"));
    QTest::qWait(300);
    QCOMPARE(activated.size(), 0);
    // Ours, by the same socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(running.SocketPath());
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::write(fd, "activate\n", 9), ssize_t(9));
    ::close(fd);
    QTRY_COMPARE(activated.size(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
