/*
 * Checks when the main window's minute tick starts a sync, how the options window names the time
 * zone, and how the chosen interval is read from and written to the registry store. Tests that
 * need windows build a TWindows, prepare the zone or the stored value, and then call Create,
 * because the results are checked straight after construction. The data functions hold the cases
 * with their expected results, and the test functions replay them. Ticks are made by calling the
 * timer handler directly, so a day's worth of them needs no real minutes.
 */
#include "app/MainUnit.h"
#include "platform/core/Registry.h"
#include "platform/core/SystemTime.h"
#include "sync/OptionsUnit.h"
#include "sync/core/IdTime.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"
#include "ui/Vclutils.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
const QString Key = QStringLiteral("Software\\Quenlo\\Horavel");
const QString Delayed = QStringLiteral("Sync delayed until about box is closed...");
const QString RunEnd = QStringLiteral("Failed to set time. Last queried server: 127.0.0.1");

// The main window and the options window, their files in a temporary folder. The one server is a loopback port
// nobody listens on, so every run ends quickly with the same failure text and needs no network.
struct TWindows {
    // Members are destroyed in reverse order, so the platform, declared first, outlasts the folder
    // built from it and the server. The destructor resets both windows before any of these go
    // away.
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    TimeServer Refused{TimeServer::Refuse()};
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmOptions> Options;

    TWindows() { Folder.WriteFile("TimeServers.data", "127.0.0.1\r\n"); }
    // Kept apart from the constructor so that a test can set the zone or a stored value before the
    // windows exist. The server file is already written by then, and the main window's client is
    // pointed at the refusing port before the first tick.
    void Create(bool withMain = true) {
        if (withMain) {
            Main = std::make_unique<TfrmMain>();
            Main->FServerIndex = 0;
            Main->IdTime1->Port = Refused.Port();
        }
        Options = std::make_unique<TfrmOptions>();
    }
    ~TWindows() {
        Options.reset();
        Main.reset();
    }
};

// Ends the test program through qFatal, because the QtTest check macros return without a value and
// so cannot be used in a function that returns a reference. The same object comes back, open at
// Key.
TRegistry& OpenStore(TRegistry& reg) {
    if (!reg.OpenKey(Key, true))
        qFatal("cannot open the store");
    return reg;
}
}  // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    void schedule_data();
    void schedule();
    void zoneText_data();
    void zoneText();
    void zoneTextAcrossYear_data();
    void zoneTextAcrossYear();
    void zoneTextOfRealZone();
    void updateDelayRead_data();
    void updateDelayRead();
    void userPickWritesCodeDoesNot();
    void layoutAndLook();
};

using TTicks = QList<int>;

void TestOptions::schedule_data() {
    QTest::addColumn<int>("item");          // item index before the first tick
    QTest::addColumn<int>("switchBefore");  // tick before which the item changes, 0 for none
    QTest::addColumn<int>("switchTo");      //
    QTest::addColumn<int>("aboutFrom");     // ticks while the About box is open, 0 for none
    QTest::addColumn<int>("aboutTo");       //
    QTest::addColumn<int>("manualAfter");   // tick after which the user runs "Resync now", 0 for none
    QTest::addColumn<int>("ticks");
    QTest::addColumn<TTicks>("runs");  // ticks that started a run
    QTest::addColumn<int>("finalCount");

    // The count starts at 32700, above the longest interval of 1440, so tick 1 runs in each row
    // and puts it at 0. Later ticks add one: with "5 minutes", tick 6 brings the count to 5 and
    // runs, tick 11 does so again, and tick 12 leaves the 1 given as finalCount.
    QTest::newRow("1 day: first tick, then 1440 later") << 5 << 0 << 0 << 0 << 0 << 0 << 1441 << TTicks{1, 1441} << 0;
    QTest::newRow("5 minutes") << 1 << 0 << 0 << 0 << 0 << 0 << 12 << TTicks{1, 6, 11} << 1;
    QTest::newRow("1 minute: every tick") << 0 << 0 << 0 << 0 << 0 << 0 << 3 << TTicks{1, 2, 3} << 0;
    QTest::newRow("no item selected: every tick") << -1 << 0 << 0 << 0 << 0 << 0 << 3 << TTicks{1, 2, 3} << 0;
    // After tick 31 the count is 30; with "5 minutes" the next tick is due at once.
    QTest::newRow("2 hours to 5 minutes at count 30") << 4 << 32 << 1 << 0 << 0 << 0 << 37 << TTicks{1, 32, 37} << 0;
    // Changing the item keeps the count. It is 3 after tick 4, the new limit of 120 applies from
    // tick 5, and tick 121 reaches it, so the wait is measured from the last run and not from the
    // change.
    QTest::newRow("5 minutes to 2 hours at count 3") << 1 << 5 << 4 << 0 << 0 << 0 << 121 << TTicks{1, 121} << 0;
    // Due at tick 6 while the box is open (ticks 5..8): held until tick 9, and counted on from there.
    QTest::newRow("About open across a due moment") << 1 << 0 << 0 << 5 << 8 << 0 << 14 << TTicks{1, 9, 14} << 0;
    // The run at tick 1 puts the count at 0 and the manual one after tick 3 leaves it at 2, so the
    // next runs stay at ticks 6 and 11 instead of moving to 8.
    QTest::newRow("manual resync does not reset the count")
        << 1 << 0 << 0 << 0 << 0 << 3 << 11 << TTicks{1, 6, 11} << 0;
}

