#include "platform/core/Registry.h"

#include "platform/core/Exceptions.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextEncoding.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <vector>

// The store is small and every instance must see the others' writes, so each call reads the whole file afresh and
// each write saves the whole file again. When the file names a key or a value twice, the later one wins, as when such
// a file is imported. Values of types this program does not read, and keys it does not read (other roots, "[-...]"
// deletions), are written back as they stand; comments and lines that are no value are not.
//
// The file is written as UTF-8 with LF line ends (the registry editor itself writes UTF-16 with CR LF); reading also
// takes UTF-16 with its byte order mark, CR LF, hex data continued over lines with a trailing backslash (comment
// lines between them skipped), and a comment after a value. A file that is not valid UTF-8 (the old editor's
// REGEDIT4 files are 8-bit) is Windows-1252. A file is written back in the encoding it came in.

namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

struct TRegValue {
    QString Name;  // as spelled; empty for the key's default value ("@")
    QString Data;  // after '=': comment cut off, continued hex lines joined
};

// Names compare without regard to case, as the registry's do; the folded form is what the look-ups go by.
QString Folded(const QString& name) {
    return name.toCaseFolded();
}

struct TRegKey {
    QString Path;   // full, from the root: "HKEY_CURRENT_USER\Software\..."; empty for a block not read
    QString Lines;  // of a block not read: its header and lines, as they stand
    std::vector<TRegValue> Values;
    // Folded value name -> place in Values: a load stays linear however many values a key holds.
    QHash<QString, size_t> Index;

    TRegValue* Find(const QString& name) {
        const auto at = Index.constFind(Folded(name));
        return at == Index.cend() ? nullptr : &Values[*at];
    }

    // A value that exists keeps its spelling and place.
    void Set(const QString& name, const QString& data) {
        const QString folded = Folded(name);
        if (const auto at = Index.constFind(folded); at != Index.cend()) {
            Values[*at].Data = data;
            return;
        }
        Index.insert(folded, Values.size());
        Values.push_back({name, data});
    }
};

struct TStore {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    QString Header = kHeader;  // "REGEDIT4" in the old editor's files
    std::vector<TRegKey> Keys;
    // Folded key path -> place in Keys, for the keys read (blocks kept as they stand have no path).
    QHash<QString, size_t> Index;

    TRegKey* Find(const QString& path) {
        const auto at = Index.constFind(Folded(path));
        return at == Index.cend() ? nullptr : &Keys[*at];
    }

    TRegKey& Ensure(const QString& path) {
        if (TRegKey* key = Find(path))
            return *key;
        Index.insert(Folded(path), Keys.size());
        Keys.push_back({path, {}, {}, {}});
        return Keys.back();
    }

    // A block kept as it stands.
    TRegKey& Keep(const QString& lines) {
        Keys.push_back({{}, lines, {}, {}});
        return Keys.back();
    }

