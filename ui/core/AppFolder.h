#pragma once

#include <QString>
#include <QStringList>

// The folder of the program's files, ending in '/', worked out afresh at each call.
//
// Normally the folder of the executable. Only '/' separates; one at the very start of the path does not count.
// Empty (files then relative to the current directory) when no separator follows the first character or the folder
// part is 255 characters or longer.
//
// An installed copy (AppInstalledMarker lies beside the executable) cannot write beside itself, so its files live
// in the user's data folder instead: QStandardPaths::GenericDataLocation + "/MyHoravel/".
QString AppFolder();
QString AppFolderOf(const QString& executablePath);

// The folder of the executable itself, whether installed or not (same rules as AppFolderOf).
QString ExecutableFolder();

// The file an installation puts beside the executable.
inline constexpr char AppInstalledMarker[] = "MyHoravel.installed";

// The user's folder an installed copy uses, ending in '/'.
QString UserAppFolder();

// The defaults an installation in the given folder ships, relative to it: the server list, the help and every WAV
// file in Sounds/.
QStringList DefaultAppFiles(const QString& installFolder);

// For an installed copy: creates the user's folder and copies in the shipped defaults that are missing there,
// never replacing the user's own. Does nothing for a copy run from its build folder. False when the folder could
// not be created or a default could not be copied.
bool PrepareAppFolder();
