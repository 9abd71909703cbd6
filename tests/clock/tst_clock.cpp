#include "app/MainUnit.h"
#include "clock/Clock.h"
#include "platform/TrayIcon.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

namespace {
int ReadLayout(const TempAppFolder& folder, const char* key, int defaultValue = -999) {
    return TIniFile(folder.FilePath("timesync.ini")).ReadInteger("Layout", key, defaultValue);
}

// The main window and the clock, made in the program's order, in a temporary app folder.
struct TClockFixture {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmClock> Clock;

    explicit TClockFixture(const QByteArray& ini = {}) {
        if (!ini.isEmpty())
            Folder.WriteFile("timesync.ini", ini);
    }
    ~TClockFixture() {
        Clock.reset();
        Main.reset();
    }
    void Create() {
        Main = std::make_unique<TfrmMain>();
        Clock = std::make_unique<TfrmClock>();
    }
};
}  // namespace

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void clockState_data();
    void clockState();
    void layout();
    void labelsSetAtCreation();
    void defaultPosition();
    void storedPosition_data();
    void storedPosition();
    void placeOnScreens_data();
    void placeOnScreens();
    void positionWrittenAtExit_data();
    void positionWrittenAtExit();
    void mainMenuToggleWrites();
    void trayShowDoesNotWrite();
    void trayShowOfShownClockOnlyRaises();
    void hideClockButtonWrites();
    void showMainWindowButtonRestores();
    void frameByClickRemovedByDoubleClick();
    void frameKeepsStayOnTopPositionAndVisibility();
    void frameRemovedWhenAnotherProgramWindowIsFocused();
    void frameChangeLeavesOpenMenuOpen();
    void failedWriteKeepsVisibilityChange();
    void windowManagerMinimizeHides_data();
    void windowManagerMinimizeHides();
    void windowManagersOwnMinimizeIsUndone();
    void windowManagerCloseHides();
    void showClockUndoesMinimize_data();
    void showClockUndoesMinimize();
    void showClockBringsBackFromOffScreen();
    void placeKeptWithFrameAtExit();
};

void TestClock::clockState_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("shown");
    QTest::newRow("missing file") << QByteArray() << true;
    QTest::newRow("missing key") << QByteArray("[Layout]\nTop=10\n") << true;
    QTest::newRow("0") << QByteArray("[Layout]\nClock State=0\n") << false;
    QTest::newRow("7") << QByteArray("[Layout]\nClock State=7\n") << true;
    QTest::newRow("not an integer") << QByteArray("[Layout]\nClock State=off\n") << true;
    QTest::newRow("hex zero") << QByteArray("[Layout]\nClock State=0x0\n") << false;
}

