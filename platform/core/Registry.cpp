#include "platform/core/Registry.h"

#include "platform/core/Exceptions.h"
#include "platform/core/HexDigit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <vector>

// The store is small and every instance must see the others' writes, so each call reads the whole file afresh and
// each write saves the whole file again. When the file names a key or a value twice, the later one wins, as when such
// a file is imported. Lines that cannot be understood are skipped and are gone after the next write.
//
// The file is written as UTF-8 with LF line ends (the registry editor itself writes UTF-16 with CR LF); reading also
// takes UTF-16 LE with its byte order mark, CR LF, and hex data continued over lines with a trailing backslash.

namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";

// Registry value types as numbered in "hex(n):" data.
enum : int { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct TRegValue {
    QString Name;  // as spelled; empty for the key's default value ("@")
    TRegDataType Type = TRegDataType::rdUnknown;
    quint32 Dword = 0;  // rdInteger
    QString Text;       // rdString; rdUnknown: the data as found in the file, written back unchanged
    QByteArray Bytes;   // rdBinary
};

struct TRegKey {
    QString Path;  // full, from the root: "HKEY_CURRENT_USER\Software\..."
    std::vector<TRegValue> Values;
    QHash<QString, int> Index;  // case-folded name -> position in Values

    const TRegValue* Find(const QString& name) const {
        const auto it = Index.constFind(name.toCaseFolded());
        return it == Index.cend() ? nullptr : &Values[*it];
    }

    // A value that exists keeps its spelling.
    void Set(TRegValue value) {
        const QString folded = value.Name.toCaseFolded();
        const auto it = Index.constFind(folded);
        if (it != Index.cend()) {
            value.Name = Values[*it].Name;
            Values[*it] = std::move(value);
        } else {
            Index.insert(folded, int(Values.size()));
            Values.push_back(std::move(value));
        }
    }

    bool Remove(const QString& name) {
        const auto it = Index.constFind(name.toCaseFolded());
        if (it == Index.cend())
            return false;
        Values.erase(Values.begin() + *it);
        Index.clear();
        for (int i = 0; i < int(Values.size()); ++i)
            Index.insert(Values[i].Name.toCaseFolded(), i);
        return true;
    }
};

struct TStore {
    std::vector<TRegKey> Keys;
    QHash<QString, int> Index;  // case-folded full path -> position in Keys

    TRegKey* Find(const QString& path) {
        const auto it = Index.constFind(path.toCaseFolded());
        return it == Index.cend() ? nullptr : &Keys[*it];
    }

    TRegKey& Ensure(const QString& path) {
        if (TRegKey* key = Find(path))
            return *key;
        Index.insert(path.toCaseFolded(), int(Keys.size()));
        Keys.push_back(TRegKey{path, {}, {}});
        return Keys.back();
    }

    // A key exists when it is named in the file or lies on the path of one that is: creating a key creates its
    // parents. The root always exists.
    bool Exists(const QString& path) const {
        const QString folded = path.toCaseFolded();
        if (folded == kRoot.toCaseFolded() || Index.contains(folded))
            return true;
        const QString prefix = folded + QLatin1Char('\\');
        for (auto it = Index.cbegin(); it != Index.cend(); ++it) {
            if (it.key().startsWith(prefix))
                return true;
        }
        return false;
    }
};

// Key names are separated by single backslashes; empty names (doubled, leading or trailing backslashes) are dropped.
// False for a name that cannot be written on the key's line.
bool NormalizeKey(QStringView key, QString& result) {
    result.clear();
    for (QStringView part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part.contains(QLatin1Char('\r')) || part.contains(QLatin1Char('\n')))
            return false;
        if (!result.isEmpty())
            result += QLatin1Char('\\');
        result += part;
    }
    return true;
}

