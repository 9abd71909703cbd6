/*
 * Works the events dialog as a user would, with real widgets, keys and mouse clicks, over a
 * private app folder and a clock that the tests set themselves. Each test that edits events builds
 * a TWindows, which prepares the sound files, opens the set of windows and fills the list; the
 * test then selects, edits and clicks, and compares the list, the panel and Horavel.ini. Opening
 * the dialog resets its pickers and type box on activation, so tests wait for the window to be
 * active before they touch those. ShowModal blocks, so steps for an open modal dialog are queued
 * with zero timers first and run inside its event loop.
 */
#include "tests/events/EventWindows.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestFont.h"
#include "ui/core/AppFolder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <optional>

using TEntries = QList<TEventEntry>;
Q_DECLARE_METATYPE(TEventEntry)

namespace {

// The moment at which the simulated clock of the windows starts. Offsets are in days: 1.0 / 24 is
// an hour, 1.0 / 1440 a minute and 1.0 / 86400 a second.
const TDateTime Now10 = EncodeDateTime(2026, 12, 15, 10, 0, 0);
// Stands for the Sounds folder of the temporary app folder in expected texts.
const QString Sounds = QStringLiteral("<Sounds>/");

// The Time text is made with the formats in force at the call. The file is empty unless given,
// which is also what the panel writes when its file box is empty.
TEventEntry E(const QString& description, TDateTime due, int code, const QString& file = QString()) {
    return {description, DateTimeToStr(due), EventTypeText(code), file, QString::number(code)};
}

// What the editor writes for a moment: both parts, always.
QString EditorTime(TDateTime due) {
    return DateToStr(due) + " " + TimeToStr(due);
}

// Changes made in the details panel; unset members are left as they are.
struct TEdits {
    // A set but empty text is a change as well: it clears the box, whereas an unset member leaves
    // what the selection put there.
    std::optional<QString> Description;
    std::optional<QString> File;
    // The position in the type box, 0 to 3 for Once, Daily, Weekly and Disabled. The same number
    // is written to the entry's TypeID.
    std::optional<int> Type;
    std::optional<TDateTime> Due;
};

}  // namespace

Q_DECLARE_METATYPE(TEdits)

char* toString(const TEventEntry& e) {
    // Lets a failed comparison print the five fields separated by bars. Qt Test finds it by
    // argument lookup, so it must stay at global scope, outside the unnamed namespaces around it.
    return QTest::toString(QStringList{e.Description, e.Time, e.Type, e.FileName, e.TypeID}.join(" | "));
}

namespace {

// The windows over a private app folder holding a Sounds folder.
struct TWindows : TEventWindows {
    // The sound files are written by the callback handed to the base, not in this body, because
    // the file box is expected to list them as soon as the form is constructed. The mixed-case
    // default names serve the tests of extensions and name matching.
    explicit TWindows(const TEntries& entries, const QStringList& sounds = {"Alarm.wav", "Beep.WAV", "Chime.wav"})
        : TEventWindows(Now10, [&sounds](TempAppFolder& folder) {
              QDir(folder.Path()).mkpath("Sounds");
              for (const QString& name : sounds)
                  folder.WriteFile("Sounds/" + name, "RIFF");
          }) {
        // Entries go straight into the list without a save, so Horavel.ini does not exist until
        // something in the test saves.
        for (const TEventEntry& entry : entries)
            Events->AppendEvent(Real(entry));
    }
    // Data rows and constants are built before the temporary folder is known, so they carry the
    // "<Sounds>/" mark. Here "<Sounds>/Alarm.wav" becomes the path in this folder; text without
    // the mark comes back unchanged.
    QString Real(QString text) const { return text.replace(Sounds, Folder.Path() + "Sounds/"); }
    TEventEntry Real(TEventEntry entry) const {
        entry.FileName = Real(entry.FileName);
        return entry;
    }
    // Takes -1 for no selection, as the data rows do. Making an item current also selects it, and
    // that is what fills the panel.
    void Select(int index) {
        if (index < 0)
            Events->lvEvents->clearSelection();
        else
            Events->lvEvents->setCurrentItem(Events->lvEvents->topLevelItem(index));
    }
    // Being visible is not enough: the pickers and the type box are set on activation, so values
    // read or set earlier could still be overwritten. Returns false if the window does not become
    // active in time.
    bool ShowActive() {
        Events->show();
        Events->activateWindow();
        return QTest::qWaitForWindowActive(Events.get());
    }
    // Joins the date of one picker with the time of the other into one moment, the form in which
    // entries keep it.
    TDateTime Pickers() const {
        return EncodeDateTime(Events->DateTimePicker1->date(), Events->DateTimePicker2->time());
    }
    void SetPickers(TDateTime value) {
        Events->DateTimePicker1->setDate(DateOf(value));
        Events->DateTimePicker2->setTime(TimeOf(value));
    }
};

// The 15 seconds are there to be lost: an editor that rounded to minutes would fail the rows that
// write this entry back untouched. The constants here are initialised from top to bottom, and
// their texts are formatted then, before any test changes the formats.
const TDateTime Tomorrow0730 = EncodeDateTime(2026, 12, 16, 7, 30, 15);
const TEventEntry A = E("A", Now10 + 1, EventCode::Once, "/x/a.wav");
// Its file carries the "<Sounds>/" mark, so expected entries made from it must pass through Real
// before they are compared.
const TEventEntry Daily = E("Daily", Tomorrow0730, EventCode::Daily, Sounds + "Alarm.wav");
const TEventEntry C = E("C", Now10 + 2, EventCode::Weekly);
// The code -1 has no counterpart in the type box, whose four items stand for 0 to 3.
const TEventEntry Fired = E("Fired", Now10 - 1, EventCode::Triggered, "fired.wav");

}  // namespace

// Tests share no windows, files or clock; the order of the slots matters only for initTestCase,
// which Qt Test runs first.
class TestEventsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void clickedPickerFieldTakesDigits_data();
    void clickedPickerFieldTakesDigits();
    void editor_data();
    void editor();
    void addedWithDefaultsFiresAndItsSaveClosesTheWindow();
    void timeThatDoesNotParse();
    void activation();
    void closing_data();
    void closing();
    void closedByReminderKeepsEditing_data();
    void closedByReminderKeepsEditing();
    void enterDoesNotStartNewLine();
    void commandKeys_data();
    void commandKeys();
    void hotTrack();
    void soundNames_data();
    void soundNames();
    void soundNamesOfInstalledCopy_data();
    void soundNamesOfInstalledCopy();
    void play_data();
    void play();
    void browse_data();
    void browse();
    void browseThenChange_data();
    void browseThenChange();
};

