#pragma once

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// One pass over the server list, from serverIndex on, until a server sets the clock or the list has gone round
// once. serverIndex is left on the server that set the clock, or on the one the pass started with. When the program
// ends during a query (EWaitAbandoned), the pass stops there without another word.
struct TSyncRunResult {
    bool Success = false;
    bool StoppedLocally = false;  // the clock could not be set on this machine (EClockNotSet)
    QString Host;  // the server that set the clock, or the one queried last
};

// Raised by a query when the server answered but this machine would not let the clock be set: the servers are not
// at fault, so the run stops at once and says why ("Failed to set time. " + the message).
class EClockNotSet : public Exception {
public:
    using Exception::Exception;
};

// The reason for EClockNotSet when a clock set failed on this machine; empty when it was set or the answer was at
// fault (the next server is asked).
QString ClockNotSetReason(TClockSetResult result);

struct TSyncRunCallbacks {
    std::function<void(const QString& status)> SetStatus;
    // Sets the clock from the host; false or an exception both count as a failed query, except EClockNotSet.
    std::function<bool(const QString& host)> Query;
    // Called after a success, before the success text (records "Last Sync").
    std::function<void()> Succeeded;
};

TSyncRunResult RunSyncLoop(const QStringList& servers, int& serverIndex, const TSyncRunCallbacks& callbacks);

// One query per server per 4 s, across runs, as the public time servers ask of their clients: a user clicking "Resync
// now" twice asks the same server again only when its 4 s have passed. Ticks are GetTickCount()'s, wrapping at 2^32.
class TQueryPacer {
public:
    static constexpr uint32_t IntervalMs = 4000;
    // How long to wait before the host may be asked at the tick now; 0: at once.
    uint32_t WaitMs(const QString& host, uint32_t now) const;
    // The host is being asked at the tick now.
    void Asked(const QString& host, uint32_t now);

private:
    QHash<QString, uint32_t> FLastAsked;
};

// "Last Sync" as stored: the TDateTime as an IEEE 754 double, little-endian, 8 bytes.
QByteArray LastSyncBytes(double value);