void TestOptions::schedule() {
    QFETCH(int, item);
    QFETCH(int, switchBefore);
    QFETCH(int, switchTo);
    QFETCH(int, aboutFrom);
    QFETCH(int, aboutTo);
    QFETCH(int, manualAfter);
    QFETCH(int, ticks);
    QFETCH(TTicks, runs);
    QFETCH(int, finalCount);

    TWindows w;
    w.Create();
    TfrmMain& main = *w.Main;
    QCOMPARE(main.FMinutesSinceSync, 32700);
    w.Options->ComboBox1->setCurrentIndex(item);

    int runEnds = 0;
    // A finished run is recognised by its closing text. With the one server refusing, success is
    // impossible, so counting this failure message counts the runs.
    connect(main.StatusBar1, &QStatusBar::messageChanged, this, [&](const QString& text) {
        if (text == RunEnd)
            ++runEnds;
    });

    TTicks started;
    TTicks delayed;
    for (int tick = 1; tick <= ticks; ++tick) {
        if (tick == switchBefore)
            w.Options->ComboBox1->setCurrentIndex(switchTo);
        // Rows without an About box have 0 and 0 here. Ticks start at 1, so the range matches none
        // of them and syncing stays allowed.
        main.FSyncAllowed = !(tick >= aboutFrom && tick <= aboutTo);
        // Clears what the previous tick left in the status bar. Otherwise an old delay message
        // could still be there after a tick that wrote nothing, and would be counted for that tick
        // too.
        main.SetStatusText(QString());
        const int before = runEnds;
        main.tmMainTimer(main.tmMain);
        // The run goes on after the handler returns. Its closing text must arrive before runEnds
        // is compared, or the run would be credited to a later tick.
        QVERIFY(SpinUntil([&main] { return !main.FSyncing; }));
        if (runEnds > before)
            started << tick;
        if (main.StatusText() == Delayed)
            delayed << tick;
        if (tick == manualAfter) {
            const int count = main.FMinutesSinceSync;
            main.ToolButton1Click(main.ToolButton1);
            QVERIFY(SpinUntil([&main] { return !main.FSyncing; }));
            // One more end is expected for the manual run, plus one if this same tick had already
            // started a scheduled run. In the row with manualAfter 3, tick 3 starts none, so the
            // total goes from 1 to 2.
            QCOMPARE(runEnds, before + 1 + (started.endsWith(tick) ? 1 : 0));
            QCOMPARE(main.FMinutesSinceSync, count);
        }
    }
    QCOMPARE(started, runs);
    TTicks expectedDelays;
    // The aboutFrom test keeps the list empty for rows without the box, where 0 <= 0 would
    // otherwise add a tick 0. With the box open from 5 to 8 the message is expected on tick 5 as
    // well, although the run is due only at tick 6.
    for (int tick = aboutFrom; aboutFrom > 0 && tick <= aboutTo; ++tick)
        expectedDelays << tick;
    QCOMPARE(delayed, expectedDelays);
    QCOMPARE(main.FMinutesSinceSync, finalCount);
}

void TestOptions::zoneText_data() {
    QTest::addColumn<int>("zoneId");
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("daylightBias");
    QTest::addColumn<QString>("text");
    // Bias is the number of minutes to add to local time to get UTC, so the sign is turned round
    // in the text. Part hours are cut towards zero: -330 is 5.5 hours ahead and gives +5, 210
    // gives -3. A bias of -45 keeps its plus sign with 0 hours, while exactly 0 has no sign.
    QTest::newRow("-120") << int(TIME_ZONE_ID_UNKNOWN) << -120 << 0 << "GMT +2";
    QTest::newRow("300") << int(TIME_ZONE_ID_STANDARD) << 300 << -60 << "GMT -5";
    QTest::newRow("0") << int(TIME_ZONE_ID_UNKNOWN) << 0 << 0 << "GMT 0";
    QTest::newRow("-330") << int(TIME_ZONE_ID_UNKNOWN) << -330 << 0 << "GMT +5";
    QTest::newRow("210") << int(TIME_ZONE_ID_UNKNOWN) << 210 << 0 << "GMT -3";
    QTest::newRow("-45") << int(TIME_ZONE_ID_UNKNOWN) << -45 << 0 << "GMT +0";
    // Daylight saving time in effect does not count.
    QTest::newRow("-60 in summer time") << int(TIME_ZONE_ID_DAYLIGHT) << -60 << -60 << "GMT +1";
}

