#include "app/MainUnit.h"

#include "app/AboutUnit.h"
#include "clock/Clock.h"
#include "events/EventFireUnit.h"
#include "events/EventsUnit.h"
#include "events/core/NextPending.h"
#include "events/core/Reminders.h"
#include "platform/Application.h"
#include "platform/DesktopNotifier.h"
#include "platform/Forms.h"
#include "platform/Image.h"
#include "platform/TrayIcon.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "platform/core/Registry.h"
#include "platform/core/WakeWatch.h"
#include "sync/LogoUnit.h"
#include "sync/OptionsUnit.h"
#include "sync/core/IdTime.h"
#include "sync/core/ServerList.h"
#include "sync/core/SyncRun.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"
#include "ui/core/AppFolder.h"
#include "ui/core/LayoutSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

TfrmMain* frmMain = nullptr;

const char* const DefaultWebPage = "https://myhoravel.example/";

namespace {
const char* const RegistryKey = "Software\\Quenlo\\Horavel";

}  // namespace

QString DateTimeText(TDateTime value) {
    return DateTimeToStr(value);
}

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent),
      IdTime1(std::make_unique<TIdTime>()),
      FSyncRun(std::make_unique<TSyncRun>(*IdTime1)),
      FServerIndex(FSyncRun->FServerIndex),
      FServers(FSyncRun->FServers),
      FSyncing(FSyncRun->FSyncing),
      FQueryPacer(FSyncRun->FQueryPacer) {
    setObjectName(QStringLiteral("frmMain"));
    frmMain = this;
    BuildLayout();
    BuildMenus();
    ConnectHandlers();
    ApplicationHelpFile() = HelpFilePath();
    GuardedCall([this] { FormCreate(this); });
}

