/*
 * Checks how event lists are written to Horavel.ini and read back, and how overdue repeating
 * events are moved on at loading. The file tests put a temporary app folder in place, save or
 * hand-write a store there, load it, and compare entries, section names or exact bytes.
 * CatchUpRepeats is tested on lists in memory with a fixed present moment, so no clock is
 * involved. A list that is about to be loaded into often starts with an entry, which shows that
 * loading replaces the old contents.
 */
#include "events/core/EventStore.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestSupport.h"
#include "ui/core/AppFolder.h"

#include <sys/resource.h>
#include <QDir>
#include <QTest>
#include <csignal>

Q_DECLARE_METATYPE(TEventEntry)

namespace {

// The present moment handed to CatchUpRepeats. A TDateTime counts days, so Today10 + 1 is the same
// time tomorrow and 1.0 / 24 is one hour.
const TDateTime Today10 = EncodeDateTime(2026, 12, 15, 10, 0, 0);

// The due moment is turned into text with the formats in force at the call, so an entry must be
// built under the same formats that later read it. The code is stored twice, as the Type text and
// as the number in TypeID.
TEventEntry Entry(const QString& description, TDateTime due, int code, const QString& file = "n/a") {
    return {description, DateTimeToStr(due), EventTypeText(code), file, QString::number(code)};
}

// The folder is asked for on each call, so this must be called after the TempAppFolder of the test
// exists.
QString StorePath() {
    return AppFolder() + "Horavel.ini";
}

}  // namespace

// Qt Test runs the slots in declaration order and calls a slot once per row of the slot named the
// same with _data. The class has no fields, so tests hand nothing on to each other.
class TestEventStore : public QObject {
    Q_OBJECT
private slots:
    void catchUp_data();
    void catchUp();
    void catchUpReadsCountAfresh();
    void roundTrip();
    void fileLayout();
    void emptyList();
    void shrinkLeavesNoStaleSection();
    void eventCount_data();
    void eventCount();
    void moreCountThanSections();
    void oldEncodingsKeepEveryCharacter_data();
    void oldEncodingsKeepEveryCharacter();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void lineBreakInValue_data();
    void lineBreakInValue();
};

void TestEventStore::catchUp_data() {
    QTest::addColumn<TDateTime>("due");
    QTest::addColumn<QString>("typeId");
    QTest::addColumn<TDateTime>("expected");  // the due moment after loading

    const TDateTime today8 = EncodeDateTime(2026, 12, 15, 8, 0, 0);
    // Due 15 December 08:00 with the present at 10:00 is two hours past, so one day is added and
    // it falls on 16 December 08:00.
    QTest::newRow("daily due today 08:00 moves to tomorrow") << today8 << "1" << today8 + 1;
    QTest::newRow("daily due yesterday moves to today, still past") << today8 - 1 << "1" << today8;
    // Only one period is added however late the entry is: 5 December 08:00 becomes 6 December
    // 08:00, not the next future day.
    QTest::newRow("daily ten days back moves once only") << today8 - 10 << "1" << today8 - 9;
    QTest::newRow("weekly moves by seven days") << today8 - 2 << "2" << today8 + 5;
    QTest::newRow("once unchanged") << today8 << "0" << today8;
    QTest::newRow("disabled unchanged") << today8 << "3" << today8;
    QTest::newRow("triggered unchanged") << today8 << "-1" << today8;
    QTest::newRow("postponed unchanged") << today8 << "-2" << today8;
    // TypeID is matched as exact text. Both " 1" and "01" would read as the number 1, yet neither
    // counts as daily.
    QTest::newRow("blank before the 1 not moved") << today8 << " 1" << today8;
    QTest::newRow("leading zero not moved") << today8 << "01" << today8;
    // The moment must be strictly before the present to be moved; equality leaves it alone.
    QTest::newRow("due exactly now not moved") << Today10 << "1" << Today10;
    QTest::newRow("future daily unchanged") << Today10 + 1.0 / 24 << "1" << Today10 + 1.0 / 24;
}

void TestEventStore::catchUp() {
    QFETCH(TDateTime, due);
    QFETCH(QString, typeId);
    QFETCH(TDateTime, expected);
    // The Type text says "Daily" in every row while typeId varies, so the outcome can depend on
    // the code alone. The weekly row moves seven days in spite of that text.
    TEventVector list({{"a", DateTimeToStr(due), "Daily", "n/a", typeId}});
    CatchUpRepeats(list, Today10);
    QCOMPARE(list.Entries[0].Time, DateTimeToStr(expected));
    QCOMPARE(list.Entries[0].TypeID, typeId);
}

