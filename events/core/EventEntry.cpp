/*
 * Maps type codes to their display text, reaches an entry's five texts by field number, and gives
 * event lists their default behaviour. Entry and SetEntry copy field by field through the virtual
 * Field and SetField, so they work whatever the list's storage. FormatStamp keeps its state in
 * function statics, so its callers share one count.
 */
#include "events/core/EventEntry.h"

#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"

const QString NotAvailable = QStringLiteral("n/a");

QString EventTypeText(int code) {
    switch (code) {
        case EventCode::Once:
            return QStringLiteral("Once");
        case EventCode::Daily:
            return QStringLiteral("Daily");
        case EventCode::Weekly:
            return QStringLiteral("Weekly");
        case EventCode::Disabled:
            return QStringLiteral("Disabled");
        case EventCode::Triggered:
            return QStringLiteral("Triggered");
        case EventCode::Postponed:
            return QStringLiteral("Posponed");
        default:
            return {};
    }
}

const QString& TEventEntry::Field(TEventField field) const {
    switch (field) {
        case TEventField::Description:
            return Description;
        case TEventField::Time:
            return Time;
        case TEventField::Type:
            return Type;
        case TEventField::FileName:
            return FileName;
        case TEventField::TypeID:
            break;
    }
    // TypeID is returned after the switch, so a value outside the enum also yields a valid
    // reference.
    return TypeID;
}

QString& TEventEntry::Field(TEventField field) {
    // Casting const away is sound here because this overload runs only on a non-const entry.
    return const_cast<QString&>(std::as_const(*this).Field(field));
}

bool IsPlaceholderTime(const QString& time) {
    return time.isEmpty() || time == NotAvailable;
}

quint64 FormatStamp() {
    static TFormatSettings seen;
    static int seenYear = 0;
    static quint64 stamp = 0;
    const TFormatSettings& current = FormatSettings();
    // A text without its year, or with two digits, reads in the current year: a new year reads it afresh.
    const int year = DateOf(Now()).year();
    // The zero test makes the first call return 1, leaving 0 free to mean "not read yet". With
    // unchanged formats, a move from 2024 to 2025 turns stamp 1 into 2.
    if (stamp == 0 || current.ShortDateFormat != seen.ShortDateFormat ||
        current.LongTimeFormat != seen.LongTimeFormat || current.Locale != seen.Locale || year != seenYear) {
        seen = current;
        seenYear = year;
        ++stamp;
    }
    return stamp;
}

// Parses the text afresh on each call; a list that remembers due moments overrides this.
bool TEventList::DueTime(int index, TDateTime& due) const {
    return TryStrToDateTime(Field(index, TEventField::Time), due);
}

TEventEntry TEventList::Entry(int index) const {
    TEventEntry entry;
    for (int f = 0; f < EventFieldCount; ++f)
        entry.Field(TEventField(f)) = Field(index, TEventField(f));
    return entry;
}

void TEventList::SetEntry(int index, const TEventEntry& entry) {
    for (int f = 0; f < EventFieldCount; ++f)
        SetField(index, TEventField(f), entry.Field(TEventField(f)));
}