TfrmMain::~TfrmMain() {
    GuardedCall([this] { FormDestroy(this); });
    if (Application())
        Application()->OnIdle = nullptr;
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::BuildLayout() {
    setWindowTitle(QStringLiteral("MyHoravel"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedSize(251, 339);
    Panel3->setAutoFillBackground(true);
    Panel3->setPalette(pal);
    setCentralWidget(Panel3);

    Panel2 = new QFrame(Panel3);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, 251, 40);
    Panel2->setAutoFillBackground(true);
    QPalette silver = Panel2->palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    Panel2->setPalette(silver);

    // Flat buttons of 39 x 38 placed side by side, with two 8-pixel gaps: exactly the panel's 251 pixels (a QToolBar
    // would add margins and push the last button into an overflow menu).
    ToolBar1 = new QFrame(Panel2);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 1, 251, 38);
    ToolBar1->setAccessibleName(QStringLiteral("Toolbar"));
    int nextX = 0;
    auto addButton = [this, &nextX](const QString& name, const QString& hint, int image) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setIcon(QIcon(ToolbarImage(image)));
        button->setIconSize(QSize(32, 32));
        button->setGeometry(nextX, 0, 39, 38);
        button->setAutoRaise(true);
        // In the Tab order, so that every command is a key press away; the focus shows only once keys move it.
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(hint);
        nextX += 39;
        return button;
    };
    auto addSeparator = [this, &nextX](const QString& name) {
        auto* gap = new QWidget(ToolBar1);
        gap->setObjectName(name);
        gap->setGeometry(nextX, 0, 8, 38);
        nextX += 8;
    };
    ToolButton1 = addButton(QStringLiteral("ToolButton1"), QStringLiteral("Resync now"), 4);
    addSeparator(QStringLiteral("ToolButton7"));
    ToolButton2 = addButton(QStringLiteral("ToolButton2"), QStringLiteral("Sync options"), 1);
    ToolButton3 = addButton(QStringLiteral("ToolButton3"), QStringLiteral("Events window"), 0);
    ToolButton4 = addButton(QStringLiteral("ToolButton4"), QStringLiteral("Visit website"), 2);
    addSeparator(QStringLiteral("ToolButton8"));
    ToolButton5 = addButton(QStringLiteral("ToolButton5"), QStringLiteral("Run in background"), 3);
    ToolButton6 = addButton(QStringLiteral("ToolButton6"), QStringLiteral("Close Horavel"), 5);

    Image1 = new TImage(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 40, 251, 299);
    Image1->SetPicture(MainPicture);

    Label4 = MakeLimeLabel(Panel3, QStringLiteral("Label4"), QStringLiteral("Last Sync"), QRect(8, 45, 56, 14), 11);
    Label1 =
        MakeLimeLabel(Panel3, QStringLiteral("Label1"), QStringLiteral("not done yet"), QRect(64, 45, 180, 14), 11);
    Label2 = MakeLimeLabel(Panel3, QStringLiteral("Label2"), QStringLiteral("Current DateTime:"),
                           QRect(8, 296, 200, 14), 11);
    lblDateTime = MakeLimeLabel(Panel3, QStringLiteral("lblDateTime"), QString(), QRect(8, 312, 238, 24), 21);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(22);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAutoFillBackground(true);
    StatusBar1->setPalette(silver);
    StatusBar1->setAccessibleName(QStringLiteral("Status"));
    setStatusBar(StatusBar1);
    connect(StatusBar1, &QStatusBar::messageChanged, this, &TfrmMain::StatusMessageChanged);

    tmMain = new QTimer(this);
    tmMain->setObjectName(QStringLiteral("tmMain"));
    tmMain->setInterval(60000);
    tmUpdate = new QTimer(this);
    tmUpdate->setObjectName(QStringLiteral("tmUpdate"));
    tmUpdate->setInterval(250);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);

    IdTime1->Port = 37;
    IdTime1->BaseDate = 2;
    IdTime1->Timeout = 3000;
    IdTime1->OnStatus = [this](TIdTCPClient* sender, TIdStatus status, const QString& text) {
        IdSNTP1Status(sender, status, text);
    };
    WakeWatch1 = new TWakeWatch(this);
    DesktopNotifier1 = new TDesktopNotifier(this);
    DesktopNotifier1->Icon = ProgramIcon().pixmap(64, 64).toImage();

    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Sized to its contents, not resizable.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmMain::BuildMenus() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    // Access keys: Alt and a title's underlined letter open its menu, an item's letter chooses it.
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    Resyncnow1 = File1->addAction(QStringLiteral("&Background"));
    MenuItem1 = File1->addSeparator();
    Close1 = File1->addAction(QStringLiteral("&Close"));
    Options1 = MainMenu1->addMenu(QStringLiteral("&Options"));
    Options2 = Options1->addAction(QStringLiteral("&Sync options..."));
    Tools1 = MainMenu1->addMenu(QStringLiteral("&Tools"));
    Resyncnow2 = Tools1->addAction(QStringLiteral("&Resync now"));
    N3 = Tools1->addSeparator();
    MenuItem2 = Tools1->addAction(QStringLiteral("Show &events"));
    Clock1 = Tools1->addAction(QStringLiteral("Show &clock"));
    Clock1->setCheckable(true);
    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    Help2 = Help1->addAction(QStringLiteral("&Help"));
    MenuItem3 = Help1->addSeparator();
    About1 = Help1->addAction(QStringLiteral("&About"));

    popTray = new QMenu(this);
    popTray->setObjectName(QStringLiteral("popTray"));
    nEvent1 = popTray->addAction(QStringLiteral("nEvent"));
    N2 = popTray->addSeparator();
    Showclock1 = popTray->addAction(QStringLiteral("Show clock"));
    Events1 = popTray->addAction(QStringLiteral("Events"));
    Restore1 = popTray->addAction(QStringLiteral("&Restore"));
    QFont bold = Restore1->font();
    bold.setBold(true);
    Restore1->setFont(bold);
    popTray->setDefaultAction(Restore1);
    N1 = popTray->addSeparator();
    Quit1 = popTray->addAction(QStringLiteral("&Quit"));

    trayIcon = new TTrayIcon(this);
    trayIcon->MainWindow = this;
    trayIcon->SetIcon(TrayImage());
    trayIcon->SetIconName(InstalledIconName());
    trayIcon->SetPopupMenu(popTray);
    trayIcon->OnMinimize = [this] { trayIconMinimize(trayIcon); };
    trayIcon->OnRestore = [this] { trayIconRestore(trayIcon); };
    trayIcon->OnPopup = [this] { popTrayPopup(popTray); };
    UpdateTrayToolTip();
}

