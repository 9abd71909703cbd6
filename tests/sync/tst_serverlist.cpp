/*
 * Checks how LoadServerList turns the bytes of a server file into a list of names, and that the
 * shipped file meets the rules for its content. Most cases write a file into a temporary folder
 * and compare the whole list, so order and duplicates count too. An absent or unopenable file
 * gives the default server, whereas a file that opens but holds no names gives an empty list.
 */
#include "sync/core/ServerList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

class TestServerList : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void missingFileGivesDefaultServer();
    void folderInPlaceOfFileGivesDefaultServer();
    void readOnlyFileIsUsed();
    void shippedListNamesThePublicTimeProtocolServers();
};

void TestServerList::reads_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("blanks around, empty line") << QByteArray("  alpha \t\n\n   \nbeta\n") << QStringList{"alpha", "beta"};
    QTest::newRow("CR LF and CR endings") << QByteArray("alpha\r\nbeta\rgamma") << QStringList{"alpha", "beta", "gamma"};
    // The literal is split because "\x02a" would be read as one longer hex escape. Codes below the
    // blank are trimmed, but 0x7F is kept and forms a name of its own.
    QTest::newRow("control characters trimmed")
        << QByteArray("\x01\x02" "alpha\x1f\n\x7f") << QStringList{"alpha", "\x7f"};
    QTest::newRow("300 characters give 255 + 45")
        << QByteArray(300, 'x') << QStringList{QString(255, 'x'), QString(45, 'x')};
    // The text has 257 characters. The cut after 255 leaves one blank at the end of the first
    // piece and one at the start of the second, and both are trimmed.
    QTest::newRow("piece trimmed on its own")
        << (QByteArray(254, 'a') + "  b") << QStringList{QString(254, 'a'), "b"};
    QTest::newRow("duplicates kept, order kept") << QByteArray("b\na\nb\n") << QStringList{"b", "a", "b"};
    // Unlike a missing file, this does not bring in the default server.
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
    // The mark takes 2 bytes and the four little-endian characters 8, hence 10. CR LF must be
    // recognised after decoding, since zero bytes lie between the two.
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
    // The path exists but cannot be read as a file, so a mere check for existence would not be
    // enough to choose the default.
    QDir(folder.Path()).mkdir("TimeServers.data");
    QCOMPARE(LoadServerList(folder.FilePath("TimeServers.data")), QStringList{QString::fromLatin1(DefaultTimeServer)});
}

void TestServerList::readOnlyFileIsUsed() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("TimeServers.data", "127.0.0.1\n");
    // Only read permission is left, so the loader must not ask for write access.
    QFile::setPermissions(folder.FilePath("TimeServers.data"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QCOMPARE(LoadServerList(folder.FilePath("TimeServers.data")), QStringList{"127.0.0.1"});
}

// The list the package ships: only read here, never queried.
void TestServerList::shippedListNamesThePublicTimeProtocolServers() {
    const QString path = qEnvironmentVariable("MYH_SOURCE_DIR") + "/resources/TimeServers.data";
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray content = file.readAll();
    // Latin-1 maps each byte to one character, so anything the loader trims, cuts or decodes
    // differently shows up as a difference between the two lists.
    const QStringList lines = QString::fromLatin1(content).split('\n', Qt::SkipEmptyParts);
    const QStringList servers = LoadServerList(path);
    // One plain host name per line, nothing the reader would have to trim or cut.
    QCOMPARE(servers, lines);
    QVERIFY(content.endsWith('\n'));
    QVERIFY(!content.contains('\r'));

    // value(0) gives an empty string for an empty list, so that case fails as a comparison instead
    // of an invalid access.
    QCOMPARE(servers.value(0), QString("time.nist.gov"));  // the operator's round-robin name first
    const QRegularExpression nist("^time-[a-e]-(g|wwv|b)\\.nist\\.gov$");
    const QRegularExpression colorado("^utcnist2?\\.colorado\\.edu$");
    // The first name is left out because it matches neither pattern. A second copy of it further
    // down would therefore fail here.
    for (const QString& server : servers.mid(1)) {
        QVERIFY2(nist.match(server).hasMatch() || colorado.match(server).hasMatch(), qPrintable(server));
        // The loader keeps duplicates, so the file itself has to be free of them.
        QCOMPARE(servers.count(server), 1);
    }
    // The named hosts of all three sites and the university's.
    for (const char* site : {"-g.nist.gov", "-wwv.nist.gov", "-b.nist.gov", ".colorado.edu"}) {
        const QLatin1String suffix(site);
        QVERIFY2(std::any_of(servers.begin(), servers.end(), [&](const QString& s) { return s.endsWith(suffix); }),
                 site);
    }
    // Never loopback, the authenticated (ntp-*), UT1 or NTP-only pool servers.
    for (const QString& server : servers) {
        QVERIFY2(!server.startsWith("127.") && !server.startsWith("ntp-") && !server.contains("ut1") &&
                     !server.contains("pool"),
                 qPrintable(server));
    }
}

// No widgets are used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
