#include "events/core/EventStore.h"
#include "platform/SpinButton.h"
#include "tests/events/EventWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

using TEntries = QList<TEventEntry>;
// Declaring the element type to Qt's metatype system lets TEntries, a QList of it, serve as a test
// data column. It has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(TEventEntry)

namespace {

// The entries below are computed from this value, so it must be initialized first; within one
// source file that follows the order of definition.
const TDateTime Now10 = EncodeDateTime(2026, 12, 15, 10, 0, 0);

// The sound file is derived from the description, so E("Shown", ...) plays "shown.wav". That lets
// a test tell from the played sounds which entry fired.
TEventEntry E(const QString& description, TDateTime due, int code) {
    return {description, DateTimeToStr(due), EventTypeText(code), description.toLower() + ".wav",
            QString::number(code)};
}

// Works on its own copy, so the shared constants stay as they are. The code is held both as text
// and as a number, and the two must change together for a list comparison to match.
TEventEntry As(TEventEntry entry, int code) {
    entry.Type = EventTypeText(code);
    entry.TypeID = QString::number(code);
    return entry;
}

// What a snooze should append: the description and sound of the source, a new due time, and a type
// of its own. The type text is compared letter for letter.
TEventEntry CopyOf(const TEventEntry& entry, TDateTime due) {
    return {entry.Description, DateTimeToStr(due), "Posponed", entry.FileName, "-2"};
}

// The windows over a private app folder; an event fires by the real tick at 10:00:00.
struct TWindows : TEventWindows {
    // The windows exist before the entries are appended, so the list is filled through Events and
    // not read from a file at start.
    explicit TWindows(const TEntries& entries) : TEventWindows(Now10) {
        for (const TEventEntry& entry : entries)
            Events->AppendEvent(entry);
    }
    // Reads the file into a fresh vector and does not ask Events, so a match with List() shows
    // that the change was really saved.
    TEntries Stored() const {
        TEventVector stored;
        LoadEventStore(Folder.FilePath("Horavel.ini"), stored);
        return TEntries(stored.Entries.begin(), stored.Entries.end());
    }
};

// Times count in days, so this entry and After are due a day later and no tick in these tests
// fires them. They stand around Shown to reveal an action that hits the wrong index.
const TEventEntry Before = E("Before", Now10 + 1, EventCode::Once);
// 0.01 day is 14.4 minutes, so this is due at 09:45:36 and fires at the first tick.
const TEventEntry Shown = E("Shown", Now10 - 0.01, EventCode::Once);
const TEventEntry After = E("After", Now10 + 1, EventCode::Once);

}  // namespace

class TestEventFire : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void snooze_data();
    void snooze();
    void snoozedToNowFiresAtNextTick();
    void spin_data();
    void spin();
    void spinKeys_data();
    void spinKeys();
    void keyboardOrder();
    void actOnShownEvent_data();
    void actOnShownEvent();
    void postponedCopyCannotReachNextEntry();
    void activationClearsCheckBox();
    void firingsWhileShownWaitTheirTurn();
    void closeBoxAndEscapeAnswer();
    void eachReminderShownUnticked();
};

void TestEventFire::layout() {
    TWindows w({});
    TfrmEventFire& f = *w.Fire;
    QCOMPARE(f.windowTitle(), QString("Event notification"));
    // A window of its own: no window manager may tie it to the main window (a dialog's type would).
    QCOMPARE(f.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(f.windowFlags().testFlag(Qt::WindowTitleHint));
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(f.size(), QSize(440, 143));
    // The spin tests count from this starting value.
    QCOMPARE(f.FSnoozeMinutes, 10);
    QVERIFY(f.FEventFile.isEmpty());
    QCOMPARE(f.Label1->text(), QString("Event text"));
    QCOMPARE(f.Label2->text(), QString("Remind me in"));
    QVERIFY(f.Memo1->isReadOnly());
    const QList<std::tuple<QPushButton*, QString, QString>> buttons{{f.BitBtn2, "&1 min", "Remind me in 1 minute"},
                                                                    {f.BitBtn3, "5 min", "Remind me in 5 minutes"},
                                                                    {f.BitBtn4, "10 &min", "Remind me in 10 minutes"},
                                                                    {f.BitBtn5, "", "Delete event"},
                                                                    {f.BitBtn1, "", "Close window"}};
    for (const auto& [button, caption, hint] : buttons) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), hint);
        // Two of the buttons have no caption, so the icon is all they show on their face.
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(f.CheckBox1->text(), QString("Disable event"));
    // The spin pair sits beside the third snooze button.
    const QRect spin = f.CSpinButton1->geometry();
    const QRect bitBtn4 = f.BitBtn4->geometry();
    // QRect::right() is the last column inside the rectangle, so a difference of 1 means the two
    // touch; up to three empty columns between them are accepted.
    QVERIFY(spin.left() > bitBtn4.right() && spin.left() - bitBtn4.right() <= 4 && spin.top() == bitBtn4.top());
    QVERIFY(!f.isVisible());
}

