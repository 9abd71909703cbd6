#pragma once

#include "platform/Forms.h"

#include <QPersistentModelIndex>
#include <QString>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TCSpinButton;

// The notification shown when an event falls due: close, snooze, disable or delete the event.
class TfrmEventFire : public TForm {
    Q_OBJECT
public:
    explicit TfrmEventFire(QWidget* parent = nullptr);
    ~TfrmEventFire() override;

    int FEventIndex = 0;     // position of the shown event when it fired
    QString FEventFile;      // its FileName
    int FSnoozeMinutes = 0;  // the third snooze button's minutes; never below 0
    // The shown event itself: it follows the entry when others are removed in front of it and becomes invalid when
    // the entry goes, so that disable and delete never reach another event.
    QPersistentModelIndex FEventEntry;

    // Components.
    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    TCSpinButton* CSpinButton1;
    QCheckBox* CheckBox1;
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

    // Names the event to act on: its position now, and the entry itself.
    void SetEvent(int index);
    // The shown event's position in the list now; -1 when it is gone.
    int ShownEventIndex() const;
    // Appends a postponed copy of the shown event, due minutes from now.
    void PostponeEvent(int minutes);
    // Disables the shown event when "Disable event" is marked, then closes the window.
    void CloseNotification();
    // Shows the window without making it modal, on top of other windows.
    void ShowOnTop();

protected:
    void changeEvent(QEvent* event) override;

private:
    void BuildLayout();
    void UpdateSnoozeButton();
    void WriteChanges();
};

extern TfrmEventFire* frmEventFire;
