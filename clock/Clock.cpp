#include "clock/Clock.h"

#include "app/MainUnit.h"
#include "platform/FloatingWindow.h"
#include "platform/Forms.h"
#include "platform/TrayIcon.h"
#include "platform/WindowCaption.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"
#include "ui/core/LayoutSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

TfrmClock* frmClock = nullptr;

namespace {
// A plain top-level window that belongs to no other (FloatingFlags), told to be a utility window before each mapping.
const Qt::WindowFlags BareFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
// A thin frame with a small caption bar and nothing in it: no title (the caption is empty) and no buttons.
const Qt::WindowFlags FramedFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
}  // namespace

QPoint ClockPlaceOnScreens(const QPoint& stored, const QSize& size, const QList<TScreenArea>& screens,
                           const QPoint& defaultPlace) {
    const QRect window(stored, size);
    const TScreenArea* best = nullptr;
    qint64 bestArea = 0;
    for (const TScreenArea& screen : screens) {
        const QRect common = window.intersected(screen.Geometry);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = &screen;
        }
    }
    if (!best)
        return defaultPlace;
    const QRect area = best->Available.isValid() ? best->Available : best->Geometry;
    // A clock larger than the area keeps its top-left corner on it.
    const int x = std::max(area.left(), std::min(stored.x(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(stored.y(), area.top() + area.height() - size.height()));
    return {x, y};
}

namespace {
QList<TScreenArea> ScreenAreas() {
    QList<TScreenArea> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << TScreenArea{screen->geometry(), screen->availableGeometry()};
    return areas;
}
}  // namespace

TfrmClock::TfrmClock(QWidget* parent) : QWidget(parent, BareFlags) {
    setObjectName(QStringLiteral("frmClock"));
    frmClock = this;
    setWindowTitle(QString());
    // No caption to show, but a name for screen readers.
    setAccessibleName(QStringLiteral("Clock"));
    setFixedSize(195, 54);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Hints show even while another program is active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Hiding the clock never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    KeepFloating(this, false);

    Label1 = MakeLimeLabel(this, QStringLiteral("Label1"), QStringLiteral("10:23:54 AM"), QRect(8, 0, 187, 37), 32);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3 = MakeLimeLabel(this, QStringLiteral("Label3"), QStringLiteral("Mon 13 10 2001"), QRect(0, 38, 95, 16), 13);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->installEventFilter(this);
    Label3->installEventFilter(this);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(10, 10));
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->setStyleSheet(
        QStringLiteral("QToolBar { background: black; border: 0px; padding: 0px; spacing: 0px; }"
                       "QToolButton { background: black; border: 0px; padding: 0px; margin: 0px; }"
                       "QToolButton:hover { border: 1px solid #00ff00; }"));
    auto addButton = [this](const QString& name, const QString& hint, int image) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setIcon(QIcon(ClockButtonImage(image)));
        button->setIconSize(QSize(10, 10));
        button->setFixedSize(17, 16);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAccessibleName(hint);
        ToolBar1->addWidget(button);
        return button;
    };
    ToolButton1 = addButton(QStringLiteral("ToolButton1"), QStringLiteral("Show main window"), 0);
    ToolButton2 = addButton(QStringLiteral("ToolButton2"), QStringLiteral("Hide clock"), 1);
    ToolBar1->setGeometry(156, 32, 34, 16);
    ToolBar1->setAccessibleName(QStringLiteral("Clock toolbar"));
    // The bar's own button for what does not fit; never shown here, it still is one of the bar's controls.
    if (auto* more = ToolBar1->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);

    Wire(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Wire(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });
    Wire(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(ToolButton2); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TfrmClock::FocusWindowChanged);

    // Shown or hidden, the clock follows the main window's tick.
    if (frmMain)
        connect(frmMain, &TfrmMain::Ticked, this, &TfrmClock::ShowTime);
    GuardedCall([this] { FormCreate(this); });
}

