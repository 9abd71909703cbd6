#include "platform/core/IniFile.h"

#include "platform/core/Exceptions.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstring>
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
    const char* begin = text.data();
    if (text[0] == '[') {
        // The name runs to the last ']', so "[a]b]" is section "a]b" and anything after it is ignored. Blanks inside
        // the brackets are no part of the name: "[ Layout ]" is section "Layout", as the old platform reads it. A '['
        // without any ']' is no header and reads like any other line.
        const char* close = static_cast<const char*>(memrchr(begin, ']', size_t(text.size())));
        if (close && close > begin) {
            result.Kind = TLineKind::Header;
            result.Name = Trimmed(text.sliced(1, close - begin - 1));
            return result;
        }
    }
    const char* eq = static_cast<const char*>(std::memchr(begin, '=', size_t(text.size())));
    if (!eq)
        return result;  // a line without '=' is no key
    result.Kind = TLineKind::Key;
    result.Name = Trimmed(text.first(eq - begin));
    result.Value = Trimmed(text.sliced(eq - begin + 1));
    return result;
}

QString Fold(QByteArrayView utf8) {
    return QString::fromUtf8(utf8).toCaseFolded();
}

QByteArrayView WithoutQuotes(QByteArrayView value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.sliced(1, value.size() - 2);
    return value;
}