// Entries that do not parse are passed over; the rest are all visited.
void TestEventStore::catchUpReadsCountAfresh() {
    const TDateTime yesterday = Today10 - 1;
    // Entries b and c carry the daily code but a time that does not parse. The weekly d stands
    // behind them, so it moves only if the loop goes on after both failures.
    TEventVector list({Entry("a", yesterday, EventCode::Daily),
                       {"b", "n/a", "n/a", "n/a", "1"},
                       {"c", "15.12.2026 08:00:00", "Daily", "n/a", "1"},
                       Entry("d", yesterday, EventCode::Weekly)});
    CatchUpRepeats(list, Today10);
    QCOMPARE(list.Entries[0].Time, DateTimeToStr(yesterday + 1));
    QCOMPARE(list.Entries[1].Time, QString("n/a"));
    QCOMPARE(list.Entries[2].Time, QString("15.12.2026 08:00:00"));
    // Weekly from 14 December 10:00 gives 21 December 10:00.
    QCOMPARE(list.Entries[3].Time, DateTimeToStr(yesterday + 7));
}

void TestEventStore::roundTrip() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The values are ones an INI file could mangle: a letter outside ASCII, empty texts, and a
    // description holding the characters for key, section and comment.
    const TEventVector saved({Entry("Dentist, Dr. Müller", Today10, EventCode::Once, "/home/u/Sounds/bell.wav"),
                              Entry("", Today10 + 1, EventCode::Daily, ""),
                              {"a=b [c] ;d", "n/a", "n/a", "n/a", "0"},
                              Entry("weekly", Today10 + 7, EventCode::Weekly, "/tmp/a file.pdf")});
    SaveEventStore(StorePath(), saved);
    // Holds one entry before loading; if loading appended instead of replacing, five entries would
    // be compared with four.
    TEventVector loaded({Entry("replaced", Today10, EventCode::Once)});
    LoadEventStore(StorePath(), loaded);
    QCOMPARE(loaded.Entries, saved.Entries);
}

void TestEventStore::fileLayout() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The time is a literal instead of the result of DateTimeToStr, so the expected bytes do not
    // rest on the formatting code.
    SaveEventStore(StorePath(), TEventVector({{"Call Ann", "15 Dec 2026 10:00:00", "Once", "n/a", "0"}}));
    // The formats the Time texts were written in go with them.
    QCOMPARE(folder.ReadFile("Horavel.ini"), QByteArray("[General]\nEventCount=1\n"
                                                        "FormatLocale=C\nShortDateFormat=d MMM yyyy\n"
                                                        "LongTimeFormat=HH:mm:ss\n"
                                                        "[Event0]\nDescription=Call Ann\nTime=15 Dec 2026 10:00:00\n"
                                                        "Type=Once\nFileName=n/a\nTypeID=0\n"));
}

void TestEventStore::emptyList() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    SaveEventStore(StorePath(), TEventVector());
    TIniFile ini(StorePath());
    QCOMPARE(ini.ReadSections(), QStringList{"General"});
    // The fallback "missing" tells a key that was never written from one that holds 0.
    QCOMPARE(ini.ReadString("General", "EventCount", "missing"), QString("0"));
    TEventVector loaded({Entry("x", Today10, EventCode::Once)});
    LoadEventStore(StorePath(), loaded);
    QCOMPARE(loaded.Count(), 0);
}

void TestEventStore::shrinkLeavesNoStaleSection() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TEventVector list;
    for (int i = 0; i < 4; ++i)
        list.Append(Entry(QString::number(i), Today10 + i, EventCode::Once));
    SaveEventStore(StorePath(), list);
    // Removing the second of four entries shifts the later ones down, so the next save needs
    // Event0 to Event2 only. An Event3 surviving from the first save would show in the section
    // list.
    list.Delete(1);
    SaveEventStore(StorePath(), list);
    QCOMPARE(TIniFile(StorePath()).ReadSections(), (QStringList{"General", "Event0", "Event1", "Event2"}));
    TEventVector loaded;
    LoadEventStore(StorePath(), loaded);
    QCOMPARE(loaded.Entries, list.Entries);
}

void TestEventStore::eventCount_data() {
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<int>("count");
    // The empty bytes make the test write no file at all, not an empty one.
    QTest::newRow("missing file") << QByteArray() << 0;
    QTest::newRow("-2") << QByteArray("[General]\nEventCount=-2\n") << 0;
    QTest::newRow("abc") << QByteArray("[General]\nEventCount=abc\n") << 0;
    QTest::newRow("empty") << QByteArray("[General]\nEventCount=\n") << 0;
    QTest::newRow("2") << QByteArray("[General]\nEventCount=2\n") << 2;
    // Section and key are found whatever their case, and the number may be written in hexadecimal.
    QTest::newRow("hex") << QByteArray("[general]\neventcount=0x2\n") << 2;
    // Far above the sections present (three, with General): entries up to a small margin past them, not billions.
    QTest::newRow("2000000000") << QByteArray("[General]\nEventCount=2000000000\n") << 3 + 16;
    // The bound is the three sections plus 16, so 19. A count of 5 lies under it and is taken as
    // written, which yields three default entries after the two real ones.
    QTest::newRow("a little above the sections") << QByteArray("[General]\nEventCount=5\n") << 5;
}

