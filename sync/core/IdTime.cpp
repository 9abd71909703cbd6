#include "sync/core/IdTime.h"

#include "platform/core/Platform.h"

#include <cmath>

TIdTime::TIdTime() {
    Port = 37;
}

uint32_t TIdTime::QuerySeconds() {
    Connect();
    uint32_t result = 0;
    try {
        const uint32_t t0 = GetTickCount();
        bool answered = true;
        // Each wait is bounded by Timeout, so a server sending its bytes in pieces may take several waits.
        do {
            if (ReadFromStack(true, Timeout, true) == 0) {
                answered = false;
                break;
            }
        } while (InputBufferSize() < 4);
        if (answered) {
            result = ReadCardinal(true);
            const uint32_t t1 = GetTickCount();
            // Unsigned subtraction: a wrap of the tick counter between the readings does no harm.
            HalfRoundTrip = uint32_t(t1 - t0) / 2;
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
    return result;
}

TDateTime TIdTime::QueryDateTime() {
    const uint32_t count = QuerySeconds();
    if (count == 0)
        return 0.0;
    return TimeProtocolToLocal(count, HalfRoundTrip, BaseDate, UtcBiasDays());
}

bool TIdTime::SetClockFromServer() {
    const TDateTime value = QueryDateTime();
    if (value == 0.0)
        return false;
    return SetLocalClock(value);
}

TDateTime TimeProtocolToLocal(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate, double utcBiasDays) {
    // The delay is added in whole seconds, like the count itself.
    const double seconds = double(count) + double(halfRoundTripMs / 1000);
    return std::trunc(baseDate) + seconds / 86400.0 - utcBiasDays;
}