void TestClock::clockState() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, shown);
    TClockFixture f(ini);
    f.Create();
    QCOMPARE(f.Clock->isVisible(), shown);
    QCOMPARE(f.Main->Clock1->isChecked(), shown);
    // A show arms the one tick; the tick keeps the check mark and stops the timer.
    QCOMPARE(f.Clock->Timer1->isActive(), shown);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Clock->Timer1->isActive(), 2000);
    QCOMPARE(f.Main->Clock1->isChecked(), shown);
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestClock::layout() {
    TClockFixture f;
    f.Create();
    TfrmClock& c = *f.Clock;
    QCOMPARE(c.size(), QSize(195, 54));
    const Qt::WindowFlags flags = c.windowFlags();
    // A window of its own, belonging to no other; the window manager is told it is a utility window.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!c.HasFrame());
    QVERIFY(c.windowTitle().isEmpty());
    QCOMPARE(c.palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(c.Label1->geometry(), QRect(8, 0, 187, 37));
    QCOMPARE(c.Label3->geometry(), QRect(0, 38, 95, 16));
    QCOMPARE(c.Label1->font().pixelSize(), 32);
    QCOMPARE(c.Label3->font().pixelSize(), 13);
    QVERIFY(c.Label1->font().bold());
    QCOMPARE(c.Label1->font().family(), QString("Arial"));
    QCOMPARE(c.Label1->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(c.ToolBar1->geometry(), QRect(156, 32, 34, 16));
    QCOMPARE(c.ToolButton1->toolTip(), QString("Show main window"));
    QCOMPARE(c.ToolButton2->toolTip(), QString("Hide clock"));
    QCOMPARE(c.ToolButton1->size(), QSize(17, 16));
    QCOMPARE(c.ToolButton1->iconSize(), QSize(10, 10));
    // Both buttons fit the bar side by side; none went into an overflow menu.
    QVERIFY(c.ToolButton1->isVisible());
    QVERIFY(c.ToolButton2->isVisible());
    QCOMPARE(c.ToolButton1->pos(), QPoint(0, 0));
    QCOMPARE(c.ToolButton2->pos(), QPoint(17, 0));
    QCOMPARE(c.Timer1->interval(), 50);
    QVERIFY(!c.testAttribute(Qt::WA_QuitOnClose));
}

void TestClock::labelsSetAtCreation() {
    TClockFixture f;
    f.Platform.SetNow(EncodeDateTime(2026, 12, 15, 9, 30, 15));
    f.Create();
    QCOMPARE(f.Clock->Label1->text(), TimeToStr(EncodeDateTime(2026, 12, 15, 9, 30, 15)));
    QCOMPARE(f.Clock->Label3->text(), DateToStr(EncodeDateTime(2026, 12, 15, 9, 30, 15)));
}

void TestClock::defaultPosition() {
    TClockFixture f;
    f.Create();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    QCOMPARE(f.Clock->x(), 0);
    // Its bottom stands 28 pixels above the bottom of the desktop.
    QCOMPARE(f.Clock->y() + f.Clock->height(), desktop.height() - 28);
}

void TestClock::storedPosition_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("decimal") << QByteArray("[Layout]\nTop=100\nLeft=200\n") << QPoint(200, 100);
    QTest::newRow("hex") << QByteArray("[Layout]\nTop=0x20\nLeft=0x10\n") << QPoint(16, 32);
    const int defaultTop = QGuiApplication::primaryScreen()->virtualGeometry().height() - 54 - 28;
    // A place on a monitor that is gone would leave the clock out of reach.
    QTest::newRow("wholly off every screen gives the default")
        << QByteArray("[Layout]\nTop=-40\nLeft=5000\n") << QPoint(0, defaultTop);
    QTest::newRow("partly on the screen comes back whole")
        << QByteArray("[Layout]\nTop=-40\nLeft=-100\n") << QPoint(0, 0);
    QTest::newRow("not integers give the defaults")
        << QByteArray("[Layout]\nTop=high\nLeft=1.5\n") << QPoint(0, defaultTop);
}

void TestClock::storedPosition() {
    QFETCH(QByteArray, ini);
    QFETCH(QPoint, position);
    TClockFixture f(ini);
    f.Create();
    QCOMPARE(f.Clock->pos(), position);
}

namespace {
// Monitors without panels: all of each is free for windows.
QList<TScreenArea> Bare(const QList<QRect>& monitors) {
    QList<TScreenArea> areas;
    for (const QRect& monitor : monitors)
        areas << TScreenArea{monitor, monitor};
    return areas;
}
}  // namespace

void TestClock::placeOnScreens_data() {
    QTest::addColumn<QList<TScreenArea>>("screens");
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("place");
    const QPoint fallback(0, 1000);
    const QList<TScreenArea> one = Bare({QRect(0, 0, 1280, 800)});
    // A laptop with a larger monitor to its right, tops aligned.
    const QList<TScreenArea> two = Bare({QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)});
    // A monitor left of the primary one: negative places are on a screen.
    const QList<TScreenArea> left = Bare({QRect(0, 0, 1280, 800), QRect(-1920, 0, 1920, 1080)});
    // A panel 28 high along the bottom of the laptop's screen, one 32 high along the top of the monitor.
    const QList<TScreenArea> panels{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 772)},
                                    {QRect(1280, 0, 1920, 1080), QRect(1280, 32, 1920, 1048)}};
    QTest::newRow("one screen: inside") << one << QPoint(100, 700) << QPoint(100, 700);
    QTest::newRow("one screen: touching the bottom right corner") << one << QPoint(1085, 746) << QPoint(1085, 746);
    QTest::newRow("one screen: on the right monitor that is gone") << one << QPoint(2000, 300) << fallback;
    QTest::newRow("one screen: just past the right edge") << one << QPoint(1280, 300) << fallback;
    QTest::newRow("one screen: one pixel column on the screen") << one << QPoint(1279, 300) << QPoint(1085, 300);
    QTest::newRow("one screen: 29 of 195 columns showing") << one << QPoint(1251, 300) << QPoint(1085, 300);
    QTest::newRow("one screen: above the top") << one << QPoint(100, -54) << fallback;
    QTest::newRow("one screen: one pixel row at the top") << one << QPoint(100, -53) << QPoint(100, 0);
    QTest::newRow("one screen: the date line below the bottom") << one << QPoint(100, 760) << QPoint(100, 746);
    QTest::newRow("one screen: below the bottom") << one << QPoint(100, 800) << fallback;
    QTest::newRow("one screen: left of the left edge") << one << QPoint(-195, 300) << fallback;
    QTest::newRow("one screen: partly left of the left edge") << one << QPoint(-100, 300) << QPoint(0, 300);
    QTest::newRow("one screen: over the top left corner") << one << QPoint(-100, -20) << QPoint(0, 0);
    QTest::newRow("one screen: far away") << one << QPoint(-32000, -32000) << fallback;
    QTest::newRow("two screens: on the second") << two << QPoint(2000, 900) << QPoint(2000, 900);
    // 80 columns on the laptop, 115 on the monitor: it goes whole onto the monitor.
    QTest::newRow("two screens: across the seam, most on the second") << two << QPoint(1200, 300) << QPoint(1280, 300);
    QTest::newRow("two screens: across the seam, most on the first") << two << QPoint(1100, 300) << QPoint(1085, 300);
    // Below the laptop's bottom edge the clock is on the monitor only, however much of its width the laptop spans.
    QTest::newRow("two screens: across the seam below the laptop") << two << QPoint(1150, 790) << QPoint(1280, 790);
    // The bounding box covers it, but no screen does: below the smaller screen, left of the larger one.
    QTest::newRow("two screens: in the dead corner") << two << QPoint(1000, 850) << fallback;
    QTest::newRow("two screens: past the second") << two << QPoint(3200, 100) << fallback;
    QTest::newRow("two screens: below the second") << two << QPoint(2000, 1080) << fallback;
    QTest::newRow("two screens: the monitor's bottom edge") << two << QPoint(2000, 1050) << QPoint(2000, 1026);
    QTest::newRow("screen on the left: on it") << left << QPoint(-1000, 500) << QPoint(-1000, 500);
    QTest::newRow("screen on the left: partly off its left edge") << left << QPoint(-1950, 500) << QPoint(-1920, 500);
    QTest::newRow("screen on the left: beyond it") << left << QPoint(-2200, 500) << fallback;
    QTest::newRow("panels: clear of them") << panels << QPoint(100, 700) << QPoint(100, 700);
    QTest::newRow("panels: partly under the bottom panel") << panels << QPoint(100, 740) << QPoint(100, 718);
    QTest::newRow("panels: wholly on the bottom panel") << panels << QPoint(100, 772) << QPoint(100, 718);
    QTest::newRow("panels: under the monitor's top panel") << panels << QPoint(2000, 10) << QPoint(2000, 32);
    QTest::newRow("panels: across the seam, under a panel") << panels << QPoint(1200, 10) << QPoint(1280, 32);
    QTest::newRow("no screen at all") << QList<TScreenArea>{} << QPoint(100, 100) << fallback;
}

