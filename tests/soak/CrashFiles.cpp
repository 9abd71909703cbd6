/*
 * Puts the event store, timesync.ini and the registry-style store into known versions and reads
 * them back as state numbers. The write functions turn a running number into one value and its
 * version; the state functions read the values back, mark each as 0, 1 or -1 and look the pattern
 * up in the sequence. For the two files written value by value, the state found is also the number
 * of the next write, which lets a new writer carry on. InitFiles has to run first, since it
 * creates state 0.
 */
#include "tests/soak/CrashFiles.h"

#include "events/core/EventStore.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/Registry.h"

#include <QFile>

namespace CrashFiles {

namespace {

struct TIniValue {
    const char* Section;
    const char* Key;
    // Index 0 is version A, index 1 is version B.
    const char* Versions[2];
};

// The keys the program keeps in timesync.ini, with values of different lengths so that a torn file shows.
const TIniValue IniTable[IniValues] = {
    {"Layout", "Window State", {"1", "0"}},
    {"Layout", "Clock State", {"0", "1"}},
    {"Settings", "Web Page", {"http://a.example/", "http://version-b.example/index.html"}},
};

// Eight bytes for A and twelve for B, so a value cut short or mixed from both equals neither.
QByteArray LastSync(int version) {
    return version == 0 ? QByteArray::fromHex("e907030001001d00") : QByteArray::fromHex("ea070b0003000f0017003b00");
}

// RegistryVersion must know the same names and values: a change in one without the other makes
// good stores read as -1.
void WriteRegistryValue(TRegistry& registry, int value, int version) {
    switch (value) {
        case 0:
            registry.WriteInteger(QStringLiteral("Update Delay"), version == 0 ? 4 : 0x7fffffff);
            break;
        case 1:
            registry.WriteBinaryData(QStringLiteral("Last Sync"), LastSync(version));
            break;
        default:
            registry.WriteInteger(QStringLiteral("Last Used Server"), version == 0 ? 2 : 17);
            break;
    }
}

// A reader that throws counts as "neither version", so a damaged value leads to state -1 instead
// of ending the caller.
int RegistryVersion(const TRegistry& registry, int value) {
    try {
        switch (value) {
            case 0: {
                const int delay = registry.ReadInteger(QStringLiteral("Update Delay"));
                return delay == 4 ? 0 : delay == 0x7fffffff ? 1 : -1;
            }
            case 1: {
                const QByteArray bytes = registry.ReadBinaryData(QStringLiteral("Last Sync"));
                return bytes == LastSync(0) ? 0 : bytes == LastSync(1) ? 1 : -1;
            }
            default: {
                const int server = registry.ReadInteger(QStringLiteral("Last Used Server"));
                return server == 2 ? 0 : server == 17 ? 1 : -1;
            }
        }
    } catch (const Exception&) {
        return -1;
    }
}

// Hands back the caller's own object, opened, so that it can be used within an expression; the
// caller still owns it.
TRegistry& OpenedRegistry(TRegistry& registry) {
    if (!registry.OpenKey(RegistryKey, true))
        throw EWriteError(QStringLiteral("Cannot open ") + RegistryKey);
    return registry;
}

}  // namespace

// Gives the same list on each call with the same version, which StoreState relies on when it
// compares a loaded store with a fresh one.
TEventVector StoreVersion(int version) {
    TEventVector list;
    const QString tag = version == 0 ? QStringLiteral("A") : QStringLiteral("B");
    for (int i = 0; i < StoreEntries; ++i) {
        TEventEntry entry;
        entry.Description = QStringLiteral("Reminder %1 of version %2").arg(i).arg(tag);
        entry.Time = version == 0 ? QStringLiteral("1 Mar 2026 08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral("31 Oct 2027 23:%1:30").arg(i % 60, 2, 10, QLatin1Char('0'));
        // The shift by version gives each entry a different type in A and B: entry 4 has code 1 in
        // A and 2 in B.
        const int code = (i + version) % 3;
        entry.Type = EventTypeText(code);
        entry.FileName = QStringLiteral("/sounds/%1-%2.wav").arg(tag).arg(i);
        entry.TypeID = QString::number(code);
        list.Append(entry);
    }
    return list;
}

// With three values, write 1 sets value 1 to (0 + 1) % 2 = 1, version B, and write 4 sets the same
// value to (1 + 1) % 2 = 0, back to A. The number must not be negative, as it picks the table
// entry.
void WriteIni(const QString& path, qint64 n) {
    const TIniValue& value = IniTable[n % IniValues];
    TIniFile ini(path);
    ini.WriteString(QString::fromLatin1(value.Section), QString::fromLatin1(value.Key),
                    QString::fromLatin1(value.Versions[(n / IniValues + 1) % 2]));
}

void WriteRegistry(qint64 n) {
    TRegistry registry;
    WriteRegistryValue(OpenedRegistry(registry), int(n % RegistryValues), int((n / RegistryValues + 1) % 2));
}

// The folder must end with a slash, because the file names are simply appended. It does not decide
// where the registry-style store lies.
void InitFiles(const QString& folder) {
    SaveEventStore(folder + StoreName, StoreVersion(0));
    QFile file(folder + IniName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write("; written by hand\n[Layout]\nWindow State=1\n[Other]\nKept=yes\n") < 0)
        throw EWriteError(QStringLiteral("Unable to write to ") + file.fileName());
    // Closing writes out the buffered text before TIniFile opens the same file; the values are
    // then set through the program's own writer, on top of the handwritten lines.
    file.close();
    TIniFile ini(folder + IniName);
    for (const TIniValue& value : IniTable)
        ini.WriteString(QString::fromLatin1(value.Section), QString::fromLatin1(value.Key),
                        QString::fromLatin1(value.Versions[0]));
    TRegistry registry;
    OpenedRegistry(registry);
    for (int i = 0; i < RegistryValues; ++i)
        WriteRegistryValue(registry, i, 0);
}

// For three values, {1, 0, 0} is state 1, {1, 1, 1} is state 3 and {0, 1, 1} is state 4, while {1,
// 0, 1} fits none and gives -1. The patterns all differ, so the first match is the only one. A
// version of -1 equals neither 0 nor 1 and rules out a match.
int StateOfVersions(const int* versions, int count) {
    // State p < count: the first p values are B; state p >= count: the first p - count values are A again.
    for (int p = 0; p < 2 * count; ++p) {
        bool match = true;
        for (int i = 0; i < count && match; ++i) {
            const int expected = p < count ? (i < p ? 1 : 0) : (i < p - count ? 0 : 1);
            match = versions[i] == expected;
        }
        if (match)
            return p;
    }
    return -1;
}

// The whole list has to match, so a store with missing entries or with entries of both versions
// gives -1.
int StoreState(const QString& path) {
    TEventVector loaded;
    LoadEventStore(path, loaded);
    for (int version = 0; version < 2; ++version) {
        if (loaded.Entries == StoreVersion(version).Entries)
            return version;
    }
    return -1;
}

int IniState(const QString& path) {
    const TIniFile ini(path);
    // Checked first: a file whose own values are right but which lost the foreign key is damaged
    // too.
    if (ini.ReadString(QStringLiteral("Other"), QStringLiteral("Kept"), QString()) != QStringLiteral("yes"))
        return -1;
    int versions[IniValues];
    for (int i = 0; i < IniValues; ++i) {
        // The fallback text is in no table entry, so an absent key becomes -1 and is not taken for
        // a version.
        const QString text = ini.ReadString(QString::fromLatin1(IniTable[i].Section),
                                            QString::fromLatin1(IniTable[i].Key), QStringLiteral("<missing>"));
        versions[i] = text == QLatin1String(IniTable[i].Versions[0])   ? 0
                      : text == QLatin1String(IniTable[i].Versions[1]) ? 1
                                                                       : -1;
    }
    return StateOfVersions(versions, IniValues);
}

int RegistryState() {
    TRegistry registry;
    // Unlike OpenedRegistry this passes false and reports a key that cannot be opened as -1,
    // without throwing.
    if (!registry.OpenKey(RegistryKey, false))
        return -1;
    int versions[RegistryValues];
    for (int i = 0; i < RegistryValues; ++i)
        versions[i] = RegistryVersion(registry, i);
    return StateOfVersions(versions, RegistryValues);
}

}  // namespace CrashFiles
