#pragma once

#include "platform/core/DateTime.h"

#include <QLocale>
#include <QString>

// The user's short date and long time formats, adjusted so that what is written reads back:
// a two-digit year becomes four digits, and the time-zone part of the long time format is dropped.
struct TFormatSettings {
    QLocale Locale;
    QString ShortDateFormat;
    QString LongTimeFormat;
};

TFormatSettings FormatSettingsFor(const QLocale& locale);

// The two adjustments, on a Qt date-time format; quoted literals are left alone.
QString WidenTwoDigitYear(const QString& format);  // "yy" -> "yyyy"
QString WithoutTimeZone(const QString& format);    // drops "t" (and its brackets and the blank that joins it)

// The settings in force: those of QLocale::system() unless a test installed others.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
void ResetFormatSettings();

QString DateToStr(TDateTime value);  // short date format
QString TimeToStr(TDateTime value);  // long time format
// Date, blank, time; the date alone at midnight; the time alone below 1.0.
QString DateTimeToStr(TDateTime value);

// Date and time (blank-separated), a date alone (midnight) or a time alone (day zero): first QLocale's own reading of
// the two formats, in that order (ExactStrToDateTime), then as leniently as the old platform read them (one-digit
// fields, two-digit years in the window from 50 years back to 49 ahead, the year left out, no seconds, AM/PM markers,
// blanks around the parts). Raises EConvertError "'%s' is not a valid date and time".
TDateTime StrToDateTime(const QString& text);
bool TryStrToDateTime(const QString& text, TDateTime& value);
bool ExactStrToDateTime(const QString& text, const TFormatSettings& settings, TDateTime& value);

// Decimal integer with optional leading blanks and sign, or "0x"/"$" hex; raises EConvertError
// "'%s' is not a valid integer value".
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);