TfrmClock::~TfrmClock() {
    GuardedCall([this] { FormDestroy(this); });
    if (frmClock == this)
        frmClock = nullptr;
}

void TfrmClock::ShowTime(TDateTime now) {
    Label1->setText(TimeToStr(now));
    Label3->setText(DateToStr(now));
}

void TfrmClock::FormCreate(QObject*) {
    ShowTime(Now());
    if (LayoutSettings::ClockShown())
        show();
    if (frmMain)
        frmMain->Clock1->setChecked(isVisible());
    const QPoint defaultPlace = DefaultPlace();
    move(ClockPlaceOnScreens(LayoutSettings::ClockPlace(defaultPlace), size(), ScreenAreas(), defaultPlace));
}

QPoint TfrmClock::DefaultPlace() const {
    const QRect desktop =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry() : QRect(0, 0, 1024, 768);
    return {0, desktop.height() - height() - 28};
}

bool TfrmClock::Seen() const {
    return isVisible() && !isMinimized();
}

void TfrmClock::ShowInFront() {
    // Whatever the window manager made of the clock (minimized it, lost it off a screen), it comes back whole.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // Partly on a screen is where the user left it while the program runs; wholly off, it could not be reached.
    bool reachable = false;
    for (const TScreenArea& screen : ScreenAreas())
        reachable = reachable || geometry().intersects(screen.Geometry);
    if (!reachable)
        move(DefaultPlace());
    const bool wasVisible = isVisible();
    if (!wasVisible)
        show();  // the check mark follows from the show's own tick
    SetStayOnTop();
    raise();
    if (wasVisible && frmMain)
        frmMain->Clock1->setChecked(Seen());
}

void TfrmClock::FormShow(QObject*) {
    Timer1->start();
}

void TfrmClock::FormHide(QObject*) {
    if (frmMain)
        frmMain->Clock1->setChecked(isVisible());
}

void TfrmClock::FormDestroy(QObject*) {
    // The window's top-left corner, the frame's when it is up: the frame comes and goes around that corner (the face
    // moves by the frame instead), so the clock opens where it stood however often it ended with its frame up.
    // A new frame still on its way (the focus went to the main window just before the end) stands where the old one
    // did.
    NoteFrame();
    LayoutSettings::SetClockPlace(FReframePending ? FReframeCorner : KeptCorner());
}

void TfrmClock::Timer1Timer(QObject*) {
    SetStayOnTop();
    if (frmMain)
        frmMain->Clock1->setChecked(Seen());
    Timer1->stop();
}

void TfrmClock::Label1Click(QObject*) {
    SetFrame(true);
}

void TfrmClock::Label1DblClick(QObject*) {
    SetFrame(false);
}

void TfrmClock::FormDeactivate(QObject*) {
    SetFrame(false);
}

void TfrmClock::ToolButton1Click(QObject*) {
    if (frmMain && frmMain->trayIcon)
        frmMain->trayIcon->Restore();
}

void TfrmClock::ToolButton2Click(QObject*) {
    FClosingByButton = true;
    close();
    FClosingByButton = false;
    WriteClockState();
}

void TfrmClock::WriteClockState() {
    LayoutSettings::SetClockShown(Seen());
}

void TfrmClock::WindowManagerMinimized(bool usersChoice) {
    if (!isMinimized() || !isVisible())
        return;
    // Going to the tray through the main window's minimize takes the clock along (the window manager minimizes the
    // program's windows together); the tray brings it back by itself.
    if (frmMain &&
        ((frmMain->isVisible() && frmMain->isMinimized()) || (frmMain->trayIcon && frmMain->trayIcon->Busy())))
        return;
    // A window manager hiding the clock of its own accord (KWin's rule for other programs' tool windows, say) is not
    // the user closing it: the clock comes back and nothing is stored. Brought back once a while at most, should a
    // window manager insist.
    if (!usersChoice) {
        if (!FLastUnhidden.isValid() || FLastUnhidden.elapsed() > 2000) {
            FLastUnhidden.start();
            ShowInFront();
        }
        return;
    }
    // The clock has no minimized state a user could get back from (no taskbar button): minimizing it is hiding it.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    WriteClockState();
}

