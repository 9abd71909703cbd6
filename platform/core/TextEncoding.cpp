#include "platform/core/TextEncoding.h"

#include "platform/core/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-1252 0x80-0x9F; the rest of the code page is Latin-1. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same number, as the old platform's
// conversion does, so no byte is lost.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of a character, or -1 when the code page has none.
int Windows1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

}  // namespace

TTextEncoding DetectTextEncoding(QByteArrayView bytes) {
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    if (marked == QStringConverter::Utf16LE)
        return TTextEncoding::Utf16LE;
    if (marked == QStringConverter::Utf16BE)
        return TTextEncoding::Utf16BE;
    if (!bytes.isValidUtf8())
        return TTextEncoding::Windows1252;
    return marked == QStringConverter::Utf8 ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8;
}

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8:
            return QString::fromUtf8(bytes);
        case TTextEncoding::Utf8Bom:
            return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
        case TTextEncoding::Windows1252: {
            QString text(bytes.size(), Qt::Uninitialized);
            QChar* out = text.data();
            for (char b : bytes) {
                const auto c = uchar(b);
                *out++ = QChar(c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c));
            }
            return text;
        }
        case TTextEncoding::Utf16LE:
        case TTextEncoding::Utf16BE: {
            QStringDecoder decoder(
                encoding == TTextEncoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                QStringConverter::Flag::Stateless);
            return decoder.decode(bytes.size() >= 2 ? bytes.sliced(2) : bytes);
        }
    }
    return {};
}

QByteArray EncodeText(QStringView text, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8:
            return text.toUtf8();
        case TTextEncoding::Utf8Bom:
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        case TTextEncoding::Windows1252: {
            QByteArray bytes(text.size(), Qt::Uninitialized);
            char* out = bytes.data();
            for (QChar c : text) {
                const int b = Windows1252Byte(c.unicode());
                if (b < 0)
                    return text.toUtf8();
                *out++ = char(b);
            }
            // Bytes that the next reading would take for UTF-8 or UTF-16 (text beyond ASCII whose code-page bytes
            // happen to form valid UTF-8, or that begins with a UTF-16 mark) would change the text: such text is
            // written as UTF-8, which reads back as written.
            if (DetectTextEncoding(bytes) != TTextEncoding::Windows1252 &&
                std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) >= 0x80; }))
                return text.toUtf8();
            return bytes;
        }
        case TTextEncoding::Utf16LE:
        case TTextEncoding::Utf16BE: {
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
        }
    }
    return {};
}

QString DecodeFileText(QByteArrayView bytes) {
    return DecodeText(bytes, DetectTextEncoding(bytes));
}

TTextEncoding EncodingOfFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? DetectTextEncoding(file.readAll()) : TTextEncoding::Utf8;
}

QString SaveTempPattern(const QString& fileName) {
    return u'.' + fileName + QStringLiteral(".saving-XXXXXX");
}

QByteArray SaveTextFile(const QString& path, QStringView text, TTextEncoding encoding) {
    const QByteArray content = EncodeText(text, encoding);
    const QFileInfo info(path);
    QString reason;
    const auto fail = [&info, &reason] {
        const int error = errno;
        if (reason.isEmpty() && error != 0)
            reason = QString::fromLocal8Bit(std::strerror(error));
        throw EWriteError(QStringLiteral("Unable to write to %1").arg(info.absoluteFilePath()), reason);
    };
    const QFileInfo target(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        fail();
    QTemporaryFile file(folder + u'/' + SaveTempPattern(target.fileName()));
    errno = 0;
    if (!file.open()) {
        if (errno == 0)
            reason = file.errorString();
        fail();
    }
    // The file keeps its permissions; a new one gets those the user's umask gives.
    mode_t mode = 0;
    struct stat old;
    if (::stat(QFile::encodeName(target.filePath()).constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = ::umask(0);
        ::umask(mode);
        mode = 0666 & ~mode;
    }
    errno = 0;
    if (file.write(content) != content.size() || !file.flush() || ::fchmod(file.handle(), mode) != 0 ||
        ::fsync(file.handle()) != 0 ||
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target.filePath()).constData()) != 0)
        fail();
    file.setAutoRemove(false);
    // The rename itself lasts only once the folder is synced.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return content;
}