void TestClock::placeOnScreens() {
    QFETCH(QList<TScreenArea>, screens);
    QFETCH(QPoint, stored);
    QFETCH(QPoint, place);
    QCOMPARE(ClockPlaceOnScreens(stored, QSize(195, 54), screens, QPoint(0, 1000)), place);
}

void TestClock::positionWrittenAtExit_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown") << false;
    QTest::newRow("hidden") << true;
}

void TestClock::positionWrittenAtExit() {
    QFETCH(bool, hidden);
    TClockFixture f("[Layout]\nClock State=1\n");
    f.Create();
    f.Clock->move(123, 45);
    if (hidden)
        f.Clock->ToolButton2->click();
    QCOMPARE(ReadLayout(f.Folder, "Top"), -999);  // nothing before the end
    f.Clock.reset();
    QCOMPARE(ReadLayout(f.Folder, "Top"), 45);
    QCOMPARE(ReadLayout(f.Folder, "Left"), 123);
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), hidden ? 0 : 1);
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestClock::mainMenuToggleWrites() {
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    f.Main->Clock1Click(f.Main->Clock1);
    QVERIFY(!f.Clock->isVisible());
    QVERIFY(!f.Main->Clock1->isChecked());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), 0);
    f.Main->Clock1Click(f.Main->Clock1);
    QVERIFY(f.Clock->isVisible());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), 1);
    // The check mark follows the show's tick, not the command.
    QVERIFY(!f.Main->Clock1->isChecked());
    QVERIFY(f.Clock->Timer1->isActive());
    f.Clock->Timer1Timer(f.Clock->Timer1);
    QVERIFY(f.Main->Clock1->isChecked());
    QVERIFY(!f.Clock->Timer1->isActive());
}

