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

int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate) {
    // Days from the base date's midnight to 1970-01-01 (TDateTime 25569).
    const int64_t baseDays = int64_t(std::trunc(baseDate)) - 25569;
    // Counts below 2^31 would be before 1968: no server sends those now, so they are the era after 2036.
    const int64_t seconds = count & 0x80000000u ? int64_t(count) : int64_t(count) + (int64_t(1) << 32);
    return baseDays * 86400 + seconds + int64_t(halfRoundTripMs / 1000);
}
