#include "sync/core/AnswerCheck.h"

#include <cmath>

TAnswerVerdict TAnswerCheck::Check(const QString& host, const TTimeAnswer& answer, double localNow, int64_t buildDate,
                                   QString& reason) {
    reason.clear();
    if (answer.SetTo < double(buildDate)) {
        reason = QStringLiteral("a time before this program was built");
        return TAnswerVerdict::Refused;
    }
    // A right clock stays as it is: setting it to the answer's whole second would step it back by up to a second.
    if (localNow >= answer.Earliest && localNow <= answer.Latest)
        return TAnswerVerdict::AlreadyRight;
    const double offset = answer.SetTo - localNow;
    if (std::fabs(offset) <= MaxStepSeconds || localNow < double(buildDate))
        return TAnswerVerdict::Set;
    // A second server, not the same entry again, must tell the same before the clock jumps that far.
    if (FUnconfirmed && FUnconfirmed->Host != host && std::fabs(offset - FUnconfirmed->Offset) <= AgreeSeconds) {
        FUnconfirmed.reset();
        return TAnswerVerdict::Set;
    }
    FUnconfirmed = TUnconfirmed{host, offset};
    reason = QStringLiteral("more than a day off, not confirmed");
    return TAnswerVerdict::Refused;
}

std::optional<bool> TAnswerJudge::Judge(const TTimeAnswer& answer, double correction) {
    LastAlreadyRight = false;
    LastCorrection = correction;
    if (!OnAnswer)
        return std::nullopt;
    switch (OnAnswer(answer)) {
        case TAnswerVerdict::Set:
            return std::nullopt;
        case TAnswerVerdict::AlreadyRight:
            LastAlreadyRight = true;
            LastCorrection = 0;
            ClockResult = TClockSetResult::Set;
            return true;
        case TAnswerVerdict::Refused:
            break;
    }
    return false;
}
