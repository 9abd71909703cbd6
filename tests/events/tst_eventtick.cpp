/*
 * Runs the main window's timer tick against a fake platform with a settable clock and checks what
 * happens to the event list. A test builds windows holding known entries, calls Tick, then
 * compares the list in memory, the sounds and files the platform recorded, the notification window
 * and the Horavel.ini store. Expected times are produced with the same regional formats as the
 * input, so the formats in force matter whenever a text is built. The last tests cover a format
 * change between ticks, the events window closing on a save, and a save that fails.
 */
#include "clock/Clock.h"
#include "events/core/EventStore.h"
#include "platform/core/Exceptions.h"
#include "tests/events/EventWindows.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "ui/core/AppFolder.h"

#include <sys/resource.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

using TEntries = QList<TEventEntry>;
// Lets QList<TEventEntry> travel through QVariant, which the TEntries columns of the data tables
// rely on. It has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TEventEntry)

namespace {

// The tick runs a little after a whole second, as a 250 ms timer does.
const TDateTime Now10 = EncodeDateTime(2026, 12, 15, 10, 0, 0) + 0.2 / 86400;

// TDateTime counts in days, so the offset is simply added: At(-1, 8, 0) is 14 December 08:00. The
// text follows the formats in force at the moment of the call, so the same arguments can give
// another text after a format change.
QString At(int dayOffset, int hour, int minute, int second = 0) {
    return DateTimeToStr(EncodeDateTime(2026, 12, 15, hour, minute, second) + dayOffset);
}

// An empty file argument is replaced by the lower-cased description plus .wav, so "Also due" gets
// "also due.wav"; an entry without a file name cannot be built here. A typeId that is not an
// integer gets the type text Once while the typeId itself is kept as given.
TEventEntry E(const QString& description, const QString& time, const QString& typeId, const QString& file = "") {
    int code = 0;
    const QString type = TryStrToInt(typeId, code) ? EventTypeText(code) : QString("Once");
    return {description, time, type, file.isEmpty() ? description.toLower() + ".wav" : file, typeId};
}

// The entry is taken by value, so the original stays usable as the "before" side of a comparison.
TEventEntry With(TEventEntry entry, TEventField field, const QString& value) {
    entry.Field(field) = value;
    // The readable type has to follow the code, or the expected entry would differ from the real
    // one in Type alone.
    if (field == TEventField::TypeID)
        entry.Type = EventTypeText(value.toInt());
    return entry;
}

// As the store gives values back: without blanks around them.
TEntries Trimmed(TEntries entries) {
    // Matters for codes such as " 1": the list in memory keeps the blank, while the stored entry
    // reads back as "1".
    for (TEventEntry& entry : entries) {
        for (int f = 0; f < EventFieldCount; ++f)
            entry.Field(TEventField(f)) = entry.Field(TEventField(f)).trimmed();
    }
    return entries;
}

// A text of another regional format: real, but not readable under the formats in force.
const QString OtherFormat = "15.12.2026 08:00:00";

// The main, events and notification windows over a private app folder, the clock at Now10.
struct TWindows : TEventWindows {
    // Appending fills only the list in memory. No store exists until something saves, which is
    // what lets Stored() tell whether a tick saved.
    explicit TWindows(const TEntries& entries = {}) : TEventWindows(Now10) {
        for (const TEventEntry& entry : entries)
            Events->AppendEvent(entry);
    }
    bool Stored() const { return QFileInfo::exists(Folder.FilePath("Horavel.ini")); }
    // Reads the file into a vector of its own, so the comparison is with what reached the disk and
    // not with the window's list.
    TEntries StoredList() const {
        TEventVector stored;
        LoadEventStore(Folder.FilePath("Horavel.ini"), stored);
        return TEntries(stored.Entries.begin(), stored.Entries.end());
    }
};

}  // namespace

// Qt Test runs the private slots in the order declared and calls a slot named with the suffix
// _data first, to supply the rows of its partner. A renamed test needs its _data slot renamed with
// it.
class TestEventTick : public QObject {
    Q_OBJECT
private slots:
    void clockTexts();
    void tickWithoutEventsWindow();
    void scan_data();
    void scan();
    void placeholderEndsTickDueEntryFiresNext();
    void formatChangeKeepsEntries();
    void firing_data();
    void firing();
    void saveClosesEventsWindow_data();
    void saveClosesEventsWindow();
    void failedSaveStillFires_data();
    void failedSaveStillFires();
};

