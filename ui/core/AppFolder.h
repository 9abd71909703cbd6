#pragma once

#include <QString>
#include <QStringList>

// The folder of the program's files, ending in '/'.
//
// Normally the folder of the executable. Only '/' separates; one at the very start of the path does not count.
// Empty (files then relative to the current directory) when no separator follows the first character or the folder
// part is 255 characters or longer.
//
// An installed copy (AppInstalledMarker lies beside the executable) cannot write beside itself, so the files the user
// owns (reminders, layout, their own server list and sounds) live in the user's data folder instead:
// QStandardPaths::GenericDataLocation + "/MyHoravel/". The files the installation ships stay where it put them
// (ShippedFolder), so a package update reaches every user. Whether the copy is installed is decided by
// PrepareAppFolder at start and holds for the run (the package may be removed under a running copy); before that,
// and for another executable folder, the marker is looked for at each call.
QString AppFolder();
QString AppFolderOf(const QString& executablePath);

// The folder of the executable itself, whether installed or not (same rules as AppFolderOf).
QString ExecutableFolder();

// The file an installation puts beside the executable.
inline constexpr char AppInstalledMarker[] = "MyHoravel.installed";

// Whether this copy is an installed one (same decision as AppFolder()).
bool InstalledCopy();

// The program's icon in the icon theme ("myhoravel") for an installed copy whose theme holds it, as the package puts
// it in hicolor; empty otherwise (a build folder's copy has no icon in any theme).
QString InstalledIconName();

// The user's folder an installed copy uses, ending in '/'.
QString UserAppFolder();

// The folder of the files the program ships (help, sounds, default server list): beside the executable, installed
// or not. The same as AppFolder() for a copy run from its build folder.
QString ShippedFolder();

// The help file: always the shipped one.
QString HelpFilePath();

// The server list in use: the user's own TimeServers.data in AppFolder() once there is one (an emptied file
// counts), else the shipped list.
QString ServerListPath();

// The folders whose WAV files are offered for reminders, ending in '/': the user's own Sounds/ first, then the
// shipped one; one folder when the two are the same.
QStringList SoundFolders();

// Called once at start: decides for the run whether this copy is installed. For an installed copy: creates the user's
// folder and drops the copy of the help that earlier builds put there at first start. Does nothing more for a copy
// run from its build folder. False when the folder could not be created.
bool PrepareAppFolder();