void TestOptions::zoneText() {
    QFETCH(int, zoneId);
    QFETCH(int, bias);
    QFETCH(int, daylightBias);
    QFETCH(QString, text);
    QCOMPARE(ZoneText(bias), text);

    TWindows w;
    TTimeZoneInformation zone;
    zone.Bias = bias;
    zone.DaylightBias = daylightBias;
    // The zone is set before Create because the label is read right after the window is
    // constructed.
    w.Platform.SetTimeZone(zoneId, zone);
    w.Create();
    QCOMPARE(w.Options->lblZone->text(), text);
}

void TestOptions::zoneTextAcrossYear_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    // The standard time as people there know it, whatever the season and whichever way the tz data books it.
    QTest::newRow("Europe/Dublin (negative DST in tz data)") << QByteArray("Europe/Dublin") << "GMT 0";
    // Here IST, one hour ahead, is booked as standard time, and GMT is the "daylight" half from
    // the last Sunday of October to the last Sunday of March. The expected text is still that of
    // winter, so the booked standard offset cannot simply be taken over.
    QTest::newRow("Dublin as a POSIX string") << QByteArray("IST-1GMT0,M10.5.0,M3.5.0/1") << "GMT 0";
    QTest::newRow("Europe/London") << QByteArray("Europe/London") << "GMT 0";
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin") << "GMT +1";
    QTest::newRow("CET as a POSIX string") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << "GMT +1";
    QTest::newRow("America/New_York") << QByteArray("America/New_York") << "GMT -5";
    QTest::newRow("America/St_Johns") << QByteArray("America/St_Johns") << "GMT -3";
    QTest::newRow("America/Santiago (southern)") << QByteArray("America/Santiago") << "GMT -4";
    QTest::newRow("America/Sao_Paulo (no DST now)") << QByteArray("America/Sao_Paulo") << "GMT -3";
    QTest::newRow("Australia/Sydney (southern)") << QByteArray("Australia/Sydney") << "GMT +10";
    QTest::newRow("Australia/Lord_Howe (half-hour DST)") << QByteArray("Australia/Lord_Howe") << "GMT +10";
    QTest::newRow("Antarctica/Troll (two-hour DST)") << QByteArray("Antarctica/Troll") << "GMT 0";
    QTest::newRow("Pacific/Chatham") << QByteArray("Pacific/Chatham") << "GMT +12";
    QTest::newRow("Asia/Kolkata") << QByteArray("Asia/Kolkata") << "GMT +5";
    QTest::newRow("Asia/Tokyo") << QByteArray("Asia/Tokyo") << "GMT +9";
    QTest::newRow("UTC") << QByteArray("UTC0") << "GMT 0";
}

void TestOptions::zoneTextAcrossYear() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    // Rules written out with commas and UTC0 need no file. A named zone without its file would be
    // taken as UTC by the C library, which would fail most rows and let London pass for the wrong
    // reason.
    if (!zone.contains(',') && zone != "UTC0" && !QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + zone))
        QSKIP("no tz data for this zone");
    ScopedZone scopedZone(zone);
    for (int month = 1; month <= 12; ++month) {
        // Three days in each month give 36 instants per zone, on both sides of the clock changes,
        // and day 28 exists in February too.
        for (int day : {1, 15, 28}) {
            std::tm fields{};
            fields.tm_year = 2026 - 1900;
            fields.tm_mon = month - 1;
            fields.tm_mday = day;
            fields.tm_hour = 12;
            TTimeZoneInformation info;
            // timegm reads the fields as UTC whatever zone is in force; mktime would shift the
            // instant by the zone under test.
            TimeZoneInformationAt(timegm(&fields), info);
            QVERIFY2(ZoneText(info.Bias) == text,
                     qPrintable(QStringLiteral("2026-%1-%2: %3").arg(month).arg(day).arg(ZoneText(info.Bias))));
        }
    }
}

void TestOptions::zoneTextOfRealZone() {
    // The options window asks the real zone service: Dublin's winter time is GMT, in any month.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Dublin")))
        QSKIP("no tz data");
    ScopedZone scopedZone("Europe/Dublin");
    TWindows w;
    // Assigned after TWindows has set up its test platform and before Create reads the zone. The
    // other platform functions are left as the fixture set them.
    Platform().GetTimeZoneInformation = RealGetTimeZoneInformation;
    w.Create();
    QCOMPARE(w.Options->lblZone->text(), QStringLiteral("GMT 0"));
}

