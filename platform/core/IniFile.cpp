#include "platform/core/IniFile.h"

#include "platform/core/RegionalFormat.h"
#include "platform/core/TextEncoding.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <vector>

// The file is kept as its lines, grouped by section, decoded once (a file that is not UTF-8 is Windows-1252, which
// gives every byte a character, so a line nobody writes to goes back as it came).
//
// Line ends: any of CR, LF and CR LF ends a line when reading, but every line is written back ending in LF. These
// files are read by this program, which accepts all three, and one style for the whole file is easier on the tools
// that show or compare it than keeping each line's own ending.

namespace {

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

// The section named by a header line: the name runs to the last ']' and blanks inside the brackets are no part of it
// ("[ Layout ]" is "Layout", as the old platform reads it); null for a line that is no header.
QString HeaderName(QStringView line) {
    line = Trimmed(line);
    const qsizetype close = line.lastIndexOf(u']');
    if (!line.startsWith(u'[') || close < 1)
        return {};
    return Trimmed(line.sliced(1, close - 1)).toString();
}

struct TLine {
    QString Raw;    // without its line end
    QString Key;    // case-folded, of a key line inside a section
    QString Value;  // of a key line: trimmed, quotes still on
    bool HasKey = false;

    explicit TLine(QString raw, bool inSection = true) : Raw(std::move(raw)) {
        const QStringView text = Trimmed(Raw);
        const qsizetype eq = text.indexOf(u'=');
        // A comment, or a line without '=', is no key.
        if (!inSection || text.startsWith(u';') || eq < 0 || !HeaderName(text).isNull())
            return;
        HasKey = true;
        Key = Trimmed(text.first(eq)).toString().toCaseFolded();
        Value = Trimmed(text.sliced(eq + 1)).toString();
    }
};

struct TSection {
    QString Header;  // the header line; empty for the lines before the first header
    QString Name;
    std::vector<TLine> Lines;

    // The first line of the key (folded), or -1.
    int Find(const QString& folded) const {
        for (size_t i = 0; i < Lines.size(); ++i) {
            if (Lines[i].HasKey && Lines[i].Key == folded)
                return int(i);
        }
        return -1;
    }

