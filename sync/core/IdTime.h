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
    // True when the clock was set from the answer: to the instant the server gave plus the half round trip, in whole
    // seconds, never through local calendar fields.
    bool SetClockFromServer();
};

// The instant of a count and a half round trip, in seconds since 1970-01-01 00:00 UTC, the delay in whole seconds.
// The 32-bit count rolls over on 2036-02-07 06:28:16 UTC: counts with the top bit set are 1968-2036, the others the
// next era, 2036-2104.
int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate);
