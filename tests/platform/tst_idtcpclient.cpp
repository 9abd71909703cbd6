#include "platform/core/Exceptions.h"
#include "platform/core/IdTCPClient.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TimeServer.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

// The TCP client tries every address a host stands for, IPv6 and IPv4, in the resolver's order. The test runs in a
// network namespace of its own where only loopback exists (so nothing can leave this machine), with a hosts file of
// its own naming two loopback hosts: one with ::1 and 127.0.0.1, one with ::1 alone.
namespace {

QString NamespaceError;

bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// Called first in main, while the process has one thread.
bool EnterLoopbackOnlyNetwork(const QByteArray& hostsFile) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        NamespaceError = QString("unshare: %1").arg(strerror(errno));
        return false;
    }
    // Our own mounts stay ours: the hosts file is replaced for this process alone.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(hostsFile.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        NamespaceError = QString("mount: %1").arg(strerror(errno));
        return false;
    }
    if (!BringLoopbackUp()) {
        NamespaceError = QStringLiteral("cannot bring loopback up");
        return false;
    }
    return true;
}

bool InNamespace = false;

const QByteArray July2021Answer = QByteArray::fromHex("E49AA9F0");

uint32_t Query(TIdTCPClient& client) {
    ConnectNow(client);
    while (client.InputBufferSize() < 4)
        if (ReadFromStackNow(client, true, 3000, true) == 0)
            break;
    const uint32_t count = client.InputBufferSize() >= 4 ? client.ReadCardinal(true) : 0;
    client.Disconnect();
    return count;
}

}  // namespace

class TestIdTCPClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyAddressIsTried_data();
    void everyAddressIsTried();
    void allAddressesRefusingRaisesAfterTryingEach();
};

void TestIdTCPClient::initTestCase() {
    if (!InNamespace)
        QSKIP(qPrintable("no loopback-only network namespace: " + NamespaceError));
}

void TestIdTCPClient::everyAddressIsTried_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("serverOnIPv6");
    QTest::newRow("IPv6 address") << "::1" << true;
    QTest::newRow("IPv4 address") << "127.0.0.1" << false;
    QTest::newRow("name with an IPv6 address alone") << "myh-v6only.test" << true;
    // The name's first address is ::1: it answers, or refuses and 127.0.0.1 answers.
    QTest::newRow("name with both, server on ::1") << "myh-dual.test" << true;
    QTest::newRow("name with both, server on 127.0.0.1") << "myh-dual.test" << false;
}

void TestIdTCPClient::everyAddressIsTried() {
    QFETCH(QString, host);
    QFETCH(bool, serverOnIPv6);
    TimeServer server(TimeServer::Answer(July2021Answer),
                      serverOnIPv6 ? TimeServer::Loopback::IPv6 : TimeServer::Loopback::IPv4);
    TIdTCPClient client;
    client.Host = host;
    client.Port = server.Port();
    client.ConnectTimeout = 5000;
    QStringList connecting;
    client.OnStatus = [&](TIdTCPClient*, TIdStatus status, const QString& text) {
        if (status == hsConnecting)
            connecting << text;
    };
    QCOMPARE(Query(client), 3835341296u);
    QVERIFY(!client.Connected());
    QCOMPARE(server.AcceptedCount(), 1);
    if (host == "myh-dual.test") {
        // In the hosts file's order; the IPv4 address only after ::1 failed.
        const QStringList expected = serverOnIPv6 ? QStringList{"Connecting to ::1."}
                                                  : QStringList{"Connecting to ::1.", "Connecting to 127.0.0.1."};
        QCOMPARE(connecting, expected);
    }
}

void TestIdTCPClient::allAddressesRefusingRaisesAfterTryingEach() {
    TimeServer nobody(TimeServer::Refuse());
    TIdTCPClient client;
    client.Host = "myh-dual.test";
    client.Port = nobody.Port();
    QStringList statuses;
    client.OnStatus = [&](TIdTCPClient*, TIdStatus status, const QString& text) {
        statuses << QString::number(status) + ' ' + text;
    };
    try {
        ConnectNow(client);
        QFAIL("connected to nobody");
    } catch (const EIdSocketError& e) {
        QCOMPARE(e.LastError(), ECONNREFUSED);
    }
    QVERIFY(!client.Connected());
    QCOMPARE(statuses, (QStringList{QString("%1 Resolving hostname myh-dual.test.").arg(hsResolving),
                                    QString("%1 Connecting to ::1.").arg(hsConnecting),
                                    QString("%1 Connecting to 127.0.0.1.").arg(hsConnecting),
                                    QString("%1 Disconnecting.").arg(hsDisconnecting),
                                    QString("%1 Disconnected.").arg(hsDisconnected)}));
}

int main(int argc, char** argv) {
    // The hosts file lives as long as the process: the bind mount refers to it.
    static QTemporaryDir dir;
    const QByteArray hosts = dir.filePath("hosts").toLocal8Bit();
    {
        FILE* f = std::fopen(hosts.constData(), "w");
        if (f) {
            std::fputs("127.0.0.1 localhost\n::1 myh-dual.test\n127.0.0.1 myh-dual.test\n::1 myh-v6only.test\n", f);
            std::fclose(f);
        }
    }
    InNamespace = EnterLoopbackOnlyNetwork(hosts);
    QCoreApplication app(argc, argv);
    TestIdTCPClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_idtcpclient.moc"
