#pragma once

#include "events/core/EventEntry.h"

#include <QByteArray>
#include <QString>

// The files the crash writer keeps rewriting while it is killed, and the states each one may be found in.
//
// The event store is saved whole, alternating between version A (0) and version B (1). timesync.ini and the
// registry-style store are written one value at a time, as the program does: write n of an endless sequence sets
// value n % Count to version (n / Count + 1) % 2, starting from all values at A. After p writes (p taken modulo
// 2 * Count) each file is in state p; a killed writer's successor finds the state and carries on from there, so a
// file must always hold exactly one of these 2 * Count states.
namespace CrashFiles {

constexpr int StoreEntries = 200;  // big enough that a kill often lands inside a save
constexpr int IniValues = 3;
constexpr int RegistryValues = 3;

inline const QString StoreName = QStringLiteral("Horavel.ini");
inline const QString IniName = QStringLiteral("timesync.ini");
inline const QString RegistryKey = QStringLiteral("Software\\Quenlo\\Horavel");

TEventVector StoreVersion(int version);
void WriteIni(const QString& path, qint64 n);
void WriteRegistry(qint64 n);

// Every file at state 0 (all values A), with a comment and a foreign key in timesync.ini that must survive.
void InitFiles(const QString& folder);

// The state each file holds, read through the program's own readers; -1 when it holds none of them.
int StoreState(const QString& path);
int IniState(const QString& path);
int RegistryState();

// The reader's versions of each value, in the order of the sequence: 0, 1, or -1 for neither.
int StateOfVersions(const int* versions, int count);

}  // namespace CrashFiles