void TestEventTick::clockTexts() {
    TWindows w;
    TfrmClock clock;
    w.Tick();
    QCOMPARE(clock.Label1->text(), TimeToStr(Now10));
    QCOMPARE(clock.Label3->text(), DateToStr(Now10));
    QCOMPARE(w.Main->lblDateTime->text(), DateTimeText(Now10));
    // At midnight the date alone.
    w.Platform.SetNow(EncodeDateTime(2026, 12, 16));
    // The second tick moves to a whole-day value, whose time part is 0; hence the clock is
    // compared with TimeToStr(0) below.
    w.Tick();
    QCOMPARE(w.Main->lblDateTime->text(), DateToStr(EncodeDateTime(2026, 12, 16)));
    QCOMPARE(clock.Label1->text(), TimeToStr(0));
}

// Only the main window is built and its timer handler is called directly. The handler must still
// update the label and raise no error when there is no events window to scan.
void TestEventTick::tickWithoutEventsWindow() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    platform.SetNow(Now10);
    TfrmMain main;
    main.tmUpdateTimer(&main);
    QCOMPARE(main.lblDateTime->text(), DateTimeText(Now10));
    QVERIFY(platform.Errors.isEmpty());
}

// A row gives the list before and after one tick at 10:00:00.2. The column saved tells whether the
// store must exist afterwards, and deleteEnabled counts only when a notification is shown.
void TestEventTick::scan_data() {
    QTest::addColumn<TEntries>("before");
    QTest::addColumn<TEntries>("after");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("shownIndex");  // -1: no notification
    QTest::addColumn<bool>("deleteEnabled");

    // These two lie 1.2 seconds before and 0.8 seconds after the clock, so they pin the due test
    // closely from both sides.
    const QString past = At(0, 9, 59, 59);
    const QString future = At(0, 10, 0, 1);
    const TEventEntry once = E("Once", past, "0");
    const TEventEntry triggered = With(once, TEventField::TypeID, "-1");
    const TEventEntry later = E("Later", future, "0");
    const TEventEntry postponed = E("Snoozed", past, "-2");

    QTest::newRow("once becomes triggered")
        << TEntries{once} << TEntries{triggered} << QStringList{"once.wav"} << true << 0 << true;
    // One day on from 14 December 08:00 is 15 December 08:00, which is already past at 10:00. The
    // entry must therefore skip to 16 December 08:00 and not fire again on the next tick.
    const TEventEntry daily = E("Daily", At(-1, 8, 0), "1");
    QTest::newRow("daily due yesterday re-armed at its own time, past now")
        << TEntries{daily} << TEntries{With(daily, TEventField::Time, At(1, 8, 0))} << QStringList{"daily.wav"} << true
        << 0 << true;
    const TEventEntry weekly = E("Weekly", past, "2");
    QTest::newRow("weekly re-armed seven days on")
        << TEntries{weekly} << TEntries{With(weekly, TEventField::Time, At(7, 9, 59, 59))} << QStringList{"weekly.wav"}
        << true << 0 << true;
    // A postponed entry is gone once fired, so the notification has nothing left to delete and its
    // button is disabled.
    QTest::newRow("postponed fired and removed")
        << TEntries{postponed} << TEntries{} << QStringList{"snoozed.wav"} << true << 0 << false;
    // None of these changes the list, so the tick must not write a store either.
    const TEntries neverFire{E("Disabled", past, "3"), E("Triggered", past, "-1"), E("Odd", past, "7"), later};
    QTest::newRow("disabled, triggered, other codes and future never fire")
        << neverFire << neverFire << QStringList{} << false << -1 << true;
    // 10:00:00 is 0.2 seconds before the clock, so the entry is due in the tick of its own second.
    QTest::newRow("due this very second fires")
        << TEntries{E("Now", At(0, 10, 0, 0), "0")}
        << TEntries{With(E("Now", At(0, 10, 0, 0), "0"), TEventField::TypeID, "-1")} << QStringList{"now.wav"} << true
        << 0 << true;
    const TEventEntry second = E("Second", past, "1");
    QTest::newRow("two due both fire, the notification shows the first")
        << TEntries{once, second} << TEntries{triggered, With(second, TEventField::Time, At(1, 9, 59, 59))}
        << QStringList{"once.wav", "second.wav"} << true << 0 << true;
    // Removing the postponed entry at 2 moves the next one from 3 to 2. The scan must look at
    // position 2 again or it would miss that entry. The notification keeps index 2 although
    // another entry now sits there, so deleting stays disabled.
    QTest::newRow("postponed at 2 and due at 3 both fire")
        << TEntries{later, later, postponed, once} << TEntries{later, later, triggered}
        << QStringList{"snoozed.wav", "once.wav"} << true << 2 << false;
    const TEventEntry unreadable = E("Unreadable", OtherFormat, "0");
    QTest::newRow("unparseable real text kept and skipped")
        << TEntries{unreadable, once} << TEntries{unreadable, triggered} << QStringList{"once.wav"} << true << 1
        << true;
    // The removal ends the tick, so the due entry behind it stays silent for now. The removal
    // alone does not cause a save.
    QTest::newRow("empty time removed, tick ends")
        << TEntries{E("Empty", "", "0"), once} << TEntries{once} << QStringList{} << false << -1 << true;
    // A blank after the digit makes the code unreadable, while a blank before it, in the last row,
    // does not. These entries are kept unchanged, and the scan goes on to the due one at index 3.
    const TEntries notInteger{E("Abc", past, "abc"), E("Blank after", past, "1 "), E("Fraction", past, "1.0")};
    QTest::newRow("non-integer type id never fires")
        << (notInteger + TEntries{once}) << (notInteger + TEntries{triggered}) << QStringList{"once.wav"} << true << 3
        << true;
    // Only Time changes on re-arming; the code keeps its odd spelling in memory.
    const TEventEntry blank = E("Blank", past, " 1");
    const TEventEntry zero = E("Zero", past, "01");
    QTest::newRow("blank and leading zero read as daily")
        << TEntries{blank, zero}
        << TEntries{With(blank, TEventField::Time, At(1, 9, 59, 59)), With(zero, TEventField::Time, At(1, 9, 59, 59))}
        << QStringList{"blank.wav", "zero.wav"} << true << 0 << true;
}

