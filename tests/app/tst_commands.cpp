/*
 * Drives the program's menus, toolbar, tray menu and windows as a user would, and checks what the
 * forms, the settings file and the test platform show afterwards. A test builds a TProgram, which
 * makes the forms over a temporary folder and takes them down again at the end of its scope, so no
 * state passes from one test or data row to the next through them. Modal windows block the command
 * that opens them; their checks are therefore queued on a zero timer beforehand and run inside the
 * window's own event loop. Results travel out of those callbacks in local variables, which are
 * compared once the command has returned.
 */
#include "app/AboutUnit.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "clock/Clock.h"
#include "events/EventsUnit.h"
#include "platform/Forms.h"
#include "platform/HelpViewer.h"
#include "platform/Image.h"
#include "platform/TrayIcon.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "sync/OptionsUnit.h"
#include "sync/core/IdTime.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// The ways a user closes the about box.
enum class TCloseWay { Button, Enter, Esc, TitleBar };

// Every window of the program in a temporary app folder; the sync run asks a port nobody listens on.
struct TProgram {
    // Members are built in this order and destroyed in reverse: the folder is made on the
    // platform, so the platform has to come first and go last.
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    TimeServer Refused{TimeServer::Refuse()};
    TProgram() {
        // Both files are written before CreateForms, so the forms find them from their first
        // moment. The list holds one server, which is why a failed run names 127.0.0.1.
        Folder.WriteFile("TimeServers.data", "127.0.0.1\n");
        Folder.WriteFile("timesync.ini", "[Layout]\nClock State=0\n");
        CreateForms();
        // The client belongs to the main form, so its port can be set only after CreateForms, and
        // must be set before a test starts a run.
        frmMain->IdTime1->Port = Refused.Port();
        frmMain->show();
    }
    // The destructor's body runs before the members go, so the forms are destroyed while the
    // platform and the folder they work on still exist.
    ~TProgram() { DestroyForms(); }
};

// Runs check once the next modal window is up, then closes it.
void WhenModal(std::function<void(QWidget*)> check) {
    // Call this before the command that opens the window: the command blocks, and the timer fires
    // from the event loop it runs meanwhile. The check is captured by copy because this function
    // has returned by then.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        // The check gets null when no modal window is up, so one that uses the pointer relies on
        // the command having opened a window.
        check(modal);
        // Closing the form ends its modal loop and lets the blocked command return to the test.
        if (auto* form = qobject_cast<TForm*>(modal))
            form->Close();
    });
}

// The status text of a run in which the only server refused the connection; it depends on the
// server list TProgram writes.
const QString Failed = QStringLiteral("Failed to set time. Last queried server: 127.0.0.1");
}  // namespace

// Lets the enum be stored in a QVariant, which is how QTest hands data columns to QFETCH. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TCloseWay)

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order of their declaration. A slot whose name ends in _data
    // fills the table for the slot of the same name without the suffix, which then runs once per
    // row, so the two must be renamed together.
    void texts();
    void accessKeys();
    void toolbarByTab();
    void modalCommands_data();
    void modalCommands();
    void syncCommands_data();
    void syncCommands();
    void backgroundCommands_data();
    void backgroundCommands();
    void closingCommands_data();
    void closingCommands();
    void helpAndWebsite();
    void aboutHoldsPeriodicSync();
    void aboutBoxClosesByEveryWay_data();
    void aboutBoxClosesByEveryWay();
    void openingAnOpenModalWindowIsRefused();
    void quitWhileModalCancelsItFirst();
    void modalWindowSurvivesTheTray_data();
    void modalWindowSurvivesTheTray();
    void escapeDoesNotEndTheEventsWindow();
    void statusTextSurvivesBrowsedMenus();
    void longStatusTextIsTheTooltip_data();
    void longStatusTextIsTheTooltip();
    void mainWindowCentredAtFirstShowing();
    void helpWindowFitsAndEscCloses();
};

