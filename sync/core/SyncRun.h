#pragma once

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "sync/core/AnswerCheck.h"
#include "sync/core/Sntp.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class TIdTime;

// The outcome of one pass over the server list.
struct TSyncRunResult {
    bool Success = false;
    bool StoppedLocally = false;  // the clock could not be set on this machine (EClockNotSet)
    QString Host;                 // the server that set the clock, or the one queried last
    bool AlreadyRight = false;    // the clock lay within what the answer could tell and was left alone
    double Correction = 0;        // seconds the clock was moved by, on success
    QString Refusal;              // why the last answer refused was refused, empty when none was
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

// The outcome of one query: true when the clock was set; false or an error both count as a failed query, except
// EClockNotSet.
using TQueryDone = std::function<void(bool set, std::exception_ptr error)>;

struct TSyncRunCallbacks {
    std::function<void(const QString& status)> SetStatus;
    // Asks the host and sets the clock from it; done comes once it is over, possibly before Query returns.
    std::function<void(const QString& host, TQueryDone done)> Query;
    // Called after a success, before the success text (records "Last Sync").
    std::function<void()> Succeeded;
    // The pass is over; called last, and the pass may be dropped from within.
    std::function<void(const TSyncRunResult& result)> Finished;
};

// One pass over the server list, from serverIndex on, until a server sets the clock or the list has gone round
// once: the run's rules, in the order of its texts. serverIndex is left on the server that set the clock, or on the
// one the pass started with. Each query completes through the event loop; dropping the pass (or Abandon) ends it
// where it is, without another word.
class TSyncLoop {
public:
    // serverIndex must outlive the pass.
    TSyncLoop(QStringList servers, int& serverIndex, TSyncRunCallbacks callbacks);
    void Start();
    // Ends the pass without another call of its callbacks.
    void Abandon() { FAbandoned = true; }

private:
    void Next();
    void Answered(const QString& host, bool set, std::exception_ptr error);
    void Finish(const TSyncRunResult& result);

    QStringList FServers;
    int& FServerIndex;
    TSyncRunCallbacks FCallbacks;
    bool FFailed = false;
    std::optional<int> FFirst;
    QString FLastQueried;
    bool FAbandoned = false;
    // Tells a late answer that the pass it belongs to is gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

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

// The sync run: its state (the server list, the index of the server to ask first, the pacer, whether a run is on)
// and one run at a time through the Time protocol client, driven by the event loop. Windows show what it tells
// through its signals.
class TSyncRun : public QObject {
    Q_OBJECT
public:
    explicit TSyncRun(TIdTime& client, QObject* parent = nullptr);
    ~TSyncRun() override;

    QStringList FServers;
    int FServerIndex = 0;
    bool FSyncing = false;
    TQueryPacer FQueryPacer;
    TAnswerCheck FAnswerCheck;
    // Asks the list's SNTP lines ("ntp:host"); the Time protocol client asks the others.
    TSntpClient FSntpClient;

    // Starts a run unless one is on; interactive: the system may ask the user to authorize the clock's change.
    // Returns whether it started. The run may be over (Finished emitted) before Start returns.
    bool Start(bool interactive);
    // The program is ending: the run stops where it is, without another text.
    void Abandon();

signals:
    void StatusChanged(const QString& text);
    // The clock was set; before the success text.
    void Succeeded();
    void Finished(const TSyncRunResult& result);
    // The system's password dialog may come up (true), or is gone again (false).
    void AuthorizationWait(bool waiting);

private:
    void Query(const QString& host, TQueryDone done);
    void DropLoop();
    TIdTime& FClient;
    std::unique_ptr<TSyncLoop> FLoop;
    // Owns the pacer's pending pause: gone with the run.
    std::unique_ptr<QObject> FPauseContext;
    QString FRefusal;
    QString FAsking;  // the entry being asked
    bool FAskedSntp = false;
};

// What a run did, in a line for the tray icon's tooltip, at being the time it ended ("10:02"): "Clock corrected by
// -42.1 s (time.nist.gov, 10:02)", "Clock already right (time.nist.gov, 10:02)" or why it was not set.
QString SyncResultText(const TSyncRunResult& result, const QString& at);

// "Last Sync" as stored: the TDateTime as an IEEE 754 double, little-endian, 8 bytes.
QByteArray LastSyncBytes(double value);
