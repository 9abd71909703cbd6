/*
 * Tests how the main window goes to the background and comes back, and what that does to the tray
 * icon, its menu, the clock window and the stored window state. Each test builds a fresh fixture
 * over a temporary app folder, drives the real buttons, actions and icon signals, then compares
 * three things that must agree: the FWindowRestored flag, the Window State value in timesync.ini
 * (0 in the background, 1 restored) and which windows are visible. Timer1 of the main window links
 * the two halves: a minimize starts it, and its tick brings the clock back and stops it. Many
 * tests call the tick handler directly instead of waiting for it.
 */
#include "app/MainUnit.h"
#include "clock/Clock.h"
#include "events/EventsUnit.h"
#include "platform/TrayIcon.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Reads the file anew at each call, so it sees what was really written and not what the window
// remembers. A missing file or key gives -1, which neither expected state, 0 or 1, can be confused
// with.
int WindowState(const TempAppFolder& folder) {
    return TIniFile(folder.FilePath("timesync.ini")).ReadInteger("Layout", "Window State", -1);
}

// The main window and the clock in a temporary app folder, with or without a tray host.
struct TTrayFixture {
    // The declaration order matters: Folder is built from Platform, and the forms declared after
    // both are gone before either of them is destroyed.
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmEvents> Events;
    std::unique_ptr<TfrmClock> Clock;

    TTrayFixture(bool trayHost, const QByteArray& ini = {}, bool withEvents = false) {
        // The ini has to be there before the main window is built, because the stored state is
        // read at construction: minimize() deletes the file before the first show and still
        // expects the window to go to the background. With an empty ini no file is written at all.
        if (!ini.isEmpty())
            Folder.WriteFile("timesync.ini", ini);
        Main = std::make_unique<TfrmMain>();
        // Replaces the tray host check, so both cases run on any desktop. The flag is captured by
        // value because the function is called long after the constructor's parameter is gone.
        Main->trayIcon->HasTrayHost = [trayHost] { return trayHost; };
        if (withEvents) {
            Events = std::make_unique<TfrmEvents>();
            Main->UseReminders(&Events->Reminders());
        }
        // Unless the ini says Clock State=0, the clock is already visible once it is built; tests
        // rely on this without showing it themselves.
        Clock = std::make_unique<TfrmClock>();
    }
    // A failed check returns from the test at once, possibly with the tray menu still open, so the
    // menu is closed first. The forms then go in reverse order of creation while the folder still
    // exists, since the clock writes its settings as it ends. A test may have reset the clock
    // already; resetting an empty pointer does nothing.
    ~TTrayFixture() {
        if (QMenu* menu = Main->popTray; menu->isVisible())
            menu->hide();
        Clock.reset();
        Events.reset();
        Main.reset();
    }
    bool ShowMain() {
        Main->show();
        return QTest::qWaitForWindowExposed(Main.get());
    }
    // Needs a fixture built with withEvents, otherwise Events is null. The type text is Once
    // whatever typeId is given, so an entry's numeric ID and its type text may disagree here.
    void AddEvent(const QString& description, const QString& time, const QString& typeId) {
        Events->AppendEvent({description, time, QStringLiteral("Once"), QStringLiteral("n/a"), typeId});
    }
};

// FirstActivation is no user action: the window goes to the background by itself when it is first
// activated with a stored state of 0. In TRestoreBy, WindowManager means clearing the minimized
// state from outside the program, as a taskbar does.
enum class TMinimizeBy { Toolbar, Menu, WindowManager, FirstActivation };
enum class TRestoreBy { DoubleClick, MiddleButton, TrayMenu, ClockButton, WindowManager };
}  // namespace

// Lets the test tables carry the enums as column values for QFETCH. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(TMinimizeBy)
Q_DECLARE_METATYPE(TRestoreBy)

