#include "tests/support/TestSupport.h"
#include "ui/core/AppFolder.h"

#include <QTest>

class TestAppFolder : public QObject {
    Q_OBJECT

private slots:
    void appFolderOf_data();
    void appFolderOf();
    void appFolderAsksEachTime();
    void appFolderOfTemporaryFolder();
};

void TestAppFolder::appFolderOf_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested") << "/opt/tools/clock"
                            << "/opt/tools/";
    QTest::newRow("only the leading separator") << "/clock"
                                                << "";
    QTest::newRow("no separator") << "clock"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("relative") << "bin/clock"
                              << "bin/";
    QTest::newRow("ends with a separator") << "/opt/tools/"
                                           << "/opt/tools/";
    QTest::newRow("double leading separator") << "//clock"
                                              << "//";
    QTest::newRow("backslash is no separator") << "/opt\\tools\\clock"
                                               << "";

    // Folder parts of 254 and 255 characters, the final '/' included.
    const QString folder253 = QLatin1Char('/') + QString(251, u'a') + QLatin1Char('/');
    const QString folder254 = QLatin1Char('/') + QString(252, u'a') + QLatin1Char('/');
    const QString folder255 = QLatin1Char('/') + QString(253, u'a') + QLatin1Char('/');
    QTest::newRow("253") << folder253 + "clock" << folder253;
    QTest::newRow("254 kept") << folder254 + "clock" << folder254;
    QTest::newRow("255 empty") << folder255 + "clock"
                               << "";
    QTest::newRow("254 with a long name") << folder254 + QString(300, u'n') << folder254;
    // Characters, not bytes, are counted.
    const QString wide = QLatin1Char('/') + QString(252, QChar(0x00E9)) + QLatin1Char('/');
    QTest::newRow("254 non-ASCII") << wide + "clock" << wide;
}

void TestAppFolder::appFolderOf() {
    ScopedPlatform platform;
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(AppFolderOf(path), expected);
}

void TestAppFolder::appFolderAsksEachTime() {
    ScopedPlatform platform;
    platform.SetExecutablePath(QStringLiteral("/opt/tools/clock"));
    QCOMPARE(AppFolder(), QStringLiteral("/opt/tools/"));
    platform.SetExecutablePath(QStringLiteral("/usr/local/bin/myhoravel"));
    QCOMPARE(AppFolder(), QStringLiteral("/usr/local/bin/"));
    platform.SetExecutablePath(QStringLiteral("myhoravel"));
    QCOMPARE(AppFolder(), QString());
}

void TestAppFolder::appFolderOfTemporaryFolder() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QCOMPARE(AppFolder(), folder.Path());
}

QTEST_GUILESS_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
