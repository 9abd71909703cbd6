#pragma once

#include "events/core/EventEntry.h"

#include <functional>

// What a scan does to the world outside the list.
struct TTickActions {
    std::function<void()> Save;                           // write the list to the store
    std::function<void(int index, bool postponed)> Fire;  // announce the entry at that position
};

// The next due moment of a repeat due at due, every period days: the same local clock time a whole number of periods
// on, the first that lies after now.
TDateTime NextRepeat(TDateTime due, double period, TDateTime now);

// One scan of the list at the moment now, by position, the count read afresh before each step:
// - an entry whose Time is a placeholder ("n/a" or empty) is removed and the scan ends (the removal is not saved);
// - an entry whose Time holds text that does not parse is kept and never fires (after a change of the regional
//   formats every entry would otherwise be lost);
// - a due entry (strictly before now) acts on its TypeID read as an integer: "Once" becomes "Triggered", "Daily"
//   and "Weekly" are re-armed at their own clock time (NextRepeat), each saved and then fired; a postponed copy is
//   fired, removed and saved; any other code, and a TypeID that is not an integer, never fires.
// A save that fails does not stop the scan: the entry is fired and the scan goes on as after a successful save; the
// first failure is raised once the scan has ended, so that its error follows the notification.
void ScanEvents(TEventList& list, TDateTime now, const TTickActions& actions);

// Plays the file of a fired entry as a sound; when that fails, opens it. "n/a" does nothing.
void PlayEventFile(const QString& fileName);