// The layout checks measure texts in pixels, so they mean something only with the expected font. A
// failure here makes Qt Test skip all the tests below.
void TestEventsWindow::initTestCase() {
    const QString mismatch = TestFontMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestEventsWindow::layout_data() {
    QTest::addColumn<int>("pointSize");  // 0: the desktop's default font as it comes
    QTest::newRow("default size") << 0;
    QTest::newRow("10 pt") << 10;
    QTest::newRow("12 pt") << 12;
}

// The design's layout, and in any desktop font nothing squeezed, clipped or overlapping: the window is the design's
// size where the font lets it be, and no larger than its controls need.
void TestEventsWindow::layout() {
    QFETCH(int, pointSize);
    // Has to be set before the windows are made, so that they are laid out with this font from the
    // start.
    const ScopedFontSize fontSize(pointSize);
    TWindows w({A});
    TfrmEvents& f = *w.Events;
    QCOMPARE(f.windowTitle(), QString("Events"));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    // The design's 592 is 449 for the list part plus 143 for the panel. A panel that needs 160
    // makes the window 592 + 160 - 143 = 609 wide, while the list part stays as it is.
    QCOMPARE(f.size(), QSize(592 + f.pnlDetails->width() - 143, 302).expandedTo(f.minimumSizeHint()));
    const QList<std::tuple<QToolButton*, QString, QString>> speedButtons{
        {f.SpeedButton3, "Add event", ""}, {f.SpeedButton4, "Change event", ""}, {f.SpeedButton5, "Delete event", ""},
        {f.SpeedButton2, "Play file", ""}, {f.SpeedButton1, "Browse", "..."},
    };
    for (const auto& [button, hint, caption] : speedButtons) {
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->text(), caption);
        // Flat buttons are expected in the button bar only; the play and browse buttons of the
        // panel keep their frame.
        QCOMPARE(button->autoRaise(), button->parentWidget() == f.pnlButtons);
        // A button has either an icon or a caption, never both: only the browse button, with its
        // "...", goes without an icon.
        QCOMPARE(button->icon().isNull(), !caption.isEmpty());
    }
    QVERIFY(!f.isVisible());
    QVERIFY(w.ShowActive());
    QCOMPARE(f.size(), f.minimumSize());
    for (QToolButton* button : {f.SpeedButton3, f.SpeedButton4, f.SpeedButton5}) {
        QCOMPARE(button->size(), QSize(40, 40));
        // The lower edge is mapped to window coordinates first, because button and list need not
        // have the same parent.
        QVERIFY(button->mapTo(&f, QPoint(0, button->height())).y() <= f.lvEvents->y());
    }
    QCOMPARE(f.BitBtn4->toolTip(), QString("Close window"));
    QVERIFY(!f.BitBtn4->icon().isNull());
    // A default button would be pressed by Enter, and this one saves and closes the window.
    QVERIFY(!f.BitBtn4->autoDefault() && !f.BitBtn4->isDefault());

    // The list: four visible columns with their widths, the code hidden, read-only whole-row selection.
    QTreeWidget* list = f.lvEvents;
    const QStringList headers{"Description", "Time", "Type", "Execute file"};
    const QList<int> widths{150, 145, 50, 100};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list->headerItem()->text(c), headers[c]);
        QCOMPARE(list->columnWidth(c), widths[c]);
        QVERIFY(!list->isColumnHidden(c));
    }
    // The fifth column holds the numeric code of the entry, which the user sees only as the Type
    // text.
    QVERIFY(list->isColumnHidden(4));
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The selected row must stay just as visible while another window is active.
    QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight),
             list->palette().color(QPalette::Active, QPalette::Highlight));
    // Without tracking, a widget gets mouse moves only while a button is held, and resting on an
    // entry could not select it.
    QVERIFY(list->viewport()->hasMouseTracking());
    QCOMPARE(list->topLevelItem(0)->text(3), QString("/x/a.wav"));

    // The details panel, top to bottom: 143 wide unless the font needs more; the list part keeps its 449.
    QCOMPARE(f.pnlDetails->width(), std::max(143, f.pnlDetails->minimumSizeHint().width()));
    QCOMPARE(f.pnlDetails->x(), 449);
    QCOMPARE(f.pnlDetails->x() + f.pnlDetails->width(), f.width());
    QVERIFY(f.pnlDetails->height() >= 180);
    QVERIFY(f.lblEventInfo->font().bold());
    QCOMPARE(f.lblEventInfo->text(), QString("Event info"));
    // The controls in the order in which they must appear from top to bottom. The time picker,
    // number 2, stands above the date picker, number 1.
    const QList<QWidget*> order{f.lblEventInfo,    f.Label1, f.memoDetails, f.Label2, f.DateTimePicker2,
                                f.DateTimePicker1, f.Label3, f.cmbType,     f.Label4, f.Edit1,
                                f.SpeedButton1,    f.Bevel1, f.BitBtn4};
    // Each control begins at or below the lower edge of the one before, which rules out overlaps
    // as well as a wrong order.
    for (int i = 1; i < order.size(); ++i)
        QVERIFY2(order[i]->y() >= order[i - 1]->y() + order[i - 1]->height(), qPrintable(order[i]->objectName()));
    const QRect inside = f.pnlDetails->contentsRect();
    for (QWidget* control : f.pnlDetails->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        QVERIFY2(inside.contains(control->geometry()), qPrintable(name));
        // Not squeezed below what its text and frame need (or its own minimum, where it has one).
        QSize needs = control->minimumSizeHint();
        // A minimum set on the control takes the place of the hint, even where it is smaller, and
        // is applied to each direction separately.
        if (control->minimumWidth() > 0)
            needs.setWidth(control->minimumWidth());
        if (control->minimumHeight() > 0)
            needs.setHeight(control->minimumHeight());
        QVERIFY2(control->width() >= needs.width(), qPrintable(name));
        QVERIFY2(control->height() >= needs.height(), qPrintable(name));
    }
    // Two lines of description show without scrolling.
    f.memoDetails->setPlainText("Buy milk\nat six");
    // The scroll bar's range follows the text only after the layout has caught up, so pending
    // events are handled before it is read. A maximum of 0 means that there is nothing to scroll.
    QCoreApplication::processEvents();
    QCOMPARE(f.memoDetails->verticalScrollBar()->maximum(), 0);
    QVERIFY(f.BitBtn4->geometry().bottom() < f.pnlDetails->height());
    const QList<std::pair<QLabel*, QString>> bands{{f.Label1, "Event Description:"},
                                                   {f.Label2, "Time of alarm:"},
                                                   {f.Label3, "Type:"},
                                                   {f.Label4, "Execute file"}};
    for (const auto& [label, text] : bands) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->width(), f.memoDetails->width());
    }
    QCOMPARE(f.SpeedButton2->y(), f.Edit1->y());
    // x + width - 1 is the last pixel column of the file box, so the play button may touch the box
    // but not cover it.
    QVERIFY(f.SpeedButton2->x() > f.Edit1->x() + f.Edit1->width() - 1);
    QCOMPARE(f.DateTimePicker2->displayFormat(), FormatSettings().LongTimeFormat);
    QVERIFY(f.DateTimePicker2->displayFormat().contains("ss"));
    QCOMPARE(f.DateTimePicker1->displayFormat(), FormatSettings().ShortDateFormat);
    QVERIFY(f.DateTimePicker1->calendarPopup());
    QStringList types;
    for (int i = 0; i < f.cmbType->count(); ++i)
        types << f.cmbType->itemText(i);
    // The order is part of the contract: the position of an item is the code stored for it, so an
    // item inserted in the middle would change what existing codes mean.
    QCOMPARE(types, (QStringList{"Once", "Daily", "Weekly", "Disabled"}));
    QVERIFY(!f.cmbType->isEditable());
    QVERIFY(f.Edit1->isEditable());
    // Names typed into the box must not join the list of sounds when Enter is pressed.
    QCOMPARE(f.Edit1->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(f.Bevel1->frameShape(), QFrame::HLine);
}