void TfrmMain::ConnectHandlers() {
    // The main window's own commands start nothing while a run is on: it holds the window's state until it ends. The
    // tray's menu, the timers and the other windows go on.
    const auto OwnCommand = [this](std::function<void()> handler) {
        return [this, handler] {
            if (!FSyncing)
                handler();
        };
    };
    Wire(tmMain, &QTimer::timeout, this, [this] { tmMainTimer(tmMain); });
    Wire(DesktopNotifier1, &TDesktopNotifier::ActionInvoked, this,
         [this] { DesktopNotifier1ActionInvoked(DesktopNotifier1); });
    Wire(tmUpdate, &QTimer::timeout, this, [this] { tmUpdateTimer(tmUpdate); });
    Wire(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Wire(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });
    connect(FSyncRun.get(), &TSyncRun::StatusChanged, this, &TfrmMain::SyncStatusChanged);
    connect(FSyncRun.get(), &TSyncRun::Succeeded, this, [this] {
        try {
            if (FRegistry)
                FRegistry->WriteBinaryData(QStringLiteral("Last Sync"), LastSyncBytes(Now()));
        } catch (const Exception&) {
            // The clock is set; failing to record when is not worth a word.
        }
    });
    connect(FSyncRun.get(), &TSyncRun::Finished, this, &TfrmMain::SyncFinished);
    connect(FSyncRun.get(), &TSyncRun::AuthorizationWait, this, [](bool waiting) {
        if (frmLogo)
            frmLogo->GiveWayToDialogs(waiting);
    });
    Wire(ToolButton2, &QToolButton::clicked, this, OwnCommand([this] { ToolButton2Click(ToolButton2); }));
    Wire(ToolButton3, &QToolButton::clicked, this, OwnCommand([this] { ToolButton3Click(ToolButton3); }));
    Wire(ToolButton4, &QToolButton::clicked, this, OwnCommand([this] { ToolButton4Click(ToolButton4); }));
    Wire(ToolButton5, &QToolButton::clicked, this, OwnCommand([this] { ToolButton5Click(ToolButton5); }));
    Wire(ToolButton6, &QToolButton::clicked, this, OwnCommand([this] { ToolButton6Click(ToolButton6); }));
    Wire(Resyncnow1, &QAction::triggered, this, OwnCommand([this] { Resyncnow1Click(Resyncnow1); }));
    Wire(Close1, &QAction::triggered, this, OwnCommand([this] { Close1Click(Close1); }));
    Wire(Options2, &QAction::triggered, this, OwnCommand([this] { Options2Click(Options2); }));
    Wire(Resyncnow2, &QAction::triggered, this, [this] { Resyncnow2Click(Resyncnow2); });
    Wire(MenuItem2, &QAction::triggered, this, OwnCommand([this] { MenuItem2Click(MenuItem2); }));
    Wire(Clock1, &QAction::triggered, this, OwnCommand([this] { Clock1Click(Clock1); }));
    Wire(Help2, &QAction::triggered, this, OwnCommand([this] { Help2Click(Help2); }));
    Wire(About1, &QAction::triggered, this, OwnCommand([this] { About1Click(About1); }));
    Wire(Showclock1, &QAction::triggered, this, [this] { Showclock1Click(Showclock1); });
    Wire(Events1, &QAction::triggered, this, [this] { Events1Click(Events1); });
    Wire(Restore1, &QAction::triggered, this, [this] { Restore1Click(Restore1); });
    Wire(Quit1, &QAction::triggered, this, [this] { Quit1Click(Quit1); });
    Wire(WakeWatch1, &TWakeWatch::Woke, this, [this] { WakeWatch1Woke(WakeWatch1); });
    // Without a login manager, the clocks show a sleep at the first quarter-second tick after it.
    connect(tmUpdate, &QTimer::timeout, WakeWatch1, &TWakeWatch::CheckClocks);
}

