#include "platform/core/IniFile.h"

#include "platform/core/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

// The file is kept as its lines, grouped by section. Lines are held as bytes, not text, so that a line nobody
// writes to goes back to the file exactly as it came, even when it is not valid UTF-8. Names and values are decoded
// only when asked for.
//
// Line ends: any of CR, LF and CR LF ends a line when reading, but every line is written back ending in LF. These
// files are read by this program, which accepts all three, and one style for the whole file is easier on the tools
// that show or compare it than keeping each line's own ending.

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView Trimmed(QByteArrayView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

enum class TLineKind { Blank, Comment, Header, Key, Other };

struct TParsedLine {
    TLineKind Kind = TLineKind::Other;
    QByteArrayView Name;   // the section of a header, the key of a key line
    QByteArrayView Value;  // of a key line: trimmed, quotes still on
};

TParsedLine ParseLine(QByteArrayView line) {
    TParsedLine result;
    const QByteArrayView text = Trimmed(line);
    if (text.isEmpty()) {
        result.Kind = TLineKind::Blank;
        return result;
    }
    // Leading blanks do not matter here, as they do not around a key.
    if (text[0] == ';') {
        result.Kind = TLineKind::Comment;
        return result;
    }
    if (text[0] == '[') {
        // The name runs to the last ']', so "[a]b]" is section "a]b" and anything after it is ignored. The name is
        // taken as written, blanks included. A '[' without any ']' is no header and reads like any other line.
        const qsizetype close = text.lastIndexOf(']');
        if (close > 0) {
            result.Kind = TLineKind::Header;
            result.Name = text.sliced(1, close - 1);
            return result;
        }
    }
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return result;  // a line without '=' is no key
    result.Kind = TLineKind::Key;
    result.Name = Trimmed(text.first(eq));
    result.Value = Trimmed(text.sliced(eq + 1));
    return result;
}

QString Fold(QByteArrayView utf8) {
    return QString::fromUtf8(utf8).toCaseFolded();
}

QString Unquoted(QByteArrayView value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.sliced(1, value.size() - 2);
    return QString::fromUtf8(value);
}

// A value, key or section name must stay on its line: each line break becomes one blank.
QString OneLine(QString text) {
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (std::any_of(text.cbegin(), text.cend(), isBreak)) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return text;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Decimal with an optional sign, or "0x" followed by hex digits. Hex takes the full 32 bits, so "0xFFFFFFFF" reads
// as -1, as the old platform's conversion does. Nothing else may stand in the value, not even inner blanks.
bool ParseInteger(QStringView text, int& result) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const bool hex = i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X');
    if (hex)
        i += 2;
    if (i == text.size())
        return false;
    const int base = hex ? 16 : 10;
    const qint64 limit = hex ? 0xFFFFFFFFll : qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base)
            return false;
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    if (hex) {
        quint32 bits = quint32(value);
        result = int(negative ? 0u - bits : bits);
    } else {
        result = int(negative ? -value : value);
    }
    return true;
}

qsizetype PartSize(QStringView text) {
    return text.size() * 3;  // UTF-8 takes at most three bytes per UTF-16 unit
}
qsizetype PartSize(QByteArrayView bytes) {
    return bytes.size();
}
char* AppendPart(QStringEncoder& encoder, char* out, QStringView text) {
    return encoder.appendToBuffer(out, text);
}
char* AppendPart(QStringEncoder&, char* out, QByteArrayView bytes) {
    return std::copy(bytes.begin(), bytes.end(), out);
}

// A section's keys are found by a scan while it holds only a handful (no allocation, faster than hashing), and
// through a hash of its case-folded keys once it holds more.
constexpr int kScanLimit = 8;

struct TLine {
    QByteArray Raw;      // without its line end
    int KeyBegin = 0;    // of a key line: where its trimmed key lies in Raw
    int KeyLength = -1;  // -1: no key

    bool IsKey() const { return KeyLength >= 0; }
    QByteArrayView Key() const { return QByteArrayView(Raw).sliced(KeyBegin, KeyLength); }
};

TLine MakeLine(QByteArray raw, bool inSection) {
    TLine line{std::move(raw)};
    const TParsedLine parsed = ParseLine(line.Raw);
    if (inSection && parsed.Kind == TLineKind::Key) {
        line.KeyBegin = int(parsed.Name.data() - line.Raw.constData());
        line.KeyLength = int(parsed.Name.size());
    }
    return line;
}

