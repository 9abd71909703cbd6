#include "sync/core/IdTime.h"

#include "platform/core/Platform.h"

#include <cmath>

TIdTime::TIdTime() {
    Port = 37;
}

TIdTime::~TIdTime() = default;

void TIdTime::CancelQuery() {
    Cancel();
    FQuery = std::make_shared<int>(0);
}

void TIdTime::QuerySeconds(TCounted done) {
    CancelQuery();
    std::weak_ptr<int> query = FQuery;
    Connect([this, query, done = std::move(done)](std::exception_ptr error) {
        if (query.expired())
            return;
        if (error)
            return done(0, error);
        ReadCount(GetTickCount(), done);
    });
}

void TIdTime::ReadCount(uint32_t t0, TCounted done) {
    std::weak_ptr<int> query = FQuery;
    // Each wait is bounded by Timeout, so a server sending its bytes in pieces may take several waits.
    ReadFromStack(true, Timeout, true,
                  [this, t0, query, done = std::move(done)](int received, std::exception_ptr error) {
                      if (query.expired())
                          return;
                      uint32_t result = 0;
                      try {
                          if (error)
                              std::rethrow_exception(error);
                          if (received != 0 && InputBufferSize() < 4)
                              return ReadCount(t0, done);
                          if (received != 0) {
                              result = ReadCardinal(true);
                              const uint32_t t1 = GetTickCount();
                              // Unsigned subtraction: a wrap of the tick counter between the readings does no harm.
                              HalfRoundTrip = uint32_t(t1 - t0) / 2;
                          }
                      } catch (...) {
                          error = std::current_exception();
                          try {
                              Disconnect();
                          } catch (...) {
                          }
                          return done(0, error);
                      }
                      try {
                          Disconnect();
                      } catch (...) {
                          return done(0, std::current_exception());
                      }
                      done(result, nullptr);
                  });
}

void TIdTime::SetClockFromServer(TClockDone done) {
    ClockResult = TClockSetResult::Rejected;
    QuerySeconds([this, done = std::move(done)](uint32_t count, std::exception_ptr error) {
        if (error || count == 0)
            return done(false, error);
        // The instant itself: a local date-time would be ambiguous in the repeated autumn hour and wrong by the
        // change of offset whenever now and the answer lie on different sides of a daylight-time change.
        TClockRequest request;
        request.UnixSeconds = TimeProtocolToUnixSeconds(count, HalfRoundTrip, BaseDate);
        const double correction = double(request.UnixSeconds) - UnixTime();
        if (const std::optional<bool> outcome = Judge(TimeProtocolAnswer(count, HalfRoundTrip, BaseDate), correction))
            return done(*outcome, nullptr);
        request.Interactive = Interactive;
        request.OnAuthorizationWait = OnAuthorizationWait;
        std::weak_ptr<int> query = FQuery;
        SetLocalClock(request, [this, query, done](TClockSetResult result) {
            if (query.expired())
                return;
            ClockResult = result;
            done(result == TClockSetResult::Set, nullptr);
        });
    });
}

TTimeAnswer TimeProtocolAnswer(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate) {
    TTimeAnswer answer;
    answer.SetTo = double(TimeProtocolToUnixSeconds(count, halfRoundTripMs, baseDate));
    const double second = double(TimeProtocolToUnixSeconds(count, 0, baseDate));
    const double halfRoundTrip = halfRoundTripMs / 1000.0;
    answer.Earliest = second - halfRoundTrip;
    // The server read its clock somewhere between the connect and the answer's arrival: the second it named may have
    // ended up to a whole round trip ago (the tick counter's millisecond included).
    answer.Latest = second + 1 + 2 * halfRoundTrip + 0.002;
    return answer;
}

int64_t TimeProtocolToUnixSeconds(uint32_t count, uint32_t halfRoundTripMs, TDateTime baseDate) {
    // Days from the base date's midnight to 1970-01-01 (TDateTime 25569).
    const int64_t baseDays = int64_t(std::trunc(baseDate)) - 25569;
    // Counts below 2^31 would be before 1968: no server sends those now, so they are the era after 2036.
    const int64_t seconds = count & 0x80000000u ? int64_t(count) : int64_t(count) + (int64_t(1) << 32);
    return baseDays * 86400 + seconds + int64_t(halfRoundTripMs / 1000);
}
