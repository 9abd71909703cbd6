#pragma once

#include "platform/core/IdTCPClient.h"
#include "platform/core/Platform.h"
#include "sync/core/IdTime.h"
#include "sync/core/SyncRun.h"

#include <QEventLoop>
#include <QStringList>
#include <exception>
#include <functional>

// The tests' way to wait for operations that complete through the event loop: the loop runs until the outcome is
// there (a failure is raised here, as a blocking call would), bounded so that a fault ends the test instead of
// hanging it. The program itself never waits like this.

// Runs the event loop until finished() holds or limitMs has passed; whether it holds. It looks every few
// milliseconds: for a wait whose end must be seen at once, use TAwait.
bool SpinUntil(const std::function<bool()>& finished, int limitMs = 120000);

// An event loop that ends the moment Done is called: the outcome of a callback is seen without delay.
class TAwait {
public:
    void Done();
    // Runs the loop until Done (at once when it came already) or limitMs; whether Done came.
    bool Wait(int limitMs = 120000);

private:
    QEventLoop FLoop;
    bool FOver = false;
};

void ConnectNow(TIdTCPClient& client);
int ReadFromStackNow(TIdTCPClient& client, bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer);
uint32_t QuerySecondsNow(TIdTime& client);
bool SetClockFromServerNow(TIdTime& client);
TSyncRunResult RunSyncLoopNow(const QStringList& servers, int& serverIndex, TSyncRunCallbacks callbacks);
// start begins a request to set the clock and hands its outcome to the callback it is given.
TClockSetResult ClockSetNow(const std::function<void(TClockSetDone)>& start);