bool IsAscii(QByteArrayView s) {
    for (char c : s) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

char AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char(c - u'A' + 'a') : char(c);
}

// Case-insensitive, without allocating for the usual ASCII names.
bool SameName(QByteArrayView utf8, QStringView name) {
    if (IsAscii(utf8)) {
        if (utf8.size() != name.size())
            return false;
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name[i].unicode() >= 0x80)
                return QString::fromUtf8(utf8).compare(name, Qt::CaseInsensitive) == 0;
            if (AsciiLower(uchar(utf8[i])) != AsciiLower(name[i].unicode()))
                return false;
        }
        return true;
    }
    return QString::fromUtf8(utf8).compare(name, Qt::CaseInsensitive) == 0;
}

struct TSection {
    QByteArray Header;  // the raw header line; empty for the lines before the first header
    std::vector<TLine> Lines;
    int KeyCount = 0;
    int NextSame = -1;  // the next section of the same name, for EraseSection
    bool Erased = false;
    std::unique_ptr<QHash<QString, int>> KeyIndex;  // case-folded key -> its first line; built when needed

    int FindKey(const QString& key) {
        if (KeyCount <= kScanLimit && !KeyIndex) {
            for (size_t i = 0; i < Lines.size(); ++i) {
                if (Lines[i].IsKey() && SameName(Lines[i].Key(), key))
                    return int(i);
            }
            return -1;
        }
        if (!KeyIndex) {
            KeyIndex = std::make_unique<QHash<QString, int>>();
            KeyIndex->reserve(KeyCount);
            for (size_t i = 0; i < Lines.size(); ++i) {
                if (!Lines[i].IsKey())
                    continue;
                QString folded = Fold(Lines[i].Key());
                if (!KeyIndex->contains(folded))  // the first of a key wins
                    KeyIndex->insert(std::move(folded), int(i));
            }
        }
        return KeyIndex->value(key.toCaseFolded(), -1);
    }

    // At the end of the section: after its last line that is not blank, so blank lines before the next header
    // stay where they are. Only blank lines follow, so no key's line number changes.
    void AddKey(TLine line) {
        size_t at = Lines.size();
        while (at > 0 && Trimmed(Lines[at - 1].Raw).isEmpty())
            --at;
        if (line.IsKey()) {
            ++KeyCount;
            if (KeyIndex) {
                QString folded = Fold(line.Key());
                if (!KeyIndex->contains(folded))
                    KeyIndex->insert(std::move(folded), int(at));
            }
        }
        Lines.insert(Lines.begin() + at, std::move(line));
    }
};

// One line's bytes from its parts, in one allocation: a store is written a line at a time.
template <typename... TParts>
QByteArray Utf8Line(const TParts&... parts) {
    qsizetype capacity = 0;
    ((capacity += PartSize(parts)), ...);
    QByteArray line(capacity, Qt::Uninitialized);
    char* out = line.data();
    QStringEncoder encoder(QStringConverter::Utf8);
    ((out = AppendPart(encoder, out, parts)), ...);
    line.truncate(out - line.constData());
    return line;
}

struct TSectionEntry {
    int First;  // the one that is read and written
    int Last;   // the end of the chain of sections of this name
};

QString FullPath(const QString& fileName) {
    return QFileInfo(fileName).absoluteFilePath();
}

// Empty when the file is missing or cannot be read: it then reads as empty.
QByteArray ReadWholeFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace

struct TIniFile::TData {
    QString FileName;
    bool WriteThrough = true;
    QByteArray Buffer;       // the bytes last parsed; unchanged lines point into it
    QByteArray FileContent;  // what the file is known to hold (after a load or a save)
    bool Loaded = false;
    bool Bom = false;
    std::vector<TSection> Sections;  // [0]: the lines before the first header, which belong to no section
    QHash<QString, TSectionEntry> SectionIndex;
    // The last section asked for, as asked: a store is read and written section by section.
    QString LastName;
    QString LastFolded;
    int LastIndex = -1;

    void Parse(QByteArray content);
    void Refresh();
    void Save();
    QByteArray Serialize() const;
    int FindSection(const QString& section);
    const TLine* FindKey(const QString& section, const QString& key);
    int AddSection(const QString& section);
    void Link(int index, const QString& folded);
};