void TestEventsWindow::editor_data() {
    QTest::addColumn<TEntries>("entries");
    QTest::addColumn<int>("typeBefore");  // chosen before the selection; -1 none
    QTest::addColumn<int>("select");      // -1 none
    QTest::addColumn<TEdits>("edits");    // made after the selection
    QTest::addColumn<QString>("button");
    QTest::addColumn<TEntries>("after");
    QTest::addColumn<QString>("fileBox");
    QTest::addColumn<QString>("typeBox");
    QTest::addColumn<int>("selected");

    const QString now = EditorTime(Now10);
    const TEventEntry tea{"Tea", now, "Once", "", "0"};
    // Nothing but the description is set, so the entry takes the pickers and type of the opening:
    // the present moment and "Once".
    QTest::newRow("add with defaults") << TEntries{A} << -1 << -1 << TEdits{"Tea", {}, {}, {}} << "SpeedButton3"
                                       << TEntries{A, tea} << ""
                                       << "Once" << -1;
    // The name is resolved in the box as well as in the entry, so the user sees the path that was
    // stored.
    QTest::newRow("add: a listed name becomes the full path")
        << TEntries{} << -1 << -1 << TEdits{"Tea", "Alarm.wav", {}, {}} << "SpeedButton3"
        << TEntries{{"Tea", now, "Once", Sounds + "Alarm.wav", "0"}} << Sounds + "Alarm.wav"
        << "Once" << -1;
    QTest::newRow("add: an upper-case extension is listed too")
        << TEntries{} << -1 << -1 << TEdits{"Tea", "Beep.WAV", {}, {}} << "SpeedButton3"
        << TEntries{{"Tea", now, "Once", Sounds + "Beep.WAV", "0"}} << Sounds + "Beep.WAV"
        << "Once" << -1;
    // Listed names are matched with their exact case. "alarm.wav" is not "Alarm.wav", so neither
    // the entry nor the box gets a path.
    QTest::newRow("add: a name typed in another case stays as typed")
        << TEntries{} << -1 << -1 << TEdits{"Tea", "alarm.wav", {}, {}} << "SpeedButton3"
        << TEntries{{"Tea", now, "Once", "alarm.wav", "0"}} << "alarm.wav"
        << "Once" << -1;
    const TDateTime midnight = EncodeDateTime(2026, 12, 20);
    QTest::newRow("add: midnight writes both parts")
        << TEntries{} << -1 << -1 << TEdits{"", "", 3, midnight} << "SpeedButton3"
        << TEntries{{"", DateToStr(midnight) + " " + TimeToStr(0.0), "Disabled", "", "3"}} << ""
        << "Disabled" << -1;
    // Selecting fills the panel with the entry, so Add without edits appends an equal one. The
    // selection stays on the original at 0 and does not move to the copy.
    QTest::newRow("add copies the selected entry, at the end, selection kept")
        << TEntries{Daily, C} << -1 << 0 << TEdits{} << "SpeedButton3" << TEntries{Daily, C, Daily}
        << Sounds + "Alarm.wav"
        << "Daily" << 0;
    QTest::newRow("change untouched keeps the entry and its due moment to the second")
        << TEntries{A, Daily, C} << -1 << 1 << TEdits{} << "SpeedButton4" << TEntries{A, Daily, C}
        << Sounds + "Alarm.wav"
        << "Daily" << 1;
    // Half a day after 10:00 is 22:00 on the same day, and type 2 is stored as both "Weekly" and
    // "2". The neighbours A and C must come through unchanged.
    QTest::newRow("change rewrites the selected entry in place")
        << TEntries{A, Daily, C} << -1 << 1 << TEdits{"Walk", "Chime.wav", 2, Now10 + 0.5} << "SpeedButton4"
        << TEntries{A, {"Walk", EditorTime(Now10 + 0.5), "Weekly", Sounds + "Chime.wav", "2"}, C}
        << Sounds + "Chime.wav"
        << "Weekly" << 1;
    // There is no entry to change, so the list stays as it was, but the file box has already been
    // turned into the full path.
    QTest::newRow("change with nothing selected still resolves a listed name")
        << TEntries{A} << -1 << -1 << TEdits{"Walk", "Chime.wav", {}, {}} << "SpeedButton4" << TEntries{A}
        << Sounds + "Chime.wav"
        << "Once" << -1;
    // "Triggered" cannot be shown in the type box, so Weekly, chosen before the selection, stays
    // there. Change then replaces the -1 of the entry with that 2.
    QTest::newRow("selecting a Triggered entry keeps the type box; change writes it")
        << TEntries{A, Fired} << 2 << 1 << TEdits{} << "SpeedButton4"
        << TEntries{A, {"Fired", EditorTime(Now10 - 1), "Weekly", "fired.wav", "2"}} << "fired.wav"
        << "Weekly" << 1;
    // The panel goes on showing the file and type of the deleted entry, although nothing is
    // selected any more.
    QTest::newRow("delete the selected entry: no other is selected in its place")
        << TEntries{A, Daily, C} << -1 << 1 << TEdits{} << "SpeedButton5" << TEntries{A, C} << Sounds + "Alarm.wav"
        << "Daily" << -1;
    QTest::newRow("delete with nothing selected")
        << TEntries{A, C} << -1 << -1 << TEdits{} << "SpeedButton5" << TEntries{A, C} << ""
        << "Once" << -1;
}