QString FullPath(const QString& relative) {
    return relative.isEmpty() ? kRoot : kRoot + QLatin1Char('\\') + relative;
}

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView Trimmed(QStringView s) {
    while (!s.isEmpty() && IsBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

// A quoted text starting at pos, with \\ and \" escapes; pos ends after the closing quote.
bool ParseQuoted(QStringView s, qsizetype& pos, QString& result) {
    if (pos >= s.size() || s[pos] != u'"')
        return false;
    result.clear();
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == u'\\' && pos + 1 < s.size()) {
            result += s[++pos];
        } else if (s[pos] == u'"') {
            ++pos;
            return true;
        } else {
            result += s[pos];
        }
    }
    return false;
}

// "01,ab,..." (possibly empty).
bool ParseHexBytes(QStringView s, QByteArray& result) {
    result.clear();
    s = Trimmed(s);
    if (s.isEmpty())
        return true;
    for (QStringView item : s.split(QLatin1Char(','))) {
        item = Trimmed(item);
        if (item.isEmpty() || item.size() > 2)
            return false;
        int byte = 0;
        for (QChar c : item) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return false;
            byte = byte * 16 + digit;
        }
        result.append(char(byte));
    }
    return true;
}

// Up to 8 hex digits, the whole text.
bool ParseDword(QStringView s, quint32& result) {
    s = Trimmed(s);
    if (s.isEmpty() || s.size() > 8)
        return false;
    result = 0;
    for (QChar c : s) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        result = result * 16 + quint32(digit);
    }
    return true;
}

QString FromUtf16Le(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    // Only the terminator the writer adds: a text that itself ends in NULs keeps them.
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// The data after '=': a quoted string, dword:, hex: or hex(n):.
bool ParseData(QStringView data, TRegValue& value) {
    data = Trimmed(data);
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        if (!ParseQuoted(data, pos, value.Text) || !Trimmed(data.sliced(pos)).isEmpty())
            return false;
        value.Type = TRegDataType::rdString;
        return true;
    }
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        value.Type = TRegDataType::rdInteger;
        return ParseDword(data.sliced(6), value.Dword);
    }
    if (data.startsWith(u"hex:", Qt::CaseInsensitive)) {
        value.Type = TRegDataType::rdBinary;
        return ParseHexBytes(data.sliced(4), value.Bytes);
    }
    if (data.startsWith(u"hex(", Qt::CaseInsensitive)) {
        const qsizetype close = data.indexOf(u"):");
        quint32 type = 0;
        QByteArray bytes;
        if (close < 0 || !ParseDword(data.sliced(4, close - 4), type) || !ParseHexBytes(data.sliced(close + 2), bytes))
            return false;
        if (type == REG_SZ) {
            value.Type = TRegDataType::rdString;
            value.Text = FromUtf16Le(bytes);
        } else if (type == REG_BINARY) {
            value.Type = TRegDataType::rdBinary;
            value.Bytes = bytes;
        } else if (type == REG_DWORD) {
            if (bytes.size() != 4)
                return false;
            value.Type = TRegDataType::rdInteger;
            value.Dword = quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 | quint32(quint8(bytes[2])) << 16 |
                          quint32(quint8(bytes[3])) << 24;
        } else {
            // Types this program does not use are kept as they are.
            value.Type = TRegDataType::rdUnknown;
            value.Text = data.toString();
        }
        return true;
    }
    return false;
}

QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    return QString::fromUtf8(bytes);
}

