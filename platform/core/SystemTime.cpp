// STUB: replaced by the real implementation.
#include "platform/core/Platform.h"
TDateTime RealNow() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }
uint32_t RealGetTickCount() { return 0; }
int RealGetTimeZoneInformation(TTimeZoneInformation& info) { info = {}; return TIME_ZONE_ID_UNKNOWN; }
bool RealSetLocalClock(TDateTime) { return false; }
QString RealExecutablePath() { return {}; }
