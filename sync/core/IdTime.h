#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/IdTCPClient.h"
#include "platform/core/Platform.h"
#include "sync/core/AnswerCheck.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// Time protocol client (RFC 868 over TCP): four bytes of seconds since 1900-01-01 00:00 UTC. Its queries complete
// through the event loop (IdTCPClient.h): each takes a callback for its outcome.
class TIdTime : public TIdTCPClient, public TAnswerJudge {
public:
    TIdTime();
    ~TIdTime() override;

    TDateTime BaseDate = 2.0;  // 1900-01-01; only the whole days count
    int Timeout = 2500;        // ms, bounds each wait for data
    uint32_t HalfRoundTrip = 0;
    // Passed on to the clock setter: may the system ask the user to authorize the change?
    bool Interactive = false;
    std::function<void(bool waiting)> OnAuthorizationWait;

    using TCounted = std::function<void(uint32_t count, std::exception_ptr error)>;
    using TClockDone = std::function<void(bool set, std::exception_ptr error)>;

    // The server's count, or 0 when none came. Sets HalfRoundTrip when it gets the count. A failure of the
    // connection comes as the error, after the connection has been closed.
    void QuerySeconds(TCounted done);
    // True when the clock was set from the answer: to the instant the server gave plus the half round trip, in whole
    // seconds, never through local calendar fields.
    void SetClockFromServer(TClockDone done);
    // Drops the query under way, also one waiting for the clock to be set; its callback never comes.
    void CancelQuery();

private:
    void ReadCount(uint32_t t0, TCounted done);
    // Tells the callbacks of an older query that they are no longer wanted.
    std::shared_ptr<int> FQuery = std::make_shared<int>(0);
};

// What a count says about the time now: the whole second it names, widened by the half round trip before it and by
// the whole round trip after it.
TTimeAnswer TimeProtocolAnswer(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate);

// The instant of a count and a half round trip, in seconds since 1970-01-01 00:00 UTC, the delay in whole seconds.
// The 32-bit count rolls over on 2036-02-07 06:28:16 UTC: counts with the top bit set are 1968-2036, the others the
// next era, 2036-2104.
int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate);