// Opening the window, choosing, editing the panel, pressing a button: the list and the file box afterwards.
void TestEventsWindow::editor() {
    QFETCH(TEntries, entries);
    QFETCH(int, typeBefore);
    QFETCH(int, select);
    QFETCH(TEdits, edits);
    QFETCH(QString, button);
    QFETCH(TEntries, after);
    QFETCH(QString, fileBox);
    QFETCH(QString, typeBox);
    QFETCH(int, selected);

    TWindows w(entries);
    QVERIFY(w.ShowActive());
    TfrmEvents& f = *w.Events;
    // The present moment here is that of the simulated clock, so the comparison can be exact.
    QCOMPARE(w.Pickers(), Now10);
    QCOMPARE(f.cmbType->currentText(), QString("Once"));
    // Has to come after the opening, which sets the box to "Once", and before the selection, whose
    // effect on the box is under test.
    if (typeBefore >= 0)
        f.cmbType->setCurrentIndex(typeBefore);
    w.Select(select);
    // The edits follow the selection because selecting an entry overwrites the whole panel, apart
    // from a type that the box cannot show.
    if (edits.Description)
        f.memoDetails->setPlainText(*edits.Description);
    if (edits.File)
        f.Edit1->setEditText(*edits.File);
    if (edits.Type)
        f.cmbType->setCurrentIndex(*edits.Type);
    if (edits.Due)
        w.SetPickers(*edits.Due);
    f.findChild<QToolButton*>(button)->click();

    TEntries expected;
    for (const TEventEntry& entry : after)
        expected << w.Real(entry);
    QCOMPARE(w.List(), expected);
    QCOMPARE(f.Edit1->currentText(), w.Real(fileBox));
    QCOMPARE(f.cmbType->currentText(), typeBox);
    QCOMPARE(f.SelectedEvent(), selected);
    // Whatever the editor wrote reads back as the moment of the pickers, to the second.
    if (button != "SpeedButton5" && (button == "SpeedButton3" || select >= 0)) {
        // Add puts its entry at the end, so it is read at EventCount() - 1; Change wrote to the
        // selected row.
        const int written = button == "SpeedButton3" ? f.EventCount() - 1 : select;
        QCOMPARE(StrToDateTime(f.EventField(written, TEventField::Time)), w.Pickers());
    }
    QVERIFY(w.Platform.Errors.isEmpty());
    // Editing alone does not touch the disk: neither Add, Change nor Delete saves the list.
    QVERIFY(!QFile::exists(w.Folder.FilePath("Horavel.ini")));
}

// The entry made with the opening's pickers and "Once" is due at once: the next tick fires it, saves and closes
// the dialog.
void TestEventsWindow::addedWithDefaultsFiresAndItsSaveClosesTheWindow() {
    TWindows w({});
    bool activeWhileOpen = false;
    int countWhileOpen = -1;
    // ShowModal does not return while the dialog is open, so the steps are queued here and run
    // inside its loop.
    QTimer::singleShot(0, w.Events.get(), [&] {
        activeWhileOpen = QTest::qWaitForWindowActive(w.Events.get());
        w.Events->memoDetails->setPlainText("Tea");
        w.Events->SpeedButton3->click();
        countWhileOpen = w.Events->EventCount();
        // The entry is due at 10:00:00, the moment of the opening. A quarter of a second later it
        // is past, and the tick fires it.
        w.Platform.AdvanceSeconds(0.25);
        w.Tick();
    });
    // Returns only because the tick's save closes the dialog; no button was pressed, so the result
    // is Rejected.
    QCOMPARE(w.Events->ShowModal(), int(QDialog::Rejected));
    QVERIFY(activeWhileOpen);
    QCOMPARE(countWhileOpen, 1);
    QVERIFY(!w.Events->isVisible());
    // Firing an entry of type "Once" changes its type and code but leaves its time as the editor
    // wrote it.
    const TEventEntry fired{"Tea", EditorTime(Now10), "Triggered", "", "-1"};
    QCOMPARE(w.List(), TEntries{fired});
    QVERIFY(w.Fire->isVisible());
    const QByteArray store = w.Folder.ReadFile("Horavel.ini");
    QVERIFY(store.contains("EventCount=1"));
    QVERIFY(store.contains("Description=Tea"));
    QVERIFY(store.contains("TypeID=-1"));
}

// The boxes are filled first, then the conversion error goes to the error box; pickers and type stay.
void TestEventsWindow::timeThatDoesNotParse() {
    const TEventEntry broken{"Broken", "32/13/2026 25:00:00", "Daily", "/x/broken.wav", "1"};
    TWindows w({A, broken});
    TfrmEvents& f = *w.Events;
    // Three days ahead, and Weekly on the next line, differ both from the values of an opening and
    // from those of the entry. Any change to pickers or type by the failed selection would
    // therefore show.
    w.SetPickers(Now10 + 3);
    f.cmbType->setCurrentIndex(2);
    w.Select(1);
    // Exactly one message is expected: the failure is reported once and goes no further.
    QCOMPARE(w.Platform.Errors, QStringList{"'32/13/2026 25:00:00' is not a valid date and time"});
    QCOMPARE(f.memoDetails->toPlainText(), QString("Broken"));
    QCOMPARE(f.Edit1->currentText(), QString("/x/broken.wav"));
    QCOMPARE(w.Pickers(), Now10 + 3);
    QCOMPARE(f.cmbType->currentText(), QString("Weekly"));
    QCOMPARE(w.List(), (TEntries{A, broken}));
}

// Each opening shows the current moment and "Once"; text, file and selection stay. Coming back from a window that is
// not one of the program's forms keeps what the user set.
void TestEventsWindow::activation() {
    TWindows w({A, Daily});
    TfrmEvents& f = *w.Events;
    QVERIFY(w.ShowActive());
    QCOMPARE(w.Pickers(), Now10);
    w.Select(1);
    QCOMPARE(w.Pickers(), Tomorrow0730);
    QCOMPARE(f.cmbType->currentText(), QString("Daily"));
    // Differs from the description of the selected entry, so a refill of the panel from the list
    // would be noticed.
    f.memoDetails->setPlainText("kept");

    // A plain window (standing for a message or file dialog) and back: nothing is reset.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(w.Pickers(), Tomorrow0730);
    QCOMPARE(f.cmbType->currentText(), QString("Daily"));
    other.hide();

    // Another form of the program and back: activated again.
    w.Platform.SetNow(Now10 + 1.0 / 24);
    w.Main->show();
    w.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.Main.get()));
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(w.Pickers(), Now10 + 1.0 / 24);
    QCOMPARE(f.cmbType->currentText(), QString("Once"));
    // The selection goes with the reset, since pickers and type no longer belong to the entry that
    // was selected.
    QCOMPARE(f.SelectedEvent(), -1);

    // Closed and opened again, with nothing else active in between.
    w.Main->hide();
    // With both windows hidden, the next opening cannot be recognised by a change from one form to
    // another; it must count as an activation all the same.
    f.hide();
    w.Platform.SetNow(Now10 + 2.0 / 24);
    QVERIFY(w.ShowActive());
    QCOMPARE(w.Pickers(), Now10 + 2.0 / 24);
    QCOMPARE(f.cmbType->currentText(), QString("Once"));
    QCOMPARE(f.memoDetails->toPlainText(), QString("kept"));
    // The path came from the selected entry and stays in the box although the selection itself is
    // gone.
    QCOMPARE(f.Edit1->currentText(), w.Real(Daily).FileName);
    // No entry stays selected whose fields the panel no longer shows: Change cannot overwrite it with them.
    QCOMPARE(f.SelectedEvent(), -1);
    QVERIFY(f.lvEvents->selectedItems().isEmpty());
    // Calls the handler directly with the Change button as its sender. The panel still says
    // "kept", so a Change that went through would spoil one of the two entries.
    f.BitBtn2Click(f.SpeedButton4);
    QCOMPARE(w.List(), (TEntries{w.Real(A), w.Real(Daily)}));
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestEventsWindow::closing_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("close button saves") << false;
    QTest::newRow("close box does not save") << true;
}