void TestClock::trayShowDoesNotWrite() {
    TClockFixture f("[Layout]\nClock State=0\n");
    f.Create();
    QVERIFY(!f.Clock->isVisible());
    f.Main->Showclock1->trigger();
    QVERIFY(f.Clock->isVisible());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), 0);
    QVERIFY(!f.Main->Clock1->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(f.Main->Clock1->isChecked(), 2000);
    QVERIFY(!f.Clock->Timer1->isActive());
}

void TestClock::trayShowOfShownClockOnlyRaises() {
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    f.Main->Showclock1Click(f.Main->Showclock1);
    QVERIFY(f.Clock->isVisible());
    QVERIFY(!f.Clock->Timer1->isActive());  // no show handler ran
    QVERIFY(!QFile::exists(f.Folder.FilePath("timesync.ini")));
}

void TestClock::hideClockButtonWrites() {
    TClockFixture f("[Layout]\nClock State=1\n");
    f.Create();
    f.Clock->ToolButton2->click();
    QVERIFY(!f.Clock->isVisible());
    QVERIFY(!f.Main->Clock1->isChecked());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), 0);
}

void TestClock::showMainWindowButtonRestores() {
    TClockFixture f;
    f.Create();
    f.Main->trayIcon->HasTrayHost = [] { return true; };
    f.Main->show();
    f.Main->ToolButton5->click();
    QVERIFY(!f.Main->isVisible());
    f.Main->Timer1Timer(f.Main->Timer1);  // the clock back on top while in the tray
    QVERIFY(f.Clock->isVisible());
    f.Clock->ToolButton1->click();
    QVERIFY(f.Main->isVisible());
    QVERIFY(f.Main->FWindowRestored);
    QCOMPARE(ReadLayout(f.Folder, "Window State"), 1);
    QVERIFY(f.Clock->isVisible());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), -999);
}

void TestClock::frameByClickRemovedByDoubleClick() {
    TClockFixture f;
    f.Create();
    QVERIFY(QTest::qWaitForWindowExposed(f.Clock.get()));
    QTest::mouseClick(f.Clock->Label1, Qt::LeftButton);
    QVERIFY(f.Clock->HasFrame());
    QTest::mouseDClick(f.Clock->Label3, Qt::LeftButton);
    QVERIFY(!f.Clock->HasFrame());
    // A click on the bare background frames it as well; a double-click on the time takes the frame away.
    QTest::mouseClick(f.Clock.get(), Qt::LeftButton, {}, QPoint(120, 45));
    QVERIFY(f.Clock->HasFrame());
    QTest::mouseDClick(f.Clock->Label1, Qt::LeftButton);
    QVERIFY(!f.Clock->HasFrame());
    // After a double-click a plain click frames again.
    QTest::mouseClick(f.Clock->Label3, Qt::LeftButton);
    QVERIFY(f.Clock->HasFrame());
}