QString TfrmMain::StatusText() const {
    return StatusBar1->currentMessage();
}

void TfrmMain::SetStatusText(const QString& text) {
    StatusBar1->showMessage(text);
}

void TfrmMain::StatusMessageChanged(const QString& text) {
    // A text too long for the bar (a failure names its server last) can still be read whole as the bar's tooltip.
    const int room = StatusBar1->contentsRect().width() - 8;
    StatusBar1->setToolTip(StatusBar1->fontMetrics().horizontalAdvance(text) > room ? text : QString());
    // The bar draws its text itself: a screen reader learns it here.
    StatusBar1->setAccessibleDescription(text);
}

void TfrmMain::FormCreate(QObject*) {
    FSyncing = false;
    FSyncAllowed = true;
    FMinutesSinceSync = 32700;
    FServers.clear();
    FRegistry = std::make_unique<TRegistry>();
    try {
        FRegistry->OpenKey(QString::fromLatin1(RegistryKey), true);
    } catch (const Exception&) {
        // A key that cannot be opened fails later where its values are read and written.
    }
    FWindowRestored = LayoutSettings::WindowShown();
    FServers = LoadServerList(ServerListPath());
    try {
        FServerIndex = FRegistry->ReadInteger(QStringLiteral("Last Used Server"));
    } catch (const Exception&) {
        QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
        FServerIndex = FServers.isEmpty() ? 0 : int(random.bounded(quint32(FServers.size())));
    }
    if (Application())
        Application()->OnIdle = [this](bool& done) { ApplicationIdle(Application(), done); };
    tmUpdateTimer(this);
    // A window that goes to the tray at its first activation is not drawn before it: drawing it would load the
    // picture decoder and touch the painting code of every control, for a window nobody sees.
    if (!FWindowRestored)
        setUpdatesEnabled(false);
    FFirstActivation = true;
}

void TfrmMain::FormActivate(QObject*) {
    if (!FFirstActivation)
        return;
    if (!FWindowRestored)
        trayIcon->Minimize();
    setUpdatesEnabled(true);
    tmMain->start();
    tmUpdate->start();
    // Resyncs after a sleep, as the periodic ones, from now on.
    WakeWatch1->Start();
    WakeWatch1->ListenToLoginManager();
    FFirstActivation = false;
}

void TfrmMain::ApplicationIdle(QObject*, bool& done) {
    // "Syncing time ..." stays for the whole run, which now lets the loop go idle while it waits.
    if (!FSyncing)
        lblDateTime->setText(DateTimeText(Now()));
    done = true;
}

void TfrmMain::FormDestroy(QObject*) {
    FRegistry.reset();
    FServers.clear();
}

void TfrmMain::tmUpdateTimer(QObject*) {
    const TDateTime now = Now();
    emit Ticked(now);
    if (!FSyncing)
        lblDateTime->setText(DateTimeText(now));
    if (!FReminders)
        return;
    FReminders->Tick(now);
    // Some D-Bus trays draw the menu without asking for it first: its first item follows the list (the tick's own
    // changes included), worked out again only after a change.
    if (FEventListChanged) {
        FEventListChanged = false;
        popTrayPopup(tmUpdate);
    }
}

