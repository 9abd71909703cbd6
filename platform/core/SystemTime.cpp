#include "platform/core/SystemTime.h"

#include <QFile>

#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

struct TZoneProbe {
    long Offset;  // seconds east of UTC
    bool Daylight;
};

TZoneProbe ProbeAt(std::time_t moment) {
    std::tm fields{};
    if (!localtime_r(&moment, &fields))
        return {0, false};
    return {fields.tm_gmtoff, fields.tm_isdst > 0};
}

}  // namespace

int TimeZoneInformationAt(std::time_t now, TTimeZoneInformation& info) {
    info = {};
    std::tm today{};
    if (!localtime_r(&now, &today))
        return TIME_ZONE_ID_INVALID;
    const TZoneProbe current{today.tm_gmtoff, today.tm_isdst > 0};

    // The other regime of this year: noon on the first of each month catches daylight saving time in either
    // hemisphere, and a zone that keeps none is found to have none.
    bool haveStandard = !current.Daylight;
    bool haveDaylight = current.Daylight;
    long standardOffset = current.Daylight ? 0 : current.Offset;
    long daylightOffset = current.Daylight ? current.Offset : 0;
    for (int month = 0; month < 12 && !(haveStandard && haveDaylight); ++month) {
        std::tm probe{};
        probe.tm_year = today.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        const std::time_t moment = std::mktime(&probe);
        if (moment == std::time_t(-1))
            continue;
        const TZoneProbe found = ProbeAt(moment);
        if (found.Daylight && !haveDaylight) {
            haveDaylight = true;
            daylightOffset = found.Offset;
        } else if (!found.Daylight && !haveStandard) {
            haveStandard = true;
            standardOffset = found.Offset;
        }
    }
    if (!haveStandard)
        standardOffset = -timezone;  // the C library's standard offset, seconds west of UTC

    info.Bias = int(-standardOffset / 60);
    info.StandardBias = 0;
    if (!haveDaylight)
        return TIME_ZONE_ID_UNKNOWN;
    info.DaylightBias = int(-daylightOffset / 60) - info.Bias;
    return current.Daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

TDateTime RealNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    localtime_r(&now.tv_sec, &fields);
    return EncodeDateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                          // A leap second shows as :60; hold it at :59.
                          fields.tm_sec > 59 ? 59 : fields.tm_sec, int(now.tv_nsec / 1000000));
}

uint32_t RealGetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Truncating to 32 bits is the wrap the callers expect.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

int RealGetTimeZoneInformation(TTimeZoneInformation& info) {
    tzset();
    return TimeZoneInformationAt(std::time(nullptr), info);
}

QString RealExecutablePath() {
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), size_t(buffer.size()));
        if (length < 0)
            return {};
        // A full buffer may mean a cut path: try again with more room.
        if (length < buffer.size())
            return QFile::decodeName(buffer.left(length));
        if (buffer.size() >= (1 << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}
