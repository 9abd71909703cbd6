#pragma once

#include <QString>
#include <QStringList>

// A public Time-protocol server asked when there is no usable server list file.
extern const char* const DefaultTimeServer;

// Reads the server list file: one server per line, each line read in pieces of at most 255 characters, each piece
// trimmed of characters with codes 0 to 32, empty pieces skipped. A file that cannot be opened for reading gives
// the default server alone.
QStringList LoadServerList(const QString& fileName);
