#include "platform/core/Registry.h"

#include "platform/core/Exceptions.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextEncoding.h"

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
// a file is imported. Lines that cannot be understood, and comments, are skipped when reading but written back as
// they stand; a value nobody changed keeps its own lines, comment included.
//
// The file is written as UTF-8 with LF line ends (the registry editor itself writes UTF-16 with CR LF); reading also
// takes UTF-16 with its byte order mark, CR LF, hex data continued over lines with a trailing backslash (comment
// lines between them skipped), and a comment after a value. A file that is not valid UTF-8 (the old editor's
// REGEDIT4 files are 8-bit) is Windows-1252. A file is written back in the encoding it came in: UTF-16 as
// little-endian with its mark, Windows-1252 while every character fits it, else UTF-8.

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
    QStringList Before;  // comments and lines not understood, between the value before and this one
    QStringList Lines;   // the value's own lines as read; written back as they are while the value is unchanged
    QString Comment;     // what followed the data on its line (";..." with the blanks before it)
};

struct TRegKey {
    QString Path;  // full, from the root: "HKEY_CURRENT_USER\Software\..."; empty for a block not read
    std::vector<TRegValue> Values;
    QHash<QString, int> Index;  // case-folded name -> position in Values
    QStringList Trailing;       // comments and lines not understood after the last value
    QString RawHeader;          // of a block not read ("[-...]", a key outside HKEY_CURRENT_USER's reach)

    const TRegValue* Find(const QString& name) const {
        const auto it = Index.constFind(name.toCaseFolded());
        return it == Index.cend() ? nullptr : &Values[*it];
    }

    // A value that exists keeps its spelling.
    void Set(TRegValue value) {
        const QString folded = value.Name.toCaseFolded();
        const auto it = Index.constFind(folded);
        if (it != Index.cend()) {
            TRegValue& old = Values[*it];
            value.Name = old.Name;
            if (value.Before.isEmpty())
                value.Before = old.Before;
            if (value.Comment.isEmpty())
                value.Comment = old.Comment;
            old = std::move(value);
        } else {
            Index.insert(folded, int(Values.size()));
            Values.push_back(std::move(value));
        }
    }

    bool Remove(const QString& name) {
        const auto it = Index.constFind(name.toCaseFolded());
        if (it == Index.cend())
            return false;
        // Lines that stood before the value stay where they were.
        QStringList& next = *it + 1 < int(Values.size()) ? Values[*it + 1].Before : Trailing;
        next = Values[*it].Before + next;
        Values.erase(Values.begin() + *it);
        Index.clear();
        for (int i = 0; i < int(Values.size()); ++i)
            Index.insert(Values[i].Name.toCaseFolded(), i);
        return true;
    }
};

