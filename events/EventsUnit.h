#pragma once

#include "events/core/EventEntry.h"
#include "events/core/Reminders.h"
#include "platform/Forms.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTreeWidgetItem>
#include <memory>
#include <vector>

class QComboBox;
class QDateEdit;
class QFileDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QWidget;
class QWindow;

// An entry of lvEvents as the list shows it: its five texts in fields of its own.
class TEventItem : public QTreeWidgetItem {
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 1;

    explicit TEventItem(const TEventEntry& entry);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

    void Show(const TEventEntry& entry);

private:
    QString FText[EventFieldCount];
};

// The names (no folder) of the sound files in a folder: "*.wav" in any case, plain visible files only, sorted by
// name without regard to case. A missing folder gives none.
QStringList SoundFileNames(const QString& folder);
// The names of several folders in one list, each name once, in the same order as for one folder.
QStringList SoundFileNames(const QStringList& folders);

// The events window: shows the reminders' list and edits it. Without reminders of its own to show, it keeps some.
class TfrmEvents : public TForm {
    Q_OBJECT
public:
    explicit TfrmEvents(TReminders* reminders = nullptr, QWidget* parent = nullptr);
    ~TfrmEvents() override;

    bool FNeedLoad = true;

    // Components. pnlButtons (above the list) and pnlDetails (right of it) hold the editor's controls.
    QWidget* pnlButtons;
    QToolButton* SpeedButton3;  // Add
    QToolButton* SpeedButton4;  // Change
    QToolButton* SpeedButton5;  // Delete
    QTreeWidget* lvEvents;
    QFrame* pnlDetails;
    QLabel* lblEventInfo;
    QLabel* Label1;  // "Event Description:"
    QPlainTextEdit* memoDetails;
    QLabel* Label2;  // "Time of alarm:"
    QTimeEdit* DateTimePicker2;
    QDateEdit* DateTimePicker1;
    QLabel* Label3;  // "Type:"
    QComboBox* cmbType;
    QLabel* Label4;  // "Execute file"
    QComboBox* Edit1;
    QToolButton* SpeedButton2;  // Play
    QToolButton* SpeedButton1;  // Browse
    QFrame* Bevel1;
    QPushButton* BitBtn4;  // Close
    QFileDialog* OpenDialog1;
    // Selects the entry the pointer rests on once the hover delay has passed.
    QTimer* tmHotTrack;

    // Handlers.
    void FormCreate(QObject* sender);
    void FormActivate(QObject* sender);
    void lvEventsSelectItem(QObject* sender);
    void BitBtn1Click(QObject* sender);  // Add
    void BitBtn2Click(QObject* sender);  // Change
    void BitBtn3Click(QObject* sender);  // Delete
    void BitBtn4Click(QObject* sender);  // Close: saves
    void SpeedButton1Click(QObject* sender);
    void SpeedButton2Click(QObject* sender);
    void tmHotTrackTimer(QObject* sender);

    // A name of the sound-name list typed or picked in Edit1 becomes its full path in the Sounds folder.
    void ResolveSoundFile();
    QString SoundsFolder() const;  // the user's own, where sounds they add go; ends with '/'
    // The full path of a listed name: the user's own sound of that name, else the shipped one.
    QString SoundPath(const QString& name) const;
    // The entry the details panel describes.
    TEventEntry EntryFromPanel() const;
    // Writes the whole list to the store, then closes the window. A failed write raises and closes nothing.
    void SaveEvents();
    // Writes the whole list to the store and leaves the window as it is. A failed write raises.
    void WriteEvents();
    // Whether the list holds anything the store does not.
    bool EventsModified() const { return FReminders->Modified(); }

    // The list shown, and entry access by position.
    TReminders& Reminders() { return *FReminders; }
    TEventList& Events() { return *FReminders; }
    int EventCount() const;
    TEventEntry Event(int index) const;
    const QString& EventField(int index, TEventField field) const;
    void SetEventField(int index, TEventField field, const QString& value);
    void SetEvent(int index, const TEventEntry& entry);
    void AppendEvent(const TEventEntry& entry);
    void DeleteEvent(int index);
    int SelectedEvent() const;  // -1 when no entry is selected

    // A handle that follows an entry while others come and go; its position, or -1 once the entry is gone.
    QPersistentModelIndex EventHandle(int index) const;
    int EventIndexOf(const QPersistentModelIndex& handle) const;

    QString StorePath() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildButtons();
    void BuildDetails();
    void LoadEvents();
    void FollowReminders();
    void ShowAllEntries();
    void EntryRemoved(int index);
    void FillSoundNames();
    void SetPickers(TDateTime value);
    void SetPickerFormats();
    void FitToFont();
    void FocusWindowChanged(QWindow* window);

    std::unique_ptr<TReminders> FOwnReminders;
    TReminders* FReminders;
    // Set when the window is hidden other than by the user's closing, until it is active again: its openings meanwhile
    // keep the details panel as it was.
    bool FResumeEditing = false;
    bool FBrowsing = false;          // the file dialog of Browse is open
    bool FCloseAfterBrowse = false;  // a save came meanwhile: the window closes once the dialog has
    TDateTime FOpeningMoment = 0;    // what the last opening put into the pickers
    QPersistentModelIndex FHotItem;  // the entry under the pointer, while it rests there
    QPointer<QWidget> FFocusedForm;  // the program's window that last had the focus, dialog boxes left out
};

extern TfrmEvents* frmEvents;