TStore ParseStore(const QString& text) {
    // Any of CR, LF and CR LF ends a line.
    std::vector<QStringView> lines;
    const QStringView all(text);
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        lines.push_back(all.sliced(pos, end - pos));
        pos = end;
        if (pos < all.size())
            pos += all[pos] == u'\r' && pos + 1 < all.size() && all[pos + 1] == u'\n' ? 2 : 1;
    }

    TStore store;
    TRegKey* key = nullptr;  // values outside a readable key are skipped
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringView line = Trimmed(lines[i]);
        if (line.startsWith(u'[')) {
            key = nullptr;
            const qsizetype close = line.lastIndexOf(u']');
            QString path;
            // "[-...]" deletes a key on import: nothing to read there.
            if (close > 1 && line[1] != u'-' && NormalizeKey(line.sliced(1, close - 1), path) && !path.isEmpty())
                key = &store.Ensure(path);
            continue;
        }
        if (!key)
            continue;
        TRegValue value;
        qsizetype at = 0;
        if (line.startsWith(u'@')) {
            at = 1;
        } else if (!ParseQuoted(line, at, value.Name)) {
            continue;
        }
        QStringView rest = Trimmed(line.sliced(at));
        if (!rest.startsWith(u'='))
            continue;
        QString data = rest.sliced(1).toString();
        // Long hex data goes on over the next lines, each but the last ending in a backslash.
        while (data.endsWith(QLatin1Char('\\')) &&
               Trimmed(data).startsWith(QLatin1String("hex"), Qt::CaseInsensitive) && i + 1 < lines.size()) {
            data.chop(1);
            data += Trimmed(lines[++i]);
        }
        if (ParseData(data, value))
            key->Set(std::move(value));
    }
    return store;
}

QString Quoted(const QString& text) {
    QString result;
    result.reserve(text.size() + 2);
    result += QLatin1Char('"');
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            result += QLatin1Char('\\');
        result += c;
    }
    result += QLatin1Char('"');
    return result;
}

QString HexBytes(const QByteArray& bytes) {
    QString result;
    result.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            result += QLatin1Char(',');
        result += QString::number(quint8(bytes[i]), 16).rightJustified(2, QLatin1Char('0'));
    }
    return result;
}

QString FormatData(const TRegValue& value) {
    switch (value.Type) {
        case TRegDataType::rdInteger:
            return QStringLiteral("dword:") + QString::number(value.Dword, 16).rightJustified(8, QLatin1Char('0'));
        case TRegDataType::rdBinary:
            return QStringLiteral("hex:") + HexBytes(value.Bytes);
        case TRegDataType::rdString:
            // A quoted string must stay on its line: text with line breaks (or NULs) goes as UTF-16 bytes.
            if (value.Text.contains(QLatin1Char('\r')) || value.Text.contains(QLatin1Char('\n')) ||
                value.Text.contains(QChar(u'\0'))) {
                QByteArray bytes;
                for (QChar c : value.Text) {
                    bytes.append(char(c.unicode() & 0xFF));
                    bytes.append(char(c.unicode() >> 8));
                }
                bytes.append(2, '\0');
                return QStringLiteral("hex(1):") + HexBytes(bytes);
            }
            return Quoted(value.Text);
        case TRegDataType::rdUnknown:
            break;
    }
    return value.Text;
}