void TestCommands::texts() {
    TProgram program;
    TfrmMain* m = frmMain;
    QCOMPARE(m->File1->title(), QString("&File"));
    QCOMPARE(m->Resyncnow1->text(), QString("&Background"));
    QVERIFY(m->MenuItem1->isSeparator());
    QCOMPARE(m->Close1->text(), QString("&Close"));
    QCOMPARE(m->Options1->title(), QString("&Options"));
    QCOMPARE(m->Options2->text(), QString("&Sync options..."));
    QCOMPARE(m->Tools1->title(), QString("&Tools"));
    QCOMPARE(m->Resyncnow2->text(), QString("&Resync now"));
    QVERIFY(m->N3->isSeparator());
    QCOMPARE(m->MenuItem2->text(), QString("Show &events"));
    QCOMPARE(m->Clock1->text(), QString("Show &clock"));
    QCOMPARE(m->Help1->title(), QString("&Help"));
    QCOMPARE(m->Help2->text(), QString("&Help"));
    QVERIFY(m->MenuItem3->isSeparator());
    QCOMPARE(m->About1->text(), QString("&About"));
    const QList<QToolButton*> buttons{m->ToolButton1, m->ToolButton2, m->ToolButton3,
                                      m->ToolButton4, m->ToolButton5, m->ToolButton6};
    const QStringList hints{"Resync now",    "Sync options",      "Events window",
                            "Visit website", "Run in background", "Close Horavel"};
    // The hints are matched to the buttons by index, so both lists have to keep the same order.
    // The position check starts at the second button, as the first has no neighbour on its left.
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->toolTip(), hints[i]);
        if (i > 0)  // left to right, in the designed order
            QVERIFY(buttons[i]->x() > buttons[i - 1]->x());
    }
    const QList<QAction*> tray = m->popTray->actions();
    QCOMPARE(tray.size(), 7);
    // The first entry is compared as an action and not by its text, because its caption follows
    // the pending events.
    QCOMPARE(tray[0], m->nEvent1);
    QVERIFY(tray[1]->isSeparator());
    QCOMPARE(tray[2]->text(), QString("Show clock"));
    QCOMPARE(tray[3]->text(), QString("Events"));
    QCOMPARE(tray[4]->text(), QString("&Restore"));
    // Bold marks the menu's default entry; the next check makes sure that the entry drawn so is
    // also the one set as default.
    QVERIFY(tray[4]->font().bold());
    QCOMPARE(m->popTray->defaultAction(), m->Restore1);
    QVERIFY(tray[5]->isSeparator());
    QCOMPARE(tray[6]->text(), QString("&Quit"));
}

// The access key of a menu text: the letter after its single '&'; none when it has no such letter.
static QChar AccessKey(const QString& text) {
    // Only the first '&' is looked at. "Show &events" has it at 5 and gives 'e'; "A && B" has it
    // at 2, followed by another '&', and gives a null QChar, as does a text ending in '&'. Lower
    // case makes "&Close" and "&close" count as the same key.
    const qsizetype at = text.indexOf('&');
    return at >= 0 && at + 1 < text.size() && text[at + 1] != '&' ? text[at + 1].toLower() : QChar();
}

// Alt and a title's letter open each menu; each item has a letter of its own within its menu.
void TestCommands::accessKeys() {
    TProgram program;
    // Titles are compared across the whole menu bar, items only within their menu: the set below
    // starts empty for each title. So 'c' may serve both "&Close" under File and "Show &clock"
    // under Tools.
    QSet<QChar> titles;
    for (QAction* title : frmMain->menuBar()->actions()) {
        const QChar key = AccessKey(title->text());
        QVERIFY2(!key.isNull(), qPrintable(title->text()));
        QVERIFY2(!titles.contains(key), qPrintable(title->text()));
        titles << key;
        QSet<QChar> items;
        for (QAction* item : title->menu()->actions()) {
            // A separator has no text and would fail the check for a key.
            if (item->isSeparator())
                continue;
            const QChar itemKey = AccessKey(item->text());
            QVERIFY2(!itemKey.isNull(), qPrintable(item->text()));
            QVERIFY2(!items.contains(itemKey), qPrintable(item->text()));
            items << itemKey;
        }
    }
}

