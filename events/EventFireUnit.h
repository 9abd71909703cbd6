#pragma once

#include "events/core/Reminders.h"
#include "platform/Forms.h"

#include <QPointer>
#include <QString>
#include <deque>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TCSpinButton;

// The notification shown when an event falls due: close, snooze, disable or delete the event. It shows what the
// reminders fire and hands the user's answer back to them.
class TfrmEventFire : public TForm {
    Q_OBJECT
public:
    explicit TfrmEventFire(TReminders* reminders = nullptr, QWidget* parent = nullptr);
    ~TfrmEventFire() override;

    int FEventIndex = 0;     // position of the shown event when it fired
    QString FEventFile;      // its FileName
    int FSnoozeMinutes = 0;  // the third snooze button's minutes; never below 0
    // The shown event itself: it stays with the entry when others are removed in front of it and finds nothing once
    // the entry is gone, so that disable and delete never reach another event.
    quint64 FEventId = 0;

    // Components.
    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    TCSpinButton* CSpinButton1;
    QCheckBox* CheckBox1;
    QLabel* lblWaiting;  // on Label1's band: how many more reminders wait to be shown
    QPushButton* BitBtn5;
    QPushButton* BitBtn1;

    // Handlers.
    void FormCreate(QObject* sender);
    void FormActivate(QObject* sender);
    void BitBtn1Click(QObject* sender);
    void BitBtn2Click(QObject* sender);
    void BitBtn3Click(QObject* sender);
    void BitBtn4Click(QObject* sender);
    void CSpinButton1UpClick(QObject* sender);
    void CSpinButton1DownClick(QObject* sender);
    void BitBtn5Click(QObject* sender);

    // A reminder has fired: the window shows it, or, while it shows one the user has not answered, keeps it until the
    // user has answered that one.
    void EventFired(const TFiredEvent& fired);
    // Fired reminders waiting for the one shown to be answered, oldest first.
    int WaitingCount() const { return int(FWaiting.size()); }
    // The shown event's position in the list now; -1 when it is gone.
    int ShownEventIndex() const;
    // Appends a postponed copy of the shown event, due minutes from now.
    void PostponeEvent(int minutes);
    // Disables the shown event when "Disable event" is marked, then closes the window.
    void CloseNotification();
    // Shows the window without making it modal, on top of other windows.
    void ShowOnTop();
    // The user asked for the shown reminder (the desktop's notification): it comes to the front with the keyboard.
    void ShowInFront();

protected:
    void changeEvent(QEvent* event) override;

public slots:
    void reject() override;

private:
    void BuildLayout();
    void UpdateSnoozeButton();
    void WriteChanges();
    void ShowFired(const TFiredEvent& fired);
    // The user has answered the reminder shown: the next waiting one comes up.
    void Answered();
    void ShowNextWaiting();
    void UpdateWaitingSign();

    std::deque<TFiredEvent> FWaiting;
    bool FShowing = false;  // shows a reminder the user has not answered yet

    QPointer<TReminders> FReminders;
};

extern TfrmEventFire* frmEventFire;
