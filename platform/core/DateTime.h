#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Days since 1899-12-30 00:00; the fraction is the time of day. Always local time.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

// Local calendar fields <-> TDateTime, never through a UTC offset.
TDateTime EncodeDateTime(const QDate& date, const QTime& time);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
QDate DateOf(TDateTime value);
// Time of day rounded to the nearest millisecond (23:59:59.9996 stays 23:59:59.999... rounded up to the next day's
// 00:00:00.000 is carried into the date by SplitDateTime).
QTime TimeOf(TDateTime value);
void SplitDateTime(TDateTime value, QDate& date, QTime& time);
TDateTime DateTimeFromQDateTime(const QDateTime& value);  // uses the local fields of value
QDateTime QDateTimeFromDateTime(TDateTime value);         // a local QDateTime with the same fields