bool TfrmClock::HasFrame() const {
    return !(windowFlags() & Qt::FramelessWindowHint);
}

void TfrmClock::SetStayOnTop() {
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        ApplyFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void TfrmClock::SetFrame(bool frame) {
    if (frame == HasFrame())
        return;
    ApplyFlags(frame ? FramedFlags : BareFlags);
}

void TfrmClock::ApplyFlags(Qt::WindowFlags flags) {
    if (!windowHandle()) {
        setWindowFlags(flags);  // applies when the window is made
        return;
    }
    // Window managers decorate a window as they find it when it is mapped, and some (KWin) never look at its hints
    // again while it stays mapped. Mapped again at once, a window may be lost while the window manager is still letting
    // go of it, so the clock gets a new native window with the new flags. That happens once the event that asked for
    // it is over (a click, a focus change), as the old window may still be in use there; the flags count from now.
    NoteFrame();
    const bool framed = !(flags & Qt::FramelessWindowHint);
    if (!FReframePending) {
        if (framed && !HasFrame())
            FBareCorner = Corner();
        FReframeCorner = framed ? Corner() : KeptCorner();
    }
    FReframePending = true;
    overrideWindowFlags(flags);
    QMetaObject::invokeMethod(
        this, [this] { GuardedCall([this] { Reframe(); }); }, Qt::QueuedConnection);
}

void TfrmClock::Reframe() {
    if (!FReframePending)
        return;
    // Showing a window closes every open menu, also one that the click taking the focus from the clock has just
    // opened: the new window waits until the menu is closed.
    if (isVisible() && QApplication::activePopupWidget()) {
        if (!FReframeWaits) {
            FReframeWaits = true;
            QTimer::singleShot(50, this, [this] {
                FReframeWaits = false;
                GuardedCall([this] { Reframe(); });
            });
        }
        return;
    }
    FReframePending = false;
    // The show and hide handlers do not run. The window's top-left corner, frame included, stays where it was; the face
    // moves by the frame.
    const bool shown = isVisible();
    const bool focused = shown && isActiveWindow();
    FReframing = true;
    if (shown)
        hide();
    destroy();
    // Framed, the position names the frame's corner (the window manager puts the frame there); bare, the window's own.
    // Qt would count a frame that is gone, so the bare window is placed by its own geometry.
    if (HasFrame())
        move(FReframeCorner);
    else
        setGeometry(QRect(FReframeCorner, size()));
    winId();  // the new window, unmapped yet, so its caption bar is asked for before the window manager sees it
    if (HasFrame())
        SetBareCaptionBar(this);
    if (shown)
        show();
    FReframing = false;
    // The new frame's size and place, once the window manager has put it up.
    FFramePlaced = false;
    FFrameSettling = HasFrame();
    for (const int ms : {300, 1500})
        QTimer::singleShot(ms, this, [this, ms] {
            NoteFrame();
            if (FFramePlaced || ms == 1500)
                FFrameSettling = false;
        });
    // The focus leaves the old window for another of the program before it comes to the new one: no deactivation.
    FClockHadFocus = false;
    if (focused)
        activateWindow();
}

QPoint TfrmClock::Corner() const {
    return geometry().topLeft() - (HasFrame() ? FFrameOffset : QPoint());
}

QPoint TfrmClock::KeptCorner() const {
    // A window manager may push a new frame to keep it on the screen (xfwm4 at the bottom edge): unless the user has
    // moved the clock by its frame since, it goes back to where it stood before, or every framing would move it.
    if (HasFrame() && FFramePlaced && !FFrameSettling && Corner() == FFramePlacedCorner)
        return FBareCorner;
    return Corner();
}

void TfrmClock::NoteFrame() {
    // The frame as the window manager has it while the window is up; at the end it may be gone already. Figures off
    // the scale of a caption bar come from a window being let go of, not from a frame.
    if (!isVisible() || !HasFrame())
        return;
    const QMargins extents = FrameExtents(this);
    const QPoint offset =
        extents.isNull() ? geometry().topLeft() - frameGeometry().topLeft() : QPoint(extents.left(), extents.top());
    if (offset.x() >= 0 && offset.x() <= 64 && offset.y() > 0 && offset.y() <= 96) {
        FFrameOffset = offset;
        if (FFrameSettling) {
            FFramePlacedCorner = Corner();
            FFramePlaced = true;
        }
    }
}

void TfrmClock::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    NoteFrame();
}