void TestEventsWindow::closing() {
    QFETCH(bool, closeBox);
    TWindows w({A});
    // Runs inside the modal loop below; either way of closing ends that loop.
    QTimer::singleShot(0, w.Events.get(), [&] {
        w.Events->memoDetails->setPlainText("New");
        w.Events->SpeedButton3->click();
        if (closeBox)
            w.Events->close();
        else
            w.Events->BitBtn4->click();
    });
    w.Events->ShowModal();
    QVERIFY(!w.Events->isVisible());
    // The added entry is in the list whichever way the window closes. What differs is only whether
    // the store was written.
    QCOMPARE(w.List().size(), 2);
    QCOMPARE(w.List().last().Description, QString("New"));
    const QByteArray store = w.Folder.ReadFile("Horavel.ini");
    QCOMPARE(store.contains("EventCount=2"), !closeBox);
    // An empty result stands for a missing store: after the close box nothing at all may have been
    // written.
    QCOMPARE(store.isEmpty(), closeBox);
}

void TestEventsWindow::closedByReminderKeepsEditing_data() {
    QTest::addColumn<int>("select");       // -1 none
    QTest::addColumn<TEdits>("edits");     // made after the selection
    QTest::addColumn<bool>("userCloses");  // then the close button, before the reminder
    QTest::addColumn<int>("ticks");        // saving ticks before the next opening
    QTest::addColumn<bool>("pickersKept");
    QTest::addColumn<QString>("type");  // at the next opening
    const TDateTime picked = EncodeDateTime(2026, 12, 24, 18, 45, 30);
    QTest::newRow("typed and picked") << -1 << TEdits{"Call Ann about the", "Chime.wav", 2, picked} << false << 1
                                      << true << "Weekly";
    QTest::newRow("a second save while it is closed")
        << -1 << TEdits{"Call Ann", "/x/ann.wav", 3, picked} << false << 2 << true << "Disabled";
    // The pickers hold a moment that the opening set and the user never touched, so the next
    // opening shows its own moment and not the old one.
    QTest::newRow("pickers left alone show the moment of the opening")
        << -1 << TEdits{"Call Ann", {}, {}, {}} << false << 1 << false << "Once";
    // The user did not touch the pickers, but selecting the entry filled them, and that counts as
    // content to be kept.
    QTest::newRow("the selected entry, changed in the panel")
        << 1 << TEdits{"Daily walk", {}, {}, {}} << false << 1 << true << "Daily";
    QTest::newRow("closed by the user: the next opening starts afresh")
        << -1 << TEdits{"Call Ann", "Chime.wav", 2, picked} << true << 1 << false << "Once";
}

// A reminder that fires while the user works in the window saves the list, which closes the window; the next
// opening gives back what they had typed and picked, and the selection, the focus and the cursor in the description.
void TestEventsWindow::closedByReminderKeepsEditing() {
    QFETCH(int, select);
    QFETCH(TEdits, edits);
    QFETCH(bool, userCloses);
    QFETCH(int, ticks);
    QFETCH(bool, pickersKept);
    QFETCH(QString, type);
    // Due at 10:00:30, so the first advance of 40 seconds passes it, while the entries of tomorrow
    // and later stay quiet.
    const TEventEntry soon = E("Tea", Now10 + 30.0 / 86400, EventCode::Daily);
    TWindows w({A, Daily, soon});
    TfrmEvents& f = *w.Events;
    TDateTime pickersBefore = 0;
    int cursorBefore = -1;
    QTimer::singleShot(0, &f, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&f));
        w.Select(select);
        if (edits.Description) {
            f.memoDetails->setFocus();
            // Selecting everything first makes the typed text replace what the selection of an
            // entry put there.
            f.memoDetails->selectAll();
            QTest::keyClicks(f.memoDetails, *edits.Description);
            // Moves the cursor off the end. After "Call Ann" it stands at 7, neither 0 nor 8, so a
            // restored position cannot be confused with a default one.
            QTest::keyClick(f.memoDetails, Qt::Key_Left);
        }
        if (edits.File)
            f.Edit1->setEditText(*edits.File);
        if (edits.Type)
            f.cmbType->setCurrentIndex(*edits.Type);
        if (edits.Due)
            w.SetPickers(*edits.Due);
        // The edits in between may have taken the focus, and it must be in the description at the
        // moment the reminder closes the window.
        if (edits.Description)
            f.memoDetails->setFocus();
        // Noted while the window is still open, as the values that the next opening is compared
        // with.
        pickersBefore = w.Pickers();
        cursorBefore = f.memoDetails->textCursor().position();
        // The pointer rests on an entry: its hover delay must not run out on the closed window.
        f.tmHotTrack->start();
        // The user's own close comes first here, and the reminder follows only after ShowModal has
        // returned.
        if (userCloses) {
            f.BitBtn4->click();
            return;
        }
        for (int i = 0; i < ticks; ++i) {
            // The clock stands at 10:00:40 at the first tick and at 10:01:20 at the second.
            w.Platform.AdvanceSeconds(40);
            w.Tick();
        }
    });
    f.ShowModal();
    if (userCloses) {
        w.Platform.AdvanceSeconds(40);
        w.Tick();
    }
    QVERIFY(!f.isVisible());
    // The notification comes up in its place.
    QVERIFY(QTest::qWaitForWindowActive(w.Fire.get()));
    QVERIFY(!f.tmHotTrack->isActive());
    const QString description = edits.Description ? *edits.Description : QString();
    // The expected file is the one typed, else that of the selected entry, else nothing, in the
    // order in which the panel was filled.
    const QString file = w.Real(edits.File ? *edits.File : (select >= 0 ? w.Real(Daily).FileName : QString()));

    // Opened again a minute later.
    w.Platform.SetNow(Now10 + 2.0 / 1440);
    QVERIFY(w.ShowActive());
    QCOMPARE(f.memoDetails->toPlainText(), description);
    QCOMPARE(f.Edit1->currentText(), file);
    QCOMPARE(w.Pickers(), pickersKept ? pickersBefore : Now10 + 2.0 / 1440);
    QCOMPARE(f.cmbType->currentText(), type);
    QCOMPARE(f.SelectedEvent(), select);
    if (!userCloses && edits.Description) {
        // The focus may arrive a little after the window is active, so it is polled for instead of
        // read once.
        QTRY_COMPARE(QApplication::focusWidget(), f.memoDetails);
        QCOMPARE(f.memoDetails->textCursor().position(), cursorBefore);
    }
    // The selected entry keeps its place while others fire; its fields stay as the user changed them in the panel.
    if (select >= 0)
        QCOMPARE(f.Event(select).Description, QString("Daily"));
    // Opened once more after a close by the user: afresh, as every opening is.
    f.BitBtn4->click();
    w.Platform.SetNow(Now10 + 3.0 / 1440);
    QVERIFY(w.ShowActive());
    QCOMPARE(w.Pickers(), Now10 + 3.0 / 1440);
    QCOMPARE(f.cmbType->currentText(), QString("Once"));
    // Starting afresh concerns pickers and type; the description text survives a close by the user
    // too.
    QCOMPARE(f.memoDetails->toPlainText(), description);
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestEventsWindow::clickedPickerFieldTakesDigits_data() {
    QTest::addColumn<bool>("timePicker");
    QTest::addColumn<QString>("field");  // the field's letters in the display format
    QTest::addColumn<QString>("digits");
    QTest::addColumn<TDateTime>("expected");
    // The pickers stand at 2026-12-15 10:00:00 (Swedish formats: yyyy-MM-dd, HH:mm:ss).
    QTest::newRow("hour") << true << QString("HH") << QString("07") << EncodeDateTime(2026, 12, 15, 7, 0, 0);
    QTest::newRow("minute") << true << QString("mm") << QString("45") << EncodeDateTime(2026, 12, 15, 10, 45, 0);
    QTest::newRow("second") << true << QString("ss") << QString("30") << EncodeDateTime(2026, 12, 15, 10, 0, 30);
    QTest::newRow("day") << false << QString("dd") << QString("24") << EncodeDateTime(2026, 12, 24, 10, 0, 0);
    QTest::newRow("month") << false << QString("MM") << QString("03") << EncodeDateTime(2026, 3, 15, 10, 0, 0);
    QTest::newRow("year") << false << QString("yyyy") << QString("2030") << EncodeDateTime(2030, 12, 15, 10, 0, 0);
}

