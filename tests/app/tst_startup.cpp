/*
 * Checks how the main window starts: what it takes from timesync.ini and the registry while it is
 * built, and what its first activation then sets going. The tests put a scoped platform and a
 * temporary app folder in place first, because the TfrmMain constructor already reads the stored
 * window state. They then either call FormActivate directly or show the window and let the event
 * loop run. Later activations must leave the timers alone. The last tests cover creating and
 * destroying the program's windows and the text form of a date value.
 */
#include "app/MainUnit.h"
#include "app/Program.h"
#include "clock/Clock.h"
#include "events/EventFireUnit.h"
#include "events/EventsUnit.h"
#include "platform/Image.h"
#include "platform/TrayIcon.h"
#include "platform/core/IniFile.h"
#include "platform/core/Registry.h"
#include "sync/LogoUnit.h"
#include "sync/OptionsUnit.h"
#include "app/AboutUnit.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {
// Returning true from an event filter ends the delivery, so the watched object never receives an
// event of the listed types.
class TEventSwallower : public QObject {
public:
    explicit TEventSwallower(QList<QEvent::Type> types) : FTypes(std::move(types)) {}
    bool eventFilter(QObject*, QEvent* event) override { return FTypes.contains(event->type()); }

private:
    QList<QEvent::Type> FTypes;
};
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void windowState_data();
    void windowState();
    void registryKeyCreatedAndLabelSetBeforeActivation();
    void timersStartAtFirstActivationOnly();
    void firstShowingIsTheFirstActivation_data();
    void firstShowingIsTheFirstActivation();
    void windowForTheTrayIsNotDrawnBeforeActivation_data();
    void windowForTheTrayIsNotDrawnBeforeActivation();
    void createFormsMakesEveryWindowOnce();
    void dateTimeText_data();
    void dateTimeText();
};

void TestStartup::windowState_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("restored");
    // An empty array means that no file is written. Without a usable value the window counts as
    // restored.
    QTest::newRow("missing file") << QByteArray() << true;
    QTest::newRow("0") << QByteArray("[Layout]\nWindow State=0\n") << false;
    QTest::newRow("5") << QByteArray("[Layout]\nWindow State=5\n") << true;
    QTest::newRow("abc") << QByteArray("[Layout]\nWindow State=abc\n") << true;
    // Hexadecimal is read as a number too, so 0x0 counts as 0, while abc above is no number and
    // leaves the window restored.
    QTest::newRow("0x0") << QByteArray("[Layout]\nWindow State=0x0\n") << false;
    QTest::newRow("other section") << QByteArray("[Other]\nWindow State=0\n") << true;
}

void TestStartup::windowState() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, restored);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    if (!ini.isEmpty())
        folder.WriteFile("timesync.ini", ini);
    TfrmMain main;
    // Compared before the activation, so the flag must come from the constructor's reading of the
    // file.
    QCOMPARE(main.FWindowRestored, restored);
    main.FormActivate(&main);
    // The first activation sends the program to the tray (here: no tray host, so to the taskbar) and says so.
    if (!restored)
        QCOMPARE(TIniFile(folder.FilePath("timesync.ini")).ReadInteger("Layout", "Window State", 1), 0);
    QVERIFY(main.tmMain->isActive());
    QVERIFY(main.tmUpdate->isActive());
}

void TestStartup::registryKeyCreatedAndLabelSetBeforeActivation() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The time is fixed before the window is built, as the constructor already fills the label;
    // otherwise the exact text below could not be known.
    platform.SetNow(EncodeDateTime(2026, 12, 15, 9, 30, 15));
    // The key has to be missing at first, or finding it after the constructor would prove nothing.
    QVERIFY(!TRegistry().OpenKey("Software\\Quenlo\\Horavel", false));
    TfrmMain main;
    QVERIFY(TRegistry().OpenKey("Software\\Quenlo\\Horavel", false));
    QCOMPARE(main.lblDateTime->text(), DateTimeText(EncodeDateTime(2026, 12, 15, 9, 30, 15)));
    QCOMPARE(main.FMinutesSinceSync, 32700);
    QVERIFY(main.FSyncAllowed);
    QVERIFY(!main.FSyncing);
    QVERIFY(main.FFirstActivation);
}

void TestStartup::timersStartAtFirstActivationOnly() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    TfrmMain main;
    QVERIFY(!main.tmMain->isActive());
    QVERIFY(!main.tmUpdate->isActive());
    QVERIFY(!main.Timer1->isActive());
    main.FormActivate(&main);
    QVERIFY(main.tmMain->isActive());
    QVERIFY(main.tmUpdate->isActive());
    QVERIFY(!main.FFirstActivation);
    // A later activation changes nothing.
    main.tmMain->stop();
    // The timer was stopped by hand just before, so a second start by this call would show up as a
    // running timer.
    main.FormActivate(&main);
    QVERIFY(!main.tmMain->isActive());
    // Intervals are in milliseconds: tmMain ticks once a minute, tmUpdate four times a second.
    QCOMPARE(main.tmMain->interval(), 60000);
    QCOMPARE(main.tmUpdate->interval(), 250);
    QCOMPARE(main.Timer1->interval(), 50);
}

void TestStartup::firstShowingIsTheFirstActivation_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("shown");
    QTest::newRow("restored") << QByteArray("[Layout]\nWindow State=1\n") << true;
    QTest::newRow("in the tray") << QByteArray("[Layout]\nWindow State=0\n") << false;
}