// The toolbar's buttons are the main window's Tab order, left to right, each named for screen readers by its hint.
void TestCommands::toolbarByTab() {
    TProgram program;
    TfrmMain* m = frmMain;
    m->show();
    m->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, so the focus
    // checks have to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(m));
    const QList<QToolButton*> buttons{m->ToolButton1, m->ToolButton2, m->ToolButton3,
                                      m->ToolButton4, m->ToolButton5, m->ToolButton6};
    QCOMPARE(QApplication::focusWidget(), m->ToolButton1);
    for (QToolButton* button : buttons) {
        QCOMPARE(QApplication::focusWidget(), button);
        QCOMPARE(button->accessibleName(), button->toolTip());
        // The Tab pressed here is checked at the start of the next round, when the focus must be
        // on the next button.
        QTest::keyClick(button, Qt::Key_Tab);
    }
    // The sixth Tab leads back to the first button, so nothing else in the window takes part in
    // the Tab order.
    QCOMPARE(QApplication::focusWidget(), m->ToolButton1);
}

void TestCommands::modalCommands_data() {
    // Commands and windows are given by name because this table is filled before the test builds
    // its TProgram, when the forms' actions and buttons do not exist yet.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("Sync options...") << "Options2"
                                     << "frmOptions";
    QTest::newRow("Sync options button") << "ToolButton2"
                                         << "frmOptions";
    QTest::newRow("Show events") << "MenuItem2"
                                 << "frmEvents";
    QTest::newRow("Events window button") << "ToolButton3"
                                          << "frmEvents";
    QTest::newRow("tray Events") << "Events1"
                                 << "frmEvents";
    QTest::newRow("About") << "About1"
                           << "frmAbout";
}

void TestCommands::modalCommands() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    TProgram program;
    QString opened;
    // The name is taken while the window is up. The command below returns only after the window
    // has closed, so the variable is filled by the time it is compared.
    WhenModal([&opened](QWidget* modal) { opened = modal ? modal->objectName() : QString(); });
    QHash<QString, QObject*> commands{{"Options2", frmMain->Options2},   {"ToolButton2", frmMain->ToolButton2},
                                      {"MenuItem2", frmMain->MenuItem2}, {"ToolButton3", frmMain->ToolButton3},
                                      {"Events1", frmMain->Events1},     {"About1", frmMain->About1}};
    QObject* sender = commands.value(command);
    // Menu entries are actions and toolbar entries are buttons; they share only QObject, so the
    // cast decides how the command is given.
    if (auto* a = qobject_cast<QAction*>(sender))
        a->trigger();
    else
        qobject_cast<QToolButton*>(sender)->click();
    QCOMPARE(opened, window);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(program.Platform.Errors.isEmpty());
}

void TestCommands::syncCommands_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("toolbar Resync now") << false;
    QTest::newRow("Tools, Resync now") << true;
}

void TestCommands::syncCommands() {
    QFETCH(bool, fromMenu);
    TProgram program;
    frmMain->FServerIndex = 0;
    if (fromMenu)
        frmMain->Resyncnow2->trigger();
    else
        frmMain->ToolButton1->click();
    // The run goes on through the event loop after the command returns, so the loop is spun until
    // FSyncing drops; before that the status text is not the final one.
    QVERIFY(SpinUntil([] { return !frmMain->FSyncing; }));
    QCOMPARE(frmMain->StatusText(), Failed);
}

void TestCommands::backgroundCommands_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Run in background") << false;
    QTest::newRow("File, Background") << true;
}

void TestCommands::backgroundCommands() {
    QFETCH(bool, fromMenu);
    TProgram program;
    if (fromMenu)
        frmMain->Resyncnow1->trigger();
    else
        frmMain->ToolButton5->click();
    QVERIFY(!frmMain->FWindowRestored);
    // The default passed is the opposite of the value expected, here 1 against 0 and below 0
    // against 1, so a missing key cannot pass for a stored one. A new TIniFile is made for both
    // reads, so the second does not reuse the first one's object.
    QCOMPARE(TIniFile(program.Folder.FilePath("timesync.ini")).ReadInteger("Layout", "Window State", 1), 0);
    frmMain->Restore1->trigger();
    QVERIFY(frmMain->FWindowRestored);
    QCOMPARE(TIniFile(program.Folder.FilePath("timesync.ini")).ReadInteger("Layout", "Window State", 0), 1);
}