// A click into a field and digits typed set that field, as the old platform's pickers did.
void TestEventsWindow::clickedPickerFieldTakesDigits() {
    QFETCH(bool, timePicker);
    QFETCH(QString, field);
    QFETCH(QString, digits);
    QFETCH(TDateTime, expected);
    // Must come before the windows, whose pickers take their display formats from it. The test
    // relies on these formats giving every field a fixed width.
    ScopedFormat format{QLocale(QLocale::Swedish, QLocale::Sweden)};
    TWindows w({});
    QVERIFY(w.ShowActive());
    w.SetPickers(Now10);
    QDateTimeEdit* picker = timePicker ? static_cast<QDateTimeEdit*>(w.Events->DateTimePicker2)
                                       : static_cast<QDateTimeEdit*>(w.Events->DateTimePicker1);
    auto* edit = picker->findChild<QLineEdit*>();
    QVERIFY(edit);
    // With fixed widths a field has the same place in the format and in the shown text: "mm" in
    // "HH:mm:ss" and the minutes in "10:00:00" both begin at 3.
    const int index = picker->displayFormat().indexOf(field);
    QVERIFY(index >= 0);
    // The middle of the field, where a user clicks.
    edit->setCursorPosition(index + 1);
    // The cursor is used as a ruler: placed behind the first digit of the field, its rectangle
    // gives the pixel position to click on.
    const QPoint where = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center() + QPoint(1, 0);
    // Back to the start, so that only the click can bring the cursor into the field.
    edit->setCursorPosition(0);
    QTest::mouseClick(edit, Qt::LeftButton, {}, where);
    QCoreApplication::processEvents();  // the click's own follow-up
    QTest::keyClicks(edit, digits);
    QCOMPARE(w.Pickers(), expected);
}

// Enter is the window's key: no new line, no button.
void TestEventsWindow::enterDoesNotStartNewLine() {
    TWindows w({A});
    QVERIFY(w.ShowActive());
    QPlainTextEdit* memo = w.Events->memoDetails;
    memo->setFocus();
    QTest::keyClicks(memo, "Tea");
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both have to be
    // tried.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_Enter);
    QTest::keyClicks(memo, "time");
    // Neither key leaves a break or a blank between the two words.
    QCOMPARE(memo->toPlainText(), QString("Teatime"));
    QVERIFY(w.Events->isVisible());
    QCOMPARE(w.List(), TEntries{A});
    QVERIFY(!QFile::exists(w.Folder.FilePath("Horavel.ini")));
}

void TestEventsWindow::commandKeys_data() {
    QTest::addColumn<QString>("focus");  // the control that has the keyboard
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");  // the list's descriptions; X: the entry the panel describes
    const int ctrl = int(Qt::ControlModifier);
    // The keypad's Enter arrives with the keypad modifier set as well, so a comparison with Ctrl
    // alone would miss it.
    const int ctrlPad = int(Qt::ControlModifier | Qt::KeypadModifier);
    // The new entry goes to the end, while C, selected in the list, stays as it was.
    QTest::newRow("Insert in the description") << "memoDetails" << int(Qt::Key_Insert) << 0 << "A C X";
    QTest::newRow("Insert in the list") << "lvEvents" << int(Qt::Key_Insert) << 0 << "A C X";
    // Change overwrites the selected C, so the list still has two entries.
    QTest::newRow("Ctrl+Enter in the description") << "memoDetails" << int(Qt::Key_Return) << ctrl << "A X";
    QTest::newRow("Ctrl+Enter of the keypad in the type box") << "cmbType" << int(Qt::Key_Enter) << ctrlPad << "A X";
    QTest::newRow("Delete in the list") << "lvEvents" << int(Qt::Key_Delete) << 0 << "A";
    // Here the key belongs to the text, so both entries must still be there.
    QTest::newRow("Delete in the description") << "memoDetails" << int(Qt::Key_Delete) << 0 << "A C";
    QTest::newRow("Delete in the type box") << "cmbType" << int(Qt::Key_Delete) << 0 << "A C";
    QTest::newRow("Delete in the file box") << "Edit1" << int(Qt::Key_Delete) << 0 << "A C";
}