void TestEventFire::snooze_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("spins");  // up when positive, down when negative
    QTest::addColumn<bool>("disable");
    QTest::addColumn<TDateTime>("due");
    QTest::newRow("1 min") << "BitBtn2" << 0 << false << Now10 + 1.0 / 1440;
    QTest::newRow("5 min") << "BitBtn3" << 0 << false << EncodeDateTime(2026, 12, 15, 10, 5, 0);
    QTest::newRow("10 min") << "BitBtn4" << 0 << false << Now10 + 10.0 / 1440;
    // 10 + 65 = 75 minutes after 10:00 is 11:15.
    QTest::newRow("spun up to 75") << "BitBtn4" << 65 << false << EncodeDateTime(2026, 12, 15, 11, 15, 0);
    // Twelve presses from 10 would give -2; the value stops at 0, so the copy is due at the
    // current moment.
    QTest::newRow("spun down to 0") << "BitBtn4" << -12 << false << Now10;
    QTest::newRow("1 min and disable") << "BitBtn2" << 0 << true << Now10 + 1.0 / 1440;
}

// The copy goes to the end with the shown event's text and file; the event itself keeps its own fields.
void TestEventFire::snooze() {
    QFETCH(QString, button);
    QFETCH(int, spins);
    QFETCH(bool, disable);
    QFETCH(TDateTime, due);
    TWindows w({Before, Shown, After});
    w.Platform.AdvanceSeconds(0.2);
    w.Tick();
    QVERIFY(w.Fire->isVisible());
    // The tick ran at 0.2 seconds past the hour. Setting the clock back makes the snooze count
    // from exactly 10:00:00, as the expected due times do.
    w.Platform.SetNow(Now10);
    for (int i = 0; i < qAbs(spins); ++i)
        (spins > 0 ? w.Fire->CSpinButton1->UpButton() : w.Fire->CSpinButton1->DownButton())->click();
    w.Fire->CheckBox1->setChecked(disable);
    // Found by object name, so the names in the data rows must equal those set on the buttons.
    w.Fire->findChild<QPushButton*>(button)->click();
    QCOMPARE(w.List(), (TEntries{Before, As(Shown, disable ? EventCode::Disabled : EventCode::Triggered), After,
                                 CopyOf(Shown, due)}));
    QVERIFY(!w.Fire->isVisible());
    QVERIFY(w.Platform.Errors.isEmpty());
    // Nothing saves after a snooze: it is in the store at once.
    QCOMPARE(w.Stored(), w.List());
}

void TestEventFire::snoozedToNowFiresAtNextTick() {
    TWindows w({Shown});
    w.Tick();
    for (int i = 0; i < 10; ++i)
        w.Fire->CSpinButton1->DownButton()->click();
    w.Fire->BitBtn4->click();
    QCOMPARE(w.List().size(), 2);
    w.Platform.AdvanceSeconds(0.25);
    w.Tick();
    // The second tick fires the copy and removes it, leaving just the original, already triggered.
    // Hence two sounds but one entry.
    QCOMPARE(w.List(), (TEntries{As(Shown, EventCode::Triggered)}));
    QCOMPARE(w.Platform.SoundsPlayed, (QStringList{"shown.wav", "shown.wav"}));
    QVERIFY(w.Fire->isVisible());
    // The copy on show is no longer in the list, so there is nothing to delete.
    QVERIFY(!w.Fire->BitBtn5->isEnabled());
}

void TestEventFire::spin_data() {
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("minutes");
    QTest::newRow("up from 10") << 1 << 0 << 11;
    QTest::newRow("down from 10") << 0 << 1 << 9;
    QTest::newRow("down to 0 and below") << 0 << 11 << 0;
    QTest::newRow("up past an hour") << 65 << 0 << 75;
}