void TfrmMain::UseReminders(TReminders* reminders) {
    if (FReminders)
        disconnect(FReminders, nullptr, this, nullptr);
    FReminders = reminders;
    FEventListChanged = true;
    if (FReminders)
        connect(FReminders, &TReminders::Changed, this, [this] { FEventListChanged = true; });
    if (FReminders)
        connect(FReminders, &TReminders::Fired, this, &TfrmMain::NotifyDesktop);
}

void TfrmMain::NotifyDesktop(const TFiredEvent& fired) {
    if (LayoutSettings::DesktopNotifications())
        DesktopNotifier1->Notify(QStringLiteral("Event notification"), fired.Entry.Description);
}

void TfrmMain::DesktopNotifier1ActionInvoked(QObject*) {
    // Only the reminder still up: one already answered has nothing left to show.
    if (frmEventFire && frmEventFire->isVisible())
        frmEventFire->ShowInFront();
}

void TfrmMain::tmMainTimer(QObject*) {
    ++FMinutesSinceSync;
    // The list of the options window is the live setting; nothing else holds the interval.
    const int limit = IntervalMinutes(frmOptions ? frmOptions->ComboBox1->currentIndex() : -1);
    if (!FSyncAllowed) {
        // The About box is open: no run, but the count goes on, so a run that fell due starts when it closes.
        SetStatusText(QStringLiteral("Sync delayed until about box is closed..."));
        RepaintNow(this);
        return;
    }
    if (FMinutesSinceSync >= limit) {
        FMinutesSinceSync = 0;
        ToolButton1Click(tmMain);
    }
}

void TfrmMain::WakeWatch1Woke(QObject*) {
    // The minute count stood still while the computer slept, and the clock drifted meanwhile: the periodic run is due
    // now, as at start. The tick's rules hold: no run while the About box is open (the first tick after it runs) or
    // while one is going, and the count starts again from this run.
    if (!tmMain->isActive())
        return;
    FMinutesSinceSync = 32700 - 1;
    tmMainTimer(tmMain);
}

void TfrmMain::Timer1Timer(QObject*) {
    if (!frmClock)
        return;
    // Going to the tray hid the clock with every other window; it still counts as shown.
    if (!frmClock->isVisible() && !trayIcon->HiddenByMinimize(frmClock))
        return;
    // Showing a window closes every open menu: a tray menu opened meanwhile stays, and the clock comes back on top
    // at the first tick after it closes.
    if (QApplication::activePopupWidget())
        return;
    frmClock->hide();
    trayIcon->Forget(frmClock);
    frmClock->SetStayOnTop();
    frmClock->show();
    frmClock->raise();
    Timer1->stop();
}

void TfrmMain::ToolButton1Click(QObject* Sender) {
    if (frmLogo)
        frmLogo->ShowNow();
    if (FSyncing)
        return;
    lblDateTime->setText(QStringLiteral("Syncing time ..."));
    RepaintNow(this);
    // Only a run the user started may bring up the system's password dialog; the periodic one never does. The run
    // goes on through the event loop; its texts come as it tells them, and its end hides the wait window.
    FSyncRun->Start(Sender != tmMain);
}

void TfrmMain::SyncStatusChanged(const QString& text) {
    SetStatusText(text);
    RepaintNow(this);
}

void TfrmMain::SyncFinished(const TSyncRunResult& result) {
    if (frmLogo)
        frmLogo->hide();
    const TDateTime now = Now();
    Label1->setText(DateTimeText(now));
    FLastSyncText = SyncResultText(result, TimeOf(now).toString(QStringLiteral("HH:mm")));
    UpdateTrayToolTip();
}

void TfrmMain::UpdateTrayToolTip() {
    QStringList lines;
    // The caption the tray menu shows, worked out when the list changes, not again here.
    if (!FNextEventText.isEmpty())
        lines << FNextEventText;
    if (!FLastSyncText.isEmpty())
        lines << FLastSyncText;
    trayIcon->SetToolTip(QStringLiteral("MyHoravel"), lines);
}