struct TStore {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    QStringList Preamble;  // the lines before the first key: the format's header and whatever else stood there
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
        Keys.push_back(TRegKey{path, {}, {}, {}, {}});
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
        // The registry editor takes a comment after the closing quote.
        if (!ParseQuoted(data, pos, value.Text))
            return false;
        const QStringView rest = Trimmed(data.sliced(pos));
        if (!rest.isEmpty() && !rest.startsWith(u';'))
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

// The data of a dword or hex line without the comment after it: the editor ends such data at a ';'. The comment, with
// the blanks before it, goes to comment.
QStringView WithoutComment(QStringView data, QString* comment = nullptr) {
    const qsizetype semicolon = data.indexOf(u';');
    if (semicolon < 0)
        return data;
    qsizetype cut = semicolon;
    while (cut > 0 && IsBlank(data[cut - 1]))
        --cut;
    if (comment)
        *comment = data.sliced(cut).toString();
    return data.first(cut);
}

bool IsCommentOrBlank(QStringView line) {
    line = Trimmed(line);
    return line.isEmpty() || line.startsWith(u';');
}

TStore ParseStore(const QString& text, TTextEncoding encoding) {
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
    store.Encoding = encoding;
    // Where the lines not understood go: before the next value of the key, or after its last.
    int keyIndex = -1;
    QStringList pending;
    const auto flush = [&] {
        if (keyIndex >= 0)
            store.Keys[size_t(keyIndex)].Trailing += pending;
        else
            store.Preamble += pending;
        pending.clear();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringView line = Trimmed(lines[i]);
        if (line.isEmpty())
            continue;  // blank lines are the writer's to place
        if (line.startsWith(u'[')) {
            flush();
            const qsizetype close = line.lastIndexOf(u']');
            QString path;
            // "[-...]" deletes a key on import: nothing to read there, but it is kept, as are the lines under it.
            if (close > 1 && line[1] != u'-' && NormalizeKey(line.sliced(1, close - 1), path) && !path.isEmpty()) {
                store.Ensure(path);
                keyIndex = store.Index.value(path.toCaseFolded());
            } else {
                TRegKey block;
                block.RawHeader = lines[i].toString();
                store.Keys.push_back(std::move(block));
                keyIndex = int(store.Keys.size() - 1);
            }
            continue;
        }
        const bool readable = keyIndex >= 0 && !store.Keys[size_t(keyIndex)].Path.isEmpty();
        TRegValue value;
        qsizetype at = 0;
        bool named = false;
        if (readable && !line.startsWith(u';')) {
            if (line.startsWith(u'@'))
                at = 1, named = true;
            else
                named = ParseQuoted(line, at, value.Name);
        }
        const QStringView rest = named ? Trimmed(line.sliced(at)) : QStringView();
        if (!named || !rest.startsWith(u'=')) {
            pending << lines[i].toString();
            continue;
        }
        value.Lines << lines[i].toString();
        QStringView first = Trimmed(rest.sliced(1));
        QString data;
        if (first.startsWith(u'"')) {
            data = first.toString();
            if (const qsizetype semicolon = data.lastIndexOf(u';'); semicolon >= 0) {
                qsizetype end = 0;
                QString text;
                if (ParseQuoted(first, end, text)) {
                    const QStringView after = first.sliced(end);
                    if (Trimmed(after).startsWith(u';'))
                        value.Comment = after.toString();
                }
            }
        } else {
            data = WithoutComment(first, &value.Comment).toString();
            // Long hex data goes on over the next lines, each but the last ending in a backslash; the editor skips
            // comment lines between them.
            while (Trimmed(data).endsWith(u'\\') &&
                   Trimmed(data).startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
                size_t next = i + 1;
                while (next < lines.size() && IsCommentOrBlank(lines[next]) && !Trimmed(lines[next]).isEmpty())
                    ++next;
                if (next >= lines.size())
                    break;
                // In place: the data grows with each line, and a copy per line would be quadratic.
                while (IsBlank(data.back()))
                    data.chop(1);
                data.chop(1);
                for (size_t k = i + 1; k <= next; ++k)
                    value.Lines << lines[k].toString();
                data += Trimmed(WithoutComment(lines[next]));
                i = next;
            }
        }
        if (ParseData(data, value)) {
            value.Before = pending;
            pending.clear();
            store.Keys[size_t(keyIndex)].Set(std::move(value));
        } else {
            pending += value.Lines;
        }
    }
    flush();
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
    QString text;
    const auto addLines = [&text](const QStringList& lines) {
        for (const QString& line : lines)
            text += line + QLatin1Char('\n');
    };
    if (store.Preamble.isEmpty())
        text += QString::fromLatin1(kHeader) + QLatin1Char('\n');
    addLines(store.Preamble);
    text += QLatin1Char('\n');
    for (const TRegKey& key : store.Keys) {
        text +=
            key.Path.isEmpty() ? key.RawHeader + QLatin1Char('\n') : QLatin1Char('[') + key.Path + QLatin1String("]\n");
        for (const TRegValue& value : key.Values) {
            addLines(value.Before);
            if (!value.Lines.isEmpty()) {
                addLines(value.Lines);
                continue;
            }
            text += value.Name.isEmpty() ? QStringLiteral("@") : Quoted(value.Name);
            text += QLatin1Char('=') + FormatData(value) + value.Comment + QLatin1Char('\n');
        }
        addLines(key.Trailing);
        text += QLatin1Char('\n');
    }
    return EncodeText(text, store.Encoding);
}

TStore LoadStore(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const TTextEncoding encoding = DetectTextEncoding(bytes);
    return ParseStore(DecodeText(bytes, encoding), encoding);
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
