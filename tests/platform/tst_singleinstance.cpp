#include "platform/core/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void laterStartHandsOver();
    void crashedProgramDoesNotBlock();
    void handOverWaitsForAStartingProgram();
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

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
