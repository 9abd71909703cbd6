/*
 * Drives the registry store through real files: each test points the configuration folder at a
 * temporary place, sets up a store either with TRegistry calls or by writing raw bytes, then
 * checks both what TRegistry reads and what the file holds. The raw file helpers bypass TRegistry,
 * so a mistake made alike in its reading and writing still shows up. Tests with a data function
 * run once per row, and the row carries the exact text or bytes expected. The platform object must
 * be built before the temporary folder, which takes it as an argument and is therefore destroyed
 * first.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/Registry.h"
#include "platform/core/TextEncoding.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <cstring>
#include <limits>

namespace {

// The path carries no root. TRegistry places it under HKEY_CURRENT_USER, so this constant and the
// bracketed header below have to change together, or the tests would look for a key that was not
// written.
const QString kKey = QStringLiteral("Software\\Quenlo\\Horavel");
const QByteArray kKeyHeader = "[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]";

// Returns the message of an exception of type E or of a type derived from it. An exception of
// another type passes through and fails the test. When nothing is thrown, the marker text comes
// back, so a comparison with the expected message fails and shows the cause.
template <typename E, typename F>
QString ThrownMessage(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing thrown>");
}

// A store that is missing, cannot be opened or has no content gives the same empty result, so
// tests that care about the difference check QFile::exists as well.
QByteArray StoreContent() {
    QFile file(TRegistry::StoreFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole store without going through TRegistry. The folder is created first because a
// new configuration home need not have one before the first key is made. The file is closed when
// it leaves scope, so the content is on hand for a TRegistry call that follows.
void WriteStore(const QByteArray& content) {
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    QFile file(TRegistry::StoreFileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray DoubleBytes(double value) {
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. It
// pairs a test with its rows by name, so a slot and its _data function must be renamed together.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void storeFollowsConfigHome();
    void openKeyCreatesKeyAndFile();
    void integerRoundTrip_data();
    void integerRoundTrip();
    void binaryRoundTrip_data();
    void binaryRoundTrip();
    void stringWritten_data();
    void stringWritten();
    void exactFileFormat();
    void missingOrWrongTypeRaises_data();
    void missingOrWrongTypeRaises();
    void noOpenKeyRaises();
    void namesCaseInsensitive();
    void twoInstancesSeeEachOther();
    void readsRegeditExport();
    void unparsableLinesKept_data();
    void unparsableLinesKept();
    void commentsAsTheEditorReadsThem_data();
    void commentsAsTheEditorReadsThem();
    void oldEncodingsWrittenBack_data();
    void oldEncodingsWrittenBack();
    void binaryStoreNeverCrashes_data();
    void binaryStoreNeverCrashes();
    void failedWriteRaisesAndKeepsOldFile();
    void storeFolderIsAFile();
};

void TestRegistry::storeFollowsConfigHome() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString first = TRegistry::StoreFileName();
    QCOMPARE(first, qEnvironmentVariable("XDG_CONFIG_HOME") + "/MyHoravel/registry.reg");
    // The second folder moves the configuration home while the first still exists. The path must
    // therefore be worked out from the environment at each call; a path remembered from the first
    // call would fail here and would let tests write into each other's stores.
    TempAppFolder other(platform);
    QVERIFY(TRegistry::StoreFileName() != first);
    QCOMPARE(TRegistry::StoreFileName(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/MyHoravel/registry.reg");
}

void TestRegistry::openKeyCreatesKeyAndFile() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    // Without leave to create, a missing key gives false and must leave no trace on disk, not even
    // an empty store.
    QVERIFY(!reg.OpenKey(kKey, false));
    QVERIFY(!QFile::exists(TRegistry::StoreFileName()));

    QVERIFY(reg.OpenKey(kKey, true));
    QVERIFY(QFile::exists(TRegistry::StoreFileName()));
    // A new store is the version line, a blank line, the key header and a closing blank line. A
    // key without values is still written, otherwise the openings below that may not create it
    // would fail.
    QCOMPARE(StoreContent(), "Windows Registry Editor Version 5.00\n\n" + kKeyHeader + "\n\n");

    TRegistry probe;
    QVERIFY(probe.OpenKey(kKey, false));
    // Case is ignored in key paths, and so are a backslash at the start and one at the end.
    QVERIFY(probe.OpenKey("software\\QUENLO\\horavel", false));
    QVERIFY(probe.OpenKey("\\Software\\Quenlo\\", false));
    QVERIFY(probe.OpenKey("Software\\Quenlo", false));  // parents exist with their children
    // "Quen" is the start of the text "Quenlo" but not a parent of the key. A parent must match up
    // to a backslash, so a plain prefix comparison would wrongly succeed here.
    QVERIFY(!probe.OpenKey("Software\\Quen", false));
    QVERIFY(!probe.OpenKey("Software\\Quenlo\\Horavel\\Sub", false));

    // Opening an existing key writes nothing.
    const QByteArray before = StoreContent();
    TRegistry again;
    QVERIFY(again.OpenKey("SOFTWARE\\quenlo\\HORAVEL", true));
    QVERIFY(again.OpenKey("Software\\Quenlo", false));
    QCOMPARE(StoreContent(), before);
}

void TestRegistry::integerRoundTrip_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("zero") << 0 << QByteArray("\"Update Delay\"=dword:00000000");
    QTest::newRow("ten") << 10 << QByteArray("\"Update Delay\"=dword:0000000a");
    // Negative numbers are stored as their 32-bit two's complement pattern: -2 is 2^32 - 2,
    // written fffffffe. Reading has to turn that unsigned pattern back into the signed value, and
    // the two limits below check both sides of the sign bit.
    QTest::newRow("minus two") << -2 << QByteArray("\"Update Delay\"=dword:fffffffe");
    QTest::newRow("int max") << std::numeric_limits<int>::max() << QByteArray("\"Update Delay\"=dword:7fffffff");
    QTest::newRow("int min") << std::numeric_limits<int>::min() << QByteArray("\"Update Delay\"=dword:80000000");
}

void TestRegistry::integerRoundTrip() {
    QFETCH(int, value);
    QFETCH(QByteArray, line);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteInteger("Update Delay", value);
    QCOMPARE(reg.ReadInteger("Update Delay"), value);
    // Looks for the header, the value line and its line end as one piece, so the value has to
    // stand directly under its own key. The second instance then shows that the value can be
    // reached by one that did not write it.
    QVERIFY(StoreContent().contains(kKeyHeader + "\n" + line + "\n"));
    TRegistry fresh;
    QVERIFY(fresh.OpenKey(kKey, false));
    QCOMPARE(fresh.ReadInteger("Update Delay"), value);
}

void TestRegistry::binaryRoundTrip_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("TDateTime") << DoubleBytes(46371.4375) << QByteArray("\"Last Sync\"=hex:00,00,00,00,6e,a4,e6,40");
    // The length is passed because the data begins with a zero byte; without it the array would
    // end there and be empty.
    QTest::newRow("all byte values") << QByteArray("\x00\x01\x7f\x80\xfe\xff\x10\x0a", 8)
                                     << QByteArray("\"Last Sync\"=hex:00,01,7f,80,fe,ff,10,0a");
    // A value of no bytes is still a value: it is written with nothing after the colon and reads
    // back as empty instead of raising as a missing value does.
    QTest::newRow("empty") << QByteArray("") << QByteArray("\"Last Sync\"=hex:");
}

void TestRegistry::binaryRoundTrip() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteBinaryData("Last Sync", value);
    QCOMPARE(reg.ReadBinaryData("Last Sync"), value);
    QVERIFY2(StoreContent().contains("\n" + line + "\n"), StoreContent().constData());
}

void TestRegistry::stringWritten_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "pool.example" << QByteArray("\"Name\"=\"pool.example\"");
    QTest::newRow("empty") << "" << QByteArray("\"Name\"=\"\"");
    // Backslashes and quotes are each escaped with a backslash. The value C:\x "y" is therefore
    // stored as C:\\x \"y\" between its outer quotes.
    QTest::newRow("backslash and quote") << "C:\\x \"y\"" << QByteArray("\"Name\"=\"C:\\\\x \\\"y\\\"\"");
    QTest::newRow("non-ASCII") << "Zeitgeber ü €" << QByteArray("\"Name\"=\"Zeitgeber ü €\"");
    // A line break inside quotes would split the value over two lines of the file, so such a
    // string is written as hex(1): UTF-16 code units, low byte first, with a closing zero unit.
    // "a", line feed, "b" and the end give 61,00 0a,00 62,00 00,00.
    QTest::newRow("line break as UTF-16") << "a\nb" << QByteArray("\"Name\"=hex(1):61,00,0a,00,62,00,00,00");
    // Unescaped, the last backslash would escape the closing quote and leave the string without an
    // end.
    QTest::newRow("trailing backslash") << "dir\\" << QByteArray("\"Name\"=\"dir\\\\\"");
}

void TestRegistry::stringWritten() {
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteString("Name", value);
    reg.WriteInteger("After", 1);  // a value written after it is still read: nothing leaked onto other lines
    QVERIFY(reg.ValueExists("Name"));
    QCOMPARE(reg.ReadInteger("After"), 1);
    // The line breaks on both sides make this a match of the whole line, so extra text before or
    // after the value fails. The full content is printed on failure.
    QVERIFY2(StoreContent().contains("\n" + line + "\n"), StoreContent().constData());
}

void TestRegistry::exactFileFormat() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteInteger("Update Delay", 4);
    reg.WriteBinaryData("Last Sync", QByteArray("\x01\x02", 2));
    reg.WriteInteger("update delay", 5);  // keeps its place and spelling
    QCOMPARE(StoreContent(), QByteArray("Windows Registry Editor Version 5.00\n"
                                        "\n"
                                        "[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]\n"
                                        "\"Update Delay\"=dword:00000005\n"
                                        "\"Last Sync\"=hex:01,02\n"
                                        "\n"));
}

void TestRegistry::missingOrWrongTypeRaises_data() {
    QTest::addColumn<QString>("stored");  // "", "dword", "hex" or "string"
    QTest::addColumn<QString>("read");    // "dword" or "hex"
    QTest::addColumn<QString>("message");
    QTest::newRow("missing dword") << ""
                                   << "dword"
                                   << "Failed to get data for 'Update Delay'";
    QTest::newRow("missing binary") << ""
                                    << "hex"
                                    << "Failed to get data for 'Update Delay'";
    QTest::newRow("string as dword") << "string"
                                     << "dword"
                                     << "Invalid data type for 'Update Delay'";
    QTest::newRow("binary as dword") << "hex"
                                     << "dword"
                                     << "Invalid data type for 'Update Delay'";
    QTest::newRow("dword as binary") << "dword"
                                     << "hex"
                                     << "Invalid data type for 'Update Delay'";
    QTest::newRow("string as binary") << "string"
                                      << "hex"
                                      << "Invalid data type for 'Update Delay'";
}

// Tells the two failures apart by their messages: a name that is not there, and a name that is
// there with another type. Both raise the same exception class, so checking the class alone would
// not notice if they were swapped.
void TestRegistry::missingOrWrongTypeRaises() {
    QFETCH(QString, stored);
    QFETCH(QString, read);
    QFETCH(QString, message);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    // An empty "stored" matches no branch and leaves the value missing. The string case replaces
    // the file after reg has opened its key, so reg must also take up a change made outside it.
    if (stored == "dword")
        reg.WriteInteger("Update Delay", 4);
    else if (stored == "hex")
        reg.WriteBinaryData("Update Delay", "\x04");
    else if (stored == "string")
        WriteStore("Windows Registry Editor Version 5.00\n\n" + kKeyHeader + "\n\"Update Delay\"=\"4\"\n");

    QCOMPARE(ThrownMessage<ERegistryException>([&] {
                 if (read == "dword")
                     reg.ReadInteger("Update Delay");
                 else
                     reg.ReadBinaryData("Update Delay");
             }),
             message);
}

void TestRegistry::noOpenKeyRaises() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    {
        TRegistry writer;
        QVERIFY(writer.OpenKey(kKey, true));
        writer.WriteInteger("Last Used Server", 1);
    }
    // The value exists in the store, but this instance has opened no key, so the read has to fail
    // just as it does for a missing value instead of finding it elsewhere.
    TRegistry reg;
    QCOMPARE(ThrownMessage<ERegistryException>([&] { reg.ReadInteger("Last Used Server"); }),
             QString("Failed to get data for 'Last Used Server'"));
    // Taken before the refused write, to show that the write raises without touching the file.
    const QByteArray before = StoreContent();
    QCOMPARE(ThrownMessage<ERegistryException>([&] { reg.WriteInteger("Update Delay", 2); }),
             QString("Failed to set data for 'Update Delay'"));
    QCOMPARE(StoreContent(), before);

    // A key that is missing and may not be created is not opened either.
    QVERIFY(!reg.OpenKey("Software\\Other", false));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger("Last Used Server"));
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadInteger("Last Used Server"), 1);
}

void TestRegistry::namesCaseInsensitive() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry a;
    QVERIFY(a.OpenKey(kKey, true));
    a.WriteInteger("Update Delay", 3);
    TRegistry b;
    QVERIFY(b.OpenKey("software\\quenlo\\horavel", false));
    QCOMPARE(b.ReadInteger("UPDATE DELAY"), 3);
    b.WriteInteger("update delay", 4);
    QCOMPARE(a.ReadInteger("Update Delay"), 4);
    // Searching for "pdate" counts "Update" and "update" alike. A single hit shows that the second
    // write changed the existing line instead of adding one in the other spelling.
    QCOMPARE(StoreContent().count("pdate"), 1);
    QVERIFY(StoreContent().contains("\"Update Delay\"=dword:00000004"));
}

void TestRegistry::twoInstancesSeeEachOther() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry a;
    TRegistry b;
    QVERIFY(a.OpenKey(kKey, true));
    QVERIFY(b.OpenKey(kKey, false));
    // The failed read comes first on purpose: if b remembered that the value was missing, the read
    // after a's write would still raise.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, b.ReadInteger("Update Delay"));
    a.WriteInteger("Update Delay", 1);
    QCOMPARE(b.ReadInteger("Update Delay"), 1);
    b.WriteBinaryData("Last Sync", DoubleBytes(46000.25));
    a.WriteInteger("Update Delay", 2);  // same size, at once: b must still see it, and a must keep b's value
    QCOMPARE(b.ReadInteger("Update Delay"), 2);
    QCOMPARE(a.ReadBinaryData("Last Sync"), DoubleBytes(46000.25));
    QCOMPARE(b.ReadBinaryData("Last Sync"), DoubleBytes(46000.25));
}

// What the registry editor writes: UTF-16 with a byte order mark, CR LF, long hex data over several lines, other
// roots and keys. Values of other keys and unknown types survive our writes.
void TestRegistry::readsRegeditExport() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The same value name stands under two roots, with 1 under HKEY_LOCAL_MACHINE and 2 under
    // HKEY_CURRENT_USER, so reading 2 shows that the root is respected. The hex(4) value is a
    // dword given as bytes, low byte first: 03,00,00,00 reads as 3.
    const QString text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quenlo\\Horavel]\r\n\"Update Delay\"=dword:00000001\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quenlo]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]\r\n"
        "\"Update Delay\"=dword:00000002\r\n"
        "\"Last Sync\"=hex:00,00,00,00,6e,a4,\\\r\n  e6,40\r\n"
        "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "\"Server\"=hex(1):61,00,62,00,00,00\r\n"
        "\"Last Used Server\"=hex(4):03,00,00,00\r\n"
        "\"Name\"=\"x\\\\y\"\r\n\r\n";
    // Builds the file by hand, mark first and then the low byte of each unit before the high one,
    // so that the input does not depend on the encoder under test.
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    WriteStore(utf16);

    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadInteger("Update Delay"), 2);
    QCOMPARE(reg.ReadBinaryData("Last Sync"), DoubleBytes(46371.4375));
    QCOMPARE(reg.ReadInteger("Last Used Server"), 3);
    // The value is present but of a type that is no integer, so it raises when read and must still
    // be in the file after the write below.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger("Path"));

    reg.WriteInteger("Update Delay", 5);
    // Still UTF-16 with its mark, as the registry editor reads it; other keys and values kept.
    const QByteArray bytes = StoreContent();
    QVERIFY(bytes.startsWith("\xFF\xFEW\0i\0"));
    const QString after = DecodeFileText(bytes);
    QVERIFY(
        after.startsWith("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Quenlo\\Horavel]\n"
                         "\"Update Delay\"=dword:00000001\n"));
    QVERIFY(after.contains("\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"));
    // The hex data that was continued over two lines comes back as one line with the same eight
    // bytes.
    QVERIFY(after.contains("\"Last Sync\"=hex:00,00,00,00,6e,a4,e6,40\n"));
    QVERIFY(after.contains("\"Server\"=hex(1):61,00,62,00,00,00\n"));
    QVERIFY(after.contains("\"Name\"=\"x\\\\y\"\n"));
    QVERIFY(after.contains("\"Update Delay\"=dword:00000005\n"));
    QCOMPARE(reg.ReadInteger("Update Delay"), 5);
    QCOMPARE(reg.ReadBinaryData("Last Sync"), DoubleBytes(46371.4375));
}

void TestRegistry::unparsableLinesKept_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("kept");  // a value, or a key not read: kept; a line that is no value is not
    QTest::newRow("dword too long") << QByteArray("\"Bad\"=dword:123456789") << true;
    QTest::newRow("dword not hex") << QByteArray("\"Bad\"=dword:zz") << true;
    QTest::newRow("dword empty") << QByteArray("\"Bad\"=dword:") << true;
    QTest::newRow("hex byte too wide") << QByteArray("\"Bad\"=hex:01,234") << true;
    QTest::newRow("hex not hex") << QByteArray("\"Bad\"=hex:01,zz") << true;
    QTest::newRow("hex empty item") << QByteArray("\"Bad\"=hex:01,,02") << true;
    // A hex(4) value needs exactly four bytes; with two it is not readable as a number, yet the
    // line is kept.
    QTest::newRow("hex(4) wrong size") << QByteArray("\"Bad\"=hex(4):01,02") << true;
    QTest::newRow("unterminated string") << QByteArray("\"Bad\"=\"abc") << true;
    QTest::newRow("text after string") << QByteArray("\"Bad\"=\"abc\" x") << true;
    // Without a closing quote there is no name to file the line under, so this row and the two
    // after it expect the line to be gone after a write.
    QTest::newRow("unterminated name") << QByteArray("\"Bad=dword:00000001") << false;
    QTest::newRow("unquoted name") << QByteArray("Bad=dword:00000001") << false;
    QTest::newRow("no equals") << QByteArray("\"Bad\" dword:00000001") << false;
    QTest::newRow("unknown type") << QByteArray("\"Bad\"=qword:00000001") << true;
    QTest::newRow("deletion") << QByteArray("\"Bad\"=-") << true;
    // This row holds two lines, and both must survive. The value belongs to the deleted key's
    // section and must not be read as a value of the live key, although the path is the same.
    QTest::newRow("under deleted key") << QByteArray(
                                              "[-HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel]\n"
                                              "\"Bad\"=dword:00000001")
                                       << true;
    QTest::newRow("under broken header") << QByteArray(
                                                "[HKEY_CURRENT_USER\\Software\\Quenlo\\Horavel\n"
                                                "\"Bad\"=dword:00000001")
                                         << true;
}

// Values not read, and keys not read, are written back as they stand: a later version, or the user, may know what
// they mean.
void TestRegistry::unparsableLinesKept() {
    QFETCH(QByteArray, line);
    QFETCH(bool, kept);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The key's header is repeated after the tested line because some rows open a section of their
    // own. "After" is then still in the key, and its two sections must be read as one.
    WriteStore("Windows Registry Editor Version 5.00\n\n" + kKeyHeader + "\n\"Before\"=dword:00000001\n" + line + "\n" +
               kKeyHeader + "\n\"After\"=dword:00000002\n");
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    QCOMPARE(reg.ReadInteger("Before"), 1);
    QCOMPARE(reg.ReadInteger("After"), 2);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger("Bad"));
    // Two writes, because the second one parses what the first produced. A kept line that was lost
    // or doubled on the way through would show in the counts below.
    reg.WriteInteger("New", 3);
    reg.WriteInteger("New", 4);
    const QByteArray after = StoreContent();
    // Rows with several lines are checked line by line. Exactly one copy is expected of a kept
    // line and none of a dropped one.
    for (const QByteArray& keptLine : line.split('\n'))
        QCOMPARE(after.count(keptLine + '\n'), kept ? 1 : 0);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger("Bad"));
    QCOMPARE(reg.ReadInteger("Before"), 1);
    QCOMPARE(reg.ReadInteger("After"), 2);
    QCOMPARE(reg.ReadInteger("New"), 4);
}

void TestRegistry::commentsAsTheEditorReadsThem_data() {
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("binary");  // the value "V" as binary; empty: the dword 2
    QTest::newRow("dword, comment") << QByteArray("\"V\"=dword:00000002 ; every 2 minutes") << QByteArray();
    QTest::newRow("dword, comment without blank") << QByteArray("\"V\"=dword:00000002;every 2 minutes") << QByteArray();
    // Fewer than eight digits are accepted: dword:2 is 2. The tab before the comment is not part
    // of the number.
    QTest::newRow("dword, tab and comment") << QByteArray("\"V\"=dword:2\t; two") << QByteArray();
    QTest::newRow("hex, comment") << QByteArray("\"V\"=hex:01,02 ; two bytes") << QByteArray("\x01\x02");
    QTest::newRow("hex continued across a comment line")
        << QByteArray("\"V\"=hex:01,02,\\\n  ; the rest\n  03,04") << QByteArray("\x01\x02\x03\x04");
    // A comment may follow the continuation backslash, and a line holding only a semicolon does
    // not end the continuation. The bytes 01 and 02 on either side form one value.
    QTest::newRow("hex continued, comment after the backslash")
        << QByteArray("\"V\"=hex:01,\\ ; more\n;\n  02 ; end") << QByteArray("\x01\x02");
}

void TestRegistry::commentsAsTheEditorReadsThem() {
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, binary);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The string has a semicolon inside its quotes and another after them. Only the second starts
    // a comment, and the whole line must come back unchanged after a write.
    WriteStore("REGEDIT4\n\n" + kKeyHeader + "\n" + lines + "\n\"S\"=\"a;b\" ; c\n");
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    if (binary.isEmpty())
        QCOMPARE(reg.ReadInteger("V"), 2);
    else
        QCOMPARE(reg.ReadBinaryData("V"), binary);
    // Another value written: the value reads the same, and the string, which this program does not read, stays.
    reg.WriteInteger("Other", 1);
    if (binary.isEmpty())
        QCOMPARE(reg.ReadInteger("V"), 2);
    else
        QCOMPARE(reg.ReadBinaryData("V"), binary);
    QVERIFY(StoreContent().contains("\n\"S\"=\"a;b\" ; c\n"));
    QVERIFY(StoreContent().startsWith("REGEDIT4\n"));
}

void TestRegistry::oldEncodingsWrittenBack_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("written");  // the name of the value written
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "REGEDIT4\n\n" + kKeyHeader + "\n";
    // Windows-1252 can hold every character of the new name, so the file stays in it: è becomes
    // the byte E8 and the ellipsis 85, while the old bytes E9 and 80 are untouched.
    QTest::newRow("Windows-1252 stays") << head + "\"Name\"=\"Caf\xE9 \x80\"\n"
                                        << QString("Cr\u00E8me \u2026")
                                        << head + "\"Name\"=\"Caf\xE9 \x80\"\n\"Cr\xE8me \x85\"=dword:00000001\n\n";
    // The new name has no form in Windows-1252, so the whole file changes encoding and not just
    // the new line: the old é goes from E9 to C3 A9 and the euro sign from 80 to E2 82 AC. Mixing
    // encodings would make the old text unreadable.
    QTest::newRow("Windows-1252 becomes UTF-8 for text it cannot hold")
        << head + "\"Name\"=\"Caf\xE9 \x80\"\n"
        << QString("\u65E5\u672C")
        << head + "\"Name\"=\"Caf\xC3\xA9 \xE2\x82\xAC\"\n\"\xE6\x97\xA5\xE6\x9C\xAC\"=dword:00000001\n\n";
    const auto utf16 = [](const QString& text) {
        QByteArray bytes("\xFF\xFE");
        for (QChar c : text)
            bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    };
    const QString head16 = "Windows Registry Editor Version 5.00\r\n\r\n" + QString::fromLatin1(kKeyHeader) + "\r\n";
    // UTF-16 can hold the new name, so encoding and mark stay. Line ends do change: CR LF is read,
    // and a bare line feed is written.
    QTest::newRow("UTF-16 stays") << utf16(head16 + "\"Name\"=\"Caf\u00E9 \u20AC\"\r\n") << QString("\u65E5\u672C")
                                  << utf16("Windows Registry Editor Version 5.00\n\n" +
                                           QString::fromLatin1(kKeyHeader) +
                                           "\n\"Name\"=\"Caf\u00E9 \u20AC\"\n\"\u65E5\u672C\"=dword:00000001\n\n");
}

// Stores from the old platform: read in their encoding, changed, and written back without losing a character.
void TestRegistry::oldEncodingsWrittenBack() {
    QFETCH(QByteArray, file);
    QFETCH(QString, written);
    QFETCH(QByteArray, expected);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    WriteStore(file);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, false));
    reg.WriteInteger(written, 1);
    // Compares the whole file, which also pins the blank line that the writer puts after the key's
    // last value although the input had none.
    QCOMPARE(StoreContent(), expected);
    QCOMPARE(reg.ReadInteger(written), 1);
}

void TestRegistry::binaryStoreNeverCrashes_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("random bytes") << RandomBytes(256 * 1024, 37);
    // The explicit length keeps the embedded zero bytes, at which the array would otherwise be cut
    // off.
    QTest::newRow("NUL bytes") << QByteArray("[\0]\n\"\0\"=dword:\0\n\0\0\0", 19);
    QTest::newRow("invalid UTF-8") << QByteArray("[\xC3\x28]\n\"\xFF\"=\"\xFE\"\n");
    // Seven bytes are the two of the mark, two whole units and one byte left over, so decoding
    // must cope with half a unit at the end. The last byte is the literal's own closing zero.
    QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFE[\0H\0", 7);
    QTest::newRow("huge line") << QByteArray(8 * 1024 * 1024, '"');
    // The file ends in the middle of a continuation, with no further line to join, so the reader
    // has to stop at the end of the data.
    QTest::newRow("endless hex continuation") << "[HKEY_CURRENT_USER\\X]\n\"A\"=hex:" + QByteArray(100000, '\\');
}

void TestRegistry::binaryStoreNeverCrashes() {
    QFETCH(QByteArray, content);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    WriteStore(content);
    TRegistry reg;
    // The order matters: the first call shows that the damaged content is not taken for the key,
    // and the second that the key can still be added to such a store. After that, writing and
    // reading must work as usual.
    QVERIFY(!reg.OpenKey(kKey, false));
    QVERIFY(reg.OpenKey(kKey, true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadInteger("Update Delay"));
    reg.WriteInteger("Update Delay", 4);
    QCOMPARE(reg.ReadInteger("Update Delay"), 4);
}

void TestRegistry::failedWriteRaisesAndKeepsOldFile() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TRegistry reg;
    QVERIFY(reg.OpenKey(kKey, true));
    reg.WriteInteger("Update Delay", 4);
    const QByteArray old = StoreContent();
    const QString path = TRegistry::StoreFileName();
    QString message;
    {
        // The limit allows 4 bytes more than the old file, while the new line needs 40: 16 for the
        // name and type, 23 for eight hex pairs with their commas, and a line end. The block ends
        // the limit before the checks that follow.
        ScopedFileSizeLimit limit(old.size() + 4);
        message = ThrownMessage<EWriteError>([&] { reg.WriteBinaryData("Last Sync", DoubleBytes(46000.5)); });
    }
    QCOMPARE(message, QString("Unable to write to %1").arg(path));
    QCOMPARE(StoreContent(), old);
    // The store must be the only file left in the folder, so a write that failed may not leave a
    // partly written file beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"registry.reg"});
    // The instance must not keep the value that did not reach the disk, otherwise it would report
    // data that other instances cannot see.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.ReadBinaryData("Last Sync"));

    // The store's path taken by a folder.
    QVERIFY(QFile::remove(path));
    // A folder now stands where the file belongs, so the write fails for another reason than size
    // but has to raise the same error with the same path.
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(ThrownMessage<EWriteError>([&] { reg.WriteInteger("Update Delay", 5); }),
             QString("Unable to write to %1").arg(path));
    QVERIFY(!reg.OpenKey("Software\\Other", true));  // creating fails: not opened
}

void TestRegistry::storeFolderIsAFile() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString dir = QFileInfo(TRegistry::StoreFileName()).absolutePath();
    // Puts a plain file at the path where the store's folder belongs, so neither the folder nor
    // the store inside it can be created.
    QFile file(dir);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain");
    file.close();
    TRegistry reg;
    // OpenKey reports the failure by returning false and does not raise. No key is open
    // afterwards, so the write below raises ERegistryException for the missing key and not
    // EWriteError for the disk.
    QVERIFY(!reg.OpenKey(kKey, true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, reg.WriteInteger("Update Delay", 1));
    // The file in the way must still be a file: the store may not clear it away to make room for
    // its folder.
    QCOMPARE(QFileInfo(dir).isFile(), true);
}

// Runs the tests with a core application only, so no display is needed. The include after it
// brings in the meta-object code, which is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
