#pragma once

#include "platform/core/Platform.h"

#include <QString>
#include <ctime>
#include <functional>

// The real clock setter: the clock is set directly when the process holds the right to; otherwise the system's time
// service is asked over the system D-Bus (org.freedesktop.timedate1, authorized by polkit).

// The two ways to the clock, replaceable so that the choice between them can be checked without touching the clock.
struct TClockBackends {
    // Sets the clock at once; 0 or the errno of the failure.
    std::function<int(const timespec&)> SetDirectly;
    std::function<void(const TClockRequest&, TClockSetDone)> AskTimeService;
};

void SetClockWith(const TClockRequest& request, const TClockBackends& backends, TClockSetDone done);

// SetTime(usec, relative = true, interactive) of the time service on the bus named by DBUS_SYSTEM_BUS_ADDRESS (the
// system bus when unset): the request's instant as a correction of the clock, reckoned when the call is made, so the
// clock lands on the instant however long the authorization takes. The answer comes through the event loop.
void SetClockByTimeService(const TClockRequest& request, TClockSetDone done);

// What a D-Bus error of the time service means for the run.
TClockSetResult TimeServiceErrorResult(const QString& errorName);

// How long a call to the time service may take: an interactive one waits for a person typing a password.
int TimeServiceTimeoutMs(bool interactive);