void TestEventStore::eventCount() {
    QFETCH(QByteArray, general);
    QFETCH(int, count);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    if (!general.isEmpty())
        folder.WriteFile("Horavel.ini", general + "[Event0]\nDescription=a\n[Event1]\nDescription=b\n");
    // The entry x must be gone even in the rows that expect 0, including the one without a file.
    TEventVector loaded({Entry("x", Today10, EventCode::Once)});
    LoadEventStore(StorePath(), loaded);
    QCOMPARE(loaded.Count(), count);
}

// Missing sections and keys read as the defaults: "n/a" texts and code 0.
void TestEventStore::moreCountThanSections() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("Horavel.ini", "[General]\nEventCount=3\n[Event0]\nDescription=only\nTypeID=2\n");
    TEventVector loaded;
    LoadEventStore(StorePath(), loaded);
    const TEventEntry defaults{"n/a", "n/a", "n/a", "n/a", "0"};
    // The first entry keeps "n/a" as its Type although its TypeID is 2: loading does not fill in
    // one from the other.
    QCOMPARE(loaded.Entries, (std::vector<TEventEntry>{{"only", "n/a", "n/a", "n/a", "2"}, defaults, defaults}));
}

void TestEventStore::oldEncodingsKeepEveryCharacter_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("added");  // the description of an entry appended before the save
    QTest::addColumn<QByteArray>("expected");
    // The bytes E9 and 80 are é and € in Windows-1252. E9 followed by a blank is not valid UTF-8,
    // so the file cannot be read correctly as that.
    const QByteArray event0 =
        "[Event0]\nDescription=Caf\xE9 au lait \x80\nTime=25/12/2026 08:00\nType=Once\n"
        "FileName=n/a\nTypeID=0\n";
    const QByteArray event1 = "[Event1]\nDescription=%1\nTime=n/a\nType=n/a\nFileName=n/a\nTypeID=0\n";
    // The header expected after the save: the count has grown to 2 and the three format keys,
    // which the files to be loaded lack, have been added.
    const QByteArray general =
        "[General]\nEventCount=2\nFormatLocale=en-GB\nShortDateFormat=dd/MM/yyyy\nLongTimeFormat=HH:mm:ss\n";
    QByteArray handWritten = "[General]\r\nEventCount=1\r\n" + event0;
    // The first replace turns an existing CR LF into CR CR LF and the second folds it back, so
    // every line ends in exactly one CR LF. The expected files have LF only, so a save also
    // changes the line ends.
    handWritten.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
    // The final "e" is a literal of its own because a hex escape takes in every hex digit after
    // it, and E9e would be read as one number.
    QTest::newRow("Windows-1252 stays") << handWritten << QString("Cr\u00E8me br\u00FBl\u00E9e")
                                        << general + event0 +
                                               QByteArray(event1).replace("%1",
                                                                          "Cr\xE8me br\xFBl\xE9"
                                                                          "e");
    // Windows-1252 has no Japanese characters, so the whole file changes encoding, old entries
    // included: E9 becomes C3 A9 and 80 becomes E2 82 AC.
    QTest::newRow("Windows-1252 becomes UTF-8 for text it cannot hold")
        << handWritten << QString("\u65E5\u672C")
        << general + QByteArray(event0).replace("\xE9", "\xC3\xA9").replace("\x80", "\xE2\x82\xAC") +
               QByteArray(event1).replace("%1", "\xE6\x97\xA5\xE6\x9C\xAC");
    // Builds UTF-16 with the low byte first, after the byte order mark FF FE. U+65E5, for example,
    // is written as E5 65.
    const auto utf16 = [](const QByteArray& utf8) {
        QByteArray bytes("\xFF\xFE");
        for (QChar c : QString::fromUtf8(utf8))
            bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return bytes;
    };
    const QByteArray event0Utf8 = QByteArray(event0).replace("\xE9", "\xC3\xA9").replace("\x80", "\xE2\x82\xAC");
    QTest::newRow("UTF-16 stays") << utf16("[General]\r\nEventCount=1\r\n" + event0Utf8) << QString("\u65E5\u672C")
                                  << utf16(general + event0Utf8 +
                                           QByteArray(event1).replace("%1", "\xE6\x97\xA5\xE6\x9C\xAC"));
}

