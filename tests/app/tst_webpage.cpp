/*
 * Runs the website button against different Web Page settings. Each row writes its setting to
 * timesync.ini before the main window is built, clicks the button and compares the addresses that
 * the platform recorded as opened. An unsuitable setting opens nothing and raises no error.
 */
#include "app/MainUnit.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QToolButton>

// "Visit website" hands the product web page to the shell's open action only when the setting is a web address.
class TestWebPage : public QObject {
    Q_OBJECT
private slots:
    void visitWebsite_data() {
        QTest::addColumn<QByteArray>("settings");  // timesync.ini; null: none
        QTest::addColumn<QStringList>("opened");
        // A null array writes no file, and only then does the default apply; the last row shows
        // that a setting left empty opens nothing.
        QTest::newRow("no setting: the default") << QByteArray() << QStringList{QString::fromLatin1(DefaultWebPage)};
        QTest::newRow("https") << QByteArray("[Settings]\nWeb Page=https://example.org/horavel\n")
                               << QStringList{"https://example.org/horavel"};
        // The scheme is matched without regard to case and handed on in lower case.
        QTest::newRow("http, scheme in capitals")
            << QByteArray("[Settings]\nWeb Page=HTTP://example.org/a?b=c\n") << QStringList{"http://example.org/a?b=c"};
        QTest::newRow("a local file") << QByteArray("[Settings]\nWeb Page=file:///etc/passwd\n") << QStringList{};
        QTest::newRow("a path") << QByteArray("[Settings]\nWeb Page=/etc/passwd\n") << QStringList{};
        QTest::newRow("a command") << QByteArray("[Settings]\nWeb Page=xterm -e rm -rf ~\n") << QStringList{};
        QTest::newRow("an option") << QByteArray("[Settings]\nWeb Page=--help\n") << QStringList{};
        // The setting is refused as a whole, not cut at the space.
        QTest::newRow("shell syntax in a web address")
            << QByteArray("[Settings]\nWeb Page=https://example.org/; touch /tmp/pwned\n") << QStringList{};
        QTest::newRow("another scheme") << QByteArray("[Settings]\nWeb Page=javascript:alert(1)\n") << QStringList{};
        // With three slashes the host is empty and the rest is a path.
        QTest::newRow("no host") << QByteArray("[Settings]\nWeb Page=https:///etc/passwd\n") << QStringList{};
        QTest::newRow("empty") << QByteArray("[Settings]\nWeb Page=\n") << QStringList{};
    }

    void visitWebsite() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, opened);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        if (!settings.isNull())
            folder.WriteFile("timesync.ini", settings);
        TfrmMain main;
        main.ToolButton4->click();
        QCOMPARE(platform.Opened, opened);
        QVERIFY(platform.Errors.isEmpty());
    }
};

QTEST_MAIN(TestWebPage)
#include "tst_webpage.moc"
