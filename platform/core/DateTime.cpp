#include "platform/core/DateTime.h"

#include <cmath>

namespace {

constexpr qint64 MSecsPerDayInt = 86400000;
// 0001-01-01 and the day after 9999-12-31, as the old platform bounded its dates.
constexpr double MinDays = -693593.0;
constexpr double MaxDaysExclusive = 2958466.0;

qint64 DayZero() {
    static const qint64 julian = QDate(1899, 12, 30).toJulianDay();
    return julian;
}

}  // namespace

TDateTime EncodeDateTime(const QDate& date, const QTime& time) {
    if (!date.isValid())
        return 0.0;
    const double days = double(date.toJulianDay() - DayZero());
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / MSecsPerDay : 0.0;
    // Before day zero the fraction still moves forward through the day, so it is taken away from a negative count.
    return days < 0 ? days - fraction : days + fraction;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    return EncodeDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

void SplitDateTime(TDateTime value, QDate& date, QTime& time) {
    if (!std::isfinite(value) || value <= MinDays - 1.0 || value >= MaxDaysExclusive) {
        date = QDate();
        time = QTime();
        return;
    }
    const double whole = std::trunc(value);
    qint64 days = qint64(whole);
    // value - whole is exact, so the rounding below is the only one.
    qint64 msecs = std::llround(std::fabs(value - whole) * MSecsPerDay);
    QDate day = QDate::fromJulianDay(DayZero() + days);
    if (msecs >= MSecsPerDayInt) {
        msecs -= MSecsPerDayInt;
        day = day.addDays(1);
    }
    date = day;
    time = QTime::fromMSecsSinceStartOfDay(int(msecs));
}

QDate DateOf(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    return date;
}

QTime TimeOf(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    return time;
}

TDateTime DateTimeFromQDateTime(const QDateTime& value) {
    return EncodeDateTime(value.date(), value.time());
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    return QDateTime(date, time, Qt::LocalTime);
}
