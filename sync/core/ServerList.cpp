#include "sync/core/ServerList.h"

#include "platform/core/TextEncoding.h"

#include <QFile>

const char* const DefaultTimeServer = "129.6.15.28";

namespace {
// Trims characters with codes 0 to 32 from both ends.
QString TrimControls(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}
}  // namespace

QStringList LoadServerList(const QString& fileName) {
    QFile file(fileName);
    // Read-only: a list the user can read is used even when it is not writable.
    if (!file.open(QIODevice::ReadOnly))
        return {QString::fromLatin1(DefaultTimeServer)};
    QStringList servers;
    // Lists from the old platform are Windows-1252 (or UTF-16 with a byte order mark).
    const QString content = DecodeFileText(file.readAll());
    qsizetype pos = 0;
    while (pos < content.size()) {
        qsizetype end = pos;
        while (end < content.size() && content.at(end) != u'\n' && content.at(end) != u'\r')
            ++end;
        const QString line = content.mid(pos, end - pos);
        for (qsizetype piece = 0; piece < line.size(); piece += 255) {
            const QString entry = TrimControls(line.mid(piece, 255));
            if (!entry.isEmpty())
                servers << entry;
        }
        pos = end;
        if (pos < content.size() && content.at(pos) == u'\r')
            ++pos;
        if (pos < content.size() && content.at(pos) == u'\n')
            ++pos;
    }
    return servers;
}
