#include "events/core/EventTick.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The scan itself; a failed save is kept in saveError and the scan goes on.
void Scan(TEventList& list, TDateTime now, const TTickActions& actions, std::exception_ptr& saveError) {
    // The entry is marked in memory before its save, so a save that fails (disk full, read-only folder) must not
    // cost the alarm: the user still hears it and sees its notification, and the error follows.
    const auto save = [&] {
        try {
            actions.Save();
        } catch (const Exception&) {
            if (!saveError)
                saveError = std::current_exception();
        }
    };
    list.BeginScan();
    for (int i = 0; i < list.Count();) {
        TDateTime due = 0;
        if (!list.DueTime(i, due)) {
            if (IsPlaceholderTime(list.Field(i, TEventField::Time))) {
                list.Delete(i);
                return;
            }
            ++i;
            continue;
        }
        if (!(due < now)) {
            ++i;
            continue;
        }
        int code = 0;
        if (!TryStrToInt(list.Field(i, TEventField::TypeID), code)) {
            ++i;
            continue;
        }
        switch (code) {
            case EventCode::Once:
                list.SetField(i, TEventField::Type, EventTypeText(EventCode::Triggered));
                list.SetField(i, TEventField::TypeID, QString::number(EventCode::Triggered));
                save();
                actions.Fire(i, false);
                break;
            case EventCode::Daily:
            case EventCode::Weekly:
                list.SetField(i, TEventField::Time,
                              DateTimeToStr(NextRepeat(due, code == EventCode::Daily ? 1.0 : 7.0, now)));
                save();
                actions.Fire(i, false);
                break;
            case EventCode::Postponed:
                actions.Fire(i, true);
                list.Delete(i);
                save();
                continue;  // the next entry has moved up into position i
            default:
                break;
        }
        ++i;
    }
}

}  // namespace

TDateTime NextRepeat(TDateTime due, double period, TDateTime now) {
    // Whole days on the local calendar: the clock time stays whatever the changes to and from summer time did
    // between, and a fire that came late (asleep, stopped, a skipped hour) does not move the reminder to its hour.
    double periods = std::max(1.0, std::floor((now - due) / period) + 1.0);
    while (!(due + periods * period > now))
        periods += 1.0;
    return due + periods * period;
}

void ScanEvents(TEventList& list, TDateTime now, const TTickActions& actions) {
    std::exception_ptr saveError;
    Scan(list, now, actions, saveError);
    if (saveError)
        std::rethrow_exception(saveError);
}

void PlayEventFile(const QString& fileName) {
    if (fileName == NotAvailable)
        return;
    if (!PlaySoundFile(fileName))
        ShellOpen(fileName);
}
