// STUB: replaced by the real implementation.
#include "platform/core/DateTime.h"
#include <cmath>
TDateTime EncodeDateTime(const QDate& date, const QTime& time) {
    return double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + time.msecsSinceStartOfDay() / MSecsPerDay;
}
TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
void SplitDateTime(TDateTime value, QDate& date, QTime& time) {
    qint64 ms = qint64(std::llround(value * MSecsPerDay));
    qint64 days = ms / 86400000; qint64 rest = ms % 86400000;
    if (rest < 0) { rest += 86400000; --days; }
    date = QDate(1899, 12, 30).addDays(days);
    time = QTime::fromMSecsSinceStartOfDay(int(rest));
}
QDate DateOf(TDateTime v) { QDate d; QTime t; SplitDateTime(v, d, t); return d; }
QTime TimeOf(TDateTime v) { QDate d; QTime t; SplitDateTime(v, d, t); return t; }
TDateTime DateTimeFromQDateTime(const QDateTime& v) { return EncodeDateTime(v.date(), v.time()); }
QDateTime QDateTimeFromDateTime(TDateTime v) { QDate d; QTime t; SplitDateTime(v, d, t); return QDateTime(d, t); }