void TestEventTick::scan() {
    QFETCH(TEntries, before);
    QFETCH(TEntries, after);
    QFETCH(QStringList, played);
    QFETCH(bool, saved);
    QFETCH(int, shownIndex);
    QFETCH(bool, deleteEnabled);
    for (const TEventEntry& entry : before) {
        TDateTime due;
        // Checks the table itself: a time must be readable, or be empty or OtherFormat, but not
        // both. Otherwise a row expecting silence could pass merely because its time failed to
        // parse.
        QVERIFY(TryStrToDateTime(entry.Time, due) != (entry.Time.isEmpty() || entry.Time == OtherFormat));
    }
    TWindows w(before);
    w.Tick();
    QCOMPARE(w.List(), after);
    QCOMPARE(w.Platform.SoundsPlayed, played);
    QVERIFY(w.Platform.Opened.isEmpty());
    QCOMPARE(w.Stored(), saved);
    if (saved)
        QCOMPARE(w.StoredList(), Trimmed(after));
    QCOMPARE(w.Fire->isVisible(), shownIndex >= 0);
    // A row with an index must name at least one played file, and that file must occur in before,
    // because the shown entry is looked up by it.
    if (shownIndex >= 0) {
        // The first entry fired; the others wait for it to be answered.
        const auto shown = std::find_if(before.cbegin(), before.cend(),
                                        [&](const TEventEntry& e) { return e.FileName == played.first(); });
        QCOMPARE(w.Fire->FEventIndex, shownIndex);
        QCOMPARE(w.Fire->Memo1->toPlainText(), shown->Description);
        QCOMPARE(w.Fire->FEventFile, played.first());
        // With two entries fired, one is shown and one waits, so the count is 1.
        QCOMPARE(w.Fire->WaitingCount(), played.size() - 1);
        QCOMPARE(w.Fire->BitBtn5->isEnabled(), deleteEnabled);
        QVERIFY(w.Fire->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!w.Fire->IsModal());
    }
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestEventTick::placeholderEndsTickDueEntryFiresNext() {
    const TEventEntry later = E("Later", At(0, 11, 0), "0");
    const TEventEntry due = E("Due", At(0, 9, 0), "0");
    TWindows w({later, E("Placeholder", "n/a", "0"), later, later, due});
    w.Tick();
    // The placeholder at 1 is removed and the tick stops there, which moves the due entry from 4
    // to 3. The next tick a quarter of a second later finds it at 3.
    QCOMPARE(w.List(), (TEntries{later, later, later, due}));
    QVERIFY(w.Platform.SoundsPlayed.isEmpty());
    QVERIFY(!w.Stored());
    w.Platform.AdvanceSeconds(0.25);
    w.Tick();
    QCOMPARE(w.List(), (TEntries{later, later, later, With(due, TEventField::TypeID, "-1")}));
    QCOMPARE(w.Platform.SoundsPlayed, QStringList{"due.wav"});
    QCOMPARE(w.Fire->FEventIndex, 3);
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("Due"));
}

