#include "sync/core/IdTime.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Seconds between 1900-01-01 and 1970-01-01, both UTC.
constexpr qint64 TimeProtocolEpochOffset = 2208988800LL;

qint64 NowAsCount() {
    return QDateTime::currentSecsSinceEpoch() + TimeProtocolEpochOffset;
}

// A loopback port that was free a moment ago.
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

QString FindProgram(const QString& name) {
    // Both live in sbin, which a plain user's PATH may lack.
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

}  // namespace

// The client against a Time service written by others: xinetd's built-in one, with rdate as the reference client.
class TestXinetdTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameSecondAsReferenceClient();
    void setsClockNearNow();

private:
    QTemporaryDir FDir;
    QProcess FXinetd;
    QString FRdate;
    int FPort = 0;
};

void TestXinetdTime::initTestCase() {
    const QString xinetd = FindProgram("xinetd");
    FRdate = FindProgram("rdate");
    if (xinetd.isEmpty() || FRdate.isEmpty())
        QSKIP("xinetd and rdate are needed (Debian packages xinetd, rdate; scripts/install-deps.sh --tests)");
    QVERIFY(FDir.isValid());

    FPort = FreeLoopbackPort();
    QVERIFY(FPort > 0);
    const QString conf = FDir.filePath("xinetd.conf");
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Logging goes to a file of ours so the system log is left alone.
    file.write(QStringLiteral("defaults\n{\n"
                              "    log_type = FILE %1\n"
                              "}\n"
                              "service time\n{\n"
                              "    type = INTERNAL UNLISTED\n"
                              "    id = time-stream\n"
                              "    socket_type = stream\n"
                              "    protocol = tcp\n"
                              "    wait = no\n"
                              "    user = root\n"
                              "    port = %2\n"
                              "    bind = 127.0.0.1\n"
                              "}\n")
                   .arg(FDir.filePath("xinetd.log"))
                   .arg(FPort)
                   .toUtf8());
    file.close();

    FXinetd.setProcessChannelMode(QProcess::MergedChannels);
    FXinetd.start(xinetd, {"-dontfork", "-f", conf, "-pidfile", FDir.filePath("xinetd.pid")});
    QVERIFY2(FXinetd.waitForStarted(5000), qPrintable(FXinetd.errorString()));

    // Ready once its port takes connections.
    QElapsedTimer waited;
    waited.start();
    bool listening = false;
    while (!listening && waited.elapsed() < 10000 && FXinetd.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(FPort));
        listening = probe.waitForConnected(500);
        if (!listening)
            QThread::msleep(50);
    }
    QVERIFY2(listening, qPrintable("xinetd did not listen: " + QString::fromLocal8Bit(FXinetd.readAll())));
}

void TestXinetdTime::cleanupTestCase() {
    if (FXinetd.state() == QProcess::NotRunning)
        return;
    FXinetd.terminate();  // SIGTERM to the PID we started
    if (!FXinetd.waitForFinished(5000)) {
        FXinetd.kill();
        FXinetd.waitForFinished(5000);
    }
}

void TestXinetdTime::sameSecondAsReferenceClient() {
    ScopedPlatform platform;
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = FPort;
    const qint64 before = NowAsCount();
    const uint32_t count = client.QuerySeconds();
    const qint64 after = NowAsCount();
    QVERIFY(count != 0);
    QVERIFY2(count >= before - 1 && count <= after + 1,
             qPrintable(QString("count %1, system %2..%3").arg(count).arg(before).arg(after)));

    // rdate -p only prints; it never sets the clock.
    QProcess rdate;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC0");
    env.insert("LC_ALL", "C");
    rdate.setProcessEnvironment(env);
    rdate.start(FRdate, {"-p", "-o", QString::number(FPort), "127.0.0.1"});
    QVERIFY(rdate.waitForFinished(10000));
    const QString output = QString::fromLocal8Bit(rdate.readAllStandardOutput()).trimmed();
    QCOMPARE(rdate.exitCode(), 0);

    // "Tue Dec 15 17:28:57 UTC 2026", perhaps after a "rdate: [host]" prefix: the last six words, zone dropped.
    QStringList words = output.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    QVERIFY2(words.size() >= 6, qPrintable(output));
    words = words.mid(words.size() - 6);
    words.removeAt(4);
    const QDateTime printed = QLocale::c().toDateTime(words.join(' '), "ddd MMM d HH:mm:ss yyyy");
    QVERIFY2(printed.isValid(), qPrintable(output));
    const QDateTime utc(printed.date(), printed.time(), Qt::UTC);
    const qint64 reference = utc.toSecsSinceEpoch() + TimeProtocolEpochOffset;
    QVERIFY2(qAbs(reference - qint64(count)) <= 1,
             qPrintable(QString("ours %1, rdate %2 (%3)").arg(count).arg(reference).arg(output)));
}

void TestXinetdTime::setsClockNearNow() {
    ScopedPlatform platform;  // records the request; the real clock is never set
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = FPort;

    QVERIFY(client.SetClockFromServer());
    QCOMPARE(platform.ClockSets.size(), size_t(1));
    // The fake zone is UTC, so the local time set is the UTC time.
    const QDateTime utcNow = QDateTime::currentDateTimeUtc();
    const TDateTime now = EncodeDateTime(utcNow.date(), utcNow.time());
    const double seconds = qAbs(platform.ClockSets[0] - now) * 86400.0;
    QVERIFY2(seconds <= 2.0, qPrintable(QString::number(seconds)));
}

QTEST_GUILESS_MAIN(TestXinetdTime)
#include "tst_xinetdtime.moc"