class TestTray : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs the slots in this order. A slot with a _data partner runs once for each row of
    // its table, with a new fixture each time.
    void iconAndMenu();
    void minimize_data();
    void minimize();
    void restore_data();
    void restore();
    void restoreWhileShownStillWritesAndRaises();
    void singleLeftClickDoesNothing();
    void menuOpensWithFreshCaption();
    void menuOpensOnRightButtonRelease();
    void menuOpensDespiteUnparseableEntry();
    void timerReshowsVisibleClockOnTop_data();
    void timerReshowsVisibleClockOnTop();
    void timerWaitsForHiddenClock();
    void clockBackWithin50ms();
    void clockBackAfterTrayMenuCloses();
    void failedWriteOnMinimizeSkipsTimer();
    void failedWriteOnRestoreKeepsRestored();
    void quitFromTrayLeavesStateZero();
    void startInBackgroundWithoutTray();
    void clockRightButtonOpensTrayMenu();
};

void TestTray::iconAndMenu() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(m.trayIcon->Icon()->isVisible());
    QVERIFY(!m.trayIcon->Icon()->icon().isNull());
    // The tooltip names the program first (then the next event and the last run, once known).
    QVERIFY(m.trayIcon->Icon()->toolTip().startsWith("MyHoravel"));
    const QList<QAction*> items = m.popTray->actions();
    // Five commands and two separators. A new menu item changes this count and the positions
    // below.
    QCOMPARE(items.size(), 7);
    QCOMPARE(items[0], m.nEvent1);
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2]->text(), QString("Show clock"));
    QCOMPARE(items[3]->text(), QString("Events"));
    QCOMPARE(items[4]->text(), QString("&Restore"));
    QVERIFY(items[5]->isSeparator());
    QCOMPARE(items[6]->text(), QString("&Quit"));
    QCOMPARE(m.popTray->defaultAction(), m.Restore1);
    QVERIFY(m.Restore1->font().bold());
    QCOMPARE(m.Timer1->interval(), 50);
    QVERIFY(!m.Timer1->isActive());
}

void TestTray::minimize_data() {
    QTest::addColumn<TMinimizeBy>("by");
    QTest::addColumn<bool>("trayHost");
    const std::pair<const char*, TMinimizeBy> entries[] = {{"Run in background", TMinimizeBy::Toolbar},
                                                           {"File Background", TMinimizeBy::Menu},
                                                           {"minimize button", TMinimizeBy::WindowManager},
                                                           {"first activation", TMinimizeBy::FirstActivation}};
    // Crosses four ways with two tray settings, which gives eight rows; the name fills the %s of
    // the row title.
    for (const auto& [name, by] : entries) {
        QTest::addRow("%s, tray", name) << by << true;
        QTest::addRow("%s, no tray host", name) << by << false;
    }
}

