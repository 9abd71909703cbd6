#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// An INI file with the semantics of the old platform's profile files (which files written there rely on):
// - section and key names are case-insensitive; the first matching section and key win;
// - blanks and tabs around keys and values are trimmed; a value wrapped in matching quotes (" or ') loses them;
// - a line starting with ';' is a comment; a line without '=' is no key; "k=" reads as empty, not as the default;
// - a section header runs to its last ']', blanks inside the brackets are no part of the name ("[ Layout ]" is
//   section "Layout", and writes to it go there); CR, LF and CR LF all end a line;
// - text is UTF-8; a file that is not valid UTF-8 is the old platform's Windows-1252, and a file with a UTF-16 byte
//   order mark is UTF-16. Such a file is written back as it came (UTF-16 as little-endian with its mark), and a
//   Windows-1252 file as UTF-8 once it holds text the code page cannot carry.
// Values are written as they are, except that each line break (CR, LF or CR LF) becomes one blank, so a value can
// never end early or add keys. A key keeps the spelling it already has in the file, a new key goes at the end of
// its section, a new section at the end of the file; other keys and lines stay.
// Integer reads accept decimal and "0x" hex; anything else, and a missing file/section/key, gives the default.
//
// TIniFile reads the file at each call (parsing it again only when it changed) and writes through: every write
// replaces the file atomically (write a new file, then rename over the old).
// A failed write raises EWriteError "Unable to write to <full path>" and leaves the old file intact.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    virtual ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    // How many section headers the file holds (a name that appears twice counts twice): cheaper than ReadSections.
    int SectionCount() const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void EraseSection(const QString& section);

    // Writes the whole content to the file now (atomically). TIniFile calls it after each write.
    void UpdateFile();

protected:
    // A memory-only variant defers the file write to UpdateFile().
    TIniFile(const QString& fileName, bool writeThrough);

private:
    friend class TMemIniFile;
    struct TData;
    std::unique_ptr<TData> FData;
    QString FFileName;
    bool FWriteThrough;
    void Changed();
};

// A value, key or section name as written to the file: each line break (CR, LF or CR LF) becomes one blank.
QString IniOneLine(QString text);

// Reads the file once, keeps the changes in memory and writes them with one UpdateFile(): for writing a whole
// store in one pass. Start from an empty content with Clear() to replace the file completely.
class TMemIniFile : public TIniFile {
public:
    explicit TMemIniFile(const QString& fileName);
    void Clear();
};
