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
    ClockResult = TClockSetResult::Rejected;
    const uint32_t count = QuerySeconds();
    if (count == 0)
        return false;
    // The instant itself: a local date-time would be ambiguous in the repeated autumn hour and wrong by the change
    // of offset whenever now and the answer lie on different sides of a daylight-time change.
    TClockRequest request;
    request.UnixSeconds = TimeProtocolToUnixSeconds(count, HalfRoundTrip, BaseDate);
    request.Interactive = Interactive;
    request.OnAuthorizationWait = OnAuthorizationWait;
    ClockResult = SetLocalClock(request);
    return ClockResult == TClockSetResult::Set;
}

TDateTime TimeProtocolToLocal(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate, double utcBiasDays) {
    // The delay is added in whole seconds, like the count itself.
    const double seconds = double(count) + double(halfRoundTripMs / 1000);
    return std::trunc(baseDate) + seconds / 86400.0 - utcBiasDays;
}

int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate) {
    // Days from the base date's midnight to 1970-01-01 (TDateTime 25569).
    const int64_t baseDays = int64_t(std::trunc(baseDate)) - 25569;
    return baseDays * 86400 + int64_t(count) + int64_t(halfRoundTripMs / 1000);
}