void TestEventFire::spin() {
    QFETCH(int, ups);
    QFETCH(int, downs);
    QFETCH(int, minutes);
    TWindows w({Shown});
    for (int i = 0; i < ups; ++i)
        w.Fire->CSpinButton1->UpButton()->click();
    for (int i = 0; i < downs; ++i)
        w.Fire->CSpinButton1->DownButton()->click();
    QCOMPARE(w.Fire->FSnoozeMinutes, minutes);
    // Spinning rewrites the caption without the "&" of the initial "10 &min", so the shortcut
    // letter is gone after the first press.
    QCOMPARE(w.Fire->BitBtn4->text(), QString("%1 min").arg(minutes));
    QCOMPARE(w.Fire->BitBtn4->toolTip(), QString("Remind me in %1 minute(s)").arg(minutes));
    // The next notification offers the same.
    w.Tick();
    QCOMPARE(w.Fire->BitBtn4->text(), QString("%1 min").arg(minutes));
}

void TestEventFire::spinKeys_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Up") << QList<int>{Qt::Key_Up} << 11 << "11 min";
    QTest::newRow("Down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 8 << "8 min";
    QTest::newRow("Up, Down") << QList<int>{Qt::Key_Up, Qt::Key_Down} << 10 << "10 min";
    QTest::newRow("Left and Right do nothing") << QList<int>{Qt::Key_Left, Qt::Key_Right} << 10 << "10 &min";
}

// With the keyboard on the spin pair, Up and Down are its arrows.
void TestEventFire::spinKeys() {
    QFETCH(QList<int>, keys);
    QFETCH(int, minutes);
    QFETCH(QString, caption);
    TWindows w({Shown});
    w.Tick();
    TfrmEventFire& f = *w.Fire;
    QVERIFY(f.isVisible());
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.CSpinButton1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.CSpinButton1->hasFocus());
    for (const int key : keys) {
        QTest::keyClick(f.CSpinButton1, Qt::Key(key));
        QTest::qWait(150);  // the arrow's click follows its press
    }
    QTRY_COMPARE(f.FSnoozeMinutes, minutes);
    QCOMPARE(f.BitBtn4->text(), caption);
}

// A reminder opens at its first button, whatever the last one was left at; Tab goes through what to do first and the
// text last.
void TestEventFire::keyboardOrder() {
    TWindows w({Shown, E("Next", Now10 + 1.0 / 1440, EventCode::Once)});
    TfrmEventFire& f = *w.Fire;
    w.Tick();
    QVERIFY(f.isVisible());
    QCOMPARE(f.focusWidget(), f.BitBtn2);
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(QApplication::focusWidget(), f.BitBtn2);
    QList<QWidget*> order;
    for (int i = 0; i < 8; ++i) {
        order << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget*> expected{f.BitBtn2,   f.BitBtn3, f.BitBtn4, f.CSpinButton1,
                                   f.CheckBox1, f.BitBtn5, f.BitBtn1, f.Memo1};
    QCOMPARE(order, expected);
    QCOMPARE(QApplication::focusWidget(), f.BitBtn2);
    // Left on the check box; the next reminder starts at the first button again.
    f.CheckBox1->setFocus();
    f.BitBtn1->click();
    QVERIFY(!f.isVisible());
    w.Platform.SetNow(Now10 + 2.0 / 1440);
    w.Tick();
    QVERIFY(f.isVisible());
    QCOMPARE(f.Memo1->toPlainText(), QString("Next"));
    QCOMPARE(f.focusWidget(), f.BitBtn2);
}

void TestEventFire::actOnShownEvent_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("disable");
    QTest::addColumn<QString>("meanwhile");  // what happens to the list while the notification is up
    QTest::addColumn<TEntries>("after");
    const TEventEntry triggered = As(Shown, EventCode::Triggered);
    const TEventEntry disabled = As(Shown, EventCode::Disabled);
    QTest::newRow("close") << "BitBtn1" << false << "" << TEntries{Before, triggered, After};
    QTest::newRow("disable, close") << "BitBtn1" << true << "" << TEntries{Before, disabled, After};
    QTest::newRow("disable, close, moved") << "BitBtn1" << true << "delete before" << TEntries{disabled, After};
    QTest::newRow("disable, close, vanished") << "BitBtn1" << true << "delete shown" << TEntries{Before, After};
    // The copy is made even though its source was deleted, so the notification must keep the
    // event's text and file itself.
    QTest::newRow("disable, snooze, vanished")
        << "BitBtn3" << true << "delete shown" << TEntries{Before, After, CopyOf(Shown, Now10 + 5.0 / 1440)};
    QTest::newRow("delete") << "BitBtn5" << false << "" << TEntries{Before, After};
    QTest::newRow("delete ignores the box") << "BitBtn5" << true << "" << TEntries{Before, After};
    // Deleting Before moves the shown entry from index 1 to 0, and the button must follow it
    // there; using the old index would remove After.
    QTest::newRow("delete, moved") << "BitBtn5" << false << "delete before" << TEntries{After};
    QTest::newRow("delete, vanished") << "BitBtn5" << false << "delete shown" << TEntries{Before, After};
    // The texts are equal but the entry is a new one, so nothing is deleted: the shown event is
    // not looked up by its contents.
    QTest::newRow("delete, list reloaded") << "BitBtn5" << false << "reload" << TEntries{Before, triggered, After};
}