void TestClock::frameKeepsStayOnTopPositionAndVisibility() {
    TClockFixture f("[Layout]\nTop=300\nLeft=40\n");
    f.Create();
    QVERIFY(QTest::qWaitForWindowExposed(f.Clock.get()));
    f.Clock->Timer1Timer(f.Clock->Timer1);
    f.Clock->Label1Click(f.Clock->Label1);
    QCoreApplication::processEvents();  // the new native window comes once the click is over
    const Qt::WindowFlags flags = f.Clock->windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QCOMPARE(f.Clock->windowHandle()->flags(), flags);
    QVERIFY(f.Clock->isVisible());
    // Where the frame's corner lands is the window manager's (by the window's gravity): the real-window tests see it.
    QCOMPARE(f.Clock->size(), QSize(195, 54));
    // Neither a hide nor a show handler ran.
    QVERIFY(f.Main->Clock1->isChecked());
    QVERIFY(!f.Clock->Timer1->isActive());
    f.Clock->Label1DblClick(f.Clock->Label1);
    QCoreApplication::processEvents();
    QCOMPARE(f.Clock->windowHandle()->flags(), f.Clock->windowFlags());
    QVERIFY(f.Clock->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(f.Clock->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(f.Clock->isVisible());
}

void TestClock::frameRemovedWhenAnotherProgramWindowIsFocused() {
    TClockFixture f;
    f.Create();
    f.Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Main.get()));
    f.Clock->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Clock.get()));
    f.Clock->Label1Click(f.Clock->Label1);
    QVERIFY(f.Clock->HasFrame());
    QCoreApplication::processEvents();  // the click is over before the user clicks elsewhere
    f.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Main.get()));
    QVERIFY(!f.Clock->HasFrame());
    // Taken away while the focus change was being handled, the old window is gone only after it.
    QTRY_VERIFY(f.Clock->windowHandle() && (f.Clock->windowHandle()->flags() & Qt::FramelessWindowHint));
    QVERIFY(f.Clock->isVisible());
    // A frame given while another window has the focus stays until the clock itself has had the focus.
    f.Clock->Label1Click(f.Clock->Label1);
    QVERIFY(f.Clock->HasFrame());
}

void TestClock::frameChangeLeavesOpenMenuOpen() {
    TClockFixture f;
    f.Create();
    f.Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Main.get()));
    f.Clock->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Clock.get()));
    f.Clock->Label1Click(f.Clock->Label1);
    QTRY_VERIFY(f.Clock->windowHandle() && !(f.Clock->windowHandle()->flags() & Qt::FramelessWindowHint));
    // The click on the main window's menu bar opens its menu and takes the focus from the framed clock.
    QMenu* file = f.Main->menuBar()->actions().first()->menu();
    QVERIFY(file);
    file->popup(f.Main->mapToGlobal(QPoint(10, 20)));
    QVERIFY(file->isVisible());
    f.Main->activateWindow();
    QTRY_VERIFY(!f.Clock->HasFrame());
    const QWindow* framed = f.Clock->windowHandle();
    QTest::qWait(200);
    QVERIFY(file->isVisible());
    QCOMPARE(f.Clock->windowHandle(), framed);
    // Once the menu is closed the clock gets its bare window.
    file->hide();
    QTRY_VERIFY(f.Clock->windowHandle() && (f.Clock->windowHandle()->flags() & Qt::FramelessWindowHint));
    QVERIFY(f.Clock->isVisible());
}

void TestClock::failedWriteKeepsVisibilityChange() {
    TClockFixture f;
    QVERIFY(QDir().mkpath(f.Folder.FilePath("timesync.ini")));  // a folder where the file should be
    f.Create();
    QVERIFY(f.Clock->isVisible());
    f.Clock->ToolButton2->click();
    QVERIFY(!f.Clock->isVisible());
    QCOMPARE(f.Platform.Errors.size(), 1);
    QVERIFY(f.Platform.Errors.first().startsWith("Unable to write to "));
    QVERIFY_THROWS_EXCEPTION(EWriteError, f.Main->Clock1Click(f.Main->Clock1));
    QVERIFY(f.Clock->isVisible());
}

void TestClock::windowManagerMinimizeHides_data() {
    QTest::addColumn<bool>("framed");
    QTest::newRow("frame up") << true;
    QTest::newRow("the clock focused") << false;
}

// Under a window manager that gives the clock's frame a minimize button, or minimizes the focused window at a key: the
// user's choice, and the clock hides as by "Hide clock".
void TestClock::windowManagerMinimizeHides() {
    QFETCH(bool, framed);
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    QVERIFY(f.Main->Clock1->isChecked());
    if (framed) {
        f.Clock->Label1Click(f.Clock->Label1);
        QCoreApplication::processEvents();
    } else {
        f.Clock->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.Clock.get()));
    }
    f.Clock->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!f.Clock->isVisible());
    QVERIFY(!f.Clock->isMinimized());
    QVERIFY(!f.Main->Clock1->isChecked());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), 0);
    f.Main->Showclock1->trigger();
    QVERIFY(f.Clock->Seen());
    QTRY_VERIFY(f.Main->Clock1->isChecked());
}

