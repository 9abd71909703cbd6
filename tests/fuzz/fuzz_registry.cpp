// The registry-style store reader on any bytes: every key the file names, every value kind, then a write that must
// read back and leave the key's other values as they were.
#include "platform/core/Exceptions.h"
#include "platform/core/Registry.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QMap>

namespace {

const QString ProgramKey = QStringLiteral("Software\\Quenlo\\Horavel");

struct TRead {
    bool Exists = false;
    int Integer = 0;
    QByteArray Bytes;
    bool operator==(const TRead&) const = default;
};

// Reads one value every way; a read of the wrong kind must raise the registry's exception, and only that.
TRead ReadAllWays(const TRegistry& registry, const QString& name) {
    TRead read;
    read.Exists = registry.ValueExists(name);
    int succeeded = 0;
    try {
        read.Integer = registry.ReadInteger(name);
        ++succeeded;
    } catch (const ERegistryException&) {
    }
    try {
        read.Bytes = registry.ReadBinaryData(name);
        ++succeeded;
    } catch (const ERegistryException&) {
    }
    FUZZ_CHECK(succeeded <= (read.Exists ? 1 : 0));
    return read;
}

QString RelativeKey(const QString& path) {
    const QString root = QStringLiteral("HKEY_CURRENT_USER\\");
    return path.startsWith(root, Qt::CaseInsensitive) ? path.mid(root.size()) : QString();
}

}  // namespace

int FuzzRegistry(const uint8_t* data, size_t size) {
    // Each time: the replay test changes it between its cases.
    static const QByteArray configHome = (FuzzFolder() + QStringLiteral("/config")).toUtf8();
    qputenv("XDG_CONFIG_HOME", configHome);
    const QByteArray input = FuzzInput(data, size);
    const QString store = TRegistry::StoreFileName();
    WriteFuzzFile(store, input);

    // Every read loads the whole store again, so only a few names: those of the input and the key's default value.
    QStringList names = QuotedTexts(input, 4);
    names << QString();
    QStringList keys{ProgramKey};
    for (const QString& path : BracketedTexts(input, 1)) {
        const QString key = RelativeKey(path);
        if (!key.isEmpty())
            keys << key;
    }

    TRegistry registry;
    QString writable;
    for (const QString& key : keys) {
        if (!registry.OpenKey(key, false))
            continue;
        if (writable.isEmpty())
            writable = key;
        for (const QString& name : names)
            ReadAllWays(registry, name);
    }
    if (writable.isEmpty())
        return 0;

    // A write saves the whole store again: the written value reads back, the others of the key are unchanged.
    FUZZ_CHECK(registry.OpenKey(writable, false));
    QMap<QString, TRead> before;
    for (const QString& name : names)
        before.insert(name.toCaseFolded(), ReadAllWays(registry, name));
    const QString text = QString::fromUtf8(input.right(64));
    registry.WriteString(QStringLiteral("Fuzz Text"), text);
    FUZZ_CHECK(registry.ValueExists(QStringLiteral("Fuzz Text")));
    registry.WriteBinaryData(QStringLiteral("Fuzz Bytes"), input.left(32));
    FUZZ_CHECK(registry.ReadBinaryData(QStringLiteral("Fuzz Bytes")) == input.left(32));
    for (const QString& name : names) {
        const QString folded = name.toCaseFolded();
        if (folded != QStringLiteral("fuzz text") && folded != QStringLiteral("fuzz bytes"))
            FUZZ_CHECK(ReadAllWays(registry, name) == before.value(folded));
    }
    return 0;
}

MYH_FUZZ_ENTRY(FuzzRegistry)