void TfrmMain::IdSNTP1Status(TIdTCPClient*, TIdStatus, const QString&) {
    RepaintNow(this);
}

void TfrmMain::ToolButton2Click(QObject*) {
    if (frmOptions)
        frmOptions->ShowModal();
}

void TfrmMain::ToolButton3Click(QObject*) {
    if (frmEvents)
        frmEvents->ShowModal();
}

QString WebAddress(const QString& text) {
    // The opener would run whatever the text names (a local file, a program, another scheme's handler): only a web
    // address with a host goes to it, whole and well-formed.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QString ProductWebPage() {
    return WebAddress(LayoutSettings::WebPage(QString::fromLatin1(DefaultWebPage)));
}

void TfrmMain::ToolButton4Click(QObject*) {
    // The shell's outcome is not examined: a page that cannot be opened is the browser's business. A setting that is
    // not a web address opens nothing, silently, as a page that cannot be opened.
    const QString page = ProductWebPage();
    if (!page.isEmpty())
        ShellOpen(page);
}

void TfrmMain::ToolButton5Click(QObject*) {
    trayIcon->Minimize();
}

void TfrmMain::ToolButton6Click(QObject*) {
    close();
}

void TfrmMain::Resyncnow1Click(QObject*) {
    ToolButton5->click();
}

void TfrmMain::Resyncnow2Click(QObject*) {
    ToolButton1->click();
}

void TfrmMain::Close1Click(QObject*) {
    close();
}

void TfrmMain::Options2Click(QObject*) {
    ToolButton2->click();
}

void TfrmMain::MenuItem2Click(QObject*) {
    ToolButton3->click();
}

void TfrmMain::Clock1Click(QObject*) {
    if (!frmClock)
        return;
    // By what the user sees: a clock the window manager minimized counts as hidden, and comes back.
    if (frmClock->Seen())
        frmClock->hide();
    else
        frmClock->ShowInFront();
    LayoutSettings::SetClockShown(frmClock->Seen());
}

void TfrmMain::Help2Click(QObject*) {
    HelpContext(2);
}

void TfrmMain::About1Click(QObject*) {
    FSyncAllowed = false;
    if (frmAbout) {
        try {
            frmAbout->ShowModal();
        } catch (...) {
            FSyncAllowed = true;
            throw;
        }
    }
    FSyncAllowed = true;
}

void TfrmMain::trayIconMinimize(QObject*) {
    FWindowRestored = false;
    LayoutSettings::SetWindowShown(false);
    Timer1->start();
}

void TfrmMain::trayIconRestore(QObject*) {
    FWindowRestored = true;
    LayoutSettings::SetWindowShown(true);
}

void TfrmMain::popTrayPopup(QObject*) {
    TEventVector none;
    FNextEventText = NextEventCaption(FReminders ? static_cast<TEventList&>(*FReminders) : none);
    nEvent1->setText(FNextEventText);
    UpdateTrayToolTip();
}

void TfrmMain::Showclock1Click(QObject*) {
    if (!frmClock)
        return;
    frmClock->ShowInFront();
}

// What the toolbar button's click does, also during a run (the window's own button waits for the run's end).
void TfrmMain::Events1Click(QObject*) {
    ToolButton3Click(ToolButton3);
}

void TfrmMain::Restore1Click(QObject*) {
    trayIcon->Restore();
}

void TfrmMain::Quit1Click(QObject*) {
    close();
}

