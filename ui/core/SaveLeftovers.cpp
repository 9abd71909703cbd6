#include "ui/core/SaveLeftovers.h"

#include "platform/core/Registry.h"
#include "platform/core/TextEncoding.h"
#include "ui/core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int RemoveSaveLeftovers(const QString& folder, const QStringList& fileNames, const QDateTime& olderThan) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    int removed = 0;
    for (const QString& name : fileNames) {
        const QString stem = SaveTempPattern(name).chopped(6);
        for (const QString& candidate :
             dir.entryList({stem + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
            // The listing's wildcard ignores case; the names are matched exactly.
            if (!candidate.startsWith(stem))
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
