#include "sync/core/SyncRun.h"

#include "sync/core/IdTime.h"

#include <QtEndian>
#include <cstring>

TSyncLoop::TSyncLoop(QStringList servers, int& serverIndex, TSyncRunCallbacks callbacks)
    : FServers(std::move(servers)), FServerIndex(serverIndex), FCallbacks(std::move(callbacks)) {}

void TSyncLoop::Start() {
    if (FServers.isEmpty()) {
        // Without a server no index would ever repeat; end at once.
        FCallbacks.SetStatus(QStringLiteral("Failed to set time. No time server in the list"));
        return Finish({});
    }
    Next();
}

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
}

bool TSyncRun::Start(bool interactive) {
    if (FSyncing)
        return false;
    FSyncing = true;
    FClient.Interactive = interactive;
    FClient.OnAuthorizationWait = [this](bool waiting) { emit AuthorizationWait(waiting); };
    TSyncRunCallbacks callbacks;
    callbacks.SetStatus = [this](const QString& status) { emit StatusChanged(status); };
    callbacks.Query = [this](const QString& host, TQueryDone done) { Query(host, std::move(done)); };
    callbacks.Succeeded = [this] { emit Succeeded(); };
    callbacks.Finished = [this](const TSyncRunResult& result) {
        DropLoop();
        FSyncing = false;
        emit Finished(result);
    };
    FLoop = std::make_unique<TSyncLoop>(FServers, FServerIndex, callbacks);
    FLoop->Start();
    return true;
}

void TSyncRun::Query(const QString& host, TQueryDone done) {
    if (const uint32_t wait = FQueryPacer.WaitMs(host, GetTickCount())) {
        // Too soon for this server: ask it once its time has come, with the program going on meanwhile.
        FPauseContext = std::make_unique<QObject>();
        return Pause(int(wait), FPauseContext.get(), [this, host, done = std::move(done)] { Query(host, done); });
    }
    FQueryPacer.Asked(host, GetTickCount());
    FClient.Host = host;
    FClient.SetClockFromServer([this, done = std::move(done)](bool set, std::exception_ptr error) {
        if (!set && !error) {
            const QString reason = ClockNotSetReason(FClient.ClockResult);
            if (!reason.isEmpty())
                error = std::make_exception_ptr(EClockNotSet(reason));
        }
        done(set, error);
    });
}

void TSyncRun::Abandon() {
    if (!FSyncing)
        return;
    FClient.CancelQuery();
    FPauseContext.reset();
    DropLoop();
    FSyncing = false;
}

void TSyncRun::DropLoop() {
    if (!FLoop)
        return;
    FLoop->Abandon();
    // The pass may be on the stack below this call: it goes once the event loop is back.
    std::shared_ptr<TSyncLoop> loop(FLoop.release());
    QMetaObject::invokeMethod(
        this, [loop] {}, Qt::QueuedConnection);
}

QByteArray LastSyncBytes(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}