void TestTray::minimize() {
    QFETCH(TMinimizeBy, by);
    QFETCH(bool, trayHost);
    TTrayFixture f(trayHost,
                   by == TMinimizeBy::FirstActivation ? QByteArray("[Layout]\nWindow State=0\n") : QByteArray());
    TfrmMain& m = *f.Main;
    if (by == TMinimizeBy::FirstActivation) {
        // Without the removal the fixture's own 0 would still be in the file, and the check for 0
        // below would pass even if the activation wrote nothing.
        QFile::remove(f.Folder.FilePath("timesync.ini"));  // the activation writes it again
        m.show();
        m.activateWindow();
        QTRY_VERIFY(!m.FFirstActivation);
    } else {
        QVERIFY(f.ShowMain());
    }
    switch (by) {
        case TMinimizeBy::Toolbar:
            m.ToolButton5->click();
            break;
        case TMinimizeBy::Menu:
            m.Resyncnow1->trigger();
            break;
        case TMinimizeBy::WindowManager:
            m.setWindowState(m.windowState() | Qt::WindowMinimized);
            // The state change reaches the window as an event, so it has to be delivered before
            // the checks.
            QCoreApplication::processEvents();
            break;
        case TMinimizeBy::FirstActivation:
            break;
    }
    QVERIFY(!m.FWindowRestored);
    QCOMPARE(WindowState(f.Folder), 0);
    QVERIFY(m.Timer1->isActive());
    if (trayHost) {
        QVERIFY(!m.isVisible());
        QVERIFY(!f.Clock->isVisible());  // every window goes; the clock comes back with Timer1
    } else {
        // Without a tray the program must stay reachable: the main window goes to the taskbar.
        QVERIFY(m.isVisible());
        QVERIFY(m.isMinimized());
    }
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestTray::restore_data() {
    QTest::addColumn<TRestoreBy>("by");
    QTest::addColumn<bool>("trayHost");
    const std::pair<const char*, TRestoreBy> entries[] = {{"double-click", TRestoreBy::DoubleClick},
                                                          {"middle button", TRestoreBy::MiddleButton},
                                                          {"tray menu Restore", TRestoreBy::TrayMenu},
                                                          {"clock Show main window", TRestoreBy::ClockButton}};
    for (const auto& [name, by] : entries) {
        QTest::addRow("%s, tray", name) << by << true;
        QTest::addRow("%s, no tray host", name) << by << false;
    }
    // This way has no tray row: with a tray the window is hidden altogether, so there is no
    // taskbar entry to restore it from. The table has nine rows.
    QTest::newRow("taskbar restore, no tray host") << TRestoreBy::WindowManager << false;
}

void TestTray::restore() {
    QFETCH(TRestoreBy, by);
    QFETCH(bool, trayHost);
    TTrayFixture f(trayHost);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    // Every row starts from the same background state, with 0 in the file, so the 1 found
    // afterwards can only come from the restore.
    m.ToolButton5->click();
    QVERIFY(!m.FWindowRestored);
    switch (by) {
        case TRestoreBy::DoubleClick:
            // The icon's signal is emitted directly, so no real tray is needed to deliver the
            // click.
            emit m.trayIcon->Icon()->activated(QSystemTrayIcon::DoubleClick);
            break;
        case TRestoreBy::MiddleButton:
            emit m.trayIcon->Icon()->activated(QSystemTrayIcon::MiddleClick);
            break;
        case TRestoreBy::TrayMenu:
            m.Restore1->trigger();
            break;
        case TRestoreBy::ClockButton:
            f.Clock->ToolButton1->click();
            break;
        case TRestoreBy::WindowManager:
            // Clears just the minimized bit and keeps any other state of the window, such as
            // maximized.
            m.setWindowState(m.windowState() & ~Qt::WindowMinimized);
            QCoreApplication::processEvents();
            break;
    }
    QVERIFY(m.FWindowRestored);
    QCOMPARE(WindowState(f.Folder), 1);
    QVERIFY(m.isVisible());
    QVERIFY(!m.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&m));
    QVERIFY(f.Clock->isVisible());  // the clock was shown before, so it is again
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestTray::restoreWhileShownStillWritesAndRaises() {
    TTrayFixture f(true, "[Layout]\nWindow State=0\n");
    TfrmMain& m = *f.Main;
    // Set before the window is shown, so flag and file disagree: true against 0. A restore that
    // returned early because the flag is already true would leave the 0 in the file and fail the
    // check below.
    m.FWindowRestored = true;  // as if shown, with an older file
    QVERIFY(f.ShowMain());
    // Takes the focus away from the main window, so that its being active at the end proves the
    // restore raised it.
    f.Clock->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Clock.get()));
    m.Restore1->trigger();
    QCOMPARE(WindowState(f.Folder), 1);
    QVERIFY(m.FWindowRestored);
    QVERIFY(QTest::qWaitForWindowActive(&m));
}

void TestTray::singleLeftClickDoesNothing() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Trigger);
    // Gives a queued reaction the chance to run; without it the checks could pass too early.
    QCoreApplication::processEvents();
    QVERIFY(!m.isVisible());
    QVERIFY(!m.popTray->isVisible());
    QVERIFY(!m.FWindowRestored);
    QCOMPARE(WindowState(f.Folder), 0);
}

