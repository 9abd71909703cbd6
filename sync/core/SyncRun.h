#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// One pass over the server list, from serverIndex on, until a server sets the clock or the list has gone round
// once. serverIndex is left on the server that set the clock, or on the one the pass started with.
struct TSyncRunResult {
    bool Success = false;
    QString Host;  // the server that set the clock, or the one queried last
};

struct TSyncRunCallbacks {
    std::function<void(const QString& status)> SetStatus;
    // Sets the clock from the host; false or an exception both count as a failed query.
    std::function<bool(const QString& host)> Query;
    // Called after a success, before the success text (records "Last Sync").
    std::function<void()> Succeeded;
};

TSyncRunResult RunSyncLoop(const QStringList& servers, int& serverIndex, const TSyncRunCallbacks& callbacks);

// "Last Sync" as stored: the TDateTime as an IEEE 754 double, little-endian, 8 bytes.
QByteArray LastSyncBytes(double value);