// Add, Change and Delete have keys of their own: Insert and Ctrl+Enter wherever the focus is in the window, Delete in
// the list only (elsewhere it deletes text).
void TestEventsWindow::commandKeys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    TWindows w({A, C});
    TfrmEvents& f = *w.Events;
    QVERIFY(w.ShowActive());
    w.Select(1);
    f.memoDetails->setPlainText("New");
    // Taken before the key is pressed, because the key may alter the very text from which the
    // entry is made.
    const TEventEntry panel = f.EntryFromPanel();
    auto* target = f.findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // Sent to whichever widget holds the focus at that moment, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    TEntries expected;
    // Each letter of the column stands for one entry: X for what the panel held, A for itself and
    // C for the remaining case.
    for (const QString& name : after.split(' '))
        expected << (name == "X" ? panel : name == "A" ? w.Real(A) : w.Real(C));
    QTRY_COMPARE(w.List(), expected);
    QTest::qWait(200);  // a button's click comes after its press shows
    // The second look after the wait also catches a key whose command runs twice, such as an
    // Insert that adds two entries.
    QCOMPARE(w.List(), expected);
}

// Resting on an entry selects it once the hover delay has passed; leaving the list first does not.
void TestEventsWindow::hotTrack() {
    TWindows w({A, Daily, C});
    TfrmEvents& f = *w.Events;
    QVERIFY(w.ShowActive());
    // The delay is not a number of the program's own but the one the desktop style uses before it
    // shows a tooltip.
    QCOMPARE(f.tmHotTrack->interval(), f.lvEvents->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    QVERIFY(f.tmHotTrack->isSingleShot());
    QWidget* viewport = f.lvEvents->viewport();
    const QPoint onDaily = f.lvEvents->visualItemRect(f.lvEvents->topLevelItem(1)).center();

    QTest::mouseMove(viewport, onDaily);
    QTRY_VERIFY(f.tmHotTrack->isActive());
    // Moving onto the entry only starts the delay; nothing is selected yet.
    QCOMPARE(f.SelectedEvent(), -1);
    // Calls the timer's handler by hand instead of waiting for the delay to run out.
    f.tmHotTrackTimer(f.tmHotTrack);
    QCOMPARE(f.SelectedEvent(), 1);
    QCOMPARE(f.memoDetails->toPlainText(), QString("Daily"));

    const QPoint onC = f.lvEvents->visualItemRect(f.lvEvents->topLevelItem(2)).center();
    QTest::mouseMove(viewport, onC);
    QTRY_VERIFY(f.tmHotTrack->isActive());
    // The pointer leaves by a synthetic event, which spares the test from moving it to a place
    // outside the list.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    QVERIFY(!f.tmHotTrack->isActive());
    // Even if the handler runs after the pointer has left, it must find no entry to select, so
    // Daily stays selected and C does not take its place.
    f.tmHotTrackTimer(f.tmHotTrack);
    QCOMPARE(f.SelectedEvent(), 1);
}

void TestEventsWindow::soundNames_data() {
    QTest::addColumn<QStringList>("files");  // "name/" makes a folder; null list: no Sounds folder at all
    QTest::addColumn<QStringList>("listed");
    // Sorting ignores case: by character codes "Beep.WAV" would come before "alarm.Wav".
    // "old.wav.bak" and "wav" are left out because neither ends in a .wav extension.
    QTest::newRow("any case of the extension, sorted by name")
        << QStringList{"chime.wav", "Beep.WAV", "alarm.Wav", "song.mp3", "old.wav.bak", "wav"}
        << QStringList{"alarm.Wav", "Beep.WAV", "chime.wav"};
    QTest::newRow("folders and hidden files left out")
        << QStringList{"x.wav/", ".hidden.wav", "y.wav"} << QStringList{"y.wav"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
    QTest::newRow("missing folder") << QStringList() << QStringList{};
}

void TestEventsWindow::soundNames() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, listed);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The list of files is empty in two rows, so the row is recognised by its name.
    const bool missing = QTest::currentDataTag() == QByteArray("missing folder");
    if (!missing)
        QDir(folder.Path()).mkpath("Sounds");
    for (const QString& name : files) {
        if (name.endsWith('/'))
            QDir(folder.Path() + "Sounds").mkpath(name);
        else
            folder.WriteFile("Sounds/" + name, "RIFF");
    }
    QCOMPARE(SoundFileNames(folder.Path() + "Sounds/"), listed);
    // Made after the files exist, because the box is checked straight after construction with no
    // refresh in between.
    TfrmEvents events;
    QStringList items;
    for (int i = 0; i < events.Edit1->count(); ++i)
        items << events.Edit1->itemText(i);
    QCOMPARE(items, listed);
    QVERIFY(platform.Errors.isEmpty());
}

void TestEventsWindow::soundNamesOfInstalledCopy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("from");  // "shipped" or "own"
    QTest::newRow("shipped only") << "Alarm.wav"
                                  << "shipped";
    QTest::newRow("the user's own of the same name wins") << "Beep.wav"
                                                          << "own";
    QTest::newRow("the user's own") << "mine.wav"
                                    << "own";
}