// A window manager minimizing the bare clock while another window has the focus does it of its own accord (KWin's rule
// for other programs' tool windows): the clock comes back, and nothing is stored.
void TestClock::windowManagersOwnMinimizeIsUndone() {
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    f.Main->show();
    f.Main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.Main.get()));
    f.Clock->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!f.Clock->isMinimized());
    QVERIFY(f.Clock->Seen());
    QVERIFY(f.Main->Clock1->isChecked());
    QCoreApplication::processEvents();
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), -999);
    // Should the window manager insist at once, the clock is not brought back again and again.
    f.Clock->setWindowState(Qt::WindowMinimized);
    QTest::qWait(100);
    QVERIFY(f.Clock->isMinimized());
    QVERIFY(f.Clock->isVisible());
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), -999);
}

// The frame's close button: hidden, and stored so, as by "Hide clock".
void TestClock::windowManagerCloseHides() {
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    QVERIFY(QTest::qWaitForWindowExposed(f.Clock.get()));
    QCOMPARE(ReadLayout(f.Folder, "Clock State"), -999);
    // Through the window system, as the window manager's close request arrives.
    f.Clock->windowHandle()->close();
    QVERIFY(!f.Clock->isVisible());
    QVERIFY(!f.Main->Clock1->isChecked());
    QTRY_COMPARE(ReadLayout(f.Folder, "Clock State"), 0);
    QVERIFY(f.Platform.Errors.isEmpty());
}

void TestClock::showClockUndoesMinimize_data() {
    QTest::addColumn<bool>("fromTray");
    QTest::newRow("tray menu") << true;
    QTest::newRow("Tools menu") << false;
}

// A clock left minimized (before the program has seen to it) is not what the user sees: both commands show it.
void TestClock::showClockUndoesMinimize() {
    QFETCH(bool, fromTray);
    TClockFixture f;
    f.Create();
    f.Clock->Timer1Timer(f.Clock->Timer1);
    f.Clock->setWindowState(Qt::WindowMinimized);
    QVERIFY(!f.Clock->Seen());
    if (fromTray)
        f.Main->Showclock1->trigger();
    else
        f.Main->Clock1->trigger();
    QVERIFY(f.Clock->isVisible());
    QVERIFY(!f.Clock->isMinimized());
    QCoreApplication::processEvents();
    QVERIFY(f.Clock->Seen());
    QVERIFY(f.Main->Clock1->isChecked());
    if (!fromTray)
        QCOMPARE(ReadLayout(f.Folder, "Clock State"), 1);
}

void TestClock::showClockBringsBackFromOffScreen() {
    TClockFixture f("[Layout]\nClock State=0\n");
    f.Create();
    const QPoint defaultPlace = f.Clock->pos();
    // A screen taken away while the program runs.
    f.Clock->move(-5000, 100);
    f.Main->Showclock1->trigger();
    QCOMPARE(f.Clock->pos(), defaultPlace);
    f.Clock->hide();
    f.Clock->move(-100, 100);  // partly on the screen: the user's choice
    f.Main->Showclock1->trigger();
    QCOMPARE(f.Clock->pos(), QPoint(-100, 100));
}

// The stored place is the window's corner, the frame's when it is up at the end.
void TestClock::placeKeptWithFrameAtExit() {
    TClockFixture f("[Layout]\nTop=300\nLeft=200\n");
    f.Create();
    QVERIFY(QTest::qWaitForWindowExposed(f.Clock.get()));
    f.Clock->Label1Click(f.Clock->Label1);
    QVERIFY(f.Clock->HasFrame());
    QCoreApplication::processEvents();
    const QPoint corner = f.Clock->frameGeometry().topLeft();
    f.Clock.reset();
    QCOMPARE(ReadLayout(f.Folder, "Top"), corner.y());
    QCOMPARE(ReadLayout(f.Folder, "Left"), corner.x());
}

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
