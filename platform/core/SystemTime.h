#pragma once

#include "platform/core/Platform.h"

#include <ctime>

// The pure parts of the real clock and zone services, so that they can be checked without touching the clock.

// The zone information as it stands at the moment `now`, from the C library's rules for the zone in force (TZ).
// The caller runs tzset() first when TZ may have changed.
int TimeZoneInformationAt(std::time_t now, TTimeZoneInformation& info);
