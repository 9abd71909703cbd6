#pragma once

#include "events/core/EventEntry.h"
#include "platform/core/RegionalFormat.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class EWriteError;

// The message of a failed save of the reminders: the file, the system's reason, and that nothing is lost yet.
QString SaveFailureText(const EWriteError& error);

// A reminder that has just fired, as the notification shows it and acts on it.
struct TFiredEvent {
    quint64 Id = 0;          // the entry itself: TReminders::IndexOf finds it, or gives -1 once it is gone
    int Index = -1;          // its position in the list when it fired
    TEventEntry Entry;       // its fields after the firing's change
    bool Postponed = false;  // a postponed copy, removed right after firing
};
Q_DECLARE_METATYPE(TFiredEvent)

// The reminders: the one event list of the program, its store, and the tick's decisions. Windows show it and hand
// their commands to it; every change is announced, so that no window needs another to learn of it.
class TReminders : public QObject, public TEventList {
    Q_OBJECT
public:
    explicit TReminders(QObject* parent = nullptr);
    ~TReminders() override;

    int Count() const override { return int(FEntries.size()); }
    const QString& Field(int index, TEventField field) const override;
    void SetField(int index, TEventField field, const QString& value) override;
    void Append(const TEventEntry& entry) override;
    void Delete(int index) override;
    void Clear() override;
    void BeginScan() override;
    bool DueTime(int index, TDateTime& due) const override;

    // A handle that stays with an entry while others come and go.
    quint64 IdAt(int index) const;
    // The entry's position now; -1 once it is gone.
    int IndexOf(quint64 id) const;

    // The event store: "Horavel.ini" in the app folder.
    QString StorePath() const;
    // Replaces the list with the store's and moves missed repeats on. The store then holds what the list does. Times
    // written under other regional formats (the store records which) are read in those and shown in the current
    // ones; entries no format reads stay as they are, and the user is told once which they are.
    void Load(TDateTime now);
    // The entries whose Time no format reads (placeholders left out), as "Description (Time)".
    QStringList UnreadableEntries() const;
    // Writes the whole list to the store. A failed write raises and leaves the list marked as changed.
    void Write();
    // Writes the whole list to the store without raising: a failure is told (SaveFailed, and the error box that does
    // not wait) once for a run of failures, and the write is tried again at the next change, until one succeeds.
    bool Save();
    // Whether the list holds anything the store does not.
    bool Modified() const { return FModified; }
    // Whether the last write failed.
    bool SaveFailing() const { return FSaveFailing; }

    // One scan at the moment now: due entries are changed, saved and fired (their file played or opened, then
    // Fired). A failed save stops nothing: the scan goes on, and the failure is told as Save tells it.
    void Tick(TDateTime now);

    // The notification's commands, on the entry itself: nothing happens once it is gone.
    void Disable(quint64 id);
    void Remove(quint64 id);

signals:
    // For views of the list, by position.
    void EntryInserted(int index);
    void EntryRemoved(int index);
    void EntryChanged(int index);
    void ListReset();
    // Any change at all, after the signal of the change itself.
    void Changed();
    // An entry has fired: its sound has played, and it wants to be seen.
    void Fired(const TFiredEvent& fired);
    // The tick wrote the list after a firing's change.
    void SavedByTick();
    // A write failed after others had succeeded (or at the first): the message names the file and the reason.
    void SaveFailed(const QString& message);

private:
    struct TItem {
        TEventEntry Entry;
        quint64 Id = 0;
        // The due moment Time was last read as, valid while the formats' stamp is the same.
        mutable quint64 ParsedStamp = 0;
        mutable bool ParsedOk = false;
        mutable TDateTime ParsedDue = 0;
    };
    void Touch();
    // The Time texts follow the regional formats in force: after a change of them, each text written in the former
    // ones is written anew in the current ones.
    void FollowFormats();

    std::vector<TItem> FEntries;
    quint64 FNextId = 1;
    quint64 FFormatStamp = 0;
    bool FModified = false;
    bool FLoading = false;  // no signal per entry while the store is read
    bool FSaveFailing = false;
    bool FRetryQueued = false;
    bool FScanning = false;
    QString FUntoldFailure;                            // a failure of a scan's save, told when the scan has ended
    TFormatSettings FTextSettings = FormatSettings();  // the formats the Time texts are written in
    quint64 FTextStamp = 0;
};
