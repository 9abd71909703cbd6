/*
 * Walks a list of time servers, asking one at a time until one sets the clock, this computer
 * refuses the change or the list has come round. TSyncLoop does the walk through callbacks.
 * TSyncRun supplies them: it picks the Time or SNTP client for each entry, spaces out repeated
 * queries, puts both clients' answers through one check and turns progress into signals. The
 * helpers at the end word the result and encode a number as bytes.
 */
#include "sync/core/SyncRun.h"

#include "sync/core/IdTime.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

TSyncLoop::TSyncLoop(QStringList servers, int& serverIndex, TSyncRunCallbacks callbacks)
    : FServers(std::move(servers)), FServerIndex(serverIndex), FCallbacks(std::move(callbacks)) {}

void TSyncLoop::Start() {
    if (FServers.isEmpty()) {
        // Without a server no index would ever repeat; end at once.
        FCallbacks.SetStatus(QStringLiteral("Failed to set time. No time server in the list"));
        // The empty host in this result is what makes SyncResultText report an empty list.
        return Finish({});
    }
    Next();
}

// FFirst remembers where the pass began. With three servers and index 1 it asks 1, 2 and 0, then
// meets 1 again and ends, naming server 0 as the last queried.
void TSyncLoop::Next() {
    for (;;) {
        if (FServerIndex < 0) {
            // Every lookup below 0 fails before any text or first server is recorded, one index at a time until 0;
            // going straight there gives the same texts and order without 2^31 rounds for a damaged index.
            FServerIndex = 0;
            FFailed = true;
        }
        try {
            if (FServerIndex >= FServers.size())
                FServerIndex = 0;
            const QString host = FServers.at(FServerIndex);
            QString status = QStringLiteral("Syncing time ... Server: ") + host;
            if (FFailed)
                status += QStringLiteral(", last query failed ...");
            FCallbacks.SetStatus(status);
            if (!FFirst) {
                FFirst = FServerIndex;
            } else if (FServerIndex == *FFirst) {
                FCallbacks.SetStatus(QStringLiteral("Failed to set time. Last queried server: ") + FLastQueried);
                TSyncRunResult result;
                result.Host = FLastQueried;
                return Finish(result);
            }
            FLastQueried = host;
            std::weak_ptr<int> alive = FAlive;
            // The query is the last thing done here: its answer carries the pass on, even when it comes at once.
            return FCallbacks.Query(host, [this, alive, host](bool set, std::exception_ptr error) {
                // The pointer is tested first, as FAbandoned cannot be read once the loop is gone.
                // The flag covers an abandoned loop that still exists.
                if (!alive.expired() && !FAbandoned)
                    Answered(host, set, error);
            });
        } catch (...) {
            // A failure of the list lookup or of a text moves on to the next server.
        }
        ++FServerIndex;
        FFailed = true;
    }
}

// False without an error falls through to the next server, as a failed query does; success leaves
// the index where it is. EClockNotSet must be caught before the catch-all, or a local refusal
// would send the pass on through the list.
void TSyncLoop::Answered(const QString& host, bool set, std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
        if (set) {
            if (FCallbacks.Succeeded)
                FCallbacks.Succeeded();
            FCallbacks.SetStatus(QStringLiteral("Time set! Reference server: ") + host);
            TSyncRunResult result;
            result.Success = true;
            result.Host = host;
            return Finish(result);
        }
    } catch (const EClockNotSet& e) {
        // The server answered; this machine refused. Asking the others would only fail the same way.
        FCallbacks.SetStatus(QStringLiteral("Failed to set time. ") + e.Message());
        TSyncRunResult result;
        result.StoppedLocally = true;
        result.Host = host;
        return Finish(result);
    } catch (...) {
        // Any failure of a query moves on to the next server.
    }
    ++FServerIndex;
    FFailed = true;
    Next();
}

void TSyncLoop::Finish(const TSyncRunResult& result) {
    if (FCallbacks.Finished)
        FCallbacks.Finished(result);
}

// An empty text means the computer did not forbid the change; TSyncRun::Query then adds no error
// and the loop tries the next server.
QString ClockNotSetReason(TClockSetResult result) {
    switch (result) {
        case TClockSetResult::NotAllowed:
            return QStringLiteral("Not allowed");
        case TClockSetResult::Automatic:
            return QStringLiteral("System sync is on");
        case TClockSetResult::Set:
        case TClockSetResult::Rejected:
            break;
    }
    return {};
}

// Gives what is left of the interval: if that is 4000, a host asked at 1000 has 3500 to wait at
// 1500. The key is the whole list entry, so an "ntp:" line and a plain line for one host are paced
// apart.
uint32_t TQueryPacer::WaitMs(const QString& host, uint32_t now) const {
    const auto last = FLastAsked.constFind(host);
    if (last == FLastAsked.cend())
        return 0;
    // Unsigned subtraction: a wrap of the tick counter in between does no harm.
    const uint32_t since = now - *last;
    return since >= IntervalMs ? 0 : IntervalMs - since;
}

void TQueryPacer::Asked(const QString& host, uint32_t now) {
    FLastAsked.insert(host, now);
}

TSyncRun::TSyncRun(TIdTime& client, QObject* parent) : QObject(parent), FClient(client) {}

TSyncRun::~TSyncRun() {
    FClient.CancelQuery();
    FSntpClient.CancelQuery();
}

