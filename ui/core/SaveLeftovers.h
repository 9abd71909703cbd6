#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// A save writes a complete new copy beside the file under a temporary name of its own (SaveTempPattern) and renames
// it over the old one; a program killed between the two leaves the copy behind. These remove such leftovers of the
// named files in folder, and nothing else: a regular file named by that pattern, last written before olderThan (so a
// save still running elsewhere is left alone). A user's own copies ("Horavel.ini.MyCopy") are never named so.
// Returns how many were removed.
int RemoveSaveLeftovers(const QString& folder, const QStringList& fileNames, const QDateTime& olderThan);

// The program's own: Horavel.ini, timesync.ini and TimeServers.data in AppFolder(), and the registry store.
// Called once at start-up.
void RemoveProgramSaveLeftovers();
