#include "platform/core/TextEncoding.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstring>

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

bool StartsWith(QByteArrayView bytes, const char* mark, qsizetype n) {
    return bytes.size() >= n && std::equal(mark, mark + n, bytes.data());
}

}  // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // ASCII runs, the usual content, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        char32_t min;
        char32_t value;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, min = 0x80, value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, min = 0x800, value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (value < min || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        p += more + 1;
    }
    return true;
}

TTextEncoding DetectTextEncoding(QByteArrayView bytes) {
    if (StartsWith(bytes, "\xFF\xFE", 2))
        return TTextEncoding::Utf16LE;
    if (StartsWith(bytes, "\xFE\xFF", 2))
        return TTextEncoding::Utf16BE;
    if (!IsValidUtf8(bytes))
        return TTextEncoding::Windows1252;
    return StartsWith(bytes, "\xEF\xBB\xBF", 3) ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8;
}

QString DecodeText(QByteArrayView bytes, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8:
            return QString::fromUtf8(bytes);
        case TTextEncoding::Utf8Bom:
            return QString::fromUtf8(StartsWith(bytes, "\xEF\xBB\xBF", 3) ? bytes.sliced(3) : bytes);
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

bool FitsWindows1252(QStringView text) {
    for (QChar c : text) {
        if (Windows1252Byte(c.unicode()) < 0)
            return false;
    }
    return true;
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

QByteArray InEncodingOf(QByteArrayView existing, const QByteArray& utf8) {
    const TTextEncoding encoding = DetectTextEncoding(existing);
    if (encoding == TTextEncoding::Utf8)
        return utf8;
    if (encoding == TTextEncoding::Utf8Bom)
        return utf8.startsWith("\xEF\xBB\xBF") ? utf8 : QByteArray("\xEF\xBB\xBF") + utf8;
    return EncodeText(QString::fromUtf8(utf8), encoding);
}

QByteArray InEncodingOfFile(const QString& path, const QByteArray& utf8) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return utf8;
    return InEncodingOf(file.readAll(), utf8);
}

QString DecodeFileText(QByteArrayView bytes) {
    return DecodeText(bytes, DetectTextEncoding(bytes));
}
