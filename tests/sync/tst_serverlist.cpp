#include "sync/core/ServerList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestServerList : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void missingFileGivesDefaultServer();
    void folderInPlaceOfFileGivesDefaultServer();
    void readOnlyFileIsUsed();
};

void TestServerList::reads_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("blanks around, empty line") << QByteArray("  alpha \t\n\n   \nbeta\n") << QStringList{"alpha", "beta"};
    QTest::newRow("CR LF and CR endings") << QByteArray("alpha\r\nbeta\rgamma") << QStringList{"alpha", "beta", "gamma"};
    QTest::newRow("control characters trimmed")
        << QByteArray("\x01\x02" "alpha\x1f\n\x7f") << QStringList{"alpha", "\x7f"};
    QTest::newRow("300 characters give 255 + 45")
        << QByteArray(300, 'x') << QStringList{QString(255, 'x'), QString(45, 'x')};
    QTest::newRow("piece trimmed on its own")
        << (QByteArray(254, 'a') + "  b") << QStringList{QString(254, 'a'), "b"};
    QTest::newRow("duplicates kept, order kept") << QByteArray("b\na\nb\n") << QStringList{"b", "a", "b"};
    QTest::newRow("no non-blank line gives an empty list") << QByteArray(" \n\t\n") << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // Not UTF-8: the old platform's Windows-1252.
    QTest::newRow("binary never crashes")
        << QByteArray("\0\0\xff\xfe\n127.0.0.1\0", 15) << QStringList{"\u00FF\u00FE", "127.0.0.1"};
    QTest::newRow("Windows-1252") << QByteArray("h\xF4te.example\r\n127.0.0.1\r\n")
                                  << QStringList{"h\u00F4te.example", "127.0.0.1"};
    QTest::newRow("UTF-8 byte order mark") << QByteArray(
                                                  "\xEF\xBB\xBF"
                                                  "127.0.0.1\n")
                                           << QStringList{"127.0.0.1"};
    QTest::newRow("UTF-16 with its mark") << QByteArray(
                                                 "\xFF\xFE"
                                                 "a\0\r\0\n\0\xF4\0",
                                                 10)
                                          << QStringList{"a", "\u00F4"};
}

void TestServerList::reads() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("TimeServers.data", content);
    const QStringList servers = LoadServerList(folder.FilePath("TimeServers.data"));
    QCOMPARE(servers, expected);
}

void TestServerList::missingFileGivesDefaultServer() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QCOMPARE(LoadServerList(folder.FilePath("TimeServers.data")), QStringList{QString::fromLatin1(DefaultTimeServer)});
}

void TestServerList::folderInPlaceOfFileGivesDefaultServer() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QDir(folder.Path()).mkdir("TimeServers.data");
    QCOMPARE(LoadServerList(folder.FilePath("TimeServers.data")), QStringList{QString::fromLatin1(DefaultTimeServer)});
}

void TestServerList::readOnlyFileIsUsed() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("TimeServers.data", "127.0.0.1\n");
    QFile::setPermissions(folder.FilePath("TimeServers.data"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QCOMPARE(LoadServerList(folder.FilePath("TimeServers.data")), QStringList{"127.0.0.1"});
}

QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