QString Unquoted(QByteArrayView value) {
    return QString::fromUtf8(WithoutQuotes(value));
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

bool IsAscii(QByteArrayView s) {
    for (char c : s) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

bool IsAscii(QStringView s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// A name as it is looked up: its case folding, and whether that is plain ASCII lower case (then no folded copy
// is made). Names are equal when their foldings are.
struct TFoldedName {
    QString Text;       // the name as given, or its folding when not ASCII
    bool Ascii = true;  // Text is the name as given, all ASCII: fold by lowering letters
    size_t Hash = 0;    // of the folding
};

// FNV-1a over the UTF-16 units of the folding, so that a name read from the file as bytes and one asked for as text
// hash alike.
constexpr size_t kHashSeed = 14695981039346656037ull;
size_t HashStep(size_t hash, char16_t unit) {
    return (hash ^ unit) * 1099511628211ull;
}

size_t HashFolded(QStringView folded) {
    size_t hash = kHashSeed;
    for (QChar c : folded)
        hash = HashStep(hash, c.unicode());
    return hash;
}

size_t HashAsciiLowered(QByteArrayView ascii) {
    size_t hash = kHashSeed;
    for (char c : ascii)
        hash = HashStep(hash, AsciiLower(uchar(c)));
    return hash;
}

TFoldedName FoldName(const QString& name) {
    TFoldedName result{name, IsAscii(QStringView(name))};
    if (result.Ascii) {
        size_t hash = kHashSeed;
        for (QChar c : name)
            hash = HashStep(hash, AsciiLower(c.unicode()));
        result.Hash = hash;
    } else {
        result.Text = name.toCaseFolded();
        result.Hash = HashFolded(result.Text);
    }
    return result;
}

// An ASCII name from the file and a name asked for, alike but for the case of ASCII letters. Usually they are spelled
// alike: letters are lowered only where the two differ.
bool SameAsciiName(QByteArrayView ascii, QStringView name) {
    if (ascii.size() != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t a = uchar(ascii[i]);
        const char16_t b = name[i].unicode();
        if (a != b && AsciiLower(a) != AsciiLower(b))
            return false;
    }
    return true;
}

struct TLine {
    QByteArray Raw;      // without its line end
    int KeyBegin = 0;    // of a key line: where its trimmed key lies in Raw
    int KeyLength = -1;  // -1: no key
    int ValueBegin = 0;  // of a key line: its trimmed value, quotes still on
    int ValueLength = 0;
    bool KeyAscii = true;  // the key is plain ASCII (compared without decoding)

    bool IsKey() const { return KeyLength >= 0; }
    QByteArrayView Key() const { return QByteArrayView(Raw).sliced(KeyBegin, KeyLength); }
    QByteArrayView Value() const { return QByteArrayView(Raw).sliced(ValueBegin, ValueLength); }
};

TLine MakeLine(QByteArray raw, const TParsedLine& parsed, bool inSection) {
    TLine line{std::move(raw)};
    if (inSection && parsed.Kind == TLineKind::Key) {
        line.KeyBegin = int(parsed.Name.data() - line.Raw.constData());
        line.KeyLength = int(parsed.Name.size());
        line.ValueBegin = int(parsed.Value.data() - line.Raw.constData());
        line.ValueLength = int(parsed.Value.size());
        line.KeyAscii = IsAscii(parsed.Name);
    }
    return line;
}

TLine MakeLine(QByteArray raw, bool inSection) {
    const TParsedLine parsed = ParseLine(raw);
    return MakeLine(std::move(raw), parsed, inSection);
}

// Case-insensitive, without allocating for the usual ASCII names.
bool SameKey(const TLine& line, QStringView key, bool keyAscii) {
    if (line.KeyAscii && keyAscii)
        return SameAsciiName(line.Key(), key);
    return QString::fromUtf8(line.Key()).compare(key, Qt::CaseInsensitive) == 0;
}

struct TSection {
    QByteArray Header;  // the raw header line; empty for the lines before the first header
    int NameBegin = 0;  // where the section's name lies in Header
    int NameLength = 0;
    bool NameAscii = true;
    QString Folded;  // the folded name, when it is not ASCII
    size_t NameHash = 0;
    int NextInBucket = -1;    // the next section whose name hashes alike, in file order
    bool FirstOfName = true;  // no section before it has the same name
    std::vector<TLine> Lines;
    int KeyCount = 0;
    bool Erased = false;
    std::unique_ptr<QHash<QString, int>> KeyIndex;  // case-folded key -> its first line; built when needed

    QByteArrayView Name() const { return QByteArrayView(Header).sliced(NameBegin, NameLength); }

    // A name that is not ASCII is folded once, here: from the text it was written from, when it is new (so that
    // text which UTF-8 cannot carry still finds its section), else from the file.
    void SetHeader(QByteArray header, QByteArrayView name, const QString* folded = nullptr) {
        Header = std::move(header);
        NameBegin = int(name.data() - Header.constData());
        NameLength = int(name.size());
        NameAscii = IsAscii(name);
        if (NameAscii) {
            NameHash = HashAsciiLowered(name);
        } else {
            Folded = folded ? *folded : Fold(name);
            NameHash = HashFolded(Folded);
        }
    }

    TFoldedName FoldedName() const { return {NameAscii ? QString::fromLatin1(Name()) : Folded, NameAscii, NameHash}; }

    // Whether the section bears that name: the foldings are equal.
    bool Named(const TFoldedName& name) const {
        if (NameHash != name.Hash)
            return false;
        if (NameAscii && name.Ascii)
            return SameAsciiName(Name(), name.Text);
        const QString own = NameAscii ? QString::fromLatin1(Name()).toLower() : Folded;
        return own == (name.Ascii ? name.Text.toLower() : name.Text);
    }

    // The key as FoldName gives it, line breaks already made blanks.
    int FindKey(const TFoldedName& key) {
        if (KeyCount <= kScanLimit && !KeyIndex) {
            for (size_t i = 0; i < Lines.size(); ++i) {
                const TLine& line = Lines[i];
                if (line.IsKey() && SameKey(line, key.Text, key.Ascii))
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
        return KeyIndex->value(key.Ascii ? key.Text.toLower() : key.Text, -1);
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

// The sections whose names hash alike, in file order: the first of a name is the one read and written.
struct TBucket {
    int First;
    int Last;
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

// A value, key or section name must stay on its line: each line break becomes one blank.
QString IniOneLine(QString text) {
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (std::any_of(text.cbegin(), text.cend(), isBreak)) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return text;
}

struct TIniFile::TData {
    QString FileName;
    bool WriteThrough = true;
    QByteArray Buffer;       // the bytes last parsed; unchanged lines point into it
    QByteArray FileContent;  // what the file is known to hold (after a load or a save)
    bool Loaded = false;
    bool Bom = false;
    // Files from the old platform come in Windows-1252 or UTF-16: held as UTF-8 here, written back as they came.
    TTextEncoding Encoding = TTextEncoding::Utf8;
    std::vector<TSection> Sections;       // [0]: the lines before the first header, which belong to no section
    QHash<size_t, TBucket> SectionIndex;  // by the hash of the folded name
    // The last section asked for, as asked: a store is read and written section by section.
    QString LastName;
    int LastIndex = -1;
    // Keys recently asked for, by identity: a store asks for the same few key strings in every section. A held copy
    // keeps its text alive and unchanged, so the same data pointer and size mean the same text.
    struct TKeyMemo {
        bool Used = false;
        QString Key;
        TFoldedName Folded;
    };
    std::array<TKeyMemo, 8> KeyMemo;
    size_t KeyMemoNext = 0;
    // Short values repeat all over a store (types, codes, flags): the last ones made are handed out again, shared,
    // instead of being decoded into a new string each time. ASCII only, so that bytes compare with the text directly.
    std::array<QString, 32> ShortValues;

    QString ValueOf(const TLine& line);

    const TFoldedName& FoldKey(const QString& key);

    void Parse(QByteArray content);
    void Refresh();
    void Save();
    QByteArray Serialize() const;
    int FindSection(const TFoldedName& name) const;
    int FindSection(const QString& section);
    const TLine* FindKey(const QString& section, const QString& key);
    int AddSection(const QString& section);
    void Link(int index);
};

void TIniFile::TData::Parse(QByteArray raw) {
    const TTextEncoding encoding = DetectTextEncoding(raw);
    QByteArray content = encoding == TTextEncoding::Utf8 || encoding == TTextEncoding::Utf8Bom
                             ? raw
                             : DecodeText(raw, encoding).toUtf8();
    // The old lines may point into the old buffer: replace them before it.
    Sections.clear();
    SectionIndex.clear();
    LastName.clear();
    LastIndex = -1;
    const bool bom = content.startsWith(kBom);
    const char* data = content.constData();
    const char* const dataEnd = data + content.size();
    qsizetype headerGuess = 0;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '[', size_t(dataEnd - p)))); ++p)
        ++headerGuess;
    Sections.reserve(size_t(headerGuess) + 1);
    SectionIndex.reserve(headerGuess);
    Sections.emplace_back();
    const char* pos = data + (bom ? 3 : 0);
    while (pos < dataEnd) {
        // Up to the first CR or LF: an LF is looked for first, as the usual line end, then a CR before it.
        const char* lf = static_cast<const char*>(std::memchr(pos, '\n', size_t(dataEnd - pos)));
        const char* stop = lf ? lf : dataEnd;
        const char* cr = static_cast<const char*>(std::memchr(pos, '\r', size_t(stop - pos)));
        const char* end = cr ? cr : stop;
        // The lines point into the content, which stays alive in Buffer: no copy per line.
        QByteArray raw = QByteArray::fromRawData(pos, end - pos);
        const TParsedLine parsed = ParseLine(raw);
        if (parsed.Kind == TLineKind::Header) {
            TSection& section = Sections.emplace_back();
            section.SetHeader(std::move(raw), parsed.Name);
            section.Lines.reserve(8);
            Link(int(Sections.size() - 1));
        } else {
            TSection& section = Sections.back();
            section.Lines.push_back(MakeLine(std::move(raw), parsed, Sections.size() > 1));
            section.KeyCount += section.Lines.back().IsKey();
        }
        pos = end;
        if (pos < dataEnd)
            pos += *pos == '\r' && pos + 1 < dataEnd && pos[1] == '\n' ? 2 : 1;
    }
    Buffer = std::move(content);
    FileContent = std::move(raw);
    Bom = bom;
    Encoding = encoding;
    Loaded = true;
}

// Adds a section to the end of the chain of its hash.
void TIniFile::TData::Link(int index) {
    TSection& added = Sections[index];
    auto it = SectionIndex.find(added.NameHash);
    if (it == SectionIndex.end()) {
        SectionIndex.insert(added.NameHash, TBucket{index, index});
        return;
    }
    const TFoldedName name = added.FoldedName();
    for (int i = it->First; i >= 0 && added.FirstOfName; i = Sections[i].NextInBucket)
        added.FirstOfName = Sections[i].Erased || !Sections[i].Named(name);
    Sections[it->Last].NextInBucket = index;
    it->Last = index;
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
    QByteArray content = Serialize();
    if (Encoding != TTextEncoding::Utf8 && Encoding != TTextEncoding::Utf8Bom) {
        const QString text = QString::fromUtf8(content);
        // Text the code page cannot hold turns the file into UTF-8 for good: nothing is lost.
        if (Encoding == TTextEncoding::Windows1252 && !FitsWindows1252(text))
            Encoding = TTextEncoding::Utf8;
        content = EncodeText(text, Encoding);
    }
    // Unbuffered, so that a short write (disk full, size limit) shows in write()'s count: QSaveFile::commit() does
    // not report a failed flush of its buffer and would put a truncated file in place.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size() ||
        !file.commit())
        throw EWriteError(QString("Unable to write to %1").arg(FullPath(FileName)));
    FileContent = content;
}

// The first section of that name that is not erased.
int TIniFile::TData::FindSection(const TFoldedName& name) const {
    const auto it = SectionIndex.constFind(name.Hash);
    if (it == SectionIndex.cend())
        return -1;
    for (int i = it->First; i >= 0; i = Sections[i].NextInBucket) {
        const TSection& section = Sections[i];
        if (!section.Erased && section.Named(name))
            return i;
    }
    return -1;
}

int TIniFile::TData::FindSection(const QString& section) {
    if (LastIndex >= 0 && section == LastName)
        return LastIndex;
    // A store is read section after section: try the one after the last first.
    const size_t next = size_t(LastIndex + 1);
    if (next >= 1 && next < Sections.size()) {
        const TSection& guess = Sections[next];
        if (!guess.Erased && guess.FirstOfName && guess.NameAscii && SameAsciiName(guess.Name(), section)) {
            LastName = section;
            LastIndex = int(next);
            return LastIndex;
        }
    }
    const int index = FindSection(FoldName(IniOneLine(section)));
    if (index < 0)
        return -1;
    LastName = section;
    LastIndex = index;
    return LastIndex;
}

const TFoldedName& TIniFile::TData::FoldKey(const QString& key) {
    for (const TKeyMemo& memo : KeyMemo) {
        if (memo.Used && memo.Key.constData() == key.constData() && memo.Key.size() == key.size())
            return memo.Folded;
    }
    TKeyMemo& memo = KeyMemo[KeyMemoNext++ % KeyMemo.size()];
    memo = {true, key, FoldName(IniOneLine(key))};
    return memo.Folded;
}

const TLine* TIniFile::TData::FindKey(const QString& section, const QString& key) {
    const int index = FindSection(section);
    if (index < 0)
        return nullptr;
    const int line = Sections[index].FindKey(FoldKey(key));
    return line < 0 ? nullptr : &Sections[index].Lines[line];
}

QString TIniFile::TData::ValueOf(const TLine& line) {
    const QByteArrayView value = WithoutQuotes(line.Value());
    const qsizetype n = value.size();
    if (n == 0 || n > 16)
        return QString::fromUtf8(value);
    QString& recent = ShortValues[(size_t(n) * 7 + uchar(value[0]) * 3 + uchar(value[n - 1])) % ShortValues.size()];
    if (recent.size() == n) {
        const QChar* text = recent.constData();
        qsizetype i = 0;
        while (i < n && uchar(value[i]) == text[i].unicode())
            ++i;
        if (i == n)
            return recent;
    }
    QString made = QString::fromUtf8(value);
    if (IsAscii(value))
        recent = made;
    return made;
}

// Right after FindSection(section) failed.
int TIniFile::TData::AddSection(const QString& section) {
    const int index = int(Sections.size());
    TSection& added = Sections.emplace_back();
    const QString text = IniOneLine(section);
    QByteArray header = Utf8Line(u"[", text, u"]");
    const QByteArrayView name = QByteArrayView(header).sliced(1, header.size() - 2);
    const QString folded = text.toCaseFolded();
    added.SetHeader(std::move(header), name, &folded);
    added.Lines.reserve(8);
    Link(index);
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
    return line ? FData->ValueOf(*line) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    FData->Refresh();
    const TLine* line = FData->FindKey(section, key);
    int value = 0;
    return line && ParseInteger(Unquoted(line->Value()), value) ? value : defaultValue;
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
        const QString name = QString::fromUtf8(section.Name());
        if (FData->FindSection(FoldName(name)) == int(i))
            result << name;
    }
    return result;
}

int TIniFile::SectionCount() const {
    FData->Refresh();
    return int(std::count_if(FData->Sections.begin() + 1, FData->Sections.end(),
                             [](const TSection& section) { return !section.Erased; }));
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    FData->Refresh();
    int index = FData->FindSection(section);
    if (index < 0)
        index = FData->AddSection(section);
    TSection& target = FData->Sections[index];
    const QString keyText = IniOneLine(key);
    const int at = target.FindKey(FoldName(keyText));
    if (at >= 0) {
        // The key keeps the spelling it has in the file.
        TLine& line = target.Lines[at];
        const int keyLength = line.KeyLength;
        QByteArray raw = Utf8Line(line.Key(), u"=", IniOneLine(value));
        const QByteArrayView written = Trimmed(QByteArrayView(raw).sliced(keyLength + 1));
        line.ValueBegin = int(written.data() - raw.constData());
        line.ValueLength = int(written.size());
        line.KeyBegin = 0;
        line.Raw = std::move(raw);
    } else {
        // Parsed as if read back, so that a strange key ("a=b", " k", ";k") is in memory what it is in the file.
        target.AddKey(MakeLine(Utf8Line(keyText, u"=", IniOneLine(value)), true));
    }
    Changed();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::EraseSection(const QString& section) {
    FData->Refresh();
    // Every section of that name goes, so that the name is gone from the file afterwards.
    const TFoldedName name = FoldName(IniOneLine(section));
    bool erased = false;
    for (int i = FData->FindSection(name); i >= 0; i = FData->FindSection(name)) {
        TSection& gone = FData->Sections[i];
        gone.Erased = true;
        gone.Lines.clear();
        gone.KeyCount = 0;
        gone.KeyIndex.reset();
        erased = true;
    }
    if (!erased)
        return;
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
    // Keep whether the file had a byte order mark and its encoding: they are not content.
    const bool bom = FData->Bom;
    const TTextEncoding encoding = FData->Encoding;
    FData->Parse(QByteArray());
    FData->Bom = bom;
    FData->Encoding = encoding;
}