bool TSyncRun::Start(bool interactive) {
    if (FSyncing)
        return false;
    // Set before the loop starts, because a pass can end inside FLoop->Start(), as with an empty
    // list; Finished is then emitted before this method returns true.
    FSyncing = true;
    FAnswerCheck.Reset();
    FRefusal.clear();
    const auto check = [this](const TTimeAnswer& answer) {
        QString reason;
        const TAnswerVerdict verdict = FAnswerCheck.Check(FAsking, answer, UnixTime(), BuildDate(), reason);
        if (verdict == TAnswerVerdict::Refused) {
            // Kept for the rest of the pass, and reported if no later server succeeds.
            FRefusal = reason;
            emit StatusChanged(QStringLiteral("Answer refused! Server: ") + FAsking + QStringLiteral(", ") + reason);
        }
        return verdict;
    };
    const auto authorizationWait = [this](bool waiting) { emit AuthorizationWait(waiting); };
    FClient.Interactive = interactive;
    FClient.OnAuthorizationWait = authorizationWait;
    FClient.OnAnswer = check;
    FSntpClient.Interactive = interactive;
    FSntpClient.OnAuthorizationWait = authorizationWait;
    FSntpClient.OnAnswer = check;
    TSyncRunCallbacks callbacks;
    callbacks.SetStatus = [this](const QString& status) { emit StatusChanged(status); };
    callbacks.Query = [this](const QString& host, TQueryDone done) { Query(host, std::move(done)); };
    callbacks.Succeeded = [this] { emit Succeeded(); };
    callbacks.Finished = [this](const TSyncRunResult& outcome) {
        TSyncRunResult result = outcome;
        if (result.Success) {
            result.AlreadyRight = FAskedSntp ? FSntpClient.LastAlreadyRight : FClient.LastAlreadyRight;
            result.Correction = FAskedSntp ? FSntpClient.LastCorrection : FClient.LastCorrection;
        } else {
            result.Refusal = FRefusal;
        }
        // State is cleared before the signal, so that a slot can call Start again. The closure
        // running here belongs to the loop, which DropLoop therefore does not delete at once.
        DropLoop();
        FSyncing = false;
        emit Finished(result);
    };
    FLoop = std::make_unique<TSyncLoop>(FServers, FServerIndex, callbacks);
    FLoop->Start();
    return true;
}

void TSyncRun::Query(const QString& host, TQueryDone done) {
    // After the pause the query comes through here again and is checked anew; it is recorded as
    // asked only when it goes out.
    if (const uint32_t wait = FQueryPacer.WaitMs(host, GetTickCount())) {
        // Too soon for this server: ask it once its time has come, with the program going on meanwhile.
        if (!FPauseContext)
            FPauseContext = std::make_unique<QObject>();
        return Pause(int(wait), FPauseContext.get(), [this, host, done = std::move(done)] { Query(host, done); });
    }
    FQueryPacer.Asked(host, GetTickCount());
    FAsking = host;
    const QString sntpHost = SntpHost(host);
    FAskedSntp = !sntpHost.isEmpty();
    // Turns a local refusal into EClockNotSet, the error that ends the pass in
    // TSyncLoop::Answered. Any other false leads on to the next server.
    auto answered = [this, done = std::move(done)](bool set, std::exception_ptr error) {
        if (!set && !error) {
            const QString reason = ClockNotSetReason(FAskedSntp ? FSntpClient.ClockResult : FClient.ClockResult);
            if (!reason.isEmpty())
                error = std::make_exception_ptr(EClockNotSet(reason));
        }
        done(set, error);
    };
    if (FAskedSntp) {
        FSntpClient.Host = sntpHost;
        return FSntpClient.SetClockFromServer(std::move(answered));
    }
    FClient.Host = host;
    FClient.SetClockFromServer(std::move(answered));
}

// Ends the pass without a Finished signal. Both clients are cancelled, whichever was asked, and
// the pause context goes too, for a query still waiting its turn.
void TSyncRun::Abandon() {
    if (!FSyncing)
        return;
    FClient.CancelQuery();
    FSntpClient.CancelQuery();
    FPauseContext.reset();
    DropLoop();
    FSyncing = false;
}

// Marked abandoned first, the old loop ignores late answers. Releasing the pointer makes room for
// a new loop, while the queued empty call keeps the old one alive until it is delivered.
void TSyncRun::DropLoop() {
    if (!FLoop)
        return;
    FLoop->Abandon();
    // The pass may be on the stack below this call: it goes once the event loop is back.
    std::shared_ptr<TSyncLoop> loop(FLoop.release());
    QMetaObject::invokeMethod(
        this, [loop] {}, Qt::QueuedConnection);
}

QString SyncResultText(const TSyncRunResult& result, const QString& at) {
    const QString where =
        result.Host.isEmpty() ? QStringLiteral(" (%1)").arg(at) : QStringLiteral(" (%1, %2)").arg(result.Host, at);
    if (result.Success && result.AlreadyRight)
        return QStringLiteral("Clock already right") + where;
    if (result.Success) {
        // Rounded before printing: 1.26 gives 1.3, and -0.04 becomes -0, which compares equal to 0
        // and is replaced.
        double tenths = std::round(result.Correction * 10) / 10;
        if (tenths == 0)
            tenths = 0;  // no "-0.0"
        return QStringLiteral("Clock corrected by %1 s").arg(tenths, 0, 'f', 1) + where;
    }
    // Tested before StoppedLocally, so a pass with a refused answer says so even if it ended on a
    // local refusal.
    if (!result.Refusal.isEmpty())
        return QStringLiteral("Clock not set: answer refused, ") + result.Refusal + where;
    if (result.StoppedLocally)
        return QStringLiteral("Clock not set: not allowed on this computer") + where;
    if (result.Host.isEmpty())
        return QStringLiteral("Clock not set: no time server in the list") + where;
    return QStringLiteral("Clock not set: no server answered") + where;
}

// Gives the same byte order on every machine, lowest byte first: 1.0 becomes 00 00 00 00 00 00 F0
// 3F.
QByteArray LastSyncBytes(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}
