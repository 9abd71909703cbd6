#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/IdTCPClient.h"

#include <cstdint>

// Time protocol client (RFC 868 over TCP): four bytes of seconds since 1900-01-01 00:00 UTC.
class TIdTime : public TIdTCPClient {
public:
    TIdTime();

    TDateTime BaseDate = 2.0;  // 1900-01-01; only the whole days count
    int Timeout = 2500;        // ms, bounds each wait for data
    uint32_t HalfRoundTrip = 0;

    // The server's count, or 0 when none came. Sets HalfRoundTrip when it gets the count.
    uint32_t QuerySeconds();
    // The server's time as a local date-time, 0.0 when the count was 0.
    TDateTime QueryDateTime();
    // True when the local clock was set from the answer.
    bool SetClockFromServer();
};

// The local date-time for a count, a half round trip and a UTC bias (days to add to local time to get UTC).
TDateTime TimeProtocolToLocal(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate, double utcBiasDays);