void TIniFile::TData::Parse(QByteArray content) {
    // First the lines, then the sections, each given its lines in one piece.
    std::vector<QByteArray> lines;
    std::vector<size_t> headers;  // positions in lines
    const bool bom = content.startsWith(kBom);
    const char* data = content.constData();
    const qsizetype size = content.size();
    lines.reserve(size_t(std::count(data, data + size, '\n')) + 1);
    qsizetype pos = bom ? 3 : 0;
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // The lines point into the content, which stays alive in Buffer: no copy per line.
        lines.push_back(QByteArray::fromRawData(data + pos, end - pos));
        if (ParseLine(lines.back()).Kind == TLineKind::Header)
            headers.push_back(lines.size() - 1);
        pos = end;
        if (pos < size)
            pos += data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n' ? 2 : 1;
    }

    // The old lines may point into the old buffer: replace them before it.
    Sections.clear();
    SectionIndex.clear();
    LastName.clear();
    LastIndex = -1;
    Sections.reserve(headers.size() + 1);
    SectionIndex.reserve(qsizetype(headers.size()));
    for (size_t h = 0; h <= headers.size(); ++h) {
        const size_t begin = h == 0 ? 0 : headers[h - 1] + 1;
        const size_t end = h < headers.size() ? headers[h] : lines.size();
        TSection& section = Sections.emplace_back();
        if (h > 0) {
            section.Header = std::move(lines[headers[h - 1]]);
            Link(int(h), Fold(ParseLine(section.Header).Name));
        }
        section.Lines.reserve(end - begin);
        for (size_t i = begin; i < end; ++i) {
            section.Lines.push_back(MakeLine(std::move(lines[i]), h > 0));
            section.KeyCount += section.Lines.back().IsKey();
        }
    }
    Buffer = content;
    FileContent = std::move(content);
    Bom = bom;
    Loaded = true;
}

// Adds a section to the chain of its name.
void TIniFile::TData::Link(int index, const QString& folded) {
    auto it = SectionIndex.find(folded);
    if (it == SectionIndex.end()) {
        SectionIndex.insert(folded, TSectionEntry{index, index});
    } else {
        Sections[it->Last].NextSame = index;
        it->Last = index;
    }
}

QByteArray TIniFile::TData::Serialize() const {
    qsizetype total = Bom ? 3 : 0;
    for (const TSection& section : Sections) {
        if (section.Erased)
            continue;
        total += section.Header.size() + 1;
        for (const TLine& line : section.Lines)
            total += line.Raw.size() + 1;
    }
    QByteArray out;
    out.reserve(total);
    if (Bom)
        out.append(kBom);
    for (size_t i = 0; i < Sections.size(); ++i) {
        const TSection& section = Sections[i];
        if (section.Erased)
            continue;
        if (i > 0) {
            out.append(section.Header);
            out.append('\n');
        }
        for (const TLine& line : section.Lines) {
            out.append(line.Raw);
            out.append('\n');
        }
    }
    return out;
}

// A write-through file follows the file on disk: every call reads it, and parses it again only when it differs from
// what was last read or written.
void TIniFile::TData::Refresh() {
    if (!WriteThrough)
        return;
    QByteArray current = ReadWholeFile(FileName);
    if (!Loaded || current != FileContent)
        Parse(std::move(current));
}

// Atomic: a new file is written beside the old one and renamed over it only when complete.
void TIniFile::TData::Save() {
    const QByteArray content = Serialize();
    // Unbuffered, so that a short write (disk full, size limit) shows in write()'s count: QSaveFile::commit() does
    // not report a failed flush of its buffer and would put a truncated file in place.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size() ||
        !file.commit())
        throw EWriteError(QString("Unable to write to %1").arg(FullPath(FileName)));
    FileContent = content;
}

int TIniFile::TData::FindSection(const QString& section) {
    if (LastIndex >= 0 && section == LastName)
        return LastIndex;
    LastFolded = OneLine(section).toCaseFolded();
    const auto it = SectionIndex.constFind(LastFolded);
    if (it == SectionIndex.cend())
        return -1;
    LastName = section;
    LastIndex = it->First;
    return LastIndex;
}