void TestCommands::closingCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("File, Close") << "Close1";
    QTest::newRow("Close Horavel") << "ToolButton6";
    QTest::newRow("tray Quit") << "Quit1";
    // "window" names no command: it takes the last branch of the test, which closes the main
    // window directly.
    QTest::newRow("close button") << "window";
}

void TestCommands::closingCommands() {
    QFETCH(QString, command);
    TProgram program;
    // The bytes from before the command are kept, so that a write of whatever key during closing
    // shows up as a difference.
    const QByteArray before = program.Folder.ReadFile("timesync.ini");
    if (command == "Close1")
        frmMain->Close1->trigger();
    else if (command == "ToolButton6")
        frmMain->ToolButton6->click();
    else if (command == "Quit1")
        frmMain->Quit1->trigger();
    else
        frmMain->close();
    // The window closed for good: not to the tray, nothing stored on the way.
    QVERIFY(!frmMain->isVisible());
    // Going to the background would have cleared this flag, as backgroundCommands checks; still
    // set, it tells a real close from a trip to the tray.
    QVERIFY(frmMain->FWindowRestored);
    QCOMPARE(program.Folder.ReadFile("timesync.ini"), before);
}

void TestCommands::helpAndWebsite() {
    TProgram program;
    frmMain->Help2->trigger();
    QCOMPARE(program.Platform.HelpShown.size(), size_t(1));
    // An entry pairs the help file's path with the context number: 2 from the main window, 4 from
    // the About box.
    QCOMPARE(program.Platform.HelpShown[0].first, program.Folder.FilePath("MyHoravel.hlp"));
    QCOMPARE(program.Platform.HelpShown[0].second, 2);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the help request can be checked on the next
    // line.
    QApplication::sendEvent(frmMain, &f1);
    QCOMPARE(program.Platform.HelpShown.back().second, 2);
    // F1 in the About box opens context 4.
    WhenModal([](QWidget* about) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(about, &key);
    });
    frmMain->About1->trigger();
    QCOMPARE(program.Platform.HelpShown.back().second, 4);

    frmMain->ToolButton4->click();
    // The settings file has no "Web Page" at this point, so the built-in address is opened.
    QCOMPARE(program.Platform.Opened, QStringList{QString::fromLatin1(DefaultWebPage)});
    // The address is a setting.
    program.Folder.WriteFile("timesync.ini", "[Settings]\nWeb Page=https://example.org/horavel\n");
    // The file was changed after the forms were made, so this click passes only if the address is
    // read anew and not kept from the start.
    frmMain->ToolButton4->click();
    QCOMPARE(program.Platform.Opened.last(), QString("https://example.org/horavel"));
}

void TestCommands::aboutHoldsPeriodicSync() {
    TProgram program;
    // With 500 minutes gone and an interval of 5, a sync is overdue, so only the open About box
    // can hold it back.
    frmMain->FMinutesSinceSync = 500;
    frmOptions->ComboBox1->setCurrentIndex(1);  // 5 minutes: due
    bool heldWhileOpen = false;
    QString statusWhileOpen;
    WhenModal([&](QWidget*) {
        heldWhileOpen = !frmMain->FSyncAllowed;
        // The timer's handler is called directly, so the test does not wait for a real tick.
        frmMain->tmMainTimer(frmMain->tmMain);
        statusWhileOpen = frmMain->StatusText();
    });
    frmMain->About1->trigger();
    QVERIFY(heldWhileOpen);
    QCOMPARE(statusWhileOpen, QString("Sync delayed until about box is closed..."));
    QVERIFY(frmMain->FSyncAllowed);
    // The tick held back has not used up the due sync: the first one after the box has closed
    // starts the run.
    frmMain->tmMainTimer(frmMain->tmMain);
    QVERIFY(SpinUntil([] { return !frmMain->FSyncing; }));
    QCOMPARE(frmMain->StatusText(), Failed);
    // The count is back at 0 although the run failed, so a failure too begins a new interval.
    QCOMPARE(frmMain->FMinutesSinceSync, 0);
}

