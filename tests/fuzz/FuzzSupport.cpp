/*
 * Gives the fuzz targets their common ground: the handler for failed checks, a temporary folder,
 * the writing of an input to a file, and scanners that pick names out of the raw bytes. With these
 * names a target can ask a reader for what the input really mentions. A missing folder or a failed
 * write aborts directly, without going through FuzzCheckFailed.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
[[noreturn]] void AbortOnFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}
}  // namespace

TFuzzCheckFailed FuzzCheckFailed = AbortOnFailure;

const QString& FuzzFolder() {
    // A file is written and read for every input: in memory that costs little, and no fsync waits for a disk.
    static QTemporaryDir dir(
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/myh-fuzz-XXXXXX"));
    static const QString path = dir.path();
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    return path;
}

void WriteFuzzFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, or the reader would be judged on other bytes than the
    // input.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray FuzzInput(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

namespace {
// CR LF becomes two breaks with an empty line between them, which both callers pass over.
QList<QByteArray> Lines(const QByteArray& input) {
    QByteArray normal = input;
    normal.replace('\r', '\n');
    return normal.split('\n');
}
}  // namespace

QStringList QuotedTexts(const QByteArray& input, int limit) {
    QStringList found;
    // After a closed text the search goes on behind its closing quote; after an unclosed one, just
    // behind the opening quote.
    for (qsizetype i = input.indexOf('"'); i >= 0 && found.size() < limit; i = input.indexOf('"', i + 1)) {
        QByteArray text;
        qsizetype j = i + 1;
        for (; j < input.size() && input[j] != '"' && input[j] != '\n' && input[j] != '\r'; ++j) {
            // The character after a backslash is taken as it is, even a quote or a line break; a
            // backslash at the very end of the input stands for itself.
            if (input[j] == '\\' && j + 1 < input.size())
                ++j;
            text += input[j];
        }
        if (j < input.size() && input[j] == '"') {
            found << QString::fromUtf8(text);
            i = j;
        }
    }
    return found;
}

QStringList TextsBeforeEquals(const QByteArray& input, int limit) {
    QStringList found;
    for (const QByteArray& line : Lines(input)) {
        const qsizetype eq = line.indexOf('=');
        // A line starting with '=' is left out, but " =x" gives an empty text, as trimming comes
        // later.
        if (eq > 0 && found.size() < limit)
            found << QString::fromUtf8(line.left(eq).trimmed());
    }
    return found;
}

QStringList BracketedTexts(const QByteArray& input, int limit) {
    QStringList found;
    for (const QByteArray& line : Lines(input)) {
        const QByteArray text = line.trimmed();
        // "[a]b] c" gives "a]b", and "[]" gives an empty text.
        const qsizetype close = text.lastIndexOf(']');
        if (text.startsWith('[') && close > 0 && found.size() < limit)
            found << QString::fromUtf8(text.mid(1, close - 1));
    }
    return found;
}