void TfrmClock::FocusWindowChanged(QWindow* window) {
    if (!window || FReframing)
        return;  // another program took the focus: the frame stays
    if (window == windowHandle()) {
        FClockHadFocus = true;
        return;
    }
    if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return;
    if (FClockHadFocus) {
        FClockHadFocus = false;
        GuardedCall([this] { FormDeactivate(this); });
    }
}

bool TfrmClock::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mouseButton =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (mouseButton && (watched == Label1 || watched == Label3)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress)
            FDoubleClicked = false;
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            // The release that ends a double-click is no new click.
            const bool click =
                !FDoubleClicked && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
            FDoubleClicked = false;
            if (click)
                GuardedCall([this] { Label1Click(this); });
            return true;
        }
        if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
            FDoubleClicked = true;
            GuardedCall([this] { Label1DblClick(this); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmClock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        GuardedCall([this] { Label1Click(this); });
    // The tray menu, reachable also where there is no tray (GNOME's default): the right button released over the clock.
    if (event->button() == Qt::RightButton && rect().contains(event->position().toPoint()) && frmMain &&
        frmMain->trayIcon) {
        const QPoint position = event->globalPosition().toPoint();
        GuardedCall([this, position] { PopupTrayMenu(position); });
    }
    QWidget::mouseReleaseEvent(event);
}

void TfrmClock::PopupTrayMenu(const QPoint& position) {
    // While the menu opens from the clock it belongs to the clock: as a transient of the main window (the menu's
    // owner), a window manager that has minimized that window (mutter, with no tray to go to) hides the menu along with
    // it.
    if (QMenu* menu = frmMain->popTray) {
        menu->winId();
        if (QWindow* menuWindow = menu->windowHandle()) {
            const QPointer<QWindow> owner = menuWindow->transientParent();
            menuWindow->setTransientParent(windowHandle());
            connect(
                menu, &QMenu::aboutToHide, menuWindow,
                [menuWindow, owner] {
                    if (owner)
                        menuWindow->setTransientParent(owner);
                },
                Qt::SingleShotConnection);
        }
    }
    frmMain->trayIcon->PopupAt(position);
}

void TfrmClock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && !FReframing)
        GuardedCall([this] { FormShow(this); });
}

void TfrmClock::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !FReframing) {
        // The user minimizes the clock by its frame's button or, while it has the focus, by the window manager's keys;
        // without a frame and the focus, the minimize is the window manager's own.
        const bool usersChoice = HasFrame() || isActiveWindow();
        // Queued: the main window's own state change from the same minimize may still be on its way.
        QMetaObject::invokeMethod(
            this, [this, usersChoice] { GuardedCall([this, usersChoice] { WindowManagerMinimized(usersChoice); }); },
            Qt::QueuedConnection);
    }
}

void TfrmClock::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The window manager's close button: the clock is hidden as by "Hide clock", and stored so.
    if (!FClosingByButton && event->isAccepted()) {
        QMetaObject::invokeMethod(
            this, [this] { GuardedCall([this] { WriteClockState(); }); }, Qt::QueuedConnection);
    }
}

void TfrmClock::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous() && !FReframing)
        GuardedCall([this] { FormHide(this); });
}