// An installed copy offers the shipped sounds and the user's own in one list, each name once.
void TestEventsWindow::soundNamesOfInstalledCopy() {
    QFETCH(QString, name);
    QFETCH(QString, from);
    ScopedPlatform platform;
    TempAppFolder config(platform);
    QTemporaryDir root;
    // Points the user's data folder into the temporary tree, so the test neither sees nor changes
    // the real one.
    ScopedEnvVariable dataHome("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    const QString shipped = root.path() + "/usr/lib/myhoravel/";
    const QString own = root.path() + "/data/MyHoravel/";
    // Beep.wav lies in both trees, so the list must merge the two and resolving must choose
    // between them. The marker file beside the program makes the copy count as installed.
    for (const QString& path : {shipped + "Sounds/Alarm.wav", shipped + "Sounds/Beep.wav", own + "Sounds/Beep.wav",
                                own + "Sounds/mine.wav", shipped + QLatin1String(AppInstalledMarker)}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    // Set before the form is made, since the lookup of the shipped sounds starts from the folder
    // of the program.
    platform.SetExecutablePath(shipped + "myhoravel");

    TfrmEvents events;
    QStringList items;
    for (int i = 0; i < events.Edit1->count(); ++i)
        items << events.Edit1->itemText(i);
    QCOMPARE(items, (QStringList{"Alarm.wav", "Beep.wav", "mine.wav"}));
    events.Edit1->setEditText(name);
    events.ResolveSoundFile();
    // Only the two names in the user's own tree resolve there; Alarm.wav, which exists only among
    // the shipped files, falls back to those.
    QCOMPARE(events.Edit1->currentText(), (from == "own" ? own : shipped) + "Sounds/" + name);
    // Sounds the user adds go to their own folder.
    QCOMPARE(events.SoundsFolder(), own + "Sounds/");
    QVERIFY(platform.Errors.isEmpty());
}

void TestEventsWindow::play_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("viaSelection");
    QTest::addColumn<bool>("playerWorks");
    QTest::addColumn<QString>("path");  // what is played, and opened when the player fails
    QTest::newRow("listed name") << "Alarm.wav" << false << true << Sounds + "Alarm.wav";
    QTest::newRow("full path") << Sounds + "Beep.WAV" << false << true << Sounds + "Beep.WAV";
    QTest::newRow("the selected entry's own file") << Sounds + "Chime.wav" << true << true << Sounds + "Chime.wav";
    // A name that is not listed is still taken as lying in the sounds folder. When the player
    // reports failure, the same path is opened instead.
    QTest::newRow("unknown name, player fails: opened") << "nope.wav" << false << false << Sounds + "nope.wav";
    // The folder is put in front of the whole text, slash included, so the path tried has two
    // slashes in the middle.
    QTest::newRow("missing full path is a name in the folder")
        << "/nowhere/x.wav" << false << false << Sounds + "/nowhere/x.wav";
}

void TestEventsWindow::play() {
    QFETCH(QString, text);
    QFETCH(bool, viaSelection);
    QFETCH(bool, playerWorks);
    QFETCH(QString, path);
    TWindows w({});
    TfrmEvents& f = *w.Events;
    w.Platform.SoundResult = playerWorks;
    // One way checks a file that reaches the box through a selected entry, the other a text typed
    // into it.
    if (viaSelection) {
        f.AppendEvent(w.Real(E("Own", Now10 + 1, EventCode::Once, text)));
        w.Select(0);
    } else {
        f.Edit1->setEditText(w.Real(text));
    }
    f.SpeedButton2->click();
    QCOMPARE(w.Platform.SoundsPlayed, QStringList{w.Real(path)});
    // Opening is only the fallback: nothing may be opened when the player has succeeded.
    QCOMPARE(w.Platform.Opened, playerWorks ? QStringList{} : QStringList{w.Real(path)});
    // Playing leaves the text as it was, unlike Add and Change, which replace a listed name with
    // its path.
    QCOMPARE(f.Edit1->currentText(), w.Real(text));
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestEventsWindow::browse_data() {
    QTest::addColumn<bool>("pick");
    QTest::newRow("picked") << true;
    QTest::newRow("cancelled") << false;
}

void TestEventsWindow::browse() {
    QFETCH(bool, pick);
    TWindows w({});
    TfrmEvents& f = *w.Events;
    QDir(w.Folder.Path()).mkpath("music");
    w.Folder.WriteFile("music/song.ogg", "OggS");
    const QString picked = w.Folder.FilePath("music/song.ogg");
    f.Edit1->setEditText("Alarm.wav");
    // Would remain if the steps in the file dialog never ran, and then fail the comparison with
    // the real filter.
    QString filter = "unset";
    // The click on the browse button blocks until the file dialog closes, so its operation is
    // queued beforehand.
    QTimer::singleShot(0, &f, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        filter = dialog->nameFilters().join(';');
        if (pick) {
            dialog->selectFile(picked);
            // QFileDialog makes accept() protected, while it is public in QDialog, hence the cast
            // to the base class.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
    f.SpeedButton1->click();
    QCOMPARE(filter, QString("All Files (*)"));
    // A cancelled dialog must leave the former text in the box, not clear it.
    QCOMPARE(f.Edit1->currentText(), pick ? picked : QString("Alarm.wav"));
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestEventsWindow::browseThenChange_data() {
    QTest::addColumn<bool>("reminderMeanwhile");  // a reminder fires while the file dialog is open
    QTest::newRow("plain") << false;
    QTest::newRow("a reminder fires meanwhile") << true;
}

// A file picked with "..." for the selected entry, then "Change event": the entry names that file.
void TestEventsWindow::browseThenChange() {
    QFETCH(bool, reminderMeanwhile);
    // Due at 10:00:01, so advancing the clock by two seconds while the file dialog is open is
    // enough to fire it.
    const TEventEntry due = E("Due", Now10 + 1.0 / 86400, EventCode::Once, "due.wav");
    TWindows w({A, Daily, due});
    TfrmEvents& f = *w.Events;
    QDir(w.Folder.Path()).mkpath("music");
    w.Folder.WriteFile("music/song.ogg", "OggS");
    const QString picked = w.Folder.FilePath("music/song.ogg");
    bool changed = false;
    // The outer steps run inside ShowModal. They select Daily and queue the inner ones, which
    // operate the file dialog while the click on the browse button is still waiting for it.
    QTimer::singleShot(0, &f, [&] {
        w.Select(1);
        QTimer::singleShot(0, &f, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (reminderMeanwhile) {
                // The reminder saves the list, which closes the events window underneath the file
                // dialog that is still open.
                w.Platform.AdvanceSeconds(2);
                w.Tick();
            }
            dialog->selectFile(picked);
            static_cast<QDialog*>(dialog)->accept();
        });
        f.SpeedButton1->click();
        // If the reminder closed the window, it is opened again, as a user would do. This is
        // queued because the first ShowModal has not returned yet.
        if (!f.isVisible())
            QTimer::singleShot(0, &f, [&] { f.ShowModal(); });
        // Queued after the possible reopening, so that Change is pressed in the open window, whose
        // selection and picked file must have been kept.
        QTimer::singleShot(0, &f, [&] {
            f.SpeedButton4->click();
            changed = true;
            f.BitBtn4->click();
        });
    });
    // If the steps stall, the guard's callback closes the window; ShowModal can then return and
    // the check of changed fails.
    const TGuardTimer guard(5000, &f, [&] { f.Close(); });
    f.ShowModal();
    // In the reminder case the first ShowModal returns before Change has been pressed. Waiting
    // here runs the event loop in which the queued steps then take place.
    QTRY_VERIFY(changed);
    QTRY_VERIFY(!f.isVisible());
    // The entry must hold the picked path and no longer Alarm.wav; the description below shows
    // that the right entry was changed and the rest of the panel was kept.
    QCOMPARE(w.List().at(1).FileName, picked);
    QCOMPARE(w.List().at(1).Description, QString("Daily"));
}

// Creates a full GUI application, which the widgets in these tests need.
QTEST_MAIN(TestEventsWindow)
#include "tst_eventswindow.moc"
