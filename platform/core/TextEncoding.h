#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// How a text file of the program is encoded. Files brought from the old platform are 8-bit Windows-1252 without
// any marker, or UTF-16 with a byte order mark; this program writes UTF-8.
enum class TTextEncoding { Utf8, Utf8Bom, Windows1252, Utf16LE, Utf16BE };

// UTF-16 by its byte order mark; else UTF-8 (with or without its mark) when the bytes are valid UTF-8; else
// Windows-1252.
TTextEncoding DetectTextEncoding(QByteArrayView bytes);

// The text of the bytes, byte order mark dropped. Windows-1252 decodes every byte (the five it leaves undefined
// become the control characters of the same number), so encoding the text again gives the same bytes.
QString DecodeText(QByteArrayView bytes, TTextEncoding encoding);

// Whether every character of the text has a Windows-1252 byte.
bool FitsWindows1252(QStringView text);

// The text as a file in that encoding, byte order mark included. A Windows-1252 file whose new text does not fit
// the code page, or whose code-page bytes would read back as UTF-8 or UTF-16, is written as UTF-8 (without a mark,
// as this program writes): nothing may be lost, and UTF-8 is what the program reads and writes by default. UTF-16 is written little-endian with its mark whatever it was read
// as, the form the old platform's profile and registry functions read.
QByteArray EncodeText(QStringView text, TTextEncoding encoding);

// UTF-8 content made for a fresh file, in the encoding the file at path has now (a missing file: UTF-8 as given).
// Valid UTF-8 stays as it is, so the usual case costs one pass of reading.
QByteArray InEncodingOfFile(const QString& path, const QByteArray& utf8);

// The same as bytes already in hand: utf8 re-encoded in the encoding of existing.
QByteArray InEncodingOf(QByteArrayView existing, const QByteArray& utf8);

// Decodes a whole file's bytes as DetectTextEncoding says: the usual UTF-8 file without a copy.
QString DecodeFileText(QByteArrayView bytes);

bool IsValidUtf8(QByteArrayView bytes);
