#pragma once

#include "platform/core/Platform.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// What a server's answer tells about the time now, in seconds since 1970-01-01 00:00 UTC.
struct TTimeAnswer {
    double SetTo = 0;  // what the clock would be set to now
    // The true time now lies between these two, as far as the answer can tell: the server's own resolution (a
    // whole second for the Time protocol) widened by the half round trip.
    double Earliest = 0;
    double Latest = 0;
};

enum class TAnswerVerdict {
    Set,           // set the clock from the answer
    AlreadyRight,  // the clock lies within what the answer can tell: leave it alone, the sync succeeded
    Refused,       // the answer cannot be right, or is not confirmed: nothing is set, the next server is asked
};

// Whether an answer may set the clock, as the clock daemons decide it. No answer earlier than the program's build
// date is taken. An answer that would move the clock by more than a day is taken only when another server of the
// same run agrees with it within a few seconds, unless the clock itself is earlier than the build date (a machine
// whose clock battery died is set by one answer).
class TAnswerCheck {
public:
    static constexpr double MaxStepSeconds = 86400;
    static constexpr double AgreeSeconds = 5;

    // A new run: an unconfirmed answer of the last one confirms nothing.
    void Reset() { FUnconfirmed.reset(); }

    // localNow: the clock when the answer came; buildDate: the program's. When refused, reason says why, as the
    // status bar tells it after "Answer refused! Server: host, ".
    TAnswerVerdict Check(const QString& host, const TTimeAnswer& answer, double localNow, int64_t buildDate,
                         QString& reason);

private:
    struct TUnconfirmed {
        QString Host;
        double Offset;  // answer less the clock
    };
    std::optional<TUnconfirmed> FUnconfirmed;
};

// What both clients do with an answer before they set the clock: ask OnAnswer, and note what came of it.
struct TAnswerJudge {
    // What became of the last attempt to set the clock (Rejected when no usable answer came).
    TClockSetResult ClockResult = TClockSetResult::Rejected;
    // Asked about each answer before the clock is set; without it every answer is set.
    std::function<TAnswerVerdict(const TTimeAnswer&)> OnAnswer;
    // The correction asked for by the last query that succeeded (0 when the clock was already right), in seconds.
    double LastCorrection = 0;
    bool LastAlreadyRight = false;

    // Judges an answer that would correct the clock by correction seconds. Empty when the clock is to be set;
    // otherwise the query's outcome: true when the clock was already right, false when the answer was refused.
    std::optional<bool> Judge(const TTimeAnswer& answer, double correction);
};
