#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// A save replaces a file by linking a complete new copy beside it as "<name>.XXXXXX" (six random ASCII letters) and
// renaming that over the old one. A program killed between the two leaves the copy behind. These remove such
// leftovers of the named files in folder, and nothing else: the name must be one of fileNames followed by exactly
// that suffix, the entry a regular file last written before olderThan (so a save still running elsewhere is left
// alone). A suffix that reads like a word ("backup", "BACKUP", "Backup") is never taken, as a user may have named a
// copy so. Returns how many were removed.
int RemoveSaveLeftovers(const QString& folder, const QStringList& fileNames, const QDateTime& olderThan);

// The program's own: Horavel.ini, timesync.ini and TimeServers.data in AppFolder(), and the registry store.
// Called once at start-up.
void RemoveProgramSaveLeftovers();