// The regional formats change while the program runs: each Time written in the former ones is written anew in the
// new ones, and the entry fires at its moment; back under the first formats the texts follow again.
void TestEventTick::formatChangeKeepsEntries() {
    const TDateTime dueAt = EncodeDateTime(2026, 12, 15, 10, 0, 30);
    const TEventEntry due = E("Due", At(0, 10, 0, 30), "0");
    const TEventEntry later = E("Later", At(1, 9, 0), "1");
    TWindows w({due, later});
    w.Tick();
    QCOMPARE(w.List(), (TEntries{due, later}));
    // Takes the clock to 10:01:00.2, past the 10:00:30 entry, so the format change and the due
    // moment fall in the same tick.
    w.Platform.AdvanceSeconds(60);
    {
        // The expected texts below must be built inside this block, while the German formats are
        // in force. Its end restores the former ones for the last tick.
        ScopedFormat german{QLocale(QLocale::German, QLocale::Germany)};
        w.Tick();
        QCOMPARE(w.List(),
                 (TEntries{With(With(due, TEventField::Time, DateTimeToStr(dueAt)), TEventField::TypeID, "-1"),
                           With(later, TEventField::Time, DateTimeToStr(EncodeDateTime(2026, 12, 16, 9, 0)))}));
        QCOMPARE(w.Platform.SoundsPlayed, QStringList{"due.wav"});
        // A literal text, so that the check does not rest on DateTimeToStr alone; the line after
        // it checks that the visible list was refreshed too.
        QCOMPARE(w.List().at(1).Time, QString("16.12.2026 09:00:00"));
        QCOMPARE(w.Events->lvEvents->topLevelItem(1)->text(1), QString("16.12.2026 09:00:00"));
    }
    w.Tick();
    QCOMPARE(w.List(), (TEntries{With(due, TEventField::TypeID, "-1"), later}));
}

void TestEventTick::firing_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("soundResult");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("sound plays") << "/s/bell.wav" << true << QStringList{"/s/bell.wav"} << QStringList{};
    // The sound is tried first and recorded even when it fails; only then is the file opened.
    QTest::newRow("not a sound: opened") << "/d/notes.pdf" << false << QStringList{"/d/notes.pdf"}
                                         << QStringList{"/d/notes.pdf"};
    // With n/a as the file nothing is played or opened, yet the notification must still appear.
    QTest::newRow("n/a: nothing") << "n/a" << true << QStringList{} << QStringList{};
}

void TestEventTick::firing() {
    QFETCH(QString, file);
    QFETCH(bool, soundResult);
    QFETCH(QStringList, played);
    QFETCH(QStringList, opened);
    TWindows w({E("Call Ann", At(0, 9, 0), "0", file)});
    w.Platform.SoundResult = soundResult;
    w.Tick();
    QCOMPARE(w.Platform.SoundsPlayed, played);
    QCOMPARE(w.Platform.Opened, opened);
    QVERIFY(w.Fire->isVisible());
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("Call Ann"));
    QCOMPARE(w.Fire->FEventFile, file);
}

void TestEventTick::saveClosesEventsWindow_data() {
    QTest::addColumn<QString>("typeId");
    QTest::addColumn<bool>("modal");
    // The codes that fire, each with a change to the list that leads to a save.
    for (const char* code : {"0", "1", "2", "-2"}) {
        QTest::addRow("code %s, shown", code) << QString(code) << false;
        QTest::addRow("code %s, modal", code) << QString(code) << true;
    }
}