void TestEventFire::actOnShownEvent() {
    QFETCH(QString, button);
    QFETCH(bool, disable);
    QFETCH(QString, meanwhile);
    QFETCH(TEntries, after);
    TWindows w({Before, Shown, After});
    w.Tick();
    QCOMPARE(w.Fire->FEventIndex, 1);
    if (meanwhile == "delete before") {
        w.Events->DeleteEvent(0);
    } else if (meanwhile == "delete shown") {
        w.Events->DeleteEvent(1);
    } else if (meanwhile == "reload") {
        // Same texts, other entries: the shown one is gone.
        const TEntries list = w.List();
        w.Events->Events().Clear();
        for (const TEventEntry& entry : list)
            w.Events->AppendEvent(entry);
    }
    w.Fire->CheckBox1->setChecked(disable);
    w.Fire->findChild<QPushButton*>(button)->click();
    QCOMPARE(w.List(), after);
    QVERIFY(!w.Fire->isVisible());
    // Disable, delete and snooze are in the store at once (the tick's save put the rest there before).
    QCOMPARE(w.Stored(), after);
    // This holds also in the rows where the button found no entry to act on.
    QVERIFY(!w.Events->EventsModified());
    QVERIFY(w.Platform.Errors.isEmpty());
}

// A postponed copy is removed right after it fires: its notification can neither disable nor delete the entry that
// moved up into its place.
void TestEventFire::postponedCopyCannotReachNextEntry() {
    const TEventEntry copy = CopyOf(Shown, Now10 - 0.01);
    TWindows w({copy, After});
    w.Tick();
    QCOMPARE(w.List(), TEntries{After});
    QVERIFY(!w.Fire->BitBtn5->isEnabled());
    // The index still says 0, the place After now occupies, so the index alone cannot protect
    // After.
    QCOMPARE(w.Fire->FEventIndex, 0);
    // Calls the handler directly, because click() does nothing on a disabled button.
    w.Fire->BitBtn5Click(w.Fire->BitBtn5);
    QCOMPARE(w.List(), TEntries{After});
    w.Fire->ShowOnTop();
    // Set after the window is brought up, since activation clears the box. Disabling must then
    // leave After alone while the snooze still appends its copy, due at 10:01.
    w.Fire->CheckBox1->setChecked(true);
    w.Fire->BitBtn2->click();
    QCOMPARE(w.List(), (TEntries{After, CopyOf(Shown, Now10 + 1.0 / 1440)}));
}

void TestEventFire::activationClearsCheckBox() {
    TWindows w({Shown});
    w.Tick();
    w.Fire->CheckBox1->setChecked(true);
    w.Fire->activateWindow();
    // Waiting runs the event loop, which delivers the activation that clears the box checked
    // above.
    QVERIFY(QTest::qWaitForWindowActive(w.Fire.get()));
    QVERIFY(!w.Fire->CheckBox1->isChecked());
}