// A window manager that withholds the focus (or none at all) never activates the window: its first showing is the
// first activation all the same, exactly once.
void TestStartup::firstShowingIsTheFirstActivation() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, shown);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("timesync.ini", ini);
    TfrmMain main;
    // Replaced after the constructor but before the showing, when the answer decides between
    // hiding the window and minimizing it to the taskbar.
    main.trayIcon->HasTrayHost = [] { return true; };
    // The window never hears of an activation.
    TEventSwallower noActivation({QEvent::ActivationChange, QEvent::WindowActivate});
    // Declared after the window, the filter is destroyed first; Qt drops a destroyed filter from
    // the watched object by itself.
    main.installEventFilter(&noActivation);
    main.show();
    QTRY_VERIFY(main.tmMain->isActive());
    QVERIFY(main.tmUpdate->isActive());
    QVERIFY(!main.FFirstActivation);
    QCOMPARE(main.isVisible(), shown);
    QVERIFY(main.updatesEnabled());
    // Later showings and activations change nothing.
    main.tmMain->stop();
    main.hide();
    main.show();
    main.activateWindow();
    // Leaves time for work queued by the showing, so that a wrongly repeated first activation
    // would have restarted the timer by now.
    QTest::qWait(50);
    main.FormActivate(&main);
    QVERIFY(!main.tmMain->isActive());
    // Holds for the tray row too: only the first showing sends the window away.
    QVERIFY(main.isVisible());
}

void TestStartup::windowForTheTrayIsNotDrawnBeforeActivation_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("drawnAtShow");
    QTest::newRow("restored") << QByteArray("[Layout]\nWindow State=1\n") << true;
    QTest::newRow("in the tray") << QByteArray("[Layout]\nWindow State=0\n") << false;
}

void TestStartup::windowForTheTrayIsNotDrawnBeforeActivation() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, drawnAtShow);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("timesync.ini", ini);
    TfrmMain main;
    main.trayIcon->HasTrayHost = [] { return true; };
    // Until its first activation, a window bound for the tray is not drawn.
    QCOMPARE(main.updatesEnabled(), drawnAtShow);
    main.show();
    main.FormActivate(&main);
    // Gives pending paint events their chance; without the wait, an undecoded picture might only
    // mean that no drawing had happened yet.
    QTest::qWait(50);
    // The picture is decoded by its first drawing and by nothing else.
    QCOMPARE(main.Image1->IsDecoded(), drawnAtShow);
    QCOMPARE(main.isVisible(), drawnAtShow);
    QVERIFY(main.updatesEnabled());
    main.trayIcon->Restore();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // repaint draws at once instead of queuing, so the picture must be decoded when the call
    // returns.
    main.repaint();
    QVERIFY(main.Image1->IsDecoded());
    QCOMPARE(main.Image1->Picture().size(), QSize(251, 299));
}

void TestStartup::createFormsMakesEveryWindowOnce() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    CreateForms();
    QVERIFY(frmMain && frmEvents && frmEventFire && frmOptions && frmAbout && frmLogo && frmClock);
    QVERIFY(!frmEvents->isVisible());
    QVERIFY(!frmLogo->isVisible());
    DestroyForms();
    // The global pointers must be cleared along with the windows, or a later null check would let
    // a dangling pointer through.
    QVERIFY(!frmMain && !frmEvents && !frmClock);
    QVERIFY(platform.Errors.isEmpty());
}

// A value counts days, and its fraction is the time of day: 0.75 is 0.75 * 24 = 18 hours.
void TestStartup::dateTimeText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date and time") << EncodeDateTime(2026, 3, 4, 5, 6, 7) << QString("2026-03-04 05:06:07");
    QTest::newRow("midnight gives the date alone") << EncodeDateTime(2026, 3, 4) << QString("2026-03-04");
    QTest::newRow("below 1.0 gives the time alone") << 0.75 << QString("18:00:00");
    // Around midnight the shown fields decide, not the raw fraction.
    const double second = 1.0 / 86400.0;
    const double midnight = EncodeDateTime(2026, 12, 16);
    // Less than a second past midnight the time fields are all zero, so the time is left out
    // although the fraction is not 0.
    QTest::newRow("midnight + 0.4 s") << midnight + 0.4 * second << QString("2026-12-16");
    QTest::newRow("midnight + 1 ms") << midnight + 0.001 * second << QString("2026-12-16");
    // Milliseconds are cut off, not rounded: 999 ms must not turn into 00:00:01.
    QTest::newRow("midnight + 999 ms") << midnight + 0.999 * second << QString("2026-12-16");
    QTest::newRow("midnight + 1 s") << midnight + second << QString("2026-12-16 00:00:01");
    QTest::newRow("midnight + 1 min") << midnight + 60 * second << QString("2026-12-16 00:01:00");
    QTest::newRow("midnight + 1 h") << midnight + 3600 * second << QString("2026-12-16 01:00:00");
    // Rounding up here would change even the date, to 2026-12-16.
    QTest::newRow("last second of the day")
        << EncodeDateTime(2026, 12, 15, 23, 59, 59, 999) << QString("2026-12-15 23:59:59");
    // 1.0 is the first value that shows a date; below it the time stands alone, even as 00:00:00.
    QTest::newRow("first day, 0.4 s after midnight") << 1.0 + 0.4 * second << QString("1899-12-31");
    QTest::newRow("below 1.0, 0.4 s after midnight") << 0.4 * second << QString("00:00:00");
}

void TestStartup::dateTimeText() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    // The expected strings depend on this locale, which writes dates as year-month-day.
    ScopedFormat format{QLocale(QLocale::Swedish, QLocale::Sweden)};
    QCOMPARE(DateTimeText(value), expected);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
