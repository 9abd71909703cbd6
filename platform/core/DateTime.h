#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Days since 1899-12-30 00:00; the fraction is the time of day. Always local time.
// Before 1899-12-30 the whole part counts days back and the fraction still runs forward through the day:
// -1.25 is 1899-12-29 06:00.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

// Local calendar fields <-> TDateTime, never through a UTC offset.
// An invalid date encodes as 0.0; an invalid time counts as midnight.
TDateTime EncodeDateTime(const QDate& date, const QTime& time);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
QDate DateOf(TDateTime value);
// Time of day rounded to the nearest millisecond; 23:59:59.9996 becomes 00:00:00.000 and SplitDateTime carries
// the day into the date.
QTime TimeOf(TDateTime value);
// A value that is not finite or lies outside the years 1 to 9999 gives an invalid date and an invalid time.
void SplitDateTime(TDateTime value, QDate& date, QTime& time);
TDateTime DateTimeFromQDateTime(const QDateTime& value);  // uses the local fields of value
QDateTime QDateTimeFromDateTime(TDateTime value);         // a local QDateTime with the same fields