void TestCommands::aboutBoxClosesByEveryWay_data() {
    QTest::addColumn<TCloseWay>("way");
    QTest::newRow("Close button") << TCloseWay::Button;
    QTest::newRow("Enter") << TCloseWay::Enter;
    QTest::newRow("Esc") << TCloseWay::Esc;
    QTest::newRow("title bar close") << TCloseWay::TitleBar;
}

void TestCommands::aboutBoxClosesByEveryWay() {
    QFETCH(TCloseWay, way);
    TProgram program;
    QString firstLines;
    bool pictureShown = false;
    // WhenModal is not used here because it closes the window itself, which would hide a way of
    // closing that does not work.
    QTimer::singleShot(0, [&] {
        // Fields 0 to 3 between line breaks are the first four lines, the empty second one
        // included.
        firstLines = frmAbout->Memo1->toPlainText().section('\n', 0, 3);
        pictureShown = !frmAbout->Image1->Picture().isNull();
        switch (way) {
            case TCloseWay::Button:
                frmAbout->BitBtn1->click();
                break;
            case TCloseWay::Enter:
                QTest::keyClick(frmAbout, Qt::Key_Return);
                break;
            case TCloseWay::Esc:
                QTest::keyClick(frmAbout, Qt::Key_Escape);
                break;
            case TCloseWay::TitleBar:
                frmAbout->close();
                break;
        }
    });
    // If the chosen way fails, the guard rejects the box after 5000 ms, so that About1Click
    // returns and the test reports a failure and does not hang.
    const TGuardTimer guard(5000, frmAbout, [] { frmAbout->reject(); });
    frmMain->About1Click(frmMain->About1);
    QVERIFY2(!guard.Fired(), "the About box did not close");
    QCOMPARE(firstLines, QString("MyHoravel\n\nVersion 1.0\nLast Build 01.12.2002"));
    QVERIFY(pictureShown);
    QVERIFY(!frmAbout->isVisible());
    // Periodic syncs are held while the box is open, so whichever way it closes has to release
    // them.
    QVERIFY(frmMain->FSyncAllowed);
}

void TestCommands::openingAnOpenModalWindowIsRefused() {
    TProgram program;
    QString errorSeen;
    WhenModal([&](QWidget*) {
        frmMain->Events1->trigger();  // the tray menu works while the window is open
        // value(0) gives an empty string when no error was recorded, so the comparison below fails
        // cleanly where an index would go out of range.
        errorSeen = program.Platform.Errors.value(0);
        QVERIFY(frmEvents->isVisible());
    });
    // Blocks until WhenModal has closed the events window; the second attempt to open it happens
    // inside this call.
    frmMain->ToolButton3->click();
    QCOMPARE(errorSeen, QString("Cannot make a visible window modal"));
    QCOMPARE(program.Platform.Errors.size(), 1);
}

void TestCommands::quitWhileModalCancelsItFirst() {
    TProgram program;
    int result = -1;
    QTimer::singleShot(0, [] { frmMain->Quit1->trigger(); });
    // Quit is triggered from within this call's event loop. It has to end the dialog as cancelled
    // for ShowModal to return, and the main window must be closed as well by then.
    result = frmOptions->ShowModal();
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!frmOptions->isVisible());
    QVERIFY(!frmMain->isVisible());
}

void TestCommands::modalWindowSurvivesTheTray_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("events") << "frmEvents";
    QTest::newRow("options") << "frmOptions";
    QTest::newRow("about") << "frmAbout";
}

