#include "events/core/Reminders.h"

#include "events/core/EventStore.h"
#include "events/core/EventTick.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/core/AppFolder.h"

#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

TReminders::TReminders(QObject* parent) : QObject(parent) {
    qRegisterMetaType<TFiredEvent>();
}

TReminders::~TReminders() = default;

const QString& TReminders::Field(int index, TEventField field) const {
    return FEntries[size_t(index)].Entry.Field(field);
}

void TReminders::Touch() {
    FModified = true;
    // The store could not be written: each change tries again, once the change is complete.
    if (FSaveFailing && !FRetryQueued && !FLoading) {
        FRetryQueued = true;
        QTimer::singleShot(0, this, [this] {
            FRetryQueued = false;
            if (FSaveFailing && FModified)
                Save();
        });
    }
}

void TReminders::SetField(int index, TEventField field, const QString& value) {
    if (field == TEventField::Time)
        FollowFormats();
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
    if (!FLoading)
        FollowFormats();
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
    FollowFormats();
    FFormatStamp = FormatStamp();
}

namespace {
// By what the texts depend on: the system's locale and the same locale by its name are one.
bool SameFormats(const TFormatSettings& a, const TFormatSettings& b) {
    return a.Locale.language() == b.Locale.language() && a.Locale.script() == b.Locale.script() &&
           a.Locale.territory() == b.Locale.territory() && a.ShortDateFormat == b.ShortDateFormat &&
           a.LongTimeFormat == b.LongTimeFormat;
}
}  // namespace

void TReminders::FollowFormats() {
    const quint64 stamp = FormatStamp();
    if (stamp == FTextStamp)
        return;
    FTextStamp = stamp;
    const TFormatSettings& current = FormatSettings();
    if (SameFormats(FTextSettings, current))
        return;
    const TFormatSettings former = std::exchange(FTextSettings, current);
    // A change of representation only: the store holds the same moments in the formats it records.
    for (int i = 0; i < Count(); ++i) {
        TItem& item = FEntries[size_t(i)];
        TDateTime due = 0;
        if (IsPlaceholderTime(item.Entry.Time) || !ExactStrToDateTime(item.Entry.Time, former, due))
            continue;
        item.Entry.Time = DateTimeToStr(due);
        item.ParsedStamp = 0;
        if (!FLoading)
            emit EntryChanged(i);
    }
}

QStringList TReminders::UnreadableEntries() const {
    QStringList names;
    for (int i = 0; i < Count(); ++i) {
        TDateTime due = 0;
        const TEventEntry& entry = FEntries[size_t(i)].Entry;
        if (!IsPlaceholderTime(entry.Time) && !DueTime(i, due))
            names << QStringLiteral("%1 (%2)").arg(entry.Description, entry.Time);
    }
    return names;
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
    std::optional<TFormatSettings> written;
    LoadEventStore(StorePath(), loaded, &written);
    FLoading = true;
    FEntries.clear();
    FEntries.reserve(loaded.Entries.size());
    for (TEventEntry& entry : loaded.Entries)
        Append(entry);
    // A store that records no formats was written in those of the time, as far as anyone knows: the current ones.
    FTextSettings = written.value_or(FormatSettings());
    FTextStamp = 0;
    FollowFormats();
    CatchUpRepeats(*this, now);
    FLoading = false;
    // The catch-up and the new formats are made again at every load: the store holds what was just read.
    FModified = false;
    emit ListReset();
    emit Changed();
    const QStringList unreadable = UnreadableEntries();
    if (!unreadable.isEmpty()) {
        constexpr int Named = 10;
        QString names = unreadable.mid(0, Named).join(QStringLiteral("\n"));
        if (unreadable.size() > Named)
            names += QStringLiteral("\n(and %1 more)").arg(unreadable.size() - Named);
        ShowErrorNotice(QStringLiteral("These reminders have a time that cannot be read under the current regional "
                                       "settings, and do not fire; they are kept as they are:\n") +
                        names);
    }
}

void TReminders::Write() {
    FollowFormats();
    try {
        SaveEventStore(StorePath(), *this, FTextSettings);
    } catch (const EWriteError&) {
        // The caller tells the user; the next failures of this run are not told again.
        FSaveFailing = true;
        throw;
    }
    FSaveFailing = false;
    FModified = false;
}

QString SaveFailureText(const EWriteError& error) {
    const QString reason = error.Reason().isEmpty() ? QString() : QStringLiteral(": ") + error.Reason();
    return error.Message() + reason +
           QStringLiteral(".\n\nThe reminders go on: their changes are kept, and saved as soon as that works again");
}

bool TReminders::Save() {
    const bool wasFailing = FSaveFailing;
    try {
        Write();
        return true;
    } catch (const EWriteError& e) {
        if (!wasFailing) {
            const QString message = SaveFailureText(e);
            emit SaveFailed(message);
            // Inside a scan, once it has ended: above the notifications the scan brings up.
            if (FScanning)
                FUntoldFailure = message;
            else
                ShowErrorNotice(message);
        }
    }
    return false;
}

void TReminders::Tick(TDateTime now) {
    TTickActions actions;
    actions.Save = [this] {
        if (Save())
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
    FScanning = true;
    const auto told = qScopeGuard([this] {
        FScanning = false;
        if (!FUntoldFailure.isEmpty())
            ShowErrorNotice(std::exchange(FUntoldFailure, QString()));
    });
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
