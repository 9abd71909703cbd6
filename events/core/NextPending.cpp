#include "events/core/NextPending.h"

#include "platform/core/RegionalFormat.h"

namespace {
constexpr int CaptionLength = 30;

// The number of UTF-16 units that hold the first count characters; a surrogate pair is one character.
qsizetype CharactersPrefix(const QString& text, int count) {
    qsizetype i = 0;
    for (int n = 0; n < count && i < text.size(); ++n) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return i;
}

// Characters, not UTF-16 units.
qsizetype CharacterCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}
}  // namespace

bool IsPendingType(int typeId) {
    return typeId >= 0 && typeId <= 2;
}

int NextPendingEvent(TEventList& entries) {
    int choice = -1;
    TDateTime choiceTime = 0;
    entries.BeginScan();
    for (int i = 0; i < entries.Count(); ++i) {
        TDateTime due = 0;
        if (!entries.DueTime(i, due))
            continue;
        if (choice >= 0 && due > choiceTime)
            continue;
        int typeId = 0;
        if (!TryStrToInt(entries.Field(i, TEventField::TypeID), typeId) || !IsPendingType(typeId))
            continue;
        // An equal time replaces the choice too, so the later entry wins a tie.
        choice = i;
        choiceTime = due;
    }
    return choice;
}

QString NextEventCaption(TEventList& entries) {
    const int next = NextPendingEvent(entries);
    if (next < 0)
        return QStringLiteral("No pending event");
    // Copies: a list may hand out every field in the same place.
    const QString description = entries.Field(next, TEventField::Description);
    const QString head = QLatin1Char('(') + entries.Field(next, TEventField::Time) + QStringLiteral(") ");
    if (CharacterCount(description) < CaptionLength)
        return head + description;
    return head + description.left(CharactersPrefix(description, CaptionLength)) + QStringLiteral("...");
}
