/*
 * Checks how TIniFile and TMemIniFile read and write INI files, down to the exact bytes left on
 * disk. The first writes each change through to the file at once; the second works on a copy in
 * memory until UpdateFile. Most tests put raw bytes into a fresh folder, then ask for values or
 * write some, and compare the result or the whole file; the _data methods supply the rows. Later
 * tests cover several objects on one file, writes that fail and damaged content.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>
#include <limits>

namespace {

// Runs the call and gives the message of the E it throws. Another exception type passes through
// and fails the test. If nothing is thrown, the text returned differs from the messages the tests
// expect, so the comparison fails and shows why.
template <typename E, typename F>
QString ThrownMessage(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing thrown>");
}

}  // namespace

// Each test builds its own ScopedPlatform and TempAppFolder, so no test depends on files of
// another. The platform is declared first because the folder takes it, and so it is also destroyed
// last.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void readRules_data();
    void readRules();
    void readInteger_data();
    void readInteger();
    void missingFileGivesDefaultsAndStaysMissing();
    void writeRules_data();
    void writeRules();
    void writeIntegerIsDecimal();
    void largeSection();
    void readsInSequence_data();
    void readsInSequence();
    void keyTextChangedAfterUse();
    void writtenValuesReadBack();
    void sectionsAndErase();
    void writeThroughSeesOtherWriters();
    void memIniFileWritesOnUpdate();
    void failedWriteRaisesAndKeepsOldFile_data();
    void failedWriteRaisesAndKeepsOldFile();
    void failedWriteKeepsOldContent();
    void corruptInputGivesDefaults_data();
    void corruptInputGivesDefaults();
};

// readRules passes "<default>" as the default and takes it to mean that the key must not exist. No
// row may therefore use that text as a stored value.
void TestIniFile::readRules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");  // "<default>" when the default comes back

    QTest::newRow("plain") << QByteArray("[Layout]\nTop=5\n") << "Layout"
                           << "Top"
                           << "5";
    QTest::newRow("names case-insensitive") << QByteArray("[Layout]\nTop=5\n") << "LAYOUT"
                                            << "tOP"
                                            << "5";
    QTest::newRow("non-ASCII case-insensitive") << QByteArray("[Größe]\nSchlüssel=wert ü\n") << "GRÖßE"
                                                << "SCHLÜSSEL"
                                                << "wert ü";
    QTest::newRow("first section wins") << QByteArray("[a]\nk=1\n[A]\nk=2\n") << "a"
                                        << "k"
                                        << "1";
    QTest::newRow("first key wins") << QByteArray("[a]\nk=1\nK=2\n") << "a"
                                    << "k"
                                    << "1";
    // The search stops at the first section named a, which holds only x. It does not go on to the
    // second one, so k counts as missing.
    QTest::newRow("key of a later same-named section hidden") << QByteArray("[a]\nx=1\n[a]\nk=2\n") << "a"
                                                              << "k"
                                                              << "<default>";
    QTest::newRow("blanks and tabs trimmed") << QByteArray("[a]\n \t k \t=\t v v \t\n") << "a"
                                             << "k"
                                             << "v v";
    // Quotes protect blanks: the two before q and the one after it survive, where an unquoted
    // value would be trimmed.
    QTest::newRow("double quotes removed") << QByteArray("[a]\nk=\"  q \"\n") << "a"
                                           << "k"
                                           << "  q ";
    QTest::newRow("single quotes removed") << QByteArray("[a]\nk='x'\n") << "a"
                                           << "k"
                                           << "x";
    // The order matters: blanks are trimmed first and quotes removed second. The other way round,
    // the quotes would not be the outermost characters and would stay.
    QTest::newRow("quotes outside blanks removed") << QByteArray("[a]\nk=  \"x\"  \n") << "a"
                                                   << "k"
                                                   << "x";
    QTest::newRow("mismatched quotes kept") << QByteArray("[a]\nk=\"x'\n") << "a"
                                            << "k"
                                            << "\"x'";
    // The single character is both the first and the last of the value. Removing quotes needs two
    // of them, or this would be cut to less than nothing.
    QTest::newRow("lone quote kept") << QByteArray("[a]\nk=\"\n") << "a"
                                     << "k"
                                     << "\"";
    QTest::newRow("inner quotes kept") << QByteArray("[a]\nk=a \"b\"\n") << "a"
                                       << "k"
                                       << "a \"b\"";
    // An empty value is still a value: the read gives "" and not the default, and ValueExists is
    // true. The same holds for the "k=" rows below.
    QTest::newRow("empty quotes") << QByteArray("[a]\nk=\"\"\n") << "a"
                                  << "k"
                                  << "";
    QTest::newRow("comment is no key") << QByteArray("[a]\n;k=1\nk=2\n") << "a"
                                       << "k"
                                       << "2";
    QTest::newRow("indented comment") << QByteArray("[a]\n  ;k=1\n") << "a"
                                      << "k"
                                      << "<default>";
    QTest::newRow("semicolon inside value kept") << QByteArray("[a]\nk=1 ; no comment\n") << "a"
                                                 << "k"
                                                 << "1 ; no comment";
    QTest::newRow("line without = is no key") << QByteArray("[a]\nk\n") << "a"
                                              << "k"
                                              << "<default>";
    QTest::newRow("k= reads empty") << QByteArray("[a]\nk=\n") << "a"
                                    << "k"
                                    << "";
    QTest::newRow("k= blanks reads empty") << QByteArray("[a]\nk=  \t\n") << "a"
                                           << "k"
                                           << "";
    QTest::newRow("value keeps later =") << QByteArray("[a]\nk=a=b\n") << "a"
                                         << "k"
                                         << "a=b";
    // The name is everything up to the last bracket, "a]b". The next row asks the same content for
    // "a" and must find nothing.
    QTest::newRow("header runs to last ]") << QByteArray("[a]b]\nk=1\n") << "a]b"
                                           << "k"
                                           << "1";
    QTest::newRow("header to last ], not first") << QByteArray("[a]b]\nk=1\n") << "a"
                                                 << "k"
                                                 << "<default>";
    QTest::newRow("text after ] ignored") << QByteArray("[a] ; note\nk=1\n") << "a"
                                          << "k"
                                          << "1";
    QTest::newRow("blanks inside the brackets") << QByteArray("[ \tLayout  ]\nTop=7\n") << "Layout"
                                                << "top"
                                                << "7";
    // The byte E9 followed by a blank is not valid UTF-8, so the text is read as Windows-1252.
    // There 80 is the euro sign and 93 and 94 are curly quotes, which Latin-1 would not give.
    QTest::newRow("Windows-1252") << QByteArray("[Event0]\nDescription=Caf\xE9 \x80 \x93ok\x94\n") << "Event0"
                                  << "Description"
                                  << "Caf\u00E9 \u20AC \u201Cok\u201D";
    QTest::newRow("Windows-1252 section name") << QByteArray("[Caf\xE9]\nk=1\n") << "CAF\u00C9"
                                               << "k"
                                               << "1";
    // The length must be given because the bytes hold NULs, at which the constructor would
    // otherwise stop. Here it is 2 bytes of mark and 10 characters of 2 bytes, 22 in all.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\xE5\x65\r\0\n\0", 22) << "a"
                               << "k"
                               << "\u65E5";
    // The same without CR and without a final line end: 2 bytes of mark and 7 characters of 2
    // bytes make 16.
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0[\0a\0]\0\n\0k\0=\x65\xE5", 16) << "a"
                               << "k"
                               << "\u65E5";
    QTest::newRow("indented header") << QByteArray("  [a]\nk=1\n") << "a"
                                     << "k"
                                     << "1";
    // "[b" opens no section, so k=2 still belongs to [a]. There the first k wins, hence 1 and not
    // 2.
    QTest::newRow("[ without ] is no header") << QByteArray("[a]\nk=1\n[b\nk=2\n") << "a"
                                              << "k"
                                              << "1";
    QTest::newRow("CR ends lines") << QByteArray("[a]\rk=1\rj=2") << "a"
                                   << "j"
                                   << "2";
    QTest::newRow("CR LF ends lines") << QByteArray("[a]\r\nk=1\r\n") << "a"
                                      << "k"
                                      << "1";
    // LF, CR LF and CR each end a line within one file. In the final LF CR the CR ends an empty
    // line of its own, as only CR LF counts as a pair.
    QTest::newRow("mixed line ends") << QByteArray("[a]\nk=1\r\nj=2\rm=3\n\r") << "a"
                                     << "m"
                                     << "3";
    QTest::newRow("CR CR is an empty line") << QByteArray("[a]\r\rk=1") << "a"
                                            << "k"
                                            << "1";
    QTest::newRow("no final line end") << QByteArray("[a]\nk=1") << "a"
                                       << "k"
                                       << "1";
    // The mark must be skipped before the first line is looked at, or that line would not start
    // with a bracket and the section would be lost.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[a]\nk=1\n") << "a"
                                     << "k"
                                     << "1";
    // Lines before the first header belong to no section, and the empty name does not reach them.
    QTest::newRow("key before any section") << QByteArray("k=1\n[a]\n") << ""
                                            << "k"
                                            << "<default>";
    QTest::newRow("missing section") << QByteArray("[a]\nk=1\n") << "b"
                                     << "k"
                                     << "<default>";
    QTest::newRow("missing key") << QByteArray("[a]\nk=1\n") << "a"
                                 << "j"
                                 << "<default>";
    QTest::newRow("empty file") << QByteArray() << "a"
                                << "k"
                                << "<default>";
}

void TestIniFile::readRules() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("test.ini", content);

    const QString defaultValue = QStringLiteral("<default>");
    TIniFile ini(folder.FilePath("test.ini"));
    QCOMPARE(ini.ReadString(section, key, defaultValue), expected);
    // ValueExists must agree with ReadString: true for each row whose expected text is not the
    // marker, the empty values included.
    QCOMPARE(ini.ValueExists(section, key), expected != defaultValue);
    TMemIniFile mem(folder.FilePath("test.ini"));
    QCOMPARE(mem.ReadString(section, key, defaultValue), expected);
}

void TestIniFile::readInteger_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    // Must be the same number as the default readInteger passes; the rows with def expect the text
    // to be refused as a whole.
    const int def = 7;
    QTest::newRow("decimal") << QByteArray("42") << 42;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+5") << 5;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("blanks around") << QByteArray("  12\t") << 12;
    QTest::newRow("quoted") << QByteArray("\"12\"") << 12;
    // Hexadecimal needs the 0x prefix: 1 * 16 + 10 = 26. The "dollar hex" row shows that $ is not
    // taken for it.
    QTest::newRow("hex") << QByteArray("0x1A") << 26;
    QTest::newRow("hex upper X lower digits") << QByteArray("0X1a") << 26;
    // All 32 bits may be given and are read as a signed number, so FFFFFFFF is -1. One digit more,
    // in the next row, no longer fits and gives the default.
    QTest::newRow("hex all bits") << QByteArray("0xFFFFFFFF") << -1;
    QTest::newRow("hex too wide") << QByteArray("0x100000000") << def;
    QTest::newRow("hex prefix alone") << QByteArray("0x") << def;
    QTest::newRow("hex bad digit") << QByteArray("0x1G") << def;
    QTest::newRow("dollar hex") << QByteArray("$1A") << def;
    QTest::newRow("int max") << QByteArray("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("int min") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
    // One above the largest int. It gives the default and does not wrap to the smallest int or
    // stop at the largest.
    QTest::newRow("overflow") << QByteArray("2147483648") << def;
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << def;
    // The whole text must be a number: 12abc does not read as 12, nor 1.5 as 1.
    QTest::newRow("trailing text") << QByteArray("12abc") << def;
    QTest::newRow("inner blank") << QByteArray("1 2") << def;
    QTest::newRow("fraction") << QByteArray("1.5") << def;
    QTest::newRow("word") << QByteArray("abc") << def;
    QTest::newRow("sign alone") << QByteArray("-") << def;
    QTest::newRow("empty") << QByteArray("") << def;
}

void TestIniFile::readInteger() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The value goes into the file as raw bytes, so the blanks and quotes of the rows reach the
    // reader. Section and key are asked for in lower case to cover name matching as well.
    folder.WriteFile("test.ini", "[Layout]\nTop=" + value + "\n");
    TIniFile ini(folder.FilePath("test.ini"));
    QCOMPARE(ini.ReadInteger("layout", "top", 7), expected);
}

void TestIniFile::missingFileGivesDefaultsAndStaysMissing() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString path = folder.FilePath("none.ini");
    TIniFile ini(path);
    QCOMPARE(ini.ReadString("a", "k", "d"), QString("d"));
    QCOMPARE(ini.ReadInteger("a", "k", -3), -3);
    QVERIFY(!ini.SectionExists("a"));
    QVERIFY(!ini.ValueExists("a", "k"));
    QVERIFY(ini.ReadSections().isEmpty());
    // Erasing changes the file, but with nothing to erase it must not create one.
    ini.EraseSection("a");
    QVERIFY(!QFile::exists(path));  // reading never creates the file
}

// Each operation is three texts: section, key, value.
void TestIniFile::writeRules_data() {
    // A null "before" means that there is no file at all, and writeRules then does not create one.
    // "after" is the whole file, byte for byte.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << QStringList{"Layout", "Top", "5"} << QByteArray("[Layout]\nTop=5\n");
    // The line is written anew: the key keeps the spelling TOP, but the indent and the blanks
    // around = go.
    QTest::newRow("existing key keeps its spelling")
        << QByteArray("[Layout]\n  TOP = 1 \n") << QStringList{"layout", "top", "2"} << QByteArray("[Layout]\nTOP=2\n");
    // Nothing is quoted or escaped on writing. The outer blanks stand in the file but would be
    // trimmed by a later read, so a value does not always read back as it was given.
    QTest::newRow("value written as it is")
        << QByteArray() << QStringList{"a", "k", " \"q\" ; x=y "} << QByteArray("[a]\nk= \"q\" ; x=y \n");
    QTest::newRow("new key at end of its section")
        << QByteArray("[a]\nx=1\n[b]\ny=2\n") << QStringList{"a", "z", "3"} << QByteArray("[a]\nx=1\nz=3\n[b]\ny=2\n");
    // The new key goes after the last line of the section that is not blank, so the blank lines
    // still separate it from [b]. A comment counts as such a line, as the next row shows.
    QTest::newRow("new key before blank lines") << QByteArray("[a]\nx=1\n\n\n[b]\ny=2\n") << QStringList{"A", "z", "3"}
                                                << QByteArray("[a]\nx=1\nz=3\n\n\n[b]\ny=2\n");
    QTest::newRow("new key after trailing comment")
        << QByteArray("[a]\nx=1\n; end of a\n") << QStringList{"a", "z", "3"}
        << QByteArray("[a]\nx=1\n; end of a\nz=3\n");
    QTest::newRow("new key in empty section")
        << QByteArray("[a]\n[b]\n") << QStringList{"a", "z", "3"} << QByteArray("[a]\nz=3\n[b]\n");
    QTest::newRow("new section at end of file")
        << QByteArray("[a]\nx=1\n") << QStringList{"b", "y", "2"} << QByteArray("[a]\nx=1\n[b]\ny=2\n");
    // The last line has no line end. It must get one first, or the new header would become part of
    // the comment.
    QTest::newRow("new section after last line")
        << QByteArray("; only a comment") << QStringList{"b", "y", "2"} << QByteArray("; only a comment\n[b]\ny=2\n");
    QTest::newRow("other lines and keys stay")
        << QByteArray("; top\n[a]\n; c\nw=0\nx=1\nnoise\n\n[b]\ny=2\n") << QStringList{"a", "x", "9"}
        << QByteArray("; top\n[a]\n; c\nw=0\nx=9\nnoise\n\n[b]\ny=2\n");
    // The write goes to the same line a read would find: the first k of the first [a]. The later
    // duplicates stay, although they are never read.
    QTest::newRow("first match is written") << QByteArray("[a]\nk=1\nk=2\n[A]\nk=3\n") << QStringList{"A", "K", "9"}
                                            << QByteArray("[a]\nk=9\nk=2\n[A]\nk=3\n");
    // Each line end becomes LF, also in sections the write does not touch. The new y lands in [a]
    // before its blank line; the y=2 of [b] was there already.
    QTest::newRow("line ends become LF") << QByteArray("[a]\r\nx=1\r\n\r\n[b]\ry=2\r") << QStringList{"a", "y", "2"}
                                         << QByteArray("[a]\nx=1\ny=2\n\n[b]\ny=2\n");
    QTest::newRow("final line end added")
        << QByteArray("[a]\nx=1") << QStringList{"a", "y", "2"} << QByteArray("[a]\nx=1\ny=2\n");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBF[a]\nx=1\n") << QStringList{"a", "x", "2"} << QByteArray("\xEF\xBB\xBF[a]\nx=2\n");
    // FF occurs nowhere in UTF-8, and 81 and 8D stand for no character in Windows-1252. Neither
    // encoding fits the whole file, so lines that are not written must be copied as bytes and
    // never decoded and encoded again.
    QTest::newRow("undecodable lines kept byte for byte")
        << QByteArray("\xFF junk\n[a]\nx=\xC3\x81\x8D\n") << QStringList{"a", "y", "2"}
        << QByteArray("\xFF junk\n[a]\nx=\xC3\x81\x8D\ny=2\n");
    // "[ Layout ]" is found as Layout, so no second header is added, and it keeps its blanks. Top
    // is added after Window State first; the second write then changes Window State in place.
    QTest::newRow("blanks inside the brackets: that header")
        << QByteArray("[ Layout ]\nWindow State=1\n")
        << QStringList{"Layout", "Top", "5", "layout", "Window State", "2"}
        << QByteArray("[ Layout ]\nWindow State=2\nTop=5\n");
    // The euro sign, à and the ellipsis each have a byte in Windows-1252, 80, E0 and 85, so the
    // file can keep its encoding.
    QTest::newRow("Windows-1252 stays while the text fits")
        << QByteArray("[Event0]\r\nDescription=Caf\xE9 au lait\r\n")
        << QStringList{"Event0", "Type", "\u20AC \u00E0 \u2026"}
        << QByteArray("[Event0]\nDescription=Caf\xE9 au lait\nType=\x80 \xE0 \x85\n");
    // The arrow has no place in Windows-1252, so the whole file changes to UTF-8, not just the new
    // line. The é goes from E9 to C3 A9 and the euro sign from 80 to E2 82 AC; mixed encodings
    // would spoil the old text.
    QTest::newRow("Windows-1252 becomes UTF-8 for text it cannot hold")
        << QByteArray("[Event0]\nDescription=Caf\xE9 \x80\n") << QStringList{"Event0", "Type", "\u2192"}
        << QByteArray("[Event0]\nDescription=Caf\xC3\xA9 \xE2\x82\xAC\nType=\xE2\x86\x92\n");
    // Before: 2 bytes of mark and 10 characters make 22. After: CR is gone from both line ends and
    // "j=", one character and LF are added, so 12 characters and the mark make 26.
    QTest::newRow("UTF-16 LE stays") << QByteArray("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0", 22)
                                     << QStringList{"a", "j", "\u65E5"}
                                     << QByteArray("\xFF\xFE[\0a\0]\0\n\0k\0=\0\xE9\0\n\0j\0=\0\xE5\x65\n\0", 26);
    QTest::newRow("UTF-16 BE written little-endian, as the old platform reads it")
        << QByteArray("\xFE\xFF\0[\0a\0]\0\n\0k\0=\0\xE9\0\n", 18) << QStringList{"a", "k", "x"}
        << QByteArray("\xFF\xFE[\0a\0]\0\n\0k\0=\0x\0\n\0", 18);
    QTest::newRow("CR LF in value becomes one blank")
        << QByteArray() << QStringList{"a", "k", "one\r\ntwo"} << QByteArray("[a]\nk=one two\n");
    // CR LF counts as one break, LF CR as two. So 3 CR LF CR LF 4 gives two blanks, and so does 4
    // LF CR 5.
    QTest::newRow("each line break one blank")
        << QByteArray() << QStringList{"a", "k", "1\n2\r3\r\n\r\n4\n\r5"} << QByteArray("[a]\nk=1 2 3  4  5\n");
    // Without the replacement, the value would end its line early and the rest would be read as a
    // section b with a key of its own.
    QTest::newRow("line break cannot add a key")
        << QByteArray("[a]\nk=1\n") << QStringList{"a", "k", "x\n[b]\nevil=1"} << QByteArray("[a]\nk=x [b] evil=1\n");
    QTest::newRow("line break in names") << QByteArray() << QStringList{"s\nt", "k\r\nl", "v"}
                                         << QByteArray("[s t]\nk l=v\n");
    // The third write finds the b made by the first and changes y in place, keeping the lower
    // case. The second goes into [a], ahead of the new section.
    QTest::newRow("several writes") << QByteArray("[a]\nx=1\n")
                                    << QStringList{"b", "y", "2", "a", "z", "3", "B", "Y", "4", "c", "w", "5"}
                                    << QByteArray("[a]\nx=1\nz=3\n[b]\ny=4\n[c]\nw=5\n");
}

void TestIniFile::writeRules() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, after);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString path = folder.FilePath("test.ini");

    // The write-through file and the memory file give the same result.
    if (!before.isNull())
        folder.WriteFile("test.ini", before);
    {
        TIniFile ini(path);
        // Takes three texts at a time; the condition i + 2 < size keeps the last index inside the
        // list.
        for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
            ini.WriteString(writes[i], writes[i + 1], writes[i + 2]);
    }
    QCOMPARE(folder.ReadFile("test.ini"), after);

    // Removes what the first half wrote, so that the memory file starts from the same state. For a
    // row with a null "before", that means no file.
    QFile::remove(path);
    if (!before.isNull())
        folder.WriteFile("test.ini", before);
    TMemIniFile mem(path);
    for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
        mem.WriteString(writes[i], writes[i + 1], writes[i + 2]);
    // Nothing may reach the disk before UpdateFile: the file still holds the old bytes or, where
    // there was none, reads as empty.
    QCOMPARE(folder.ReadFile("test.ini"), before.isNull() ? QByteArray() : before);
    mem.UpdateFile();
    QCOMPARE(folder.ReadFile("test.ini"), after);
}

void TestIniFile::writeIntegerIsDecimal() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TIniFile ini(folder.FilePath("test.ini"));
    ini.WriteInteger("a", "neg", -12);
    ini.WriteInteger("a", "big", 0x7FFFFFFF);
    ini.WriteInteger("a", "min", std::numeric_limits<int>::min());
    // Read while ini still exists: the three writes must be on disk already, in the order they
    // were made. The value given as 0x7FFFFFFF is written in decimal.
    QCOMPARE(folder.ReadFile("test.ini"), QByteArray("[a]\nneg=-12\nbig=2147483647\nmin=-2147483648\n"));
    QCOMPARE(ini.ReadInteger("a", "min", 0), std::numeric_limits<int>::min());
}

// Sections with many keys are looked up another way than small ones; the rules are the same.
void TestIniFile::largeSection() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QByteArray content = "[Big]\n";
    for (int i = 0; i < 30; ++i)
        content += "Key" + QByteArray::number(i) + " = v" + QByteArray::number(i) + "\n";
    // A second key5 in the same section and another in the next one: a lookup by key must give
    // neither of them in place of the first.
    content += "KEY5=duplicate\n\n[Next]\nKey5=other\n";
    folder.WriteFile("test.ini", content);

    TIniFile ini(folder.FilePath("test.ini"));
    QCOMPARE(ini.ReadString("big", "key5", "d"), QString("v5"));
    QCOMPARE(ini.ReadString("BIG", "KEY29", "d"), QString("v29"));
    // The keys run from Key0 to Key29, so this is the first one not there.
    QCOMPARE(ini.ReadString("Big", "Key30", "d"), QString("d"));
    ini.WriteString("big", "kEy7", "seven");
    ini.WriteString("big", "New", "1");
    ini.WriteString("BIG", "NEW", "2");  // the same key, not a second one
    QCOMPARE(ini.ReadString("Big", "new", "d"), QString("2"));

    // Built from the old content by changing just the lines written. Key7 loses the blanks around
    // =, the other lines keep theirs, and New comes after the duplicate, before the blank line.
    QByteArray expected = content;
    expected.replace("Key7 = v7\n", "Key7=seven\n");
    expected.replace("KEY5=duplicate\n", "KEY5=duplicate\nNew=2\n");
    QCOMPARE(folder.ReadFile("test.ini"), expected);

    TMemIniFile mem(folder.FilePath("test.ini"));
    QCOMPARE(mem.ReadString("big", "key5", "d"), QString("v5"));
    // A key added after the section was first searched must be found too, so whatever the lookup
    // uses has to take in new keys.
    mem.WriteString("Big", "Extra", "x");
    QCOMPARE(mem.ReadString("big", "EXTRA", "d"), QString("x"));
}

// A store is read section after section, the same key texts each time: reading in that order keeps every rule.
void TestIniFile::readsInSequence_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("reads");  // "section|key|expected", in this order; "<default>" for none

    // After [y] the next section in the file is the second [x]. Going on from the last place read
    // would give "second"; the first [x] must be found all the same.
    QTest::newRow("next section in the file is a later duplicate")
        << QByteArray("[x]\nk=first\n[y]\nk=y\n[x]\nk=second\n")
        << QStringList{"y|k|y", "x|k|first", "y|k|y", "x|k|first"};
    QTest::newRow("case differs from the file") << QByteArray("[Event0]\nk=0\n[EVENT1]\nK=1\n[event2]\nk=2\n")
                                                << QStringList{"event0|K|0", "Event1|k|1", "EVENT2|k|2"};
    QTest::newRow("non-ASCII names") << QByteArray("[Größe]\nSchlüssel=1\n[Ärger]\nSchlüssel=2\n")
                                     << QStringList{"GRÖßE|SCHLÜSSEL|1", "äRGER|schlüssel|2"};
    // U+212A, the Kelvin sign, becomes a plain k when case is folded. It must therefore find [k]
    // and K, though neither its code nor its upper case form is the same.
    QTest::newRow("names alike only when folded")
        << QByteArray("[a]\nx=1\n[k]\nK=2\n") << QStringList{"a|x|1", "\u212A|\u212A|2"};
    // Keys are asked against their order in the file. In [s1] the first b wins, and c is missing
    // there even though [s0], read just before, has one.
    QTest::newRow("keys asked in another order") << QByteArray("[s0]\na=1\nb=2\nc=3\n[s1]\na=4\nb=5\nb=6\n")
                                                 << QStringList{"s0|c|3", "s0|a|1", "s1|b|5", "s1|c|<default>"};
    QTest::newRow("section before the last one")
        << QByteArray("[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n") << QStringList{"c|k|3", "b|k|2", "a|k|1", "c|k|3"};
    // Values alike but for case must stay apart, and the quotes must be gone from the third and
    // the sixth. The repeated reads at the end must give the same texts again.
    QTest::newRow("short values alike but for case or quotes")
        << QByteArray("[s0]\nv=a\n[s1]\nv=A\n[s2]\nv='a'\n[s3]\nv=ä\n[s4]\nv=Ä\n[s5]\nv=\"A \"\n")
        << QStringList{"s0|v|a", "s1|v|A", "s2|v|a", "s3|v|ä", "s4|v|Ä", "s5|v|A ", "s0|v|a", "s1|v|A", "s4|v|Ä"};
    QTest::newRow("lines before the first header")
        << QByteArray("k=0\n[a]\nk=1\n") << QStringList{"|k|<default>", "a|k|1", "|k|<default>"};
}

void TestIniFile::readsInSequence() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, reads);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("test.ini", content);
    // Both objects live through the whole list, so anything they remember from one read is still
    // there at the next. That is what these rows test.
    TMemIniFile mem(folder.FilePath("test.ini"));
    TIniFile ini(folder.FilePath("test.ini"));
    for (const QString& read : reads) {
        // split keeps empty parts, so "|k|<default>" gives an empty section name. The texts
        // themselves may not contain a bar.
        const QStringList parts = read.split(u'|');
        QCOMPARE(mem.ReadString(parts[0], parts[1], "<default>"), parts[2]);
        QCOMPARE(ini.ReadString(parts[0], parts[1], "<default>"), parts[2]);
    }
}

// Keys asked for are remembered by their text: a key string changed after use must be read as its new text.
void TestIniFile::keyTextChangedAfterUse() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("test.ini", "[s]\na=1\nb=2\n");
    TMemIniFile mem(folder.FilePath("test.ini"));
    QString key = QStringLiteral("a");
    // Gives the string a buffer of its own instead of the literal's. The change below can then
    // happen in place, so a reader that goes by the buffer's address alone would still take the
    // key for "a".
    key.detach();
    QCOMPARE(mem.ReadString("s", key, "d"), QString("1"));
    key[0] = u'b';
    QCOMPARE(mem.ReadString("s", key, "d"), QString("2"));
    // Each round makes a new string with the same text. The answer must follow from the text,
    // whatever buffer the string has.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(mem.ReadString("s", QString(u'a'), "d"), QString("1"));
    key = QStringLiteral("c");
    QCOMPARE(mem.ReadString("s", key, "d"), QString("d"));
}

void TestIniFile::writtenValuesReadBack() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TIniFile ini(folder.FilePath("test.ini"));
    ini.WriteString("Event0", "Description", "Zahnarzt – 10 Uhr");
    ini.WriteString("Event0", "Empty", "");
    ini.WriteString("Event0", "Lines", "a\r\nb");
    QCOMPARE(ini.ReadString("event0", "description", "d"), QString("Zahnarzt – 10 Uhr"));
    // The default is "d", so an empty result shows that the empty value was stored and found.
    QCOMPARE(ini.ReadString("Event0", "Empty", "d"), QString(""));
    QCOMPARE(ini.ReadString("Event0", "Lines", "d"), QString("a b"));
    // A second object has seen none of the writes and can only know the text from the disk.
    TIniFile other(folder.FilePath("test.ini"));
    QCOMPARE(other.ReadString("EVENT0", "DESCRIPTION", "d"), QString("Zahnarzt – 10 Uhr"));
}

void TestIniFile::sectionsAndErase() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("test.ini", "; head\n[General]\nEventCount=2\n[Event0]\nk=0\n[event0]\nk=dup\n[Event1]\nk=1\n");
    TIniFile ini(folder.FilePath("test.ini"));
    // Each name is listed once, in the order of the file and with the spelling of its first
    // header: [event0] adds no entry.
    QCOMPARE(ini.ReadSections(), (QStringList{"General", "Event0", "Event1"}));
    QVERIFY(ini.SectionExists("EVENT1"));

    ini.EraseSection("EVENT0");  // every section of that name goes
    QCOMPARE(folder.ReadFile("test.ini"), QByteArray("; head\n[General]\nEventCount=2\n[Event1]\nk=1\n"));
    QVERIFY(!ini.SectionExists("Event0"));
    QCOMPARE(ini.ReadString("Event0", "k", "gone"), QString("gone"));

    // Erasing a section that is not there must leave the rest alone; the comparison below would
    // show a change.
    ini.EraseSection("missing");
    ini.WriteString("Event0", "k", "new");  // comes back at the end
    QCOMPARE(folder.ReadFile("test.ini"),
             QByteArray("; head\n[General]\nEventCount=2\n[Event1]\nk=1\n[Event0]\nk=new\n"));
    QCOMPARE(ini.ReadSections(), (QStringList{"General", "Event1", "Event0"}));
}

void TestIniFile::writeThroughSeesOtherWriters() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString path = folder.FilePath("test.ini");
    TIniFile a(path);
    TIniFile b(path);
    // Read once while there is no file, so that the reads below show whether an object notices
    // what another has written since.
    QCOMPARE(a.ReadInteger("s", "k", -1), -1);
    b.WriteInteger("s", "k", 1);
    QCOMPARE(a.ReadInteger("s", "k", -1), 1);
    // Same size, same moment: only the content tells them apart.
    b.WriteInteger("s", "k", 2);
    QCOMPARE(a.ReadInteger("s", "k", -1), 2);
    a.WriteInteger("s", "j", 3);
    // The write of j through the first object must not bring back an older state of the file: the
    // k=2 written by the second is still there.
    QCOMPARE(b.ReadInteger("s", "k", -1), 2);
    QCOMPARE(b.ReadInteger("s", "j", -1), 3);
    folder.WriteFile("test.ini", "[s]\nk=4\n");
    QCOMPARE(a.ReadInteger("s", "k", -1), 4);
    // The file was replaced from outside and has no j any more. A value the object wrote itself
    // must not outlive its line in the file.
    QVERIFY(!a.ValueExists("s", "j"));
}

void TestIniFile::memIniFileWritesOnUpdate() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("Horavel.ini", "; old\n[General]\nEventCount=9\n[Event8]\nk=v\n");
    TMemIniFile mem(folder.FilePath("Horavel.ini"));
    QCOMPARE(mem.ReadInteger("General", "EventCount", 0), 9);

    // A snapshot: later changes on disk are not seen, and its own are not written until UpdateFile.
    folder.WriteFile("Horavel.ini", "[General]\nEventCount=3\n");
    QCOMPARE(mem.ReadInteger("General", "EventCount", 0), 9);

    // Drops everything, the comment line as well as the sections: neither "; old" nor [Event8] is
    // in the file at the end.
    mem.Clear();
    QVERIFY(mem.ReadSections().isEmpty());
    mem.WriteInteger("General", "EventCount", 2);
    mem.WriteString("Event0", "Description", "a");
    mem.WriteString("Event1", "Description", "b");
    QCOMPARE(folder.ReadFile("Horavel.ini"), QByteArray("[General]\nEventCount=3\n"));
    // The whole file is replaced by the content in memory. The EventCount=3 written from outside
    // is overwritten and not merged.
    mem.UpdateFile();
    QCOMPARE(folder.ReadFile("Horavel.ini"),
             QByteArray("[General]\nEventCount=2\n[Event0]\nDescription=a\n[Event1]\nDescription=b\n"));
}

void TestIniFile::failedWriteRaisesAndKeepsOldFile_data() {
    QTest::addColumn<bool>("memory");
    QTest::newRow("TIniFile") << false;
    QTest::newRow("TMemIniFile") << true;
}

// The target cannot be written whatever the rights: its path is a folder, or its folder is a plain file.
void TestIniFile::failedWriteRaisesAndKeepsOldFile() {
    QFETCH(bool, memory);
    ScopedPlatform platform;
    TempAppFolder folder(platform);

    QVERIFY(QDir().mkpath(folder.FilePath("timesync.ini")));
    // A file inside the folder, read again at the end, shows that the failed writes did not remove
    // or replace the folder.
    folder.WriteFile("timesync.ini/keep", "old");
    folder.WriteFile("plain", "not a folder");
    for (const QString& path : {folder.FilePath("timesync.ini"), folder.FilePath("plain/timesync.ini")}) {
        std::unique_ptr<TIniFile> ini = memory ? std::make_unique<TMemIniFile>(path) : std::make_unique<TIniFile>(path);
        // TIniFile writes in WriteInteger, TMemIniFile only in UpdateFile. With both calls inside,
        // the same check serves both classes.
        QCOMPARE(ThrownMessage<EWriteError>([&] {
                     ini->WriteInteger("Layout", "Window State", 0);
                     ini->UpdateFile();
                 }),
                 QString("Unable to write to %1").arg(path));
    }
    QCOMPARE(folder.ReadFile("timesync.ini/keep"), QByteArray("old"));
    QCOMPARE(folder.ReadFile("plain"), QByteArray("not a folder"));
}

void TestIniFile::failedWriteKeepsOldContent() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QByteArray old = "[Layout]\nTop=1\nLeft=2\n";
    folder.WriteFile("timesync.ini", old);
    const QString path = folder.FilePath("timesync.ini");

    TIniFile ini(path);
    TMemIniFile mem(path);
    // Only changes the copy in memory, so it can be done before the limit is set. The write to
    // disk comes with UpdateFile below.
    mem.WriteString("Layout", "Top", QString(1000, 'x'));
    QString message;
    QString memMessage;
    {
        // The old content has 22 bytes, so the limit is 30, while the new content needs 1021. A
        // write can thus begin but not finish, the case in which a file written in place would
        // lose its old content.
        ScopedFileSizeLimit limit(old.size() + 8);
        message = ThrownMessage<EWriteError>([&] { ini.WriteString("Layout", "Top", QString(1000, 'x')); });
        memMessage = ThrownMessage<EWriteError>([&] { mem.UpdateFile(); });
    }
    // Compared only after the limit is lifted; inside the block the messages are just collected.
    QCOMPARE(message, QString("Unable to write to %1").arg(path));
    QCOMPARE(memMessage, message);
    QCOMPARE(folder.ReadFile("timesync.ini"), old);
    QCOMPARE(QDir(folder.Path()).entryList(QDir::Files), QStringList{"timesync.ini"});  // no leftovers
    // The failed value is not shown as if stored; the next write starts from the file.
    QCOMPARE(ini.ReadString("Layout", "Top", "d"), QString("1"));
    ini.WriteInteger("Layout", "Left", 3);
    QCOMPARE(folder.ReadFile("timesync.ini"), QByteArray("[Layout]\nTop=1\nLeft=3\n"));
}

void TestIniFile::corruptInputGivesDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("random bytes") << RandomBytes(256 * 1024, 20261215);
    // The length is given because the text holds NULs, at which the constructor would otherwise
    // stop.
    QTest::newRow("NUL bytes") << QByteArray("[a\0]\0\n\0=\0\n[\0\n", 13);
    QTest::newRow("invalid UTF-8") << QByteArray("[\xC3\x28]\n\xFF=\xFE\xFD\n\xE2\x82\n");
    // 16 MiB of opening brackets without a closing one: a single line that looks like a header but
    // is none.
    QTest::newRow("huge line") << QByteArray(16 * 1024 * 1024, '[');
    QTest::newRow("huge value") << "[s]\nk=" + QByteArray(8 * 1024 * 1024, 'v');
    QTest::newRow("only line ends") << QByteArray("\r\n\r\r\n\n\r");
}

void TestIniFile::corruptInputGivesDefaults() {
    QFETCH(QByteArray, content);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("test.ini", content);
    TIniFile ini(folder.FilePath("test.ini"));

    QCOMPARE(ini.ReadString("Layout", "Top", "d"), QString("d"));
    QCOMPARE(ini.ReadInteger("Layout", "Top", 5), 5);
    // The result does not matter; the call must just come to an end on such content without
    // throwing.
    ini.ReadSections();
    // A write adds its key and leaves the rest as it was, line ends aside.
    ini.WriteInteger("Layout", "Top", 6);
    QCOMPARE(ini.ReadInteger("Layout", "Top", 5), 6);
    QByteArray expected = content;
    // The order matters: CR LF must become LF before the single CRs are replaced, or each pair
    // would turn into two line ends.
    expected.replace("\r\n", "\n").replace('\r', '\n');
    // The last line gets a line end before the new header follows it; empty content gets none, or
    // the file would start with a blank line.
    if (!expected.isEmpty() && !expected.endsWith('\n'))
        expected += '\n';
    QCOMPARE(folder.ReadFile("test.ini"), expected + "[Layout]\nTop=6\n");
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
