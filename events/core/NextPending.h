#pragma once

#include <QString>
#include <QVector>

// What the tray menu needs of one entry of the event list: its texts as the list holds them.
struct TEventText {
    QString Description;
    QString Time;    // the due date-time, in the regional format
    QString TypeID;  // the type code, a decimal integer
};

// Codes 0 "Once", 1 "Daily" and 2 "Weekly" still have something to fire; every other code does not.
bool IsPendingType(int typeId);

// The position of the earliest pending entry, or -1 when there is none. Of several pending entries due at the same
// instant the last in the list wins. Whether the due time is already past does not matter. An entry whose Time or
// TypeID does not parse is skipped: the menu that shows the result must always open.
int NextPendingEvent(const QVector<TEventText>& entries);

// "(Time) Description", the description cut to its first 30 characters plus "..." from 30 characters on; "No
// pending event" when there is none. Time is shown as the list holds it.
QString NextEventCaption(const QVector<TEventText>& entries);
