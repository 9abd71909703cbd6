#include "tests/support/AsyncWait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>

bool SpinUntil(const std::function<bool()>& finished, int limitMs) {
    return QTest::qWaitFor(finished, limitMs);
}

namespace {
void Await(const bool& over, const std::exception_ptr& error) {
    if (!over && !SpinUntil([&over] { return over; }))
        throw Exception(QStringLiteral("The operation did not end."));
    if (error)
        std::rethrow_exception(error);
}
}  // namespace

void ConnectNow(TIdTCPClient& client) {
    bool over = false;
    std::exception_ptr failure;
    client.Connect([&](std::exception_ptr error) {
        failure = error;
        over = true;
    });
    Await(over, failure);
}

int ReadFromStackNow(TIdTCPClient& client, bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer) {
    bool over = false;
    std::exception_ptr failure;
    int result = 0;
    client.ReadFromStack(raiseExceptionIfDisconnected, timeoutMs, useBuffer, [&](int count, std::exception_ptr error) {
        result = count;
        failure = error;
        over = true;
    });
    Await(over, failure);
    return result;
}

uint32_t QuerySecondsNow(TIdTime& client) {
    bool over = false;
    std::exception_ptr failure;
    uint32_t result = 0;
    client.QuerySeconds([&](uint32_t count, std::exception_ptr error) {
        result = count;
        failure = error;
        over = true;
    });
    Await(over, failure);
    return result;
}

bool SetClockFromServerNow(TIdTime& client) {
    bool over = false;
    std::exception_ptr failure;
    bool result = false;
    client.SetClockFromServer([&](bool set, std::exception_ptr error) {
        result = set;
        failure = error;
        over = true;
    });
    Await(over, failure);
    return result;
}

TSyncRunResult RunSyncLoopNow(const QStringList& servers, int& serverIndex, TSyncRunCallbacks callbacks) {
    bool over = false;
    TSyncRunResult result;
    callbacks.Finished = [&](const TSyncRunResult& r) {
        result = r;
        over = true;
    };
    TSyncLoop loop(servers, serverIndex, callbacks);
    loop.Start();
    Await(over, nullptr);
    return result;
}

TClockSetResult ClockSetNow(const std::function<void(TClockSetDone)>& start) {
    bool over = false;
    TClockSetResult result = TClockSetResult::Rejected;
    start([&](TClockSetResult r) {
        result = r;
        over = true;
    });
    Await(over, nullptr);
    return result;
}
