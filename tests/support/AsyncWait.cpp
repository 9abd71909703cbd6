/*
 * Turns callback-style operations into blocking calls for tests. Each helper starts its operation
 * with a callback that stores the outcome in the helper's locals and then calls Done, while Await
 * runs the event loop until that happens and throws on a timeout or a stored error. The outcome
 * has to be stored before Done, because the helper reads it once the wait ends.
 */
#include "tests/support/AsyncWait.h"

#include <QTest>
#include <QTimer>

bool SpinUntil(const std::function<bool()>& finished, int limitMs) {
    return QTest::qWaitFor(finished, limitMs);
}

void TAwait::Done() {
    // Quitting a loop that is not running has no effect, so this flag is what tells a later Wait
    // that the callback already came.
    FOver = true;
    FLoop.quit();
}

bool TAwait::Wait(int limitMs) {
    if (FOver)
        return true;
    QTimer limit;
    limit.setSingleShot(true);
    // The timeout ends the loop without setting FOver, so the return value tells the two endings
    // apart.
    QObject::connect(&limit, &QTimer::timeout, &FLoop, &QEventLoop::quit);
    limit.start(limitMs);
    FLoop.exec();
    return FOver;
}

namespace {
void Await(TAwait& await, const std::exception_ptr& error) {
    if (!await.Wait())
        throw Exception(QStringLiteral("The operation did not end."));
    if (error)
        std::rethrow_exception(error);
}
}  // namespace

void ConnectNow(TIdTCPClient& client) {
    TAwait await;
    std::exception_ptr failure;
    client.Connect([&](std::exception_ptr error) {
        failure = error;
        await.Done();
    });
    Await(await, failure);
}

int ReadFromStackNow(TIdTCPClient& client, bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer) {
    TAwait await;
    std::exception_ptr failure;
    int result = 0;
    client.ReadFromStack(raiseExceptionIfDisconnected, timeoutMs, useBuffer, [&](int count, std::exception_ptr error) {
        result = count;
        failure = error;
        await.Done();
    });
    Await(await, failure);
    return result;
}

uint32_t QuerySecondsNow(TIdTime& client) {
    TAwait await;
    std::exception_ptr failure;
    uint32_t result = 0;
    client.QuerySeconds([&](uint32_t count, std::exception_ptr error) {
        result = count;
        failure = error;
        await.Done();
    });
    Await(await, failure);
    return result;
}

bool SetClockFromServerNow(TIdTime& client) {
    TAwait await;
    std::exception_ptr failure;
    bool result = false;
    client.SetClockFromServer([&](bool set, std::exception_ptr error) {
        result = set;
        failure = error;
        await.Done();
    });
    Await(await, failure);
    return result;
}

TSyncRunResult RunSyncLoopNow(const QStringList& servers, int& serverIndex, TSyncRunCallbacks callbacks) {
    TAwait await;
    TSyncRunResult result;
    // Replaces any Finished handler in this by-value copy, so the caller's own object keeps its
    // handler. It must be in place before the loop is built from the callbacks.
    callbacks.Finished = [&](const TSyncRunResult& r) {
        result = r;
        await.Done();
    };
    TSyncLoop loop(servers, serverIndex, callbacks);
    loop.Start();
    Await(await, nullptr);
    return result;
}

TClockSetResult ClockSetNow(const std::function<void(TClockSetDone)>& start) {
    TAwait await;
    // Only a placeholder: if no outcome comes in time, Await throws and this value is not
    // returned.
    TClockSetResult result = TClockSetResult::Rejected;
    start([&](TClockSetResult r) {
        result = r;
        await.Done();
    });
    Await(await, nullptr);
    return result;
}
