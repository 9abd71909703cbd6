#pragma once

#include "events/core/EventEntry.h"

#include <QString>

// Codes 0 "Once", 1 "Daily" and 2 "Weekly" still have something to fire; every other code does not.
bool IsPendingType(int typeId);

// The position of the earliest pending entry, or -1 when there is none. Of several pending entries due at the same
// instant the last in the list wins. Whether the due time is already past does not matter. An entry whose Time or
// TypeID does not parse is skipped: the menu that shows the result must always open. Due moments are the list's own
// (the events window keeps each entry's parsed).
int NextPendingEvent(TEventList& entries);

// "(Time) Description", the description cut to its first 30 characters plus "..." from 30 characters on; "No
// pending event" when there is none. Time is shown as the list holds it.
QString NextEventCaption(TEventList& entries);