// Stores from the old platform: read in their encoding, and no character lost by a save.
void TestEventStore::oldEncodingsKeepEveryCharacter() {
    QFETCH(QByteArray, file);
    QFETCH(QString, added);
    QFETCH(QByteArray, expected);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // Has to be in force during the save, since the formats written to the header are compared
    // with the en-GB ones in the expected bytes.
    ScopedFormat format{QLocale("en_GB")};
    folder.WriteFile("Horavel.ini", file);
    TEventVector list;
    LoadEventStore(StorePath(), list);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Field(0, TEventField::Description), QString("Caf\u00E9 au lait \u20AC"));
    list.Append({added, "n/a", "n/a", "n/a", "0"});
    SaveEventStore(StorePath(), list);
    QCOMPARE(folder.ReadFile("Horavel.ini"), expected);
    TEventVector loaded;
    LoadEventStore(StorePath(), loaded);
    QCOMPARE(loaded.Entries, list.Entries);
}

void TestEventStore::failedSaveKeepsOldFile_data() {
    QTest::addColumn<bool>("storeIsFolder");
    QTest::newRow("write cut short") << false;
    QTest::newRow("store path is a folder") << true;
}

void TestEventStore::failedSaveKeepsOldFile() {
    QFETCH(bool, storeIsFolder);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QByteArray old;
    if (storeIsFolder) {
        // A folder stands at the very path of the store, so no file can be written or moved there.
        QVERIFY(QDir().mkpath(StorePath()));
    } else {
        SaveEventStore(StorePath(), TEventVector({Entry("old", Today10, EventCode::Once)}));
        old = folder.ReadFile("Horavel.ini");
    }
    // Twenty entries take far more room than the one saved before, so writing them must run into
    // the limit of the old size plus 10 bytes.
    TEventVector list;
    for (int i = 0; i < 20; ++i)
        list.Append(Entry(QString("new %1").arg(i), Today10 + i, EventCode::Daily));
    // Stays empty when nothing is thrown, so a save that fails silently is caught by the
    // comparison below.
    QString message;
    {
        // Lives only in this block: the limit must be lifted again before the checks. The folder
        // row needs none, as its save fails because of the path.
        ScopedFileSizeLimit limit(storeIsFolder ? RLIM_INFINITY : rlim_t(old.size() + 10));
        try {
            SaveEventStore(StorePath(), list);
        } catch (const EWriteError& e) {
            message = e.Message();
        }
    }
    QCOMPARE(message, QString("Unable to write to %1").arg(folder.FilePath("Horavel.ini")));
    QCOMPARE(QFileInfo(StorePath()).isDir(), storeIsFolder);
    if (!storeIsFolder)
        QCOMPARE(folder.ReadFile("Horavel.ini"), old);
    // No half-written file is left beside it.
    QCOMPARE(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden),
             storeIsFolder ? QStringList() : QStringList{"Horavel.ini"});
}

void TestEventStore::lineBreakInValue_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("LF") << "first\nsecond"
                        << "first second";
    QTest::newRow("CR") << "first\rsecond"
                        << "first second";
    // Only CR followed by LF counts as one break; in the reverse order each character gives its
    // own blank, as the next row shows.
    QTest::newRow("CR LF is one blank") << "first\r\nsecond"
                                        << "first second";
    QTest::newRow("LF CR is two") << "first\n\rsecond"
                                  << "first  second";
    // Written as it is, this description would open a section Event1 of its own. With the breaks
    // turned into blanks it stays on one line.
    QTest::newRow("no keys injected") << "x\n[Event1]\nTime=n/a\nTypeID=0"
                                      << "x [Event1] Time=n/a TypeID=0";
}

void TestEventStore::lineBreakInValue() {
    QFETCH(QString, description);
    QFETCH(QString, loaded);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The file name holds a break too, so the replacement is checked on a second field.
    TEventEntry entry = Entry(description, Today10, EventCode::Once, "/tmp/a\nb.wav");
    SaveEventStore(StorePath(), TEventVector({entry}));
    TEventVector list;
    LoadEventStore(StorePath(), list);
    entry.Description = loaded;
    entry.FileName = "/tmp/a b.wav";
    QCOMPARE(list.Entries, std::vector<TEventEntry>{entry});
    // Looks at the file itself: the loaded list alone would not reveal an extra section, because
    // EventCount limits what is read.
    QCOMPARE(TIniFile(StorePath()).ReadSections(), (QStringList{"General", "Event0"}));
}

// Runs without a GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(TestEventStore)
#include "tst_eventstore.moc"
