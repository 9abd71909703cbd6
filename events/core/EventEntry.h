#pragma once

#include "platform/core/DateTime.h"

#include <QString>
#include <vector>

// The five texts of an event entry, in the order the list view holds them: caption, then sub-items 0 to 3.
enum class TEventField { Description = 0, Time = 1, Type = 2, FileName = 3, TypeID = 4 };
constexpr int EventFieldCount = 5;

// Type codes: what every decision at due time is made on. 0 to 3 are also the positions in the editor's type box.
namespace EventCode {
constexpr int Once = 0;
constexpr int Daily = 1;
constexpr int Weekly = 2;
constexpr int Disabled = 3;
constexpr int Triggered = -1;
constexpr int Postponed = -2;
}  // namespace EventCode

// The type text shown for a code ("Once", ..., "Posponed" as stores have always spelled it); empty for other codes.
QString EventTypeText(int code);

// What a field reads as when the store has no value for it.
extern const QString NotAvailable;  // "n/a"

struct TEventEntry {
    QString Description;
    QString Time;
    QString Type;
    QString FileName;
    QString TypeID;

    const QString& Field(TEventField field) const;
    QString& Field(TEventField field);
    bool operator==(const TEventEntry& other) const = default;
};

// A Time that only stands in for a missing one: exactly "n/a" (a store default) or empty.
bool IsPlaceholderTime(const QString& time);

// A number that changes whenever the regional formats in force change, so that a due moment remembered with an
// entry is only used under the formats it was read with. Cheap enough for once per scan, not once per entry.
quint64 FormatStamp();

// The event list, by position. The program's one copy lives in the events window's list view; the rules below work
// on any list through this interface.
class TEventList {
public:
    virtual ~TEventList() = default;

    virtual int Count() const = 0;
    // Valid until the list or the entry changes.
    virtual const QString& Field(int index, TEventField field) const = 0;
    virtual void SetField(int index, TEventField field, const QString& value) = 0;
    virtual void Append(const TEventEntry& entry) = 0;
    virtual void Delete(int index) = 0;  // later entries move up by one
    virtual void Clear() = 0;

    // A pass over many entries starts: a list that remembers parsed times checks the formats here once.
    virtual void BeginScan() {}
    // The due moment of the entry's Time; false when it does not parse.
    virtual bool DueTime(int index, TDateTime& due) const;

    TEventEntry Entry(int index) const;
    void SetEntry(int index, const TEventEntry& entry);
};

// A list held in memory: for loading and saving without a window, and for tests.
class TEventVector : public TEventList {
public:
    TEventVector() = default;
    explicit TEventVector(std::vector<TEventEntry> entries) : Entries(std::move(entries)) {}

    int Count() const override { return int(Entries.size()); }
    const QString& Field(int index, TEventField field) const override { return Entries[index].Field(field); }
    void SetField(int index, TEventField field, const QString& value) override { Entries[index].Field(field) = value; }
    void Append(const TEventEntry& entry) override { Entries.push_back(entry); }
    void Delete(int index) override { Entries.erase(Entries.begin() + index); }
    void Clear() override { Entries.clear(); }

    std::vector<TEventEntry> Entries;
};