void TestOptions::updateDelayRead_data() {
    QTest::addColumn<QString>("stored");  // "" missing, "bin:<hex>", "str:<text>", or a number
    QTest::addColumn<int>("item");
    // A missing value or one of the wrong type falls back to item 4. A number is taken as it is,
    // and one outside the six items, 0 to 5, leaves nothing selected. The text "-1" is stored as
    // the integer with all bits set.
    QTest::newRow("missing") << "" << 4;
    QTest::newRow("binary") << "bin:01000000" << 4;
    QTest::newRow("string") << "str:1" << 4;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("5") << "5" << 5;
    QTest::newRow("9: no item") << "9" << -1;
    QTest::newRow("6: no item") << "6" << -1;
    QTest::newRow("0xffffffff: no item") << "-1" << -1;
}

void TestOptions::updateDelayRead() {
    QFETCH(QString, stored);
    QFETCH(int, item);
    TWindows w;
    {
        // The inner block ends this registry object's life before the windows are created, so they
        // read the value through an object of their own.
        TRegistry reg;
        OpenStore(reg);
        if (stored.startsWith("bin:"))
            reg.WriteBinaryData("Update Delay", QByteArray::fromHex(stored.mid(4).toLatin1()));
        else if (stored.startsWith("str:"))
            reg.WriteString("Update Delay", stored.mid(4));
        else if (!stored.isEmpty())
            reg.WriteInteger("Update Delay", stored.toInt());
    }
    w.Create();
    QCOMPARE(w.Options->ComboBox1->currentIndex(), item);
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestOptions::userPickWritesCodeDoesNot() {
    TWindows w;
    w.Create();
    TfrmOptions& options = *w.Options;
    QCOMPARE(options.ComboBox1->currentIndex(), 4);
    TRegistry reg;
    OpenStore(reg);
    QVERIFY(!reg.ValueExists("Update Delay"));

    // The program setting the index stores nothing.
    options.ComboBox1->setCurrentIndex(2);
    QVERIFY(!reg.ValueExists("Update Delay"));

    // Key presses need a visible list with the focus. They stand for the user's choice: Qt emits
    // activated for them but not for setCurrentIndex, which emits just the index change.
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    options.ComboBox1->setFocus();
    QTest::keyClick(options.ComboBox1, Qt::Key_Down);
    QCOMPARE(options.ComboBox1->currentIndex(), 3);
    QCOMPARE(reg.ReadInteger("Update Delay"), 3);
    // A second choice is stored as well.
    QTest::keyClick(options.ComboBox1, Qt::Key_Home);
    QCOMPARE(reg.ReadInteger("Update Delay"), 0);

    options.ComboBox1->setCurrentIndex(5);
    QCOMPARE(reg.ReadInteger("Update Delay"), 0);
    // The timer follows the list at once, stored or not.
    w.Main->FMinutesSinceSync = 1439;
    w.Main->tmMainTimer(w.Main->tmMain);
    QCOMPARE(w.Main->FMinutesSinceSync, 0);
    QVERIFY(w.Platform.Errors.isEmpty());
}

void TestOptions::layoutAndLook() {
    TWindows w;
    w.Create();
    TfrmOptions& options = *w.Options;
    QCOMPARE(options.windowTitle(), QString("Sync options"));
    QCOMPARE(options.size(), QSize(329, 162));
    // Equal minimum and maximum sizes mean that the user cannot resize the window, so the fixed
    // positions below hold.
    QCOMPARE(options.minimumSize(), options.maximumSize());
    QCOMPARE(options.ComboBox1->count(), 6);
    QCOMPARE(options.ComboBox1->itemText(5), QString("1 day"));
    QVERIFY(!options.ComboBox1->isEditable());
    QCOMPARE(options.ComboBox1->property("HelpContext").toInt(), 2);
    QCOMPARE(options.ComboBox1->geometry(), QRect(136, 52, 169, 21));
    QCOMPARE(options.lblZone->geometry(), QRect(136, 24, 169, 13));
    QCOMPARE(options.GroupBox1->geometry(), QRect(8, 88, 305, 8));
    QCOMPARE(options.BitBtn1->geometry(), QRect(136, 104, 75, 25));
    // The separator is the only flat control of the window.
    QVERIFY(!Ctl3D(options.GroupBox1));
    QVERIFY(Ctl3D(options.ComboBox1));
    QVERIFY(Ctl3D(options.BitBtn1));

    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    QTest::mouseClick(options.BitBtn1, Qt::LeftButton);
    QVERIFY(!options.isVisible());
    QVERIFY(w.Platform.Errors.isEmpty());
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