    // At the end of the section: after its last line that is not blank, so blank lines before the next header
    // stay where they are.
    void Add(TLine line) {
        auto at = Lines.end();
        while (at != Lines.begin() && Trimmed((at - 1)->Raw).isEmpty())
            --at;
        Lines.insert(at, std::move(line));
    }
};

QByteArray ReadWholeFile(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// A value, key or section name must stay on its line: each line break becomes one blank.
QString IniOneLine(QString text) {
    return text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
}

struct TIniFile::TData {
    QString FileName;
    bool WriteThrough = true;
    QByteArray FileContent;  // what the file is known to hold (after a load or a save)
    bool Loaded = false;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    std::vector<TSection> Sections;   // [0]: the lines before the first header, which belong to no section
    QHash<QString, qsizetype> Index;  // folded name -> its first section still there

    void Parse(QByteArray raw) {
        Encoding = DetectTextEncoding(raw);
        const QString text = DecodeText(raw, Encoding);
        Sections.assign(1, TSection());
        qsizetype pos = 0;
        while (pos < text.size()) {
            qsizetype end = pos;
            while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
                ++end;
            QString line = text.sliced(pos, end - pos);
            QString name = HeaderName(line);
            if (!name.isNull())
                Sections.push_back({std::move(line), std::move(name), {}});
            else
                Sections.back().Lines.emplace_back(std::move(line), Sections.size() > 1);
            pos = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        }
        Reindex();
        FileContent = std::move(raw);
        Loaded = true;
    }

    void Reindex() {
        Index.clear();
        for (qsizetype i = qsizetype(Sections.size()) - 1; i >= 1; --i)
            Index.insert(Sections[i].Name.toCaseFolded(), i);  // the first of a name wins
    }

    // A write-through file follows the file on disk: every call reads it, and parses it again only when it differs
    // from what was last read or written.
    void Refresh() {
        if (!WriteThrough)
            return;
        QByteArray current = ReadWholeFile(FileName);
        if (!Loaded || current != FileContent)
            Parse(std::move(current));
    }

    void Save() {
        QString text;
        for (const TSection& section : Sections) {
            if (&section != &Sections[0])
                text += section.Header + u'\n';
            for (const TLine& line : section.Lines)
                text += line.Raw + u'\n';
        }
        FileContent = SaveTextFile(FileName, text, Encoding);
        // A Windows-1252 file whose text no longer fits is UTF-8 from now on.
        Encoding = DetectTextEncoding(FileContent);
    }

    TSection* Section(const QString& name) {
        const auto it = Index.constFind(IniOneLine(name).toCaseFolded());
        return it == Index.cend() ? nullptr : &Sections[size_t(*it)];
    }

    const TLine* Line(const QString& section, const QString& key) {
        TSection* found = Section(section);
        const int at = found ? found->Find(IniOneLine(key).toCaseFolded()) : -1;
        return at < 0 ? nullptr : &found->Lines[size_t(at)];
    }
};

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
    const TLine* line = FData->Line(section, key);
    if (!line)
        return defaultValue;
    const QString& value = line->Value;
    // A value wrapped in matching quotes loses them.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const QString text = ReadString(section, key, QString());
    // Decimal or "0x" hex, nothing else: no '$' hex and no blanks, which the general reading takes.
    int value = 0;
    return !text.startsWith(u' ') && !text.contains(u'$') && TryStrToInt(text, value) ? value : defaultValue;
}

bool TIniFile::SectionExists(const QString& section) const {
    FData->Refresh();
    return FData->Section(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    FData->Refresh();
    return FData->Line(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    FData->Refresh();
    // Each name once, spelled as at its first header, in file order.
    QStringList result;
    for (size_t i = 1; i < FData->Sections.size(); ++i) {
        if (FData->Section(FData->Sections[i].Name) == &FData->Sections[i])
            result << FData->Sections[i].Name;
    }
    return result;
}

int TIniFile::SectionCount() const {
    FData->Refresh();
    return int(FData->Sections.size() - 1);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    FData->Refresh();
    TSection* target = FData->Section(section);
    if (!target) {
        const QString name = IniOneLine(section);
        FData->Sections.push_back({u'[' + name + u']', name, {}});
        FData->Index.insert(name.toCaseFolded(), qsizetype(FData->Sections.size() - 1));
        target = &FData->Sections.back();
    }
    const QString keyText = IniOneLine(key);
    const int at = target->Find(keyText.toCaseFolded());
    if (at >= 0) {
        // The key keeps the spelling it has in the file.
        TLine& line = target->Lines[size_t(at)];
        const QStringView raw = Trimmed(line.Raw);
        line = TLine(Trimmed(raw.first(raw.indexOf(u'='))).toString() + u'=' + IniOneLine(value));
    } else {
        // Parsed as if read back, so that a strange key ("a=b", " k", ";k") is in memory what it is in the file.
        target->Add(TLine(keyText + u'=' + IniOneLine(value)));
    }
    Changed();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::EraseSection(const QString& section) {
    FData->Refresh();
    // Every section of that name goes, so that the name is gone from the file afterwards.
    const QString folded = IniOneLine(section).toCaseFolded();
    auto& sections = FData->Sections;
    const auto gone = std::remove_if(sections.begin() + 1, sections.end(),
                                     [&folded](const TSection& s) { return s.Name.toCaseFolded() == folded; });
    if (gone == sections.end())
        return;
    sections.erase(gone, sections.end());
    FData->Reindex();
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
    // Keep the file's encoding (and its byte order mark): it is not content.
    const TTextEncoding encoding = FData->Encoding;
    FData->Parse(QByteArray());
    FData->Encoding = encoding;
}
