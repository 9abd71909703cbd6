#pragma once

#include "platform/core/IdTCPClient.h"
#include "platform/core/Platform.h"
#include "sync/core/IdTime.h"
#include "sync/core/SyncRun.h"

#include <QStringList>
#include <exception>
#include <functional>

// The tests' way to wait for operations that complete through the event loop: the loop runs until the outcome is
// there (a failure is raised here, as a blocking call would), bounded so that a fault ends the test instead of
// hanging it. The program itself never waits like this.

// Runs the event loop until finished() holds or limitMs has passed; whether it holds.
bool SpinUntil(const std::function<bool()>& finished, int limitMs = 120000);

void ConnectNow(TIdTCPClient& client);
int ReadFromStackNow(TIdTCPClient& client, bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer);
uint32_t QuerySecondsNow(TIdTime& client);
bool SetClockFromServerNow(TIdTime& client);
TSyncRunResult RunSyncLoopNow(const QStringList& servers, int& serverIndex, TSyncRunCallbacks callbacks);
// start begins a request to set the clock and hands its outcome to the callback it is given.
TClockSetResult ClockSetNow(const std::function<void(TClockSetDone)>& start);