void TestEventTick::saveClosesEventsWindow() {
    QFETCH(QString, typeId);
    QFETCH(bool, modal);
    TWindows w({E("Due", At(0, 9, 0), typeId)});
    if (modal) {
        bool stillOpen = false;
        // ShowModal blocks until the window closes, so the tick is queued beforehand and runs
        // inside the modal event loop.
        QTimer::singleShot(0, w.Events.get(), [&] { w.Tick(); });
        // If the save does not close the window, the guard rejects it after 5 seconds, so the test
        // fails instead of hanging. stillOpen is declared before the guard because the guard's
        // callback writes to it.
        const TGuardTimer guard(5000, nullptr, [&] {
            stillOpen = true;
            w.Events->reject();
        });
        w.Events->ShowModal();
        QVERIFY(!stillOpen);
    } else {
        w.Events->show();
        w.Tick();
    }
    QVERIFY(!w.Events->isVisible());
    QVERIFY(w.Stored());
    QCOMPARE(w.Platform.SoundsPlayed, QStringList{"due.wav"});
}

void TestEventTick::failedSaveStillFires_data() {
    QTest::addColumn<QString>("typeId");
    QTest::addColumn<bool>("soundResult");
    QTest::addColumn<TEntries>("after");  // the first entry's fields in memory afterwards; empty: removed
    const TEventEntry due = E("Due", At(0, 9, 0), "0");
    QTest::newRow("once, sound plays") << "0" << true << TEntries{With(due, TEventField::TypeID, "-1")};
    QTest::newRow("once, file opened") << "0" << false << TEntries{With(due, TEventField::TypeID, "-1")};
    QTest::newRow("daily") << "1" << true << TEntries{With(E("Due", At(0, 9, 0), "1"), TEventField::Time, At(1, 9, 0))};
    QTest::newRow("weekly") << "2" << true
                            << TEntries{With(E("Due", At(0, 9, 0), "2"), TEventField::Time, At(7, 9, 0))};
    // The fired entry is removed, so the expected list holds just the two entries that the test
    // adds after it.
    QTest::newRow("postponed copy") << "-2" << false << TEntries{};
}

// The save fails (a quota or a full disk: writes past a size limit fail): the alarm still sounds or opens its file,
// the notification still shows, the rest of the scan goes on, and one error box that does not wait tells of it. The
// store on disk stays as it was; the list in memory holds what the save would have written.
void TestEventTick::failedSaveStillFires() {
    QFETCH(QString, typeId);
    QFETCH(bool, soundResult);
    QFETCH(TEntries, after);
    const TEventEntry also = E("Also due", At(0, 9, 30), "0");
    const TEventEntry later = E("Later", At(0, 11, 0), "1");
    TWindows w({E("Due", At(0, 9, 0), typeId), later, also});
    // Writes a complete store first, so there is an old content to preserve and a size to derive
    // the limit from.
    w.Events->SaveEvents();
    const QByteArray old = w.Folder.ReadFile("Horavel.ini");
    w.Events->show();
    w.Platform.SoundResult = soundResult;
    {
        // Half the old size is too small for a store of about the same length, so the write fails
        // partway. The limit holds for the whole process, so the block ends right after the tick.
        ScopedFileSizeLimit limit(rlim_t(old.size() / 2));
        w.Tick();
    }
    // Told once, with the file and the reason, without holding the tick; nothing was raised.
    QVERIFY(w.Platform.Errors.isEmpty());
    QCOMPARE(w.Platform.Notices.size(), 1);
    QVERIFY(w.Platform.Notices.first().startsWith(
        QString("Unable to write to %1: File too large.").arg(w.Folder.FilePath("Horavel.ini"))));
    QCOMPARE(w.Folder.ReadFile("Horavel.ini"), old);
    // The entry due at 09:30 comes after the failed save and must still fire; the one at 11:00
    // stays untouched.
    QCOMPARE(w.List(), after + TEntries({later, With(also, TEventField::TypeID, "-1")}));
    const QStringList both{"due.wav", "also due.wav"};
    QCOMPARE(w.Platform.SoundsPlayed, both);
    // When sounds fail, both due files are opened instead, in the order they fired.
    QCOMPARE(w.Platform.Opened, soundResult ? QStringList{} : both);
    QVERIFY(w.Fire->isVisible());
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("Due"));
    QCOMPARE(w.Fire->WaitingCount(), 1);
    // Nothing was saved, so the events window was not closed by a save.
    QVERIFY(w.Events->isVisible());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEventTick)
#include "tst_eventtick.moc"