// Going to the tray hides every window, the modal one too; that must not end it, and coming back (or a minimize of the
// modal window itself) brings it to the front, still modal.
void TestCommands::modalWindowSurvivesTheTray() {
    QFETCH(QString, window);
    TProgram program;
    // Answers that a tray is present, so that minimizing to it does not depend on the desktop the
    // test runs on.
    frmMain->trayIcon->HasTrayHost = [] { return true; };
    // The casts give the branches one common type, which the conditional operator needs for
    // pointers to different classes.
    TForm* form = window == "frmEvents"    ? static_cast<TForm*>(frmEvents)
                  : window == "frmOptions" ? static_cast<TForm*>(frmOptions)
                                           : static_cast<TForm*>(frmAbout);
    bool hiddenButModal = false, backAndModal = false, backFromMinimize = false, refused = false;
    QTimer::singleShot(0, [&] {
        frmMain->trayIcon->Minimize();
        // The short waits run the event loop, so that hiding, showing and minimizing take effect
        // before the state is read.
        QTest::qWait(20);
        hiddenButModal = !form->isVisible() && form->IsModal() && TForm::ModalForms() == QList<TForm*>{form};
        // Reopening it meanwhile is refused: it is still open.
        try {
            // The form is hidden at this point and still refused, so the refusal cannot rest on
            // visibility alone. The exception is caught here because it must not travel through
            // Qt's event loop.
            form->ShowModal();
        } catch (const Exception& e) {
            refused = e.Message() == "Cannot make a visible window modal";
        }
        frmMain->trayIcon->Restore();
        QTest::qWait(20);
        backAndModal = form->isVisible() && form->IsModal() && QApplication::activeModalWidget() == form;
        // The second way out of sight: the modal window itself is minimized, and BringModalToFront
        // has to undo that without the tray icon's Restore.
        form->showMinimized();
        QTest::qWait(20);
        TForm::BringModalToFront();
        QTest::qWait(20);
        backFromMinimize = form->isVisible() && !form->isMinimized();
        // Only this ends the modal loop; the result, Rejected, is what a plain close gives.
        form->Close();
    });
    const TGuardTimer guard(5000, form, [form] { form->reject(); });
    const int result = form->ShowModal();
    QVERIFY2(!guard.Fired(), "the modal window did not end");
    QVERIFY(hiddenButModal);
    QVERIFY(refused);
    QVERIFY(backAndModal);
    QVERIFY(backFromMinimize);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!form->IsModal());
    // Once ShowModal has returned, the form must also be gone from the list of modal forms.
    QVERIFY(TForm::ModalForms().isEmpty());
}

// The events window has no cancel button: Esc leaves it open; in a drop-down, Esc closes the drop-down only.
void TestCommands::escapeDoesNotEndTheEventsWindow() {
    TProgram program;
    bool openAfterEsc = false, popupClosed = false, openAfterPopupEsc = false;
    QTimer::singleShot(0, [&] {
        frmEvents->activateWindow();
        // Esc is sent to the window and then to the list inside it, since a child may handle a key
        // differently from the window around it.
        QTest::keyClick(frmEvents, Qt::Key_Escape);
        QTest::keyClick(frmEvents->lvEvents, Qt::Key_Escape);
        openAfterEsc = frmEvents->isVisible();
        frmEvents->cmbType->showPopup();
        QTest::qWait(50);
        QWidget* popup = QApplication::activePopupWidget();
        // Without a popup there is nothing to send the key to; popupClosed then stays false and
        // the test fails without using a null pointer.
        if (popup)
            QTest::keyClick(popup, Qt::Key_Escape);
        QTest::qWait(50);
        popupClosed = popup && !QApplication::activePopupWidget();
        openAfterPopupEsc = frmEvents->isVisible();
        frmEvents->Close();
    });
    const TGuardTimer guard(5000, frmEvents, [] { frmEvents->reject(); });
    frmEvents->ShowModal();
    QVERIFY(openAfterEsc);
    QVERIFY(popupClosed);
    QVERIFY(openAfterPopupEsc);
    // Other dialogs keep Esc as cancel.
    WhenModal([](QWidget* about) { QTest::keyClick(about, Qt::Key_Escape); });
    frmMain->About1Click(frmMain->About1);
    QVERIFY(!frmAbout->isVisible());
}

