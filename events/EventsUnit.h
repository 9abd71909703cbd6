#pragma once

#include "events/core/EventEntry.h"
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

// An entry of lvEvents. It keeps its five texts in fields of its own, so that the tick reads them by reference,
// and remembers the due moment its Time was last read as, until the Time or the regional formats change.
class TEventItem : public QTreeWidgetItem {
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 1;

    TEventItem() : QTreeWidgetItem(ItemType) {}
    explicit TEventItem(const TEventEntry& entry);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;

    const QString& Field(TEventField field) const { return FText[int(field)]; }
    void SetField(TEventField field, const QString& value);
    bool DueTime(quint64 formatStamp, TDateTime& due) const;

private:
    QString FText[EventFieldCount];
    mutable quint64 FParsedStamp = 0;  // 0: Time not read yet
    mutable bool FParsedOk = false;
    mutable TDateTime FParsedDue = 0;
};

// The event list as the items of a list view: column 0 the caption, columns 1 to 4 the sub-items, the last hidden.
class TListViewEvents : public TEventList {
public:
    explicit TListViewEvents(QTreeWidget* listView);

    int Count() const override;
    const QString& Field(int index, TEventField field) const override;
    void SetField(int index, TEventField field, const QString& value) override;
    void Append(const TEventEntry& entry) override;
    void Delete(int index) override;
    void Clear() override;
    void BeginScan() override;
    bool DueTime(int index, TDateTime& due) const override;

private:
    QTreeWidgetItem* Item(int index) const;

    QTreeWidget* FListView;
    quint64 FFormatStamp = 0;
    mutable QString FScratch;  // the text of an item that is not a TEventItem
};

// The names (no folder) of the sound files in a folder: "*.wav" in any case, plain visible files only, sorted by
// name without regard to case. A missing folder gives none.
QStringList SoundFileNames(const QString& folder);
// The names of several folders in one list, each name once, in the same order as for one folder.
QStringList SoundFileNames(const QStringList& folders);

// The events window: the event list (the one copy of it) and the reminder editor.
class TfrmEvents : public TForm {
    Q_OBJECT
public:
    explicit TfrmEvents(QWidget* parent = nullptr);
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
    // Whether the list holds anything the store does not: set by every change to lvEvents, cleared by the load and by
    // a write that succeeded.
    bool EventsModified() const { return FModified; }

    // Entry access, by position.
    TEventList& Events() { return *FEvents; }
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
    void WatchForChanges();
    void FillSoundNames();
    void SetPickers(TDateTime value);
    void SetPickerFormats();
    void FitToFont();
    void FocusWindowChanged(QWindow* window);

    std::unique_ptr<TListViewEvents> FEvents;
    bool FModified = false;
    // Set when the window is hidden other than by the user's closing, until it is active again: its openings meanwhile
    // keep the details panel as it was.
    bool FResumeEditing = false;
    TDateTime FOpeningMoment = 0;    // what the last opening put into the pickers
    QPersistentModelIndex FHotItem;  // the entry under the pointer, while it rests there
    QPointer<QWidget> FFocusedForm;  // the program's window that last had the focus, dialog boxes left out
};

extern TfrmEvents* frmEvents;
