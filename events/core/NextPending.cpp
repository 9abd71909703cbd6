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

int NextPendingEvent(const QVector<TEventText>& entries) {
    int choice = -1;
    TDateTime choiceTime = 0;
    for (int i = 0; i < entries.size(); ++i) {
        TDateTime due = 0;
        if (!TryStrToDateTime(entries[i].Time, due))
            continue;
        if (choice >= 0 && due > choiceTime)
            continue;
        int typeId = 0;
        if (!TryStrToInt(entries[i].TypeID, typeId) || !IsPendingType(typeId))
            continue;
        // An equal time replaces the choice too, so the later entry wins a tie.
        choice = i;
        choiceTime = due;
    }
    return choice;
}

QString NextEventCaption(const QVector<TEventText>& entries) {
    const int next = NextPendingEvent(entries);
    if (next < 0)
        return QStringLiteral("No pending event");
    const TEventText& entry = entries[next];
    const QString head = QLatin1Char('(') + entry.Time + QStringLiteral(") ");
    if (CharacterCount(entry.Description) < CaptionLength)
        return head + entry.Description;
    return head + entry.Description.left(CharactersPrefix(entry.Description, CaptionLength)) + QStringLiteral("...");
}