void TestCommands::statusTextSurvivesBrowsedMenus() {
    TProgram p;
    frmMain->SetStatusText(Failed);
    // Moving over menu items and toolbar buttons sends their (empty) status tips up to the main window.
    for (QAction* item : {frmMain->Resyncnow1, frmMain->Close1, frmMain->Options2, frmMain->Clock1, frmMain->About1})
        item->showStatusText(item->parent());
    // An action sends its status tip to the object given here. For the tray entry that is the tray
    // menu, not a widget of the main window's own menus.
    frmMain->Quit1->showStatusText(frmMain->popTray);
    QStatusTipEvent tip(QStringLiteral("a tip"));
    // A tip with a text of its own, sent to a button, passes up through its parents to the window,
    // and must not replace the status text either.
    QApplication::sendEvent(frmMain->ToolButton1, &tip);
    QCOMPARE(frmMain->StatusText(), Failed);
    // The designed writers still write.
    frmMain->SetStatusText(QStringLiteral("Sync delayed until about box is closed..."));
    QCOMPARE(frmMain->StatusText(), QStringLiteral("Sync delayed until about box is closed..."));
}

void TestCommands::longStatusTextIsTheTooltip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tooltip");
    // The flag says whether the text is expected as the bar's tooltip: only the text too long for
    // the bar gets one.
    QTest::newRow("short") << QString("Time set! Reference server: a") << false;
    QTest::newRow("failure naming a long server")
        << QString("Failed to set time. Last queried server: time-a.timefreq.bldrdoc.example.org") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestCommands::longStatusTextIsTheTooltip() {
    QFETCH(QString, text);
    QFETCH(bool, tooltip);
    TProgram p;
    // A long text goes in first and leaves a tooltip behind, so the short and the empty row also
    // prove that an old tooltip is removed.
    frmMain->SetStatusText(QStringLiteral("Failed to set time. Last queried server: a.very.long.name.example.org"));
    frmMain->SetStatusText(text);
    QCOMPARE(frmMain->StatusBar1->toolTip(), tooltip ? text : QString());
    // The bar draws its text itself; a screen reader reads it whole from the bar's description.
    QCOMPARE(frmMain->StatusBar1->accessibleDescription(), text);
}

void TestCommands::mainWindowCentredAtFirstShowing() {
    TProgram p;
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    const QRect screen = frmMain->screen()->geometry();
    // The frame as a whole, once the window system has told its size.
    const auto centred = [&screen] {
        const QRect frame = frmMain->frameGeometry();
        // One pixel of play, because QRect::center() rounds to whole pixels: on a screen 1920 wide
        // the centre is 959, and a frame 401 wide has its centre at 959 or 960 depending on
        // whether it starts at 759 or 760.
        return std::abs(frame.center().x() - screen.center().x()) <= 1 &&
               std::abs(frame.center().y() - screen.center().y()) <= 1;
    };
    // The frame's size may arrive from the window system after the window is exposed, so the check
    // is repeated until it holds or times out.
    QTRY_VERIFY(centred());
    // Later showings leave it where the user put it.
    frmMain->move(20, 30);
    // Hiding and showing again is what a trip to the tray does to the window; centring once more
    // would undo the move above.
    frmMain->hide();
    frmMain->show();
    QCOMPARE(frmMain->pos(), QPoint(20, 30));
}

void TestCommands::helpWindowFitsAndEscCloses() {
    TProgram p;
    ShowHelpWindow(p.Folder.FilePath("MyHoravel.hlp"), 2);
    // A QPointer turns null when the window is deleted, so the last check can accept both a hidden
    // and a deleted window.
    QPointer<QWidget> help = HelpWindowShown();
    QVERIFY(help && help->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QVERIFY(help->screen()->availableGeometry().contains(help->frameGeometry()));
    // The key goes to the widget with the focus, where a real key press would arrive, or to the
    // window itself when none has it.
    QTest::keyClick(help->focusWidget() ? help->focusWidget() : help.data(), Qt::Key_Escape);
    QTRY_VERIFY(!help || !help->isVisible());
}

// Supplies main() with a QApplication. The moc file is included after it because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
