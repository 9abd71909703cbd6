#include "ui/core/SaveLeftovers.h"

#include "platform/core/Registry.h"
#include "ui/core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Six ASCII letters, not all of one case and not a capitalized word.
bool IsSaveSuffix(QStringView suffix) {
    if (suffix.size() != 6 || !std::all_of(suffix.begin(), suffix.end(), IsAsciiLetter))
        return false;
    const auto isLower = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const QStringView rest = suffix.sliced(1);
    const bool restLower = std::all_of(rest.begin(), rest.end(), isLower);
    const bool restUpper = std::none_of(rest.begin(), rest.end(), isLower);
    return !(restLower || (restUpper && !isLower(suffix[0])));
}

}  // namespace

int RemoveSaveLeftovers(const QString& folder, const QStringList& fileNames, const QDateTime& olderThan) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    int removed = 0;
    for (const QString& name : fileNames) {
        // Names are matched exactly, case included: the pattern below is a wildcard only for the listing.
        const QStringList candidates =
            dir.entryList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& candidate : candidates) {
            if (!candidate.startsWith(name) || candidate.size() != name.size() + 7 || candidate[name.size()] != u'.' ||
                !IsSaveSuffix(QStringView(candidate).sliced(name.size() + 1)))
                continue;
            const QFileInfo info(dir.filePath(candidate));
            if (info.isSymLink() || !info.isFile() || !(info.lastModified() < olderThan))
                continue;
            removed += QFile::remove(info.filePath());
        }
    }
    return removed;
}

void RemoveProgramSaveLeftovers() {
    // A few seconds' age: a leftover is from a run that ended, never from a save under way.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    RemoveSaveLeftovers(
        AppFolder(),
        {QStringLiteral("Horavel.ini"), QStringLiteral("timesync.ini"), QStringLiteral("TimeServers.data")}, before);
    const QFileInfo store(TRegistry::StoreFileName());
    RemoveSaveLeftovers(store.absolutePath(), {store.fileName()}, before);
}