const TLine* TIniFile::TData::FindKey(const QString& section, const QString& key) {
    const int index = FindSection(section);
    if (index < 0)
        return nullptr;
    const int line = Sections[index].FindKey(OneLine(key));
    return line < 0 ? nullptr : &Sections[index].Lines[line];
}

// Right after FindSection(section) failed, which left its folded name in LastFolded.
int TIniFile::TData::AddSection(const QString& section) {
    const int index = int(Sections.size());
    TSection& added = Sections.emplace_back();
    added.Header = Utf8Line(u"[", OneLine(section), u"]");
    added.Lines.reserve(8);
    Link(index, LastFolded);
    LastName = section;
    LastIndex = index;
    return index;
}

TIniFile::TIniFile(const QString& fileName) : TIniFile(fileName, true) {}

TIniFile::TIniFile(const QString& fileName, bool writeThrough)
    : FData(std::make_unique<TData>()), FFileName(fileName), FWriteThrough(writeThrough) {
    FData->FileName = fileName;
    FData->WriteThrough = writeThrough;
    FData->Sections.emplace_back();
    // The memory variant works on one reading of the file; the write-through one reads it at each call.
    if (!writeThrough)
        FData->Parse(ReadWholeFile(fileName));
}

TIniFile::~TIniFile() = default;

const QString& TIniFile::FileName() const {
    return FFileName;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    FData->Refresh();
    const TLine* line = FData->FindKey(section, key);
    return line ? Unquoted(ParseLine(line->Raw).Value) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    FData->Refresh();
    const TLine* line = FData->FindKey(section, key);
    int value = 0;
    return line && ParseInteger(Unquoted(ParseLine(line->Raw).Value), value) ? value : defaultValue;
}

bool TIniFile::SectionExists(const QString& section) const {
    FData->Refresh();
    return FData->FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    FData->Refresh();
    return FData->FindKey(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    FData->Refresh();
    // Each name once, spelled as at its first header, in file order.
    QStringList result;
    for (size_t i = 1; i < FData->Sections.size(); ++i) {
        const TSection& section = FData->Sections[i];
        if (section.Erased)
            continue;
        const QString name = QString::fromUtf8(ParseLine(section.Header).Name);
        if (FData->SectionIndex.value(name.toCaseFolded()).First == int(i))
            result << name;
    }
    return result;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    FData->Refresh();
    int index = FData->FindSection(section);
    if (index < 0)
        index = FData->AddSection(section);
    TSection& target = FData->Sections[index];
    const QString keyText = OneLine(key);
    const int at = target.FindKey(keyText);
    if (at >= 0) {
        // The key keeps the spelling it has in the file.
        TLine& line = target.Lines[at];
        const int keyLength = line.KeyLength;
        line = TLine{Utf8Line(line.Key(), u"=", OneLine(value)), 0, keyLength};
    } else {
        // Parsed as if read back, so that a strange key ("a=b", " k", ";k") is in memory what it is in the file.
        target.AddKey(MakeLine(Utf8Line(keyText, u"=", OneLine(value)), true));
    }
    Changed();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::EraseSection(const QString& section) {
    FData->Refresh();
    // Every section of that name goes, so that the name is gone from the file afterwards.
    const auto entry = FData->SectionIndex.constFind(OneLine(section).toCaseFolded());
    if (entry == FData->SectionIndex.cend())
        return;
    for (int i = entry->First; i >= 0; i = FData->Sections[i].NextSame) {
        TSection& erased = FData->Sections[i];
        erased.Erased = true;
        erased.Lines.clear();
        erased.KeyCount = 0;
        erased.KeyIndex.reset();
    }
    FData->SectionIndex.erase(entry);
    FData->LastIndex = -1;
    Changed();
}

void TIniFile::UpdateFile() {
    FData->Refresh();
    FData->Save();
}

void TIniFile::Changed() {
    if (!FWriteThrough)
        return;
    try {
        FData->Save();
    } catch (...) {
        // The change did not reach the file: read the file afresh next time instead of showing it.
        FData->Loaded = false;
        throw;
    }
}

TMemIniFile::TMemIniFile(const QString& fileName) : TIniFile(fileName, false) {}

void TMemIniFile::Clear() {
    // Keep whether the file had a byte order mark: it is not content.
    const bool bom = FData->Bom;
    FData->Parse(QByteArray());
    FData->Bom = bom;
}
