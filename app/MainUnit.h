#pragma once

#include "events/core/Reminders.h"
#include "platform/core/DateTime.h"
#include "platform/core/IdTCPClient.h"
#include "sync/core/SyncRun.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class TImage;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;
class TDesktopNotifier;
class TIdTime;
class TRegistry;
class TTrayIcon;
class TWakeWatch;

// The general text of a date-time: date, blank, time; the date alone at midnight; the time alone below 1.0.
QString DateTimeText(TDateTime value);

// The product web page: "Web Page" in section "Settings" of timesync.ini, else the default; empty when the setting
// is not an http or https address.
extern const char* const DefaultWebPage;
QString ProductWebPage();
// The text as a well-formed http or https address with a host; empty when it is anything else.
QString WebAddress(const QString& text);

// The main window: owns the program-wide state, the timers, the tray icon and every command.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The Time protocol client and the sync run that owns the run's state; the window shows what the run tells.
    std::unique_ptr<TIdTime> IdTime1;
    std::unique_ptr<TSyncRun> FSyncRun;

    // Own fields, in their designed order; the run's state is the run's, under the same names.
    int& FServerIndex;
    int FMinutesSinceSync = 0;
    QStringList& FServers;
    bool& FSyncing;
    bool FSyncAllowed = true;
    std::unique_ptr<TRegistry> FRegistry;
    bool FWindowRestored = true;
    bool FFirstActivation = true;
    // When each server was last asked, across runs.
    TQueryPacer& FQueryPacer;

    // Components.
    QMenu* File1;
    QAction* Resyncnow1;
    QAction* MenuItem1;
    QAction* Close1;
    QMenu* Options1;
    QAction* Options2;
    QMenu* Tools1;
    QAction* Resyncnow2;
    QAction* N3;
    QAction* MenuItem2;
    QAction* Clock1;
    QMenu* Help1;
    QAction* Help2;
    QAction* MenuItem3;
    QAction* About1;

    QFrame* Panel3;
    QFrame* Panel2;
    QFrame* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton2;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QToolButton* ToolButton5;
    QToolButton* ToolButton6;
    TImage* Image1;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lblDateTime;
    QStatusBar* StatusBar1;

    QTimer* tmMain;
    QTimer* tmUpdate;
    QTimer* Timer1;
    TWakeWatch* WakeWatch1;  // tells when the computer woke from sleep
    TTrayIcon* trayIcon = nullptr;
    TDesktopNotifier* DesktopNotifier1;  // each reminder also goes to the desktop's notifications
    QMenu* popTray;
    QAction* nEvent1;
    QAction* N2;
    QAction* Showclock1;
    QAction* Events1;
    QAction* Restore1;
    QAction* N1;
    QAction* Quit1;

    // Handlers.
    void FormCreate(QObject* sender);
    void FormActivate(QObject* sender);
    void ApplicationIdle(QObject* sender, bool& done);
    void FormDestroy(QObject* sender);
    void tmUpdateTimer(QObject* sender);
    void tmMainTimer(QObject* sender);
    void Timer1Timer(QObject* sender);
    void ToolButton1Click(QObject* sender);
    void WakeWatch1Woke(QObject* sender);
    void IdSNTP1Status(TIdTCPClient* axSender, TIdStatus axStatus, const QString& asStatusText);
    void ToolButton2Click(QObject* sender);
    void ToolButton3Click(QObject* sender);
    void ToolButton4Click(QObject* sender);
    void ToolButton5Click(QObject* sender);
    void ToolButton6Click(QObject* sender);
    void Resyncnow1Click(QObject* sender);
    void Resyncnow2Click(QObject* sender);
    void Close1Click(QObject* sender);
    void Options2Click(QObject* sender);
    void MenuItem2Click(QObject* sender);
    void Clock1Click(QObject* sender);
    void Help2Click(QObject* sender);
    void About1Click(QObject* sender);
    void trayIconMinimize(QObject* sender);
    void trayIconRestore(QObject* sender);
    void popTrayPopup(QObject* sender);
    void Showclock1Click(QObject* sender);
    void Events1Click(QObject* sender);
    void Restore1Click(QObject* sender);
    void Quit1Click(QObject* sender);

    // The status bar's one simple text.
    QString StatusText() const;
    void SetStatusText(const QString& text);

    // The reminders the tick scans and the tray menu names; none until given.
    void UseReminders(TReminders* reminders);
    // The desktop's notification of a reminder that fired, unless the setting keeps reminders in the program.
    void NotifyDesktop(const TFiredEvent& fired);
    // The desktop notification's action: the program's own notification comes to the front.
    void DesktopNotifier1ActionInvoked(QObject* sender);
    TReminders* Reminders() const { return FReminders; }

signals:
    // Every quarter-second tick, with its moment: the clocks shown follow it.
    void Ticked(TDateTime now);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SyncStatusChanged(const QString& text);
    void SyncFinished(const TSyncRunResult& result);
    // The tray icon's tooltip: the program's name, the next pending event as the tray menu names it, the last run.
    void UpdateTrayToolTip();
    QString FLastSyncText;
    QString FNextEventText;  // the tray menu's first item, once worked out
    void PlaceAtDesktopCentre();
    void CentreFrameWhenKnown(int triesLeft);
    void StatusMessageChanged(const QString& text);
    bool FPlacedOnce = false;  // the first showing has placed the window
    QPointer<TReminders> FReminders;
    // Changes of the event list since the tray menu's first item was last worked out.
    bool FEventListChanged = false;
    bool FStartingMinimized = false;  // started minimized without a tray, moments ago
    void BuildLayout();
    void BuildMenus();
    void ConnectHandlers();
};

extern TfrmMain* frmMain;
