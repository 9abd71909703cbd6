#include "events/core/EventStore.h"

#include "platform/core/IniFile.h"
#include "platform/core/RegionalFormat.h"
#include "platform/core/TextEncoding.h"

#include <algorithm>
#include <array>

namespace {

const QString General = QStringLiteral("General");
// Entries made beyond the sections present, for a count a little too high.
constexpr int EventCountMargin = 16;
const QString EventCountKey = QStringLiteral("EventCount");
const QString FormatLocaleKey = QStringLiteral("FormatLocale");
const QString ShortDateFormatKey = QStringLiteral("ShortDateFormat");
const QString LongTimeFormatKey = QStringLiteral("LongTimeFormat");

// Keys in the order a section is written.
const std::array<QString, EventFieldCount> FieldKeys = {QStringLiteral("Description"), QStringLiteral("Time"),
                                                        QStringLiteral("Type"), QStringLiteral("FileName"),
                                                        QStringLiteral("TypeID")};

const QString& FieldDefault(TEventField field) {
    static const QString zero = QStringLiteral("0");
    return field == TEventField::TypeID ? zero : NotAvailable;
}

QString SectionName(int index) {
    return QStringLiteral("Event") + QString::number(index);
}

// key=value and the line end. A line break in the value would end it early and could add keys: each one (CR, LF
// or CR LF) is written as one blank.
void AppendKey(QString& out, const QString& key, const QString& value) {
    out += key + u'=' + IniOneLine(value) + u'\n';
}

}  // namespace

void LoadEventStore(const QString& path, TEventList& list, std::optional<TFormatSettings>* written) {
    const TMemIniFile store(path);
    if (written) {
        written->reset();
        const QString locale = store.ReadString(General, FormatLocaleKey, QString());
        const QString date = store.ReadString(General, ShortDateFormatKey, QString());
        const QString time = store.ReadString(General, LongTimeFormatKey, QString());
        if (!locale.isEmpty() && !date.isEmpty() && !time.isEmpty())
            *written = TFormatSettings{QLocale(locale), date, time};
    }
    // Entries past the sections present carry only defaults, and the first tick removes them: a damaged or
    // hand-edited count (2000000000) must not make that many, so loading stays linear in the file's size.
    const int count = std::min(store.ReadInteger(General, EventCountKey, 0), store.SectionCount() + EventCountMargin);
    list.Clear();
    TEventEntry entry;
    for (int i = 0; i < count; ++i) {
        const QString section = SectionName(i);
        for (int f = 0; f < EventFieldCount; ++f) {
            const TEventField field = TEventField(f);
            entry.Field(field) = store.ReadString(section, FieldKeys[f], FieldDefault(field));
        }
        list.Append(entry);
    }
}

void SaveEventStore(const QString& path, const TEventList& list, const TFormatSettings& written) {
    // The whole file is known in advance, so it is written in one pass rather than key by key through an INI
    // object; the bytes are those an INI writer would make for a fresh file.
    const int count = list.Count();
    QString content;
    content.reserve(qsizetype(count) * 160 + 32);
    content += QStringLiteral("[General]\n");
    AppendKey(content, EventCountKey, QString::number(count));
    // The C locale has no tag of its own; a tag keeps the script, which month names depend on.
    AppendKey(content, FormatLocaleKey,
              written.Locale.language() == QLocale::C ? QStringLiteral("C") : written.Locale.bcp47Name());
    AppendKey(content, ShortDateFormatKey, written.ShortDateFormat);
    AppendKey(content, LongTimeFormatKey, written.LongTimeFormat);
    for (int i = 0; i < count; ++i) {
        content += u'[' + SectionName(i) + QStringLiteral("]\n");
        for (int f = 0; f < EventFieldCount; ++f)
            AppendKey(content, FieldKeys[f], list.Field(i, TEventField(f)));
    }
    // A store brought from the old platform keeps its encoding (Windows-1252 while its text fits, UTF-16).
    SaveTextFile(path, content, EncodingOfFile(path));
}

void CatchUpRepeats(TEventList& list, TDateTime now) {
    static const QString daily = QString::number(EventCode::Daily);
    static const QString weekly = QString::number(EventCode::Weekly);
    list.BeginScan();
    for (int i = 0; i < list.Count(); ++i) {
        // The text, not its value: " 1" or "01" stays where it is. Looked at first, because reading a Time is the
        // costly part and only repeats need it here.
        const QString& typeId = list.Field(i, TEventField::TypeID);
        const double period = typeId == daily ? 1.0 : typeId == weekly ? 7.0 : 0.0;
        TDateTime due = 0;
        if (period == 0.0 || !list.DueTime(i, due) || !(due < now))
            continue;
        list.SetField(i, TEventField::Time, DateTimeToStr(due + period));
    }
}
