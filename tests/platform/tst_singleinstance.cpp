#include "platform/core/SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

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
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        TSingleInstance crashed(folder.path());
        const bool claimed = crashed.Claim();
        // A bound socket file, as a listening program leaves it.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(crashed.SocketPath());
        memcpy(address.sun_path, path.constData(), size_t(path.size()));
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
    TSingleInstance next(folder.path());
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
