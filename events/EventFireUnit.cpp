#include "events/EventFireUnit.h"

#include "events/core/EventEntry.h"
#include "events/core/Reminders.h"
#include "platform/Accessibility.h"
#include "platform/FloatingWindow.h"
#include "platform/SpinButton.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

TfrmEventFire* frmEventFire = nullptr;

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                        const QString& glyph, const QRect& geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    SetClassNameForLook(button, "TBitBtn");
    button->setToolTip(hint);
    if (caption.isEmpty())
        button->setAccessibleName(hint);
    button->setIcon(QIcon(GlyphImage(glyph)));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// A dialog's frame on a window of its own: a reminder must come up on top whatever program is active.
TfrmEventFire::TfrmEventFire(TReminders* reminders, QWidget* parent)
    : TForm(parent, FloatingFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowCloseButtonHint)) {
    setObjectName(QStringLiteral("frmEventFire"));
    KeepFloating(this, true);
    frmEventFire = this;
    BuildLayout();
    Wire(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    Wire(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
    Wire(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(BitBtn3); });
    Wire(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(BitBtn4); });
    Wire(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(BitBtn5); });
    Wire(CSpinButton1, &TCSpinButton::UpClick, this, [this] { CSpinButton1UpClick(CSpinButton1); });
    Wire(CSpinButton1, &TCSpinButton::DownClick, this, [this] { CSpinButton1DownClick(CSpinButton1); });
    FReminders = reminders;
    if (FReminders)
        connect(FReminders, &TReminders::Fired, this, &TfrmEventFire::EventFired);
    // A screen reader reads a reminder out as it comes up, whichever program has the keyboard.
    TreatAsAlert(this);
    GuardedCall([this] { FormCreate(this); });
}

TfrmEventFire::~TfrmEventFire() {
    // Clears the global only if it still names this window; a newer instance may have taken it
    // over.
    if (frmEventFire == this)
        frmEventFire = nullptr;
}

void TfrmEventFire::BuildLayout() {
    setWindowTitle(QStringLiteral("Event notification"));
    resize(440, 143);
    setToolTipDuration(-1);

    // Left: the event's text.
    Label1 = MakeBand(this, QStringLiteral("Label1"), QStringLiteral("Event text"));
    Label1->setGeometry(0, 0, 289, 17);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 17, 289, 126);
    Memo1->setReadOnly(true);
    QPalette white = Memo1->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(white);
    Label1->setBuddy(Memo1);

    // Right: what to do about it.
    Label2 = MakeBand(this, QStringLiteral("Label2"), QStringLiteral("Remind me in"));
    Label2->setGeometry(293, 0, 147, 17);
    BitBtn2 = MakeButton(this, QStringLiteral("BitBtn2"), QStringLiteral("&1 min"),
                         QStringLiteral("Remind me in 1 minute"), QStringLiteral("snooze"), QRect(298, 22, 66, 25));
    BitBtn3 = MakeButton(this, QStringLiteral("BitBtn3"), QStringLiteral("5 min"),
                         QStringLiteral("Remind me in 5 minutes"), QStringLiteral("snooze"), QRect(368, 22, 66, 25));
    BitBtn4 = MakeButton(this, QStringLiteral("BitBtn4"), QStringLiteral("10 &min"),
                         QStringLiteral("Remind me in 10 minutes"), QStringLiteral("snooze"), QRect(298, 51, 114, 25));
    CSpinButton1 = new TCSpinButton(this);
    CSpinButton1->setObjectName(QStringLiteral("CSpinButton1"));
    CSpinButton1->setGeometry(414, 51, 20, 25);
    CSpinButton1->setAccessibleName(QStringLiteral("Snooze minutes"));
    CheckBox1 = new QCheckBox(QStringLiteral("Disable event"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(300, 82, 134, 20);
    lblWaiting = new QLabel(Label1);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    lblWaiting->setGeometry(150, 0, 136, 17);
    lblWaiting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont plain = lblWaiting->font();
    plain.setBold(false);
    lblWaiting->setFont(plain);
    lblWaiting->hide();
    BitBtn5 = MakeButton(this, QStringLiteral("BitBtn5"), QString(), QStringLiteral("Delete event"),
                         QStringLiteral("delete"), QRect(298, 108, 32, 30));
    BitBtn1 = MakeButton(this, QStringLiteral("BitBtn1"), QString(), QStringLiteral("Close window"),
                         QStringLiteral("close"), QRect(402, 108, 32, 30));
    // What to do comes first; the text, read-only, last.
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, CSpinButton1);
    setTabOrder(CSpinButton1, CheckBox1);
    setTabOrder(CheckBox1, BitBtn5);
    setTabOrder(BitBtn5, BitBtn1);
    setTabOrder(BitBtn1, Memo1);
}

void TfrmEventFire::FormCreate(QObject*) {
    // Must agree with the "10 min" caption and hint that BuildLayout gives BitBtn4, since
    // UpdateSnoozeButton first runs at a spin click.
    FSnoozeMinutes = 10;
    ApplyFormLook(this);
}

// Unmarks "Disable event" at each activation, so that a mark left from an earlier one is not
// applied unnoticed.
void TfrmEventFire::FormActivate(QObject*) {
    CheckBox1->setChecked(false);
}

void TfrmEventFire::changeEvent(QEvent* event) {
    TForm::changeEvent(event);
    // The same event type also arrives when the window loses activation; isActiveWindow leaves
    // only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        GuardedCall([this] { FormActivate(this); });
}