void TestTray::menuOpensWithFreshCaption() {
    ScopedFormat format{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    TTrayFixture f(true, {}, true);
    TfrmMain& m = *f.Main;
    // The placeholder text stays until the menu is first opened, since the caption is worked out
    // at opening.
    QCOMPARE(m.nEvent1->text(), QString("nEvent"));
    f.AddEvent("Dentist", DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)), "0");
    // Due on 1 December, before the Dentist on the 20th, but its type ID of -1 keeps it out of the
    // caption. If it were counted, the menu would show Done.
    f.AddEvent("Done", DateTimeToStr(EncodeDateTime(2026, 12, 1, 9, 0)), "-1");
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(m.popTray->isVisible());
    QCOMPARE(m.nEvent1->text(), "(" + DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)) + ") Dentist");
    m.popTray->hide();
    // A change while the menu is closed shows only at the next opening.
    f.AddEvent("Call mum", DateTimeToStr(EncodeDateTime(2026, 12, 18, 19, 30)), "1");
    QCOMPARE(m.nEvent1->text(), "(" + DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)) + ") Dentist");
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(m.popTray->isVisible());
    QCOMPARE(m.nEvent1->text(), "(" + DateTimeToStr(EncodeDateTime(2026, 12, 18, 19, 30)) + ") Call mum");
    // The item carries no command: choosing it closes the menu and changes nothing.
    m.nEvent1->trigger();
    QCOMPARE(f.Events->lvEvents->topLevelItemCount(), 3);
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestTray::menuOpensOnRightButtonRelease() {
    TTrayFixture f(true, {}, true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    // The window handle exists once the window has been shown, so ShowMain has to come first.
    // Events sent to it enter Qt as window input rather than going straight to one widget.
    QWindow* window = m.windowHandle();
    const QPoint spot(120, 200);
    QTest::mousePress(window, Qt::RightButton, {}, spot);
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);  // the dock reports the press
    QCoreApplication::processEvents();
    QVERIFY(!m.popTray->isVisible());
    QTest::mouseRelease(window, Qt::RightButton, {}, spot);
    QTRY_VERIFY(m.popTray->isVisible());
    QCOMPARE(m.nEvent1->text(), QString("No pending event"));
    m.popTray->hide();
    // A left press before the release cancels the menu.
    QTest::mousePress(window, Qt::RightButton, {}, spot);
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);
    QTest::mousePress(window, Qt::LeftButton, {}, spot);
    // The right button's release would normally open the menu; the left press in between must have
    // dropped the pending opening.
    QTest::mouseRelease(window, Qt::RightButton, {}, spot);
    QTest::mouseRelease(window, Qt::LeftButton, {}, spot);
    QCoreApplication::processEvents();
    QVERIFY(!m.popTray->isVisible());
}

