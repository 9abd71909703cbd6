#include "ui/core/AppFolder.h"

#include "platform/core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The longest folder part kept, its final separator included; a longer one would leave no room for the file names
// appended to it in the old platform's 260-character paths.
constexpr qsizetype MaxFolderLength = 254;

bool IsInstalled(const QString& executableFolder) {
    // An empty folder would mean the current directory, which says nothing about an installation.
    return !executableFolder.isEmpty() && QFileInfo(executableFolder + QLatin1String(AppInstalledMarker)).isFile();
}
}  // namespace

QString AppFolderOf(const QString& executablePath) {
    const qsizetype separator = executablePath.lastIndexOf(u'/');
    // A separator at the very start does not count.
    if (separator <= 0)
        return {};
    const qsizetype folderLength = separator + 1;
    if (folderLength > MaxFolderLength)
        return {};
    return executablePath.left(folderLength);
}

QString ExecutableFolder() {
    return AppFolderOf(ExecutablePath());
}

QString UserAppFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/MyHoravel/");
}

QString AppFolder() {
    const QString folder = ExecutableFolder();
    return IsInstalled(folder) ? UserAppFolder() : folder;
}

QStringList DefaultAppFiles(const QString& installFolder) {
    QStringList files{QStringLiteral("TimeServers.data"), QStringLiteral("MyHoravel.hlp")};
    const QStringList sounds =
        QDir(installFolder + QStringLiteral("Sounds")).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    for (const QString& sound : sounds)
        files << QStringLiteral("Sounds/") + sound;
    return files;
}

bool PrepareAppFolder() {
    const QString source = ExecutableFolder();
    if (!IsInstalled(source))
        return true;
    const QString target = UserAppFolder();
    if (!QDir().mkpath(target))
        return false;
    bool ok = true;
    for (const QString& name : DefaultAppFiles(source)) {
        const QString from = source + name;
        const QString to = target + name;
        // The user's own copy wins, even an emptied one; a default the installation lacks is simply not offered.
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink() || !QFileInfo(from).isFile())
            continue;
        const QString folder = QFileInfo(to).absolutePath();
        if (!QDir().mkpath(folder) || !QFile::copy(from, to)) {
            ok = false;
            continue;
        }
        // The installed originals are read-only for the user; the copies are theirs to change.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    return ok;
}
