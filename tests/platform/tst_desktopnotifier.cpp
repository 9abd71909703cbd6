#include "platform/DesktopNotifier.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Skip.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The desktop's notification service as python3-dbusmock's notification_daemon template stands in for it, on a session
// bus of the test's own. Its log names each call with its arguments.
class TestDesktopNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notifyCarriesTheReminder();
    void actionInvoked_data();
    void actionInvoked();

private:
    QString Log() const;
    uint LastId() const;
    PrivateBus FBus;
    QTemporaryDir FDir;
    QProcess FMock;
};

void TestDesktopNotifier::initTestCase() {
    if (!PrivateBus::Available() || !QFile::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        MYH_SKIP("dbus-daemon or python3-dbusmock is missing");
    }
    QVERIFY(FBus.Started());
    // Before anything asks for the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.Address().toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", FBus.Address());
    FMock.setProcessEnvironment(env);
    FMock.start("/usr/bin/python3",
                {"-m", "dbusmock", "--session", "--template", "notification_daemon", "-l", FDir.filePath("mock.log")});
    QVERIFY(FMock.waitForStarted());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered("org.freedesktop.Notifications"), 20000);
}

void TestDesktopNotifier::cleanupTestCase() {
    FMock.terminate();
    FMock.waitForFinished(5000);
}

QString TestDesktopNotifier::Log() const {
    QFile file(FDir.filePath("mock.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

uint TestDesktopNotifier::LastId() const {
    return uint(Log().count(QStringLiteral(" Notify ")));  // the stand-in numbers its notifications from 1
}

// The reminder's text as the body (markup-safe), the program's name and icon, one action, the server's own timeout.
void TestDesktopNotifier::notifyCarriesTheReminder() {
    TDesktopNotifier notifier;
    notifier.Icon = QImage(2, 2, QImage::Format_ARGB32);
    notifier.Icon.fill(Qt::green);
    notifier.Notify("Event notification", "Water <the> plants & more");
    QTRY_VERIFY(Log().contains(" Notify "));
    const QString line = Log().trimmed().section('\n', -1);
    QVERIFY2(
        line.startsWith(line.section(' ', 0, 0) + " Notify \"MyHoravel\" 0 \"myhoravel\" \"Event notification\" "
                                                  "\"Water &lt;the&gt; plants &amp; more\" [\"default\", \"Show\"]"),
        qPrintable(line));
    QVERIFY2(line.contains("\"desktop-entry\": \"myhoravel\""), qPrintable(line));
    // Width, height, row stride, alpha, bits per sample, channels, then the pixels as red, green, blue, alpha.
    QVERIFY2(
        line.contains("\"image-data\": dbus.Struct((dbus.Int32(2), dbus.Int32(2), dbus.Int32(8), dbus.Boolean(True), "
                      "dbus.Int32(8), dbus.Int32(4), dbus.Array([dbus.Byte(0), dbus.Byte(255), dbus.Byte(0), "
                      "dbus.Byte(255), "),
        qPrintable(line));
    QVERIFY2(line.contains("\"urgency\": 1"), qPrintable(line));
    QVERIFY2(line.endsWith("} -1"), qPrintable(line));
}

void TestDesktopNotifier::actionInvoked_data() {
    QTest::addColumn<bool>("ours");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("invoked");
    QTest::newRow("ours, shown") << true << "default" << 1;
    QTest::newRow("ours, another key") << true << "other" << 0;
    QTest::newRow("another program's") << false << "default" << 0;
}

// Choosing the notification's action on the desktop reaches the program; another program's does not.
void TestDesktopNotifier::actionInvoked() {
    QFETCH(bool, ours);
    QFETCH(QString, key);
    QFETCH(int, invoked);
    TDesktopNotifier notifier;
    QSignalSpy spy(&notifier, &TDesktopNotifier::ActionInvoked);
    const uint before = LastId();
    notifier.Notify("Event notification", "Stand up");
    QTRY_COMPARE(LastId(), before + 1);
    QTest::qWait(200);  // the reply with the id on its way back
    const uint id = ours ? before + 1 : before + 1000;
    QDBusMessage emitSignal = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock", "EmitSignal");
    emitSignal << "org.freedesktop.Notifications"
               << "ActionInvoked"
               << "us" << QVariant::fromValue(QVariantList{QVariant::fromValue(id), key});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(emitSignal);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    QTest::qWait(300);
    QCOMPARE(spy.count(), invoked);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