void TestTray::menuOpensDespiteUnparseableEntry() {
    ScopedFormat format{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    TTrayFixture f(true, {}, true);
    TfrmMain& m = *f.Main;
    // One entry has a time that is no date, the next a type that is no number. The second is due
    // on 1 December, so if it were not skipped it would win over Gym on the 22nd.
    f.AddEvent("Broken", "n/a", "0");
    f.AddEvent("Bad type", DateTimeToStr(EncodeDateTime(2026, 12, 1, 9, 0)), "abc");
    f.AddEvent("Gym", DateTimeToStr(EncodeDateTime(2026, 12, 22, 7, 0)), "2");
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(m.popTray->isVisible());
    QCOMPARE(m.nEvent1->text(), "(" + DateTimeToStr(EncodeDateTime(2026, 12, 22, 7, 0)) + ") Gym");
    QVERIFY(f.Platform.Errors.isEmpty());
    QCOMPARE(f.Events->lvEvents->topLevelItemCount(), 3);  // the scan never changes the list
}

void TestTray::timerReshowsVisibleClockOnTop_data() {
    QTest::addColumn<bool>("trayHost");
    QTest::newRow("tray") << true;
    QTest::newRow("no tray host") << false;
}

void TestTray::timerReshowsVisibleClockOnTop() {
    QFETCH(bool, trayHost);
    TTrayFixture f(trayHost);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    QVERIFY(f.Clock->isVisible());
    // Stopping the clock's own timer leaves a marker: it can be active again later only if the
    // clock's show handler has run anew.
    f.Clock->Timer1->stop();
    m.ToolButton5->click();
    QVERIFY(m.Timer1->isActive());
    m.Timer1Timer(m.Timer1);
    QVERIFY(f.Clock->isVisible());
    QVERIFY(f.Clock->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(f.Clock->Timer1->isActive());  // hidden and shown again: its show handler ran
    QVERIFY(!m.Timer1->isActive());
    // The restore brings back the main window; the clock is not shown a second time.
    f.Clock->Timer1->stop();
    m.Restore1->trigger();
    QVERIFY(m.isVisible());
    QVERIFY(f.Clock->isVisible());
    QVERIFY(!f.Clock->Timer1->isActive());
}

void TestTray::timerWaitsForHiddenClock() {
    // The clock starts hidden by the user's choice, so a tick must neither show it nor give up:
    // Timer1 stays active.
    TTrayFixture f(true, "[Layout]\nClock State=0\n");
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    m.Timer1Timer(m.Timer1);
    QVERIFY(m.Timer1->isActive());
    QVERIFY(!f.Clock->isVisible());
    // It goes on ticking through a restore, until the clock is shown.
    m.Restore1->trigger();
    m.Timer1Timer(m.Timer1);
    QVERIFY(m.Timer1->isActive());
    m.Showclock1->trigger();
    // The clock is visible by now. The next tick hides and shows it once, which restarts this
    // timer, and then Timer1 stops.
    f.Clock->Timer1->stop();
    m.Timer1Timer(m.Timer1);
    QVERIFY(f.Clock->isVisible());
    QVERIFY(f.Clock->Timer1->isActive());
    QVERIFY(!m.Timer1->isActive());
}

void TestTray::clockBackWithin50ms() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    QVERIFY(!f.Clock->isVisible());
    // Here the real 50 ms timer does the work. The limit of two seconds is slack for a slow
    // machine, not the expected delay.
    QTRY_VERIFY_WITH_TIMEOUT(f.Clock->isVisible() && !m.Timer1->isActive(), 2000);
    QVERIFY(!m.isVisible());
    // The check mark on the clock item may follow later than the clock itself, so it is polled
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(m.Clock1->isChecked(), 2000);
}

void TestTray::clockBackAfterTrayMenuCloses() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    // The tray menu opened before the clock is back: showing the clock would close it.
    emit m.trayIcon->Icon()->activated(QSystemTrayIcon::Context);
    QVERIFY(m.popTray->isVisible());
    // A tick with the menu open changes nothing and leaves Timer1 running, so a later tick can
    // finish the job once the menu is closed.
    m.Timer1Timer(m.Timer1);
    QVERIFY(m.popTray->isVisible());
    QVERIFY(!f.Clock->isVisible());
    QVERIFY(m.Timer1->isActive());
    m.popTray->hide();
    m.Timer1Timer(m.Timer1);
    QVERIFY(f.Clock->isVisible());
    QVERIFY(!m.Timer1->isActive());
}

void TestTray::failedWriteOnMinimizeSkipsTimer() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    // A folder cannot be opened for writing as a file, so the write fails. The fixture wrote no
    // ini here, so the name is still free; mkpath would fail on an existing file.
    QVERIFY(QDir().mkpath(f.Folder.FilePath("timesync.ini")));  // a folder where the file should be
    m.ToolButton5->click();
    QCOMPARE(f.Platform.Errors.size(), 1);
    QVERIFY(f.Platform.Errors.first().startsWith("Unable to write to "));
    QVERIFY(!m.isVisible());
    QVERIFY(!m.FWindowRestored);
    // The window is hidden and the flag cleared despite the error, but the timer is not started,
    // so no tick brings the clock back.
    QVERIFY(!m.Timer1->isActive());
    f.Platform.Errors.clear();
    f.Clock.reset();  // its end writes fail too; not what this test is about
}