// Reminders that fall due together, or while one is shown, are each shown in turn, oldest first, each with its own
// event, file and Delete state; the shown one says how many wait.
void TestEventFire::firingsWhileShownWaitTheirTurn() {
    const TEventEntry a = E("A", Now10 - 0.02, EventCode::Once);
    const TEventEntry b = E("B", Now10 - 0.01, EventCode::Daily);
    const TEventEntry c = CopyOf(E("C", Now10, EventCode::Once), Now10 - 0.005);
    TWindows w({a, b, c, After});
    w.Tick();
    QCOMPARE(w.Platform.SoundsPlayed, (QStringList{"a.wav", "b.wav", "c.wav"}));
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("A"));
    QCOMPARE(w.Fire->FEventFile, QString("a.wav"));
    QCOMPARE(w.Fire->WaitingCount(), 2);
    QVERIFY(w.Fire->lblWaiting->isVisibleTo(w.Fire.get()));
    QVERIFY(w.Fire->lblWaiting->text().contains("2"));

    w.Fire->CheckBox1->setChecked(true);
    w.Fire->BitBtn1->click();
    QVERIFY(w.Fire->isVisible());
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("B"));
    QCOMPARE(w.Fire->FEventFile, QString("b.wav"));
    QCOMPARE(w.Fire->FEventIndex, 1);
    QVERIFY(w.Fire->BitBtn5->isEnabled());
    QVERIFY(!w.Fire->CheckBox1->isChecked());
    QCOMPARE(w.Fire->WaitingCount(), 1);

    // Another falls due while B is shown: it waits behind C.
    w.Reminders.Append(E("D", Now10 + 0.001, EventCode::Once));
    w.Platform.AdvanceSeconds(120);
    w.Tick();
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("B"));
    QCOMPARE(w.Fire->WaitingCount(), 2);

    w.Fire->BitBtn5->click();  // delete B
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("C"));
    QVERIFY(!w.Fire->BitBtn5->isEnabled());
    w.Fire->BitBtn3->click();  // 5 min: a copy of C
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("D"));
    QVERIFY(w.Fire->BitBtn5->isEnabled());
    QCOMPARE(w.Fire->WaitingCount(), 0);
    QVERIFY(!w.Fire->lblWaiting->isVisibleTo(w.Fire.get()));
    w.Fire->BitBtn1->click();
    QVERIFY(!w.Fire->isVisible());
    QCOMPARE(w.List(), (TEntries{As(a, EventCode::Disabled), After, As(E("D", Now10 + 0.001, EventCode::Once), -1),
                                 CopyOf(E("C", Now10, EventCode::Once), w.Platform.NowValue() + 5.0 / 1440)}));
    QCOMPARE(w.Stored(), w.List());
}

void TestEventFire::closeBoxAndEscapeAnswer() {
    TWindows w({E("A", Now10 - 0.02, EventCode::Once), E("B", Now10 - 0.01, EventCode::Once)});
    w.Tick();
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("A"));
    QVERIFY(w.Fire->close());
    QTRY_VERIFY(w.Fire->isVisible());
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("B"));
    QCOMPARE(w.Fire->WaitingCount(), 0);
    QTest::keyClick(w.Fire.get(), Qt::Key_Escape);
    QVERIFY(!w.Fire->isVisible());
    // Nothing waits behind it: the next firing comes up at once.
    w.Reminders.Append(E("C", Now10, EventCode::Once));
    w.Platform.AdvanceSeconds(1);
    w.Tick();
    QVERIFY(w.Fire->isVisible());
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("C"));
}

// A mark left on "Disable event" by a reminder closed with the close box does not carry over to the next, whether or
// not the window is activated when it comes up.
void TestEventFire::eachReminderShownUnticked() {
    TWindows w({E("A", Now10 - 0.02, EventCode::Once), E("B", Now10 + 0.01, EventCode::Daily)});
    w.Tick();
    w.Fire->CheckBox1->setChecked(true);
    QVERIFY(w.Fire->close());
    QVERIFY(!w.Fire->isVisible());
    w.Platform.SetNow(Now10 + 0.02);
    w.Tick();
    QCOMPARE(w.Fire->Memo1->toPlainText(), QString("B"));
    QVERIFY(!w.Fire->CheckBox1->isChecked());
    w.Fire->BitBtn1->click();
    QCOMPARE(w.List().at(1).TypeID, QString("1"));
}

QTEST_MAIN(TestEventFire)
#include "tst_eventfire.moc"
