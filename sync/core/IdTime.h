#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/IdTCPClient.h"
#include "platform/core/Platform.h"

#include <cstdint>
#include <functional>

// Time protocol client (RFC 868 over TCP): four bytes of seconds since 1900-01-01 00:00 UTC.
class TIdTime : public TIdTCPClient {
public:
    TIdTime();

    TDateTime BaseDate = 2.0;  // 1900-01-01; only the whole days count
    int Timeout = 2500;        // ms, bounds each wait for data
    uint32_t HalfRoundTrip = 0;
    // Passed on to the clock setter: may the system ask the user to authorize the change?
    bool Interactive = false;
    std::function<void(bool waiting)> OnAuthorizationWait;
    // What became of the last attempt to set the clock (Rejected when no usable answer came).
    TClockSetResult ClockResult = TClockSetResult::Rejected;

    // The server's count, or 0 when none came. Sets HalfRoundTrip when it gets the count.
    uint32_t QuerySeconds();
    // The server's time as a local date-time, 0.0 when the count was 0.
    TDateTime QueryDateTime();
    // True when the clock was set from the answer: to the instant the server gave plus the half round trip, in whole
    // seconds, never through local calendar fields.
    bool SetClockFromServer();
};

// The local date-time for a count, a half round trip and a UTC bias (days to add to local time to get UTC).
TDateTime TimeProtocolToLocal(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate, double utcBiasDays);

// The instant of a count and a half round trip, in seconds since 1970-01-01 00:00 UTC: the delay in whole seconds,
// as in the local date-time above.
int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate);
