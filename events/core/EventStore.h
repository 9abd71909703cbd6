#pragma once

#include "events/core/EventEntry.h"
#include "platform/core/RegionalFormat.h"

#include <QString>
#include <optional>

// The event store: section "General" with "EventCount", then one section "Event" + position per entry with the
// keys "Description", "Time", "Type", "FileName" and "TypeID". "General" also records the regional formats the Time
// texts were written in ("FormatLocale", "ShortDateFormat", "LongTimeFormat"), which older readers ignore.

// Replaces the list with the store's entries. A missing file, section or key reads as its default ("n/a" texts,
// code "0"); a count that is not an integer, or is 0 or less, gives an empty list.
// The formats the store records, when it records them, go to written.
void LoadEventStore(const QString& path, TEventList& list, std::optional<TFormatSettings>* written = nullptr);

// Writes the whole list, and nothing else, to the store in one pass, in the INI format the loader reads. The new
// file is complete before it replaces the old one, so a failed save raises EWriteError "Unable to write to <path>"
// and leaves the old file as it was. Line breaks in values are written as blanks, so no value can end early or add
// keys.
// The Time texts are in the formats written, recorded with them.
void SaveEventStore(const QString& path, const TEventList& list, const TFormatSettings& written = FormatSettings());

// Moves daily and weekly entries whose due moment lies before now on by one period, once, however far back it
// lies: a missed occurrence does not fire at start-up. Only the exact codes "1" and "2" move; an entry whose Time
// does not parse is left alone.
void CatchUpRepeats(TEventList& list, TDateTime now);