bool TfrmMain::event(QEvent* event) {
    // The status bar holds the last sync's outcome: the empty status tips of menus and buttons browsed over must not
    // wipe it.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
    if (!FPlacedOnce && !event->spontaneous()) {
        FPlacedOnce = true;
        PlaceAtDesktopCentre();
        // Bound for the tray with no tray to go to: the window comes up minimized on the taskbar rather than in front
        // and focused (a window minimized right after mapping is put back by some window managers, mutter among them).
        if (!FWindowRestored && FFirstActivation && !trayIcon->TrayAvailable()) {
            setWindowState(windowState() | Qt::WindowMinimized);
            // Some (mutter) map it normal all the same, and then minimize it when asked again: what comes back in
            // these first moments is the window manager's doing, not the user's restore.
            FStartingMinimized = true;
            QTimer::singleShot(3000, this, [this] { FStartingMinimized = false; });
        }
    }
    QMainWindow::showEvent(event);
    // The first showing is the first activation, whether or not the window manager hands the window the focus (many
    // withhold it from programs started in the background, and without one nobody does). Queued, so that a window
    // bound for the tray is mapped before it goes there.
    if (FFirstActivation && !event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { GuardedCall([this] { FormActivate(this); }); }, Qt::QueuedConnection);
}

namespace {
QPoint CentreOf(const QRect& area, const QSize& size) {
    return {area.x() + std::max(0, (area.width() - size.width()) / 2),
            area.y() + std::max(0, (area.height() - size.height()) / 2)};
}
}  // namespace

void TfrmMain::PlaceAtDesktopCentre() {
    // The primary screen, so that two screens side by side do not split the window at their seam. The frame is not
    // known before the window manager has framed the window: centre the client area now, the frame once it is known.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(CentreOf(screen->geometry(), size()));
    CentreFrameWhenKnown(40);
}

void TfrmMain::CentreFrameWhenKnown(int triesLeft) {
    QTimer::singleShot(50, this, [this, triesLeft] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QWindow* window = windowHandle();
        if (!screen || !window || !isVisible() || isMinimized())
            return;
        if (window->frameMargins().isNull()) {
            // No frame yet, or no window manager at all: then the client area is the window and stays centred.
            if (triesLeft > 0)
                CentreFrameWhenKnown(triesLeft - 1);
            return;
        }
        // The frame comes within moments of the first showing, before a user could have moved the window; this
        // also overrides a window manager that placed the window by its own policy.
        // The widget's own idea of its frame lags behind; the native window's is current.
        const QMargins frame = window->frameMargins();
        const QSize outer = size().grownBy(frame);
        const QPoint client = CentreOf(screen->geometry(), outer) + QPoint(frame.left(), frame.top());
        if (geometry().topLeft() != client)
            setGeometry(QRect(client, size()));
    });
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        GuardedCall([this] { FormActivate(this); });
    if (event->type() == QEvent::WindowStateChange && trayIcon && !trayIcon->Busy()) {
        // The window manager's minimize goes to the tray and its restore comes back from there. Queued, so the
        // window is not hidden inside its own state change.
        const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (isMinimized() && !wasMinimized) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isMinimized() && !trayIcon->Busy())
                        GuardedCall([this] { trayIcon->Minimize(); });
                },
                Qt::QueuedConnection);
        } else if (!isMinimized() && wasMinimized && !FWindowRestored) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (FStartingMinimized && !FWindowRestored && !isMinimized())
                        showMinimized();
                    else if (!FWindowRestored && !trayIcon->Busy())
                        GuardedCall([this] { trayIcon->Restore(); });
                },
                Qt::QueuedConnection);
        }
    }
}

// The program ends here, and only here: the close box, File "Close", "Close Horavel" and the tray's "&Quit" all close
// the main window. The message loop then returns (aboutToQuit) and the windows are destroyed (FormDestroy).
void TfrmMain::closeEvent(QCloseEvent* event) {
    event->accept();
    // A run under way ends at once, without another word.
    FSyncRun->Abandon();
    if (frmLogo)
        frmLogo->hide();
    // Modal windows open at that moment (the tray menu still works then) end as cancelled first.
    TForm::CloseModalForms();
    TApplication::Terminate();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (!FSyncing)
            Help2Click(this);
        return;
    }
    QMainWindow::keyPressEvent(event);
}