void TestTray::failedWriteOnRestoreKeepsRestored() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    // The minimize above succeeded and wrote the file, which has to go before a folder can take
    // its name.
    QFile::remove(f.Folder.FilePath("timesync.ini"));
    QVERIFY(QDir().mkpath(f.Folder.FilePath("timesync.ini")));
    m.Restore1->trigger();
    QCOMPARE(f.Platform.Errors.size(), 1);
    QVERIFY(m.isVisible());
    QVERIFY(m.FWindowRestored);
    f.Platform.Errors.clear();
    f.Clock.reset();
}

void TestTray::quitFromTrayLeavesStateZero() {
    TTrayFixture f(true);
    TfrmMain& m = *f.Main;
    QVERIFY(f.ShowMain());
    m.ToolButton5->click();
    m.Quit1->trigger();
    // Quitting is no restore: the 0 stays, and the next start goes to the background again.
    QCOMPARE(WindowState(f.Folder), 0);
    QVERIFY(!m.isVisible());
}

void TestTray::startInBackgroundWithoutTray() {
    // GNOME's default: no tray. The program last ran in the background: it comes up minimized on the taskbar, not in
    // front, and the stored state stays 0.
    TTrayFixture f(false, "[Layout]\nWindow State=0\n");
    TfrmMain& m = *f.Main;
    m.show();
    QVERIFY(m.isMinimized());
    QTRY_VERIFY(!m.FFirstActivation);
    QVERIFY(m.isVisible());
    QVERIFY(m.isMinimized());
    QVERIFY(!m.FWindowRestored);
    QCOMPARE(WindowState(f.Folder), 0);
    // The timers run although the window has never been in front, so the program does its work
    // from the background too.
    QVERIFY(m.tmMain->isActive() && m.tmUpdate->isActive());
    // Checks the state a second time after pending events, in case a late one is taken for a
    // restore and writes 1.
    QCoreApplication::processEvents();
    QCOMPARE(WindowState(f.Folder), 0);
    // Coming back from the taskbar is a restore.
    m.setWindowState(m.windowState() & ~Qt::WindowMinimized);
    QTRY_VERIFY(m.FWindowRestored);
    QCOMPARE(WindowState(f.Folder), 1);
}

void TestTray::clockRightButtonOpensTrayMenu() {
    // The tray's menu, with a freshly worked-out first item, also from the clock: the way to it where no tray is.
    ScopedFormat format{QLocale(QLocale::English, QLocale::UnitedKingdom)};
    TTrayFixture f(false, {}, true);
    TfrmMain& m = *f.Main;
    f.AddEvent("Dentist", DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)), "0");
    QVERIFY(f.Clock->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(f.Clock.get()));
    // On the time label and on the bare background; the left button gives the frame instead.
    for (QWidget* target : {static_cast<QWidget*>(f.Clock->Label1), static_cast<QWidget*>(f.Clock.get())}) {
        // The points are relative to the target: one inside the label, the other on the clock
        // where the bare background is.
        const QPoint spot = target == f.Clock.get() ? QPoint(120, 45) : QPoint(20, 10);
        QTest::mousePress(target, Qt::RightButton, {}, spot);
        // The press alone must not open the menu; the release does.
        QVERIFY(!m.popTray->isVisible());
        QTest::mouseRelease(target, Qt::RightButton, {}, spot);
        QTRY_VERIFY(m.popTray->isVisible());
        QCOMPARE(m.nEvent1->text(), "(" + DateTimeToStr(EncodeDateTime(2026, 12, 20, 9, 0)) + ") Dentist");
        QVERIFY(!f.Clock->HasFrame());
        // Closed before the next pass, which checks that the press leaves the menu hidden.
        m.popTray->hide();
    }
    QVERIFY(f.Platform.Errors.isEmpty());
}

// Creates the standard QApplication and runs the slots; the moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