QByteArray Serialize(const TStore& store) {
    QString text = QString::fromLatin1(kHeader) + QLatin1String("\n\n");
    for (const TRegKey& key : store.Keys) {
        text += QLatin1Char('[') + key.Path + QLatin1String("]\n");
        for (const TRegValue& value : key.Values) {
            text += value.Name.isEmpty() ? QStringLiteral("@") : Quoted(value.Name);
            text += QLatin1Char('=') + FormatData(value) + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

TStore LoadStore(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseStore(Decode(file.readAll()));
}

// Atomic: a new file is written beside the old one and renamed over it only when complete.
void SaveStore(const TStore& store, const QString& fileName) {
    const QByteArray content = Serialize(store);
    // Unbuffered, so that a short write (disk full, size limit) shows in write()'s count: QSaveFile::commit() does
    // not report a failed flush of its buffer and would put a truncated file in place.
    QSaveFile file(fileName);
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size() ||
        !file.commit())
        throw EWriteError(QString("Unable to write to %1").arg(fileName));
}

bool IsOneLine(const QString& name) {
    return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'));
}

}  // namespace

struct TRegistry::TData {
    bool KeyOpen = false;

    const TRegValue* Read(const TStore& store, const QString& path, const QString& name) const {
        if (!KeyOpen)
            return nullptr;
        const auto it = store.Index.constFind(FullPath(path).toCaseFolded());
        return it == store.Index.cend() ? nullptr : store.Keys[*it].Find(name);
    }

    // Reads the file, sets the one value and saves.
    void Write(const QString& path, TRegValue value) const {
        if (!KeyOpen || !IsOneLine(value.Name))
            throw ERegistryException(QString("Failed to set data for '%1'").arg(value.Name));
        const QString fileName = TRegistry::StoreFileName();
        TStore store = LoadStore(fileName);
        store.Ensure(FullPath(path)).Set(std::move(value));
        SaveStore(store, fileName);
    }
};

namespace {

// The value, or the exception the old platform raised: missing, or of another type.
const TRegValue& Require(const TRegValue* value, const QString& name, TRegDataType type) {
    if (!value)
        throw ERegistryException(QString("Failed to get data for '%1'").arg(name));
    if (value->Type != type)
        throw ERegistryException(QString("Invalid data type for '%1'").arg(name));
    return *value;
}

}  // namespace

TRegistry::TRegistry() : FData(std::make_unique<TData>()) {}

TRegistry::~TRegistry() = default;

QString TRegistry::StoreFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/MyHoravel/registry.reg");
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    QString path;
    if (!NormalizeKey(key, path))
        return false;
    const QString fileName = StoreFileName();
    TStore store = LoadStore(fileName);
    if (!store.Exists(FullPath(path))) {
        if (!canCreate)
            return false;
        store.Ensure(FullPath(path));
        try {
            SaveStore(store, fileName);
        } catch (const EWriteError&) {
            return false;
        }
    }
    FData->KeyOpen = true;
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    FData->KeyOpen = false;
    FCurrentPath.clear();
}

const QString& TRegistry::CurrentPath() const {
    return FCurrentPath;
}

bool TRegistry::KeyExists(const QString& key) const {
    QString path;
    return NormalizeKey(key, path) && LoadStore(StoreFileName()).Exists(FullPath(path));
}

bool TRegistry::ValueExists(const QString& name) const {
    const TStore store = LoadStore(StoreFileName());
    return FData->Read(store, FCurrentPath, name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const QString& name) const {
    const TStore store = LoadStore(StoreFileName());
    const TRegValue* value = FData->Read(store, FCurrentPath, name);
    return value ? value->Type : TRegDataType::rdUnknown;
}

int TRegistry::ReadInteger(const QString& name) const {
    const TStore store = LoadStore(StoreFileName());
    // A dword is 32 bits: 0xfffffffe reads as -2.
    return int(Require(FData->Read(store, FCurrentPath, name), name, TRegDataType::rdInteger).Dword);
}

void TRegistry::WriteInteger(const QString& name, int value) {
    TRegValue data;
    data.Name = name;
    data.Type = TRegDataType::rdInteger;
    data.Dword = quint32(value);
    FData->Write(FCurrentPath, std::move(data));
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
    const TStore store = LoadStore(StoreFileName());
    return Require(FData->Read(store, FCurrentPath, name), name, TRegDataType::rdBinary).Bytes;
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) {
    TRegValue value;
    value.Name = name;
    value.Type = TRegDataType::rdBinary;
    value.Bytes = data;
    FData->Write(FCurrentPath, std::move(value));
}

QString TRegistry::ReadString(const QString& name) const {
    const TStore store = LoadStore(StoreFileName());
    return Require(FData->Read(store, FCurrentPath, name), name, TRegDataType::rdString).Text;
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    TRegValue data;
    data.Name = name;
    data.Type = TRegDataType::rdString;
    data.Text = value;
    FData->Write(FCurrentPath, std::move(data));
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!FData->KeyOpen)
        return false;
    const QString fileName = StoreFileName();
    TStore store = LoadStore(fileName);
    TRegKey* key = store.Find(FullPath(FCurrentPath));
    if (!key || !key->Remove(name))
        return false;
    SaveStore(store, fileName);
    return true;
}
