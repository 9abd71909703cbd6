#include "ui/core/AppFolder.h"

#include "platform/core/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {
// The longest folder part kept, its final separator included; a longer one would leave no room for the file names
// appended to it in the old platform's 260-character paths.
constexpr qsizetype MaxFolderLength = 254;

bool HasInstalledMarker(const QString& executableFolder) {
    // An empty folder would mean the current directory, which says nothing about an installation.
    return !executableFolder.isEmpty() && QFileInfo(executableFolder + QLatin1String(AppInstalledMarker)).isFile();
}

// What PrepareAppFolder found at start, for the executable's folder it looked in.
struct TInstallDecision {
    QString ExecutableFolder;
    bool Installed = false;
};
std::optional<TInstallDecision>& Decision() {
    static std::optional<TInstallDecision> decision;
    return decision;
}

bool IsInstalled(const QString& executableFolder) {
    // Decided once, at start: removing the package under a running copy takes the marker away, and that copy must
    // keep saving in the user's folder, not try its vanished installation.
    const std::optional<TInstallDecision>& decision = Decision();
    if (decision && decision->ExecutableFolder == executableFolder)
        return decision->Installed;
    return HasInstalledMarker(executableFolder);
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

bool InstalledCopy() {
    return IsInstalled(ExecutableFolder());
}

QString InstalledIconName() {
    // Where hosts look for it: the data folders' icon themes.
    if (!InstalledCopy() || QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                   QStringLiteral("icons/hicolor/scalable/apps/myhoravel.svg"))
                                .isEmpty())
        return {};
    return QStringLiteral("myhoravel");
}

QString UserAppFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/MyHoravel/");
}

QString AppFolder() {
    const QString folder = ExecutableFolder();
    return IsInstalled(folder) ? UserAppFolder() : folder;
}

QString ShippedFolder() {
    return ExecutableFolder();
}

QString HelpFilePath() {
    return ShippedFolder() + QStringLiteral("MyHoravel.hlp");
}

QString ServerListPath() {
    const QString own = AppFolder() + QStringLiteral("TimeServers.data");
    // A dangling link or a folder of that name is still the user's doing: it hides the shipped list as before.
    if (QFileInfo::exists(own) || QFileInfo(own).isSymLink())
        return own;
    return ShippedFolder() + QStringLiteral("TimeServers.data");
}

QStringList SoundFolders() {
    const QString own = AppFolder() + QStringLiteral("Sounds/");
    const QString shipped = ShippedFolder() + QStringLiteral("Sounds/");
    return own == shipped ? QStringList{own} : QStringList{own, shipped};
}

bool PrepareAppFolder() {
    const QString source = ExecutableFolder();
    const bool installed = HasInstalledMarker(source);
    Decision() = TInstallDecision{source, installed};
    if (!installed)
        return true;
    const QString target = UserAppFolder();
    if (!QDir().mkpath(target))
        return false;
    // Earlier builds copied the help here at first start and never refreshed it; it is read from the installation
    // now. Their copies of the server list and the sounds stay: the user may have changed the list, and reminders
    // name the sounds by their path here.
    const QString help = target + QStringLiteral("MyHoravel.hlp");
    if (QFileInfo(help).isFile() && !QFileInfo(help).isSymLink())
        QFile::remove(help);
    return true;
}
