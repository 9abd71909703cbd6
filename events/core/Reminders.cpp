#include "events/core/Reminders.h"

#include "events/core/EventStore.h"
#include "events/core/EventTick.h"
#include "platform/core/RegionalFormat.h"
#include "ui/core/AppFolder.h"

#include <algorithm>

TReminders::TReminders(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TFiredEvent>();
}

TReminders::~TReminders() = default;

const QString& TReminders::Field(int index, TEventField field) const {
    return FEntries[size_t(index)].Entry.Field(field);
}

void TReminders::Touch() {
    FModified = true;
}

void TReminders::SetField(int index, TEventField field, const QString& value) {
    TItem& item = FEntries[size_t(index)];
    QString& text = item.Entry.Field(field);
    if (text == value)
        return;
    text = value;
    if (field == TEventField::Time)
        item.ParsedStamp = 0;
    Touch();
    if (FLoading)
        return;
    emit EntryChanged(index);
    emit Changed();
}

void TReminders::Append(const TEventEntry& entry) {
    TItem item;
    item.Entry = entry;
    item.Id = FNextId++;
    FEntries.push_back(std::move(item));
    Touch();
    if (FLoading)
        return;
    emit EntryInserted(Count() - 1);
    emit Changed();
}

void TReminders::Delete(int index) {
    FEntries.erase(FEntries.begin() + index);
    Touch();
    emit EntryRemoved(index);
    emit Changed();
}

void TReminders::Clear() {
    FEntries.clear();
    Touch();
    if (FLoading)
        return;
    emit ListReset();
    emit Changed();
}

void TReminders::BeginScan() {
    FFormatStamp = FormatStamp();
}

bool TReminders::DueTime(int index, TDateTime& due) const {
    const TItem& item = FEntries[size_t(index)];
    const quint64 stamp = FFormatStamp ? FFormatStamp : FormatStamp();
    if (item.ParsedStamp != stamp) {
        item.ParsedOk = TryStrToDateTime(item.Entry.Time, item.ParsedDue);
        item.ParsedStamp = stamp;
    }
    if (item.ParsedOk)
        due = item.ParsedDue;
    return item.ParsedOk;
}

quint64 TReminders::IdAt(int index) const {
    return index >= 0 && index < Count() ? FEntries[size_t(index)].Id : 0;
}

int TReminders::IndexOf(quint64 id) const {
    if (id == 0)
        return -1;
    const auto found = std::find_if(FEntries.cbegin(), FEntries.cend(), [id](const TItem& i) { return i.Id == id; });
    return found == FEntries.cend() ? -1 : int(found - FEntries.cbegin());
}

QString TReminders::StorePath() const {
    return AppFolder() + QStringLiteral("Horavel.ini");
}

void TReminders::Load(TDateTime now) {
    TEventVector loaded;
    LoadEventStore(StorePath(), loaded);
    FLoading = true;
    FEntries.clear();
    FEntries.reserve(loaded.Entries.size());
    for (TEventEntry& entry : loaded.Entries)
        Append(entry);
    CatchUpRepeats(*this, now);
    FLoading = false;
    // The catch-up is made again at every load: the store holds what was just read.
    FModified = false;
    emit ListReset();
    emit Changed();
}

void TReminders::Write() {
    SaveEventStore(StorePath(), *this);
    FModified = false;
}

void TReminders::Tick(TDateTime now) {
    TTickActions actions;
    actions.Save = [this] {
        Write();
        emit SavedByTick();
    };
    actions.Fire = [this](int index, bool postponed) {
        TFiredEvent fired;
        fired.Id = IdAt(index);
        fired.Index = index;
        fired.Entry = Entry(index);
        fired.Postponed = postponed;
        // Blocks until the sound has played, so that what shows the reminder follows it.
        PlayEventFile(fired.Entry.FileName);
        emit Fired(fired);
    };
    ScanEvents(*this, now, actions);
}

void TReminders::Disable(quint64 id) {
    const int index = IndexOf(id);
    if (index < 0)
        return;
    SetField(index, TEventField::Type, EventTypeText(EventCode::Disabled));
    SetField(index, TEventField::TypeID, QString::number(EventCode::Disabled));
}

void TReminders::Remove(quint64 id) {
    const int index = IndexOf(id);
    if (index >= 0)
        Delete(index);
}