void TfrmEventFire::BitBtn1Click(QObject*) {
    const auto next = qScopeGuard([this] { Answered(); });
    CloseNotification();
    WriteChanges();
}

void TfrmEventFire::BitBtn2Click(QObject*) {
    const auto next = qScopeGuard([this] { Answered(); });
    PostponeEvent(1);
    CloseNotification();
    WriteChanges();
}

void TfrmEventFire::BitBtn3Click(QObject*) {
    const auto next = qScopeGuard([this] { Answered(); });
    PostponeEvent(5);
    CloseNotification();
    WriteChanges();
}

void TfrmEventFire::BitBtn4Click(QObject*) {
    const auto next = qScopeGuard([this] { Answered(); });
    PostponeEvent(FSnoozeMinutes);
    CloseNotification();
    WriteChanges();
}

void TfrmEventFire::CSpinButton1UpClick(QObject*) {
    ++FSnoozeMinutes;
    UpdateSnoozeButton();
}

void TfrmEventFire::CSpinButton1DownClick(QObject*) {
    // Stops at 0, which makes a copy that is due at once.
    if (FSnoozeMinutes > 0)
        --FSnoozeMinutes;
    UpdateSnoozeButton();
}

void TfrmEventFire::UpdateSnoozeButton() {
    BitBtn4->setText(QString::number(FSnoozeMinutes) + QStringLiteral(" min"));
    BitBtn4->setToolTip(QStringLiteral("Remind me in ") + QString::number(FSnoozeMinutes) +
                        QStringLiteral(" minute(s)"));
}

void TfrmEventFire::BitBtn5Click(QObject*) {
    const auto next = qScopeGuard([this] { Answered(); });
    if (FReminders)
        FReminders->Remove(FEventId);
    Close();
    WriteChanges();
}

// Snooze, disable and delete are the user's last word on the reminder and nothing saves after them: they go to the
// store at once, with whatever else the list holds that the store does not. A failed write is told without waiting
// for the user, and tried again later.
void TfrmEventFire::WriteChanges() {
    if (FReminders && FReminders->Modified())
        FReminders->Save();
}

void TfrmEventFire::EventFired(const TFiredEvent& fired) {
    // Several reminders often fall due together (after a wake, at start-up): each is seen in turn.
    FWaiting.push_back(fired);
    if (FShowing)
        UpdateWaitingSign();
    else
        ShowNextWaiting();
}

void TfrmEventFire::ShowNextWaiting() {
    if (FShowing || FWaiting.empty())
        return;
    const TFiredEvent fired = FWaiting.front();
    FWaiting.pop_front();
    ShowFired(fired);
}

void TfrmEventFire::ShowFired(const TFiredEvent& fired) {
    const int index = FReminders ? FReminders->IndexOf(fired.Id) : -1;
    FEventIndex = index >= 0 ? index : fired.Index;
    FEventId = fired.Id;
    FEventFile = fired.Entry.FileName;
    // A postponed copy is removed right after firing: nothing to delete.
    BitBtn5->setEnabled(!fired.Postponed);
    Memo1->setPlainText(fired.Entry.Description);
    // Each reminder starts undecided, whether or not the window manager activates the window.
    CheckBox1->setChecked(false);
    FShowing = true;
    UpdateWaitingSign();
    ShowOnTop();
}

void TfrmEventFire::Answered() {
    FShowing = false;
    ShowNextWaiting();
    UpdateWaitingSign();
}

void TfrmEventFire::UpdateWaitingSign() {
    const int waiting = WaitingCount();
    lblWaiting->setText(waiting > 0 ? QStringLiteral("%1 more waiting ").arg(waiting) : QString());
    lblWaiting->setToolTip(waiting > 0
                               ? QStringLiteral("More reminders are waiting: each comes up when this one is answered")
                               : QString());
    lblWaiting->setVisible(waiting > 0);
}

// The close box and Esc answer the reminder too. The next one comes up once this window is hidden.
void TfrmEventFire::reject() {
    TForm::reject();
    if (isVisible())
        return;
    FShowing = false;
    QMetaObject::invokeMethod(this, &TfrmEventFire::ShowNextWaiting, Qt::QueuedConnection);
}

int TfrmEventFire::ShownEventIndex() const {
    return FReminders ? FReminders->IndexOf(FEventId) : -1;
}

void TfrmEventFire::PostponeEvent(int minutes) {
    if (!FReminders)
        return;
    TEventEntry copy;
    copy.Description = Memo1->toPlainText();
    copy.Time = DateTimeToStr(Now() + minutes / 1440.0);
    copy.Type = EventTypeText(EventCode::Postponed);
    copy.FileName = FEventFile;
    copy.TypeID = QString::number(EventCode::Postponed);
    FReminders->Append(copy);
}

void TfrmEventFire::CloseNotification() {
    if (CheckBox1->isChecked() && FReminders)
        FReminders->Disable(FEventId);
    Close();
}

void TfrmEventFire::ShowOnTop() {
    // Changing the flags of a shown window hides it, so only when they change.
    if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Each reminder starts at its first button, whatever the last one was left at.
    BitBtn2->setFocus();
    AnnounceAlert(this, Memo1->toPlainText());
    show();
    raise();
}

void TfrmEventFire::ShowInFront() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}
