/*
 * Hands out the build date MYH_BUILD_DATE as a signed 64-bit integer.
 */
#include "platform/core/Platform.h"

#include "BuildDate.h"

int64_t RealBuildDate() {
    return MYH_BUILD_DATE;
}