    // A key exists when it is named in the file or lies on the path of one that is: creating a key creates its
    // parents.
    bool Exists(const QString& path) {
        if (Find(path))
            return true;
        const QString prefix = path + QLatin1Char('\\');
        for (const TRegKey& key : Keys) {
            if (!key.Path.isEmpty() && key.Path.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
};

// Key names are separated by single backslashes; empty names (doubled, leading or trailing backslashes) are dropped.
// False for a name that cannot be written on the key's line.
bool NormalizeKey(QStringView key, QString& result) {
    result.clear();
    if (key.contains(u'\r') || key.contains(u'\n'))
        return false;
    for (QStringView part : key.split(u'\\', Qt::SkipEmptyParts))
        result += (result.isEmpty() ? QString() : QStringLiteral("\\")) + part.toString();
    return true;
}

QString FullPath(const QString& relative) {
    return relative.isEmpty() ? kRoot : kRoot + QLatin1Char('\\') + relative;
}

QStringView Trimmed(QStringView s) {
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

// A quoted text starting at pos, with \\ and \" escapes; pos ends after the closing quote.
bool ParseQuoted(QStringView s, qsizetype& pos, QString& result) {
    if (pos >= s.size() || s[pos] != u'"')
        return false;
    result.clear();
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == u'\\' && pos + 1 < s.size())
            result += s[++pos];
        else if (s[pos] == u'"')
            return ++pos, true;
        else
            result += s[pos];
    }
    return false;
}

QString Quoted(const QString& text) {
    QString result = text;
    return u'"' + result.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
}

// The data of a dword or hex line ends at a ';', as the editor reads it.
QStringView WithoutComment(QStringView data) {
    const qsizetype semicolon = data.indexOf(u';');
    return Trimmed(semicolon < 0 ? data : data.first(semicolon));
}

bool IsCommentOrBlank(QStringView line) {
    line = Trimmed(line);
    return line.isEmpty() || line.startsWith(u';');
}

TStore ParseStore(const QByteArray& bytes) {
    TStore store;
    store.Encoding = DetectTextEncoding(bytes);
    const QString text = DecodeText(bytes, store.Encoding);
    // Any of CR, LF and CR LF ends a line.
    std::vector<QStringView> lines;
    for (qsizetype pos = 0, end = 0; pos < text.size(); pos = end + (text.mid(end, 2) == u"\r\n" ? 2 : 1)) {
        for (end = pos; end < text.size() && text[end] != u'\r' && text[end] != u'\n';)
            ++end;
        lines.push_back(QStringView(text).sliced(pos, end - pos));
    }
    TRegKey* key = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringView line = Trimmed(lines[i]);
        if (line.isEmpty())
            continue;  // blank lines are the writer's to place
        if (i == 0 && (line == kHeader || line == u"REGEDIT4")) {
            store.Header = line.toString();
            continue;
        }
        if (line.startsWith(u'[')) {
            const qsizetype close = line.lastIndexOf(u']');
            QString path;
            // "[-...]" deletes a key on import: nothing to read there, but it is kept, as are the lines under it.
            if (close > 1 && line[1] != u'-' && NormalizeKey(line.sliced(1, close - 1), path) && !path.isEmpty()) {
                key = &store.Ensure(path);
            } else {
                key = &store.Keep(line.toString() + u'\n');
            }
            continue;
        }
        if (!key)
            continue;
        if (key->Path.isEmpty()) {
            key->Lines += lines[i].toString() + u'\n';
            continue;
        }
        QString name;
        qsizetype at = line.startsWith(u'@') ? 1 : 0;
        if ((at == 0 && !ParseQuoted(line, at, name)) || !Trimmed(line.sliced(at)).startsWith(u'='))
            continue;  // a comment, or no value
        const QStringView first = Trimmed(Trimmed(line.sliced(at)).sliced(1));
        // A quoted string may hold ';' itself: such data is kept whole.
        QString data = (first.startsWith(u'"') ? first : WithoutComment(first)).toString();
        // Long hex data goes on over the next lines, each but the last ending in a backslash; the editor skips
        // comment lines between them.
        while (data.endsWith(u'\\') && data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            size_t next = i + 1;
            while (next < lines.size() && IsCommentOrBlank(lines[next]) && !Trimmed(lines[next]).isEmpty())
                ++next;
            if (next >= lines.size()) {
                // Nothing follows: the backslash continues nothing, and written back it would swallow the next line.
                data.chop(1);
                data.truncate(Trimmed(data).size());
                break;
            }
            // In place: the data grows with each line, and a copy per line would be quadratic.
            data.chop(1);
            data.truncate(Trimmed(data).size());
            data += WithoutComment(lines[next]);
            i = next;
        }
        key->Set(name, data);
    }
    return store;
}

QString Serialize(const TStore& store) {
    QString text = store.Header + QStringLiteral("\n\n");
    for (const TRegKey& key : store.Keys) {
        if (key.Path.isEmpty()) {
            text += key.Lines + u'\n';
            continue;
        }
        text += u'[' + key.Path + QStringLiteral("]\n");
        for (const TRegValue& value : key.Values)
            text += (value.Name.isEmpty() ? QStringLiteral("@") : Quoted(value.Name)) + u'=' + value.Data + u'\n';
        text += u'\n';
    }
    return text;
}

TStore LoadStore() {
    QFile file(TRegistry::StoreFileName());
    return ParseStore(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

void SaveStore(const TStore& store) {
    SaveTextFile(TRegistry::StoreFileName(), Serialize(store), store.Encoding);
}

// "01,ab,..." (possibly empty); false when anything else stands there.
bool ParseHexBytes(QStringView s, QByteArray& result) {
    result.clear();
    s = Trimmed(s);
    if (s.isEmpty())
        return true;
    for (QStringView item : s.split(u',')) {
        item = Trimmed(item);
        if (item.isEmpty() || item.size() > 2)
            return false;
        int byte = 0;
        for (QChar c : item) {
            if (HexDigit(c) < 0)
                return false;
            byte = byte * 16 + HexDigit(c);
        }
        result.append(char(byte));
    }
    return true;
}

// "dword:" and up to 8 hex digits, or the same as "hex(4):" and its four bytes, lowest first.
bool ParseDword(QStringView data, quint32& result) {
    QByteArray bytes;
    if (data.startsWith(u"hex(4):", Qt::CaseInsensitive))
        return ParseHexBytes(data.sliced(7), bytes) && bytes.size() == 4 &&
               (result = quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 | quint32(quint8(bytes[2])) << 16 |
                         quint32(quint8(bytes[3])) << 24,
                true);
    if (!data.startsWith(u"dword:", Qt::CaseInsensitive))
        return false;
    const QStringView digits = Trimmed(data.sliced(6));
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    result = 0;
    for (QChar c : digits) {
        if (HexDigit(c) < 0)
            return false;
        result = result * 16 + quint32(HexDigit(c));
    }
    return true;
}

bool ParseBinary(QStringView data, QByteArray& result) {
    if (data.startsWith(u"hex:", Qt::CaseInsensitive))
        return ParseHexBytes(data.sliced(4), result);
    return data.startsWith(u"hex(3):", Qt::CaseInsensitive) && ParseHexBytes(data.sliced(7), result);
}

// The value's data, or the exception the old platform raised: missing, or of another type.
template <typename T, typename TParse>
T Require(bool keyOpen, const QString& path, const QString& name, TParse parse) {
    TStore store = LoadStore();
    TRegKey* key = keyOpen ? store.Find(FullPath(path)) : nullptr;
    const TRegValue* value = key ? key->Find(name) : nullptr;
    if (!value)
        throw ERegistryException(QString("Failed to get data for '%1'").arg(name));
    T result{};
    if (!parse(QStringView(value->Data), result))
        throw ERegistryException(QString("Invalid data type for '%1'").arg(name));
    return result;
}

}  // namespace

QString TRegistry::StoreFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/MyHoravel/registry.reg");
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    QString path;
    if (!NormalizeKey(key, path))
        return false;
    TStore store = LoadStore();
    if (!path.isEmpty() && !store.Exists(FullPath(path))) {
        if (!canCreate)
            return false;
        store.Ensure(FullPath(path));
        try {
            SaveStore(store);
        } catch (const EWriteError&) {
            return false;
        }
    }
    FKeyOpen = true;
    FCurrentPath = path;
    return true;
}

int TRegistry::ReadInteger(const QString& name) const {
    // A dword is 32 bits: 0xfffffffe reads as -2.
    return int(Require<quint32>(FKeyOpen, FCurrentPath, name, ParseDword));
}

void TRegistry::WriteInteger(const QString& name, int value) {
    Write(name, QStringLiteral("dword:") + QString::number(quint32(value), 16).rightJustified(8, u'0'));
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
    return Require<QByteArray>(FKeyOpen, FCurrentPath, name, ParseBinary);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) {
    Write(name, QStringLiteral("hex:") + QString::fromLatin1(data.toHex(',')));
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    if (!value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(u'\0')))
        return Write(name, Quoted(value));
    // A quoted string must stay on its line: text with line breaks (or NULs) goes as UTF-16 bytes.
    QByteArray bytes;
    for (QChar c : value + QChar(u'\0'))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    Write(name, QStringLiteral("hex(1):") + QString::fromLatin1(bytes.toHex(',')));
}

bool TRegistry::ValueExists(const QString& name) const {
    TStore store = LoadStore();
    TRegKey* key = FKeyOpen ? store.Find(FullPath(FCurrentPath)) : nullptr;
    return key && key->Find(name);
}

// Reads the file, sets the one value and saves.
void TRegistry::Write(const QString& name, const QString& data) {
    if (!FKeyOpen || name.contains(u'\r') || name.contains(u'\n'))
        throw ERegistryException(QString("Failed to set data for '%1'").arg(name));
    TStore store = LoadStore();
    store.Ensure(FullPath(FCurrentPath)).Set(name, data);
    SaveStore(store);
}
