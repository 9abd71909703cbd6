#include "clock/Clock.h"

#include "app/MainUnit.h"
#include "platform/Forms.h"
#include "platform/TrayIcon.h"
#include "platform/WindowCaption.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/Artwork.h"
#include "ui/core/AppFolder.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

TfrmClock* frmClock = nullptr;

namespace {
const QColor Lime(0, 255, 0);
const Qt::WindowFlags BareFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
// A thin frame with a small caption bar and nothing in it: no title (the caption is empty) and no buttons.
const Qt::WindowFlags FramedFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;

QString LayoutFile() {
    return AppFolder() + QStringLiteral("timesync.ini");
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Lime);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}
}  // namespace

TfrmClock::TfrmClock(QWidget* parent) : QWidget(parent, BareFlags) {
    setObjectName(QStringLiteral("frmClock"));
    frmClock = this;
    setWindowTitle(QString());
    setFixedSize(195, 54);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Hints show even while another program is active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Hiding the clock never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("10:23:54 AM"), QRect(8, 0, 187, 37), 32);
    Label3 = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("Mon 13 10 2001"), QRect(0, 38, 95, 16), 13);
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
        button->setFocusPolicy(Qt::NoFocus);
        ToolBar1->addWidget(button);
        return button;
    };
    ToolButton1 = addButton(QStringLiteral("ToolButton1"), QStringLiteral("Show main window"), 0);
    ToolButton2 = addButton(QStringLiteral("ToolButton2"), QStringLiteral("Hide clock"), 1);
    ToolBar1->setGeometry(156, 32, 34, 16);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);

    Wire(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Wire(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(ToolButton1); });
    Wire(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(ToolButton2); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TfrmClock::FocusWindowChanged);

    GuardedCall([this] { FormCreate(this); });
}

TfrmClock::~TfrmClock() {
    GuardedCall([this] { FormDestroy(this); });
    if (frmClock == this)
        frmClock = nullptr;
}

void TfrmClock::FormCreate(QObject*) {
    const TDateTime now = Now();
    Label1->setText(TimeToStr(now));
    Label3->setText(DateToStr(now));
    TIniFile ini(LayoutFile());
    if (ini.ReadInteger(QStringLiteral("Layout"), QStringLiteral("Clock State"), 1) != 0)
        show();
    if (frmMain)
        frmMain->Clock1->setChecked(isVisible());
    const QRect desktop =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry() : QRect(0, 0, 1024, 768);
    const int top = ini.ReadInteger(QStringLiteral("Layout"), QStringLiteral("Top"), desktop.height() - height() - 28);
    move(x(), top);
    const int left = ini.ReadInteger(QStringLiteral("Layout"), QStringLiteral("Left"), 0);
    move(left, y());
}

void TfrmClock::FormShow(QObject*) {
    Timer1->start();
}

void TfrmClock::FormHide(QObject*) {
    if (frmMain)
        frmMain->Clock1->setChecked(isVisible());
}

void TfrmClock::FormDestroy(QObject*) {
    // The frame's corner from the client area and the frame as the window manager has it now: after a frame
    // change the widget's own idea of its frame lags behind.
    QPoint place = geometry().topLeft();
    if (windowHandle()) {
        const QMargins frame = windowHandle()->frameMargins();
        place -= QPoint(frame.left(), frame.top());
    }
    TIniFile ini(LayoutFile());
    ini.WriteInteger(QStringLiteral("Layout"), QStringLiteral("Top"), place.y());
    ini.WriteInteger(QStringLiteral("Layout"), QStringLiteral("Left"), place.x());
}

void TfrmClock::Timer1Timer(QObject*) {
    SetStayOnTop();
    if (frmMain)
        frmMain->Clock1->setChecked(isVisible());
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
    close();
    TIniFile ini(LayoutFile());
    ini.WriteInteger(QStringLiteral("Layout"), QStringLiteral("Clock State"), isVisible() ? 1 : 0);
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
    // Through the existing native window, so the clock keeps its place and visibility and no show or hide handler
    // runs (setWindowFlags would make a new window, hidden). The window manager keeps the clock's face where it was
    // and grows the frame around it. Before the window exists the flags simply apply when it is made.
    if (QWindow* window = windowHandle()) {
        overrideWindowFlags(flags);
        window->setFlags(flags);
        if (HasFrame())
            SetBareCaptionBar(this);
    } else {
        setWindowFlags(flags);
    }
}

void TfrmClock::FocusWindowChanged(QWindow* window) {
    if (!window)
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
    QWidget::mouseReleaseEvent(event);
}

void TfrmClock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        GuardedCall([this] { FormShow(this); });
}

void TfrmClock::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        GuardedCall([this] { FormHide(this); });
}
