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

// Decodes a whole file's bytes as DetectTextEncoding says.
QString DecodeFileText(QByteArrayView bytes);

// The text as a file in that encoding, byte order mark included. A Windows-1252 file whose new text does not fit
// the code page, or whose code-page bytes would read back as UTF-8 or UTF-16, is written as UTF-8 (without a mark,
// as this program writes): nothing may be lost, and UTF-8 is what the program reads and writes by default. UTF-16 is
// written little-endian with its mark whatever it was read as, the form the old platform's profile and registry
// functions read.
QByteArray EncodeText(QStringView text, TTextEncoding encoding);

// The encoding of the file at path now; UTF-8 for a missing file.
TTextEncoding EncodingOfFile(const QString& path);

// Replaces the file at path (a link: its target) with the text in that encoding, atomically: the bytes go to a
// temporary file of ours beside it (SaveTempPattern), are synced, renamed over the old file, and the folder is
// synced. Returns the bytes written. A failure raises EWriteError "Unable to write to <full path>" and leaves the old
// file as it was.
QByteArray SaveTextFile(const QString& path, QStringView text, TTextEncoding encoding);

// The name of the temporary file of a save of fileName, with XXXXXX for the six random characters. A program killed
// during a save leaves such a file behind; nothing else is ever named so.
QString SaveTempPattern(const QString& fileName);
