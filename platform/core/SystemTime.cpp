#include "platform/core/SystemTime.h"

#include <QFile>

#include <unistd.h>
#include <algorithm>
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

    // Every day of this year, so that short periods (a daylight time kept only through a month of fasting) are seen
    // too. The zone's standard time is its smaller offset of the year and daylight time its larger one, as people
    // know them: tz data that calls the summer offset the standard one and winter a negative daylight time
    // (Europe/Dublin) gives the same answer as data that does it the usual way round.
    bool anyDaylight = current.Daylight;
    long smallest = current.Offset;
    long largest = current.Offset;
    std::tm yearStart{};
    yearStart.tm_year = today.tm_year;
    yearStart.tm_mon = 0;
    yearStart.tm_mday = 1;
    yearStart.tm_hour = 12;
    yearStart.tm_isdst = -1;
    const std::time_t first = std::mktime(&yearStart);
    if (first != std::time_t(-1)) {
        for (int day = 0; day < 366; ++day) {
            const TZoneProbe found = ProbeAt(first + std::time_t(day) * 86400);
            anyDaylight = anyDaylight || found.Daylight;
            smallest = std::min(smallest, found.Offset);
            largest = std::max(largest, found.Offset);
        }
    }
    if (!anyDaylight) {
        // No daylight time: the offset in force is the standard one, also after a lasting change of the zone.
        info.Bias = int(-current.Offset / 60);
        return TIME_ZONE_ID_UNKNOWN;
    }
    info.Bias = int(-smallest / 60);
    info.StandardBias = 0;
    info.DaylightBias = int(-largest / 60) - info.Bias;
    return current.Offset == largest && largest != smallest ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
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

double RealUnixTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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
