#include "events/core/EventTick.h"

#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"

void ScanEvents(TEventList& list, TDateTime now, const TTickActions& actions) {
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
                actions.Save();
                actions.Fire(i, false);
                break;
            case EventCode::Daily:
            case EventCode::Weekly:
                // From the moment of firing, not from the old due moment.
                list.SetField(i, TEventField::Time, DateTimeToStr(now + (code == EventCode::Daily ? 1.0 : 7.0)));
                actions.Save();
                actions.Fire(i, false);
                break;
            case EventCode::Postponed:
                actions.Fire(i, true);
                list.Delete(i);
                actions.Save();
                continue;  // the next entry has moved up into position i
            default:
                break;
        }
        ++i;
    }
}

void PlayEventFile(const QString& fileName) {
    if (fileName == NotAvailable)
        return;
    if (!PlaySoundFile(fileName))
        ShellOpen(fileName);
}
