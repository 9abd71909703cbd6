/*
 * Checks how dates, times and integers are written as text and read back under the formats of
 * several locales. Table slots supply rows of texts and expected values, and the test bodies run
 * each row through the conversion functions. The bodies create a ScopedPlatform first, and those
 * that depend on a locale then put its format in force, because writing and reading both go by the
 * current settings. Several tests read one text repeatedly, or change the settings or the current
 * year in between, since parses are remembered and a stale answer would show up there.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <algorithm>
#include <cmath>

namespace {

// The message of the conversion error raised by call, or a note that none was raised.
template <typename F>
QString ConvertErrorOf(F call) {
    // Only EConvertError is turned into text. An exception of another type passes through to the
    // caller, so it can't be mistaken for the expected message.
    try {
        call();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return QStringLiteral("<no EConvertError>");
}

// Feeds the tables of roundTrip and dateAloneReadsAsMidnight, and through the latter
// writtenTextsReadBack. A locale added here must therefore pass all three.
const char* const RoundTripLocales[] = {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP"};

}  // namespace

// Qt Test runs the private slots as tests, and a slot named like another plus "_data" fills the
// table for it. The pairs are matched by name alone, so both must be renamed together.
class TestRegionalFormat : public QObject {
    Q_OBJECT

private slots:
    void widenTwoDigitYear_data();
    void widenTwoDigitYear();
    void withoutTimeZone_data();
    void withoutTimeZone();
    void formatsOfLocales_data();
    void formatsOfLocales();
    void roundTrip_data();
    void roundTrip();
    void textsOfLocales_data();
    void textsOfLocales();
    void dateTimeToStrShapes_data();
    void dateTimeToStrShapes();
    void dateAloneReadsAsMidnight_data();
    void dateAloneReadsAsMidnight();
    void timeAloneReadsAsDayZero();
    void skippedHourStillParses();
    void invalidTexts_data();
    void invalidTexts();
    void lenientTexts_data();
    void lenientTexts();
    void lenientNearMisses_data();
    void lenientNearMisses();
    void yearLeftOutFollowsTheYear();
    void settingsChangeForgetsEarlierParses();
    void resetGoesBackToSystemLocale();
    void manyDistinctTextsKeepParsingTheSame();
    void strToInt_data();
    void strToInt();
    void writtenTextsReadBack_data();
    void writtenTextsReadBack();
};

void TestRegionalFormat::widenTwoDigitYear_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two digits") << "dd.MM.yy"
                                << "dd.MM.yyyy";
    QTest::newRow("four digits stay") << "yyyy/MM/dd"
                                      << "yyyy/MM/dd";
    QTest::newRow("leading, with blanks") << "yy. M. d."
                                          << "yyyy. M. d.";
    // Only the yy outside the quotes grows. The quoted one is literal text and must come out
    // untouched.
    QTest::newRow("quoted yy is text") << "d 'yy' yy"
                                       << "d 'yy' yyyy";
    // The doubled quote stands for one quote character within the quoted text, so the scan has to
    // be outside quotes again when it reaches the yy after it.
    QTest::newRow("quoted text with doubled quote") << "dd 'it''s' yy"
                                                    << "dd 'it''s' yyyy";
    QTest::newRow("quoted suffix") << "d.MM.yy 'г'."
                                   << "d.MM.yyyy 'г'.";
    QTest::newRow("no year") << "dd.MM."
                             << "dd.MM.";
}

void TestRegionalFormat::widenTwoDigitYear() {
    ScopedPlatform platform;
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(WidenTwoDigitYear(format), expected);
}

void TestRegionalFormat::withoutTimeZone_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing") << "HH:mm:ss t"
                              << "HH:mm:ss";
    QTest::newRow("after AM/PM") << "h:mm:ss AP t"
                                 << "h:mm:ss AP";
    // The brackets and the blank before them go with the zone, or an empty "()" would be left in
    // each written time.
    QTest::newRow("in brackets") << "H:mm:ss (t)"
                                 << "H:mm:ss";
    QTest::newRow("leading") << "t HH:mm:ss"
                             << "HH:mm:ss";
    // One of the two blanks around the zone goes with it, so that exactly one remains between the
    // seconds and the AM/PM marker.
    QTest::newRow("between fields") << "h:mm:ss t AP"
                                    << "h:mm:ss AP";
    QTest::newRow("after quoted text") << "H:mm:ss 'ч'. t"
                                       << "H:mm:ss 'ч'.";
    QTest::newRow("long zone name") << "HH 'at' mm tttt"
                                    << "HH 'at' mm";
    // The separator before the zone need not be a plain blank. If U+202F were left behind, the
    // format would end in an invisible character.
    QTest::newRow("narrow no-break space") << QString("HH:mm:ss\u202Ft") << "HH:mm:ss";
    QTest::newRow("Japanese") << "H時mm分ss秒 t"
                              << "H時mm分ss秒";
    // A quoted t is literal text, so neither it nor the blank after it is removed.
    QTest::newRow("quoted t is text") << "'t' HH:mm"
                                      << "'t' HH:mm";
    QTest::newRow("none") << "HH:mm:ss"
                          << "HH:mm:ss";
}

void TestRegionalFormat::withoutTimeZone() {
    ScopedPlatform platform;
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(WithoutTimeZone(format), expected);
}

void TestRegionalFormat::formatsOfLocales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longTime");
    QTest::newRow("de_DE") << "de_DE"
                           << "dd.MM.yyyy"
                           << "HH:mm:ss";
    // The expected formats combine both rules tested above: the year has four digits and the long
    // time has no zone field.
    QTest::newRow("en_US") << "en_US"
                           << "M/d/yyyy"
                           << "h:mm:ss AP";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "yyyy/MM/dd"
                           << "H時mm分ss秒";
}

void TestRegionalFormat::formatsOfLocales() {
    ScopedPlatform platform;
    QFETCH(QString, locale);
    QFETCH(QString, shortDate);
    QFETCH(QString, longTime);
    const TFormatSettings settings = FormatSettingsFor(QLocale(locale));
    QCOMPARE(settings.Locale, QLocale(locale));
    QCOMPARE(settings.ShortDateFormat, shortDate);
    QCOMPARE(settings.LongTimeFormat, longTime);
}

void TestRegionalFormat::roundTrip_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    struct TCase {
        const char* Name;
        TDateTime Value;
    };
    // The cases include the first and last seconds of a day, hours on both sides of noon, a leap
    // day and a plain midnight, whose text has no time part. None has a fraction of a second,
    // because the text would lose it.
    const TCase cases[] = {
        {"2026-12-15 10:00:00", EncodeDateTime(2026, 12, 15, 10)},
        {"2026-01-02 23:59:59", EncodeDateTime(2026, 1, 2, 23, 59, 59)},
        {"2026-03-01 00:30:00", EncodeDateTime(2026, 3, 1, 0, 30)},
        {"2026-03-01 12:15:00", EncodeDateTime(2026, 3, 1, 12, 15)},
        {"1999-12-31 13:05:09", EncodeDateTime(1999, 12, 31, 13, 5, 9)},
        {"2000-02-29 00:00:01", EncodeDateTime(2000, 2, 29, 0, 0, 1)},
        {"2069-05-05 05:05:05", EncodeDateTime(2069, 5, 5, 5, 5, 5)},
        {"2026-07-04 midnight", EncodeDateTime(2026, 7, 4)},
    };
    // Six locales times eight cases give 48 rows. The column is declared double and Qt Test
    // compares column types exactly, so streaming c.Value relies on TDateTime being a plain
    // double.
    for (const char* locale : RoundTripLocales) {
        for (const TCase& c : cases)
            QTest::addRow("%s %s", locale, c.Name) << QString(locale) << c.Value;
    }
}

void TestRegionalFormat::roundTrip() {
    ScopedPlatform platform;
    QFETCH(QString, locale);
    QFETCH(double, value);
    // Declared after platform and so destroyed before it. Writing and reading below both use this
    // locale's format.
    ScopedFormat format{QLocale(locale)};
    const QString text = DateTimeToStr(value);
    // The year must appear with all its digits. Written as "69", 2069 would depend on the current
    // year when read back.
    QVERIFY2(text.contains(QString::number(DateOf(value).year())), qPrintable(text));
    // Starts at a value that no row expects, so a call that reports success without storing a
    // result fails the comparison below.
    TDateTime back = -1;
    QVERIFY2(TryStrToDateTime(text, back), qPrintable(text));
    // QCOMPARE on doubles allows a relative difference of about 1e-12. For 2026-12-15, day 46371,
    // that is some 4 ms, so rounding noise passes but a result one second off doesn't.
    QCOMPARE(back, value);
    QCOMPARE(DateOf(StrToDateTime(text)).year(), DateOf(value).year());
    // A second reading, from the remembered parse, gives the same.
    QCOMPARE(StrToDateTime(text), value);
}

void TestRegionalFormat::textsOfLocales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // The date itself contains blanks here, so a reader can't simply split date and time at the
    // first blank.
    QTest::newRow("C") << "C"
                       << "31 Dec 1999 13:05:09";
    QTest::newRow("en_US") << "en_US"
                           << "12/31/1999 1:05:09 PM";
    QTest::newRow("en_GB") << "en_GB"
                           << "31/12/1999 13:05:09";
    QTest::newRow("de_DE") << "de_DE"
                           << "31.12.1999 13:05:09";
    QTest::newRow("fr_FR") << "fr_FR"
                           << "31/12/1999 13:05:09";
    QTest::newRow("ja_JP") << "ja_JP"
                           << "1999/12/31 13時05分09秒";
}

void TestRegionalFormat::textsOfLocales() {
    ScopedPlatform platform;
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    ScopedFormat format{QLocale(locale)};
    QCOMPARE(DateTimeToStr(EncodeDateTime(1999, 12, 31, 13, 5, 9)), expected);
}

void TestRegionalFormat::dateTimeToStrShapes_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("midnight: date alone") << EncodeDateTime(2026, 7, 4) << "04.07.2026";
    QTest::newRow("one second past midnight") << EncodeDateTime(2026, 7, 4, 0, 0, 1) << "04.07.2026 00:00:01";
    QTest::newRow("evening") << EncodeDateTime(2026, 7, 4, 18) << "04.07.2026 18:00:00";
    // The whole part of a value counts days and the fraction is the time of day. With a whole part
    // of 0 the date is left out: 0.75 * 24 gives 18:00:00.
    QTest::newRow("below 1.0: time alone") << 0.75 << "18:00:00";
    QTest::newRow("zero: time alone") << 0.0 << "00:00:00";
    // Day 1 is 31.12.1899, which makes day 0 the 30.12.1899. From 1.0 on, the date is shown.
    QTest::newRow("day one: date alone") << 1.0 << "31.12.1899";
    // Shown as midnight, so the date alone, as for any time whose shown fields are all zero.
    QTest::newRow("rounds up into the next year")
        << EncodeDateTime(2026, 12, 31) + (MSecsPerDay - 0.4) / MSecsPerDay << "01.01.2027";
    QTest::newRow("0.4 s after midnight: date alone")
        << EncodeDateTime(2026, 12, 16) + 400.0 / MSecsPerDay << "16.12.2026";
    // Values round to whole milliseconds, but the seconds are cut off. Thus 0.4 ms before midnight
    // rolls over to the next day above, while 7.999 seconds are shown as 07 here.
    QTest::newRow("milliseconds are not shown") << EncodeDateTime(2026, 7, 4, 9, 8, 7, 999) << "04.07.2026 09:08:07";
}

void TestRegionalFormat::dateTimeToStrShapes() {
    ScopedPlatform platform;
    QFETCH(double, value);
    QFETCH(QString, expected);
    ScopedFormat format{QLocale("de_DE")};
    QCOMPARE(DateTimeToStr(value), expected);
}

void TestRegionalFormat::dateAloneReadsAsMidnight_data() {
    QTest::addColumn<QString>("locale");
    for (const char* locale : RoundTripLocales)
        QTest::newRow(locale) << QString(locale);
}

void TestRegionalFormat::dateAloneReadsAsMidnight() {
    ScopedPlatform platform;
    QFETCH(QString, locale);
    ScopedFormat format{QLocale(locale)};
    // DateToStr drops the 17:45:30, so reading its text gives the start of that day, not this
    // value.
    const TDateTime value = EncodeDateTime(2026, 12, 15, 17, 45, 30);
    const QString text = DateToStr(value);
    QCOMPARE(StrToDateTime(text), EncodeDateTime(2026, 12, 15));
}

void TestRegionalFormat::timeAloneReadsAsDayZero() {
    ScopedPlatform platform;
    ScopedFormat format{QLocale("en_US")};
    QCOMPARE(TimeToStr(0.75), QStringLiteral("6:00:00 PM"));
    QCOMPARE(StrToDateTime(QStringLiteral("6:00:00 PM")), 0.75);
    // 0.25 is written as a time alone. Reading it must give day 0 plus the fraction again, not
    // today's date with that time.
    QCOMPARE(StrToDateTime(DateTimeToStr(0.25)), 0.25);
}

void TestRegionalFormat::skippedHourStillParses() {
    ScopedPlatform platform;
    // Lives outside the inner block so that the comparison, including the encoding of the expected
    // value, runs after the zone and format objects are gone.
    TDateTime value = 0;
    {
        ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        ScopedFormat format{QLocale("de_DE")};
        // 02:30 is skipped on that day here; the text is still a valid set of local fields.
        value = StrToDateTime(QStringLiteral("29.03.2026 02:30:00"));
    }
    QCOMPARE(value, EncodeDateTime(2026, 3, 29, 2, 30));
}

void TestRegionalFormat::invalidTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("n/a") << "n/a";
    QTest::newRow("empty") << "";
    QTest::newRow("garbage") << "garbage";
    // The whole text has to be used up. A valid date and time followed by anything else is
    // refused.
    QTest::newRow("trailing junk") << "15.12.2026 10:00:00 x";
    QTest::newRow("blank only") << " ";
    QTest::newRow("no such day") << "31.02.2026";
    QTest::newRow("hour 25") << "15.12.2026 25:00:00";
    // A time needs at least hours and minutes, so a lone number after the date isn't taken as an
    // hour.
    QTest::newRow("hour alone") << "15.12.2026 10";
    // A year has two or four digits. Reading 026 as 26 or as 2026 would be a guess.
    QTest::newRow("three-digit year") << "15.12.026 10:00:00";
    QTest::newRow("ISO") << "2026-12-15T10:00:00";
    QTest::newRow("other locale") << "12/15/2026 10:00:00 AM";
}

void TestRegionalFormat::invalidTexts() {
    ScopedPlatform platform;
    QFETCH(QString, text);
    ScopedFormat format{QLocale("de_DE")};
    // An arbitrary marker: a failed read must leave the caller's variable as it was.
    TDateTime value = 123.0;
    QVERIFY(!TryStrToDateTime(text, value));
    QCOMPARE(value, 123.0);
    const QString expected = QStringLiteral("'%1' is not a valid date and time").arg(text);
    QCOMPARE(ConvertErrorOf([&] { StrToDateTime(text); }), expected);
    // The remembered failure fails the same way.
    QCOMPARE(ConvertErrorOf([&] { StrToDateTime(text); }), expected);
}

namespace {
// "Now" of the lenient tables: the current year decides the years left out and the two-digit window.
const TDateTime LenientNow = EncodeDateTime(2026, 12, 16, 10);
}  // namespace

void TestRegionalFormat::lenientTexts_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // The text is also part of the row name, so a failure shows which one was misread. It is
    // decoded as UTF-8 because some rows contain Japanese characters.
    const auto row = [](const char* locale, const char* text, TDateTime expected) {
        QTest::addRow("%s '%s'", locale, text) << QString(locale) << QString::fromUtf8(text) << expected;
    };
    const TDateTime christmas8 = EncodeDateTime(2026, 12, 25, 8);
    for (const char* locale : {"en_GB", "fr_FR"}) {
        row(locale, "25/12/2026 08:00", christmas8);
        row(locale, "5/1/2027 8:00:00", EncodeDateTime(2027, 1, 5, 8));
        row(locale, "25/12/26 08:00:00", christmas8);
        // Without a year, the current one is used, which LenientNow fixes at 2026.
        row(locale, "25/12 8:00", christmas8);
        row(locale, "  25 / 12 / 2026   8 : 0 ", christmas8);
        row(locale, "5/1/2027", EncodeDateTime(2027, 1, 5));
        // An AM/PM marker is understood even though these locales write 24-hour times. It may be
        // shortened to one letter, or stand before the time, as in the next rows.
        row(locale, "25/12/2026 8:00 PM", EncodeDateTime(2026, 12, 25, 20));
        row(locale, "25/12/2026 8:00 p", EncodeDateTime(2026, 12, 25, 20));
        row(locale, "25/12/2026 am 8:00", christmas8);
        // Hour 12 is the special case of the 12-hour clock: 12 AM is hour 0, so the result is the
        // bare date, and 12 PM stays 12 instead of becoming 24.
        row(locale, "25/12/2026 12:00 AM", EncodeDateTime(2026, 12, 25));
        row(locale, "25/12/2026 12:30:15 pm", EncodeDateTime(2026, 12, 25, 12, 30, 15));
        // The digits are a decimal fraction, not a count of milliseconds: .5 means 500 ms, and the
        // ,25 further down means 250 ms.
        row(locale, "25/12/2026 08:00:00.5", EncodeDateTime(2026, 12, 25, 8, 0, 0, 500));
        // Two-digit years fall into a window of 100 years around the current one. With 2026 it
        // runs from 1976 to 2075, so 75 becomes 2075 and 76 becomes 1976.
        row(locale, "1/1/75 0:00:01", EncodeDateTime(2075, 1, 1, 0, 0, 1));
        row(locale, "1/1/76 0:00:01", EncodeDateTime(1976, 1, 1, 0, 0, 1));
        row(locale, "29/2/00", EncodeDateTime(2000, 2, 29));
        // A time alone belongs to day 0, so the expected value is just the fraction: 8/24 +
        // 5/1440, about 0.3368.
        row(locale, "8:05", 8 / 24.0 + 5 / 1440.0);
    }
    row("fr_FR", "25/12/2026 08:00:00,25", EncodeDateTime(2026, 12, 25, 8, 0, 0, 250));
    row("en_US", "12/25/2026 8:00 PM", EncodeDateTime(2026, 12, 25, 20));
    row("en_US", "1/5/27 8:00:00 AM", EncodeDateTime(2027, 1, 5, 8));
    row("en_US", "12/25 8:00", christmas8);
    row("en_US", "12/25/2026 20:00", EncodeDateTime(2026, 12, 25, 20));
    row("en_US", "12/25/2026 8:00:00 pm", EncodeDateTime(2026, 12, 25, 20));
    row("de_DE", "25.12.26 8:00", christmas8);
    row("de_DE", "5.1.2027 08:00:00", EncodeDateTime(2027, 1, 5, 8));
    row("de_DE", "25.12.2026 8:00 PM", EncodeDateTime(2026, 12, 25, 20));
    row("de_DE", "25.12. 8:00", NAN);  // a trailing separator is no year
    row("de_DE", "25.12 8:00", christmas8);
    row("de_DE", "25.12.2026 08:00:00,5", EncodeDateTime(2026, 12, 25, 8, 0, 0, 500));
    row("ja_JP", "2026/12/25 8:00", christmas8);
    // The order of the locale decides which number is the year: 27/1/5 is 5 January 2027. The
    // seconds may be missing with the Japanese unit characters too.
    row("ja_JP", "27/1/5 8時5分", EncodeDateTime(2027, 1, 5, 8, 5));
    row("ja_JP", "2026/12/25 8時05分30秒", EncodeDateTime(2026, 12, 25, 8, 5, 30));
    row("ja_JP", "2026/12/25 午後8:00", EncodeDateTime(2026, 12, 25, 20));
    // With the year left out of a year-first format, the two numbers are month and day.
    row("ja_JP", "12/25 8:00:00", christmas8);
    row("C", "5 Jan 2027 8:00", EncodeDateTime(2027, 1, 5, 8));
    // Month names are matched regardless of case. The last C row shows that a month number is
    // accepted in place of the name.
    row("C", "25 dec 26 08:00:00", christmas8);
    row("C", "25 Dec 8:00", christmas8);
    row("C", "25 12 2026 8:00 PM", EncodeDateTime(2026, 12, 25, 20));
}

// The program reads these; NaN: not a date and time.
void TestRegionalFormat::lenientTexts() {
    ScopedPlatform platform;
    platform.SetNow(LenientNow);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(double, expected);
    ScopedFormat format{QLocale(locale)};
    TDateTime value = -1;
    const bool ok = TryStrToDateTime(text, value);
    // NaN marks a refusal, and since it equals nothing, not even itself, it is tested with isnan
    // and the row ends before the value is compared.
    QCOMPARE(ok, !std::isnan(expected));
    if (!ok)
        return;
    QCOMPARE(value, expected);
    // What is written again is exact (and without the fraction of a second): the lenient form is not kept.
    const QString written = DateTimeToStr(value);
    // Texts are compared rather than values, because 08:00:00.5 is written as 08:00:00 and so
    // reads back half a second earlier.
    QCOMPARE(DateTimeToStr(StrToDateTime(written)), written);
}

void TestRegionalFormat::lenientNearMisses_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // ja_JP and C get the texts unchanged, so there the date part itself can be the reason for the
    // refusal. For the other four, the date is in the locale's own form and the intended flaw
    // decides.
    for (const char* locale : {"en_GB", "de_DE", "en_US", "ja_JP", "C", "fr_FR"}) {
        // These texts mark the limits of the lenient reading. With a marker the hour runs from 1
        // to 12, so 13:00 PM and 0:30 AM fail. An hour has at most two digits, a fraction at most
        // three, and a trailing colon needs seconds after it.
        for (const char* text :
             {"25/12/2026 25:00", "31/02/2026 08:00", "25/12/2026 8", "25/12/2026 8:00:", "25/12/2026 13:00 PM",
              "25/12/2026 0:30 AM", "25/12/202 08:00", "125/12/2026 08:00", "25/12/2026 08:00 x", "2026-12-25 08:00",
              "25/12/2026 8:0:0:0", "25/12/2026 08:60", "25/12/2026 8:00 PMx", "25/12/2026 8:00:00.1234",
              "25/12/2026 008:00", "n/a", "8", "25/12/0000 08:00"}) {
            // For en_US the replacement also hits the inside of "125/12/2026", giving
            // "112/25/2026". That is still a near miss, now with a three-digit month.
            QString written = QString::fromUtf8(text);
            // The same near miss in the locale's own order and separator.
            if (QByteArray(locale) == "de_DE")
                written.replace(u'/', u'.');
            else if (QByteArray(locale) == "en_US")
                written.replace(QStringLiteral("25/12/"), QStringLiteral("12/25/"))
                    .replace(QStringLiteral("31/02/"), QStringLiteral("02/31/"));
            QTest::addRow("%s '%s'", locale, qPrintable(written)) << QString(locale) << written;
        }
    }
}

// Still not a date and time under the lenient reading: kept as they are, and never due.
void TestRegionalFormat::lenientNearMisses() {
    ScopedPlatform platform;
    platform.SetNow(LenientNow);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    ScopedFormat format{QLocale(locale)};
    TDateTime value = 123.0;
    QVERIFY(!TryStrToDateTime(text, value));
    QCOMPARE(value, 123.0);
}

// A text without its year (or with two digits) is read in the current year: a reading remembered last year is not.
void TestRegionalFormat::yearLeftOutFollowsTheYear() {
    ScopedPlatform platform;
    ScopedFormat format{QLocale("en_GB")};
    // The last second of 2026. The change below moves on by just one second, so only the new year
    // can account for different results.
    platform.SetNow(EncodeDateTime(2026, 12, 31, 23, 59, 59));
    const QString text = QStringLiteral("25/12 08:00");
    // 76 lies just outside the window of 2026, being 50 years ahead, and so means 1976. In 2027 it
    // is 49 years ahead and means 2076.
    const QString windowed = QStringLiteral("1/1/76 08:00");
    QCOMPARE(StrToDateTime(text), EncodeDateTime(2026, 12, 25, 8));
    QCOMPARE(StrToDateTime(windowed), EncodeDateTime(1976, 1, 1, 8));
    platform.SetNow(EncodeDateTime(2027, 1, 1));
    QCOMPARE(StrToDateTime(text), EncodeDateTime(2027, 12, 25, 8));
    QCOMPARE(StrToDateTime(windowed), EncodeDateTime(2076, 1, 1, 8));
}

void TestRegionalFormat::settingsChangeForgetsEarlierParses() {
    ScopedPlatform platform;
    ScopedFormat british{QLocale("en_GB")};
    const QString dayFirst = QStringLiteral("02/01/2026 10:00:00");
    const QString iso = QStringLiteral("2026-01-02 10:00:00");
    TDateTime value = 0;
    QCOMPARE(StrToDateTime(dayFirst), EncodeDateTime(2026, 1, 2, 10));
    // Refused on purpose: a remembered failure has to be forgotten on a change of settings just as
    // a remembered result is.
    QVERIFY(!TryStrToDateTime(iso, value));

    // The same text now has the month first, so 02/01 changes from 2 January to 1 February. A
    // parse kept from the British format would still give January.
    SetFormatSettings({QLocale::c(), QStringLiteral("MM/dd/yyyy"), QStringLiteral("HH:mm:ss")});
    QCOMPARE(StrToDateTime(dayFirst), EncodeDateTime(2026, 2, 1, 10));
    QVERIFY(!TryStrToDateTime(iso, value));

    SetFormatSettings({QLocale::c(), QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    QVERIFY(TryStrToDateTime(iso, value));
    QCOMPARE(value, EncodeDateTime(2026, 1, 2, 10));
    // The counterpart for a text that was read successfully under both earlier formats: that
    // success must not outlive them.
    QVERIFY(!TryStrToDateTime(dayFirst, value));
}

void TestRegionalFormat::resetGoesBackToSystemLocale() {
    ScopedPlatform platform;
    // The expected settings are taken from the machine the test runs on, so the test doesn't
    // depend on a particular system locale.
    const TFormatSettings system = FormatSettingsFor(QLocale::system());
    SetFormatSettings({QLocale::c(), QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss")});
    const QString iso = QStringLiteral("2026-01-02 10:00:00");
    QCOMPARE(StrToDateTime(iso), EncodeDateTime(2026, 1, 2, 10));
    ResetFormatSettings();
    QCOMPARE(FormatSettings().Locale, system.Locale);
    QCOMPARE(FormatSettings().ShortDateFormat, system.ShortDateFormat);
    QCOMPARE(FormatSettings().LongTimeFormat, system.LongTimeFormat);
    const TDateTime value = EncodeDateTime(2026, 1, 2, 10);
    QCOMPARE(StrToDateTime(DateTimeToStr(value)), value);
    // On a system whose own short date is yyyy-MM-dd the ISO text is rightly accepted after the
    // reset, so the refusal can only be checked elsewhere.
    if (system.ShortDateFormat != u"yyyy-MM-dd") {
        TDateTime unused;
        QVERIFY(!TryStrToDateTime(iso, unused));
    }
}

void TestRegionalFormat::manyDistinctTextsKeepParsingTheSame() {
    ScopedPlatform platform;
    ScopedFormat format{QLocale("de_DE")};
    const TDateTime first = EncodeDateTime(2026, 1, 1, 0, 0, 1);
    const QString firstText = DateTimeToStr(first);
    QCOMPARE(StrToDateTime(firstText), first);
    TDateTime unused;
    QVERIFY(!TryStrToDateTime(QStringLiteral("n/a"), unused));
    // More distinct texts than are remembered at once: earlier answers must come out the same afterwards.
    const TDateTime start = EncodeDateTime(2026, 1, 1);
    // One text per second, running into the early hours of 2 January. Odd steps get " x" appended
    // and must fail, so successes and failures alternate. Step 1 thus yields firstText plus " x",
    // and firstText itself isn't read again until after the loop.
    for (int i = 0; i < 100100; ++i) {
        const TDateTime value = start + i / 86400.0;
        TDateTime back;
        const QString text = DateTimeToStr(value) + (i % 2 ? QStringLiteral(" x") : QString());
        if (TryStrToDateTime(text, back) != (i % 2 == 0))
            QFAIL(qPrintable(text));
    }
    QCOMPARE(StrToDateTime(firstText), first);
    QVERIFY(!TryStrToDateTime(QStringLiteral("n/a"), unused));
}

void TestRegionalFormat::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected");
    QTest::newRow("leading blank") << " 1" << true << 1;
    QTest::newRow("leading blanks") << "   42" << true << 42;
    QTest::newRow("leading zero") << "01" << true << 1;
    QTest::newRow("minus") << "-2" << true << -2;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("hex 0x") << "0x1A" << true << 26;
    QTest::newRow("hex 0X lower digits") << "0X1a" << true << 26;
    // A dollar sign introduces hexadecimal digits just as 0x does.
    QTest::newRow("hex $") << "$ff" << true << 255;
    QTest::newRow("negative hex") << "-0x10" << true << -16;
    // Hexadecimal digits are taken as a 32-bit pattern, so 0xFFFFFFFF is -1, although decimal
    // numbers stop at 2147483647. Only a 33rd bit, as in 0x100000000, is too large.
    QTest::newRow("hex all bits") << "0xFFFFFFFF" << true << -1;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // The literal 2147483648 doesn't fit an int, so the negated number has a wider type. The cast
    // is needed because the streamed type must match the int column.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("zero") << "0" << true << 0;
    // Blanks are skipped in front only. After the number, or between sign and digits, they make
    // the text invalid, and a tab doesn't count as a blank.
    QTest::newRow("trailing blank") << "1 " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "  " << false << 0;
    QTest::newRow("too large") << "99999999999" << false << 0;
    QTest::newRow("one past largest") << "2147483648" << false << 0;
    QTest::newRow("one past smallest") << "-2147483649" << false << 0;
    QTest::newRow("hex too large") << "0x100000000" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("blank after sign") << "- 2" << false << 0;
    QTest::newRow("two signs") << "+-2" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("$ alone") << "$" << false << 0;
    QTest::newRow("hex digit in decimal") << "1A" << false << 0;
    QTest::newRow("tab") << "\t1" << false << 0;
    // QChar::isDigit accepts this character, so the reader has to check for the ASCII digits 0 to
    // 9 instead.
    QTest::newRow("full-width digit") << QString::fromUtf8("\xEF\xBC\x91") << false << 0;
}

void TestRegionalFormat::strToInt() {
    ScopedPlatform platform;
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    int value = 12345;
    QCOMPARE(TryStrToInt(text, value), ok);
    if (ok) {
        QCOMPARE(value, expected);
        QCOMPARE(StrToInt(text), expected);
    } else {
        // On failure the variable keeps its old content. The 0 in the table's expected column is
        // only a filler for these rows.
        QCOMPARE(value, 12345);
        QCOMPARE(ConvertErrorOf([&] { StrToInt(text); }),
                 QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestRegionalFormat::writtenTextsReadBack_data() {
    // Uses the same locale column and rows, so a change to that table changes this test as well.
    dateAloneReadsAsMidnight_data();
}

// What the program writes reads back as the same moment in each of these locales.
void TestRegionalFormat::writtenTextsReadBack() {
    ScopedPlatform platform;
    QFETCH(QString, locale);
    ScopedFormat format{QLocale(locale)};
    for (int i = 0; i < 2000; ++i) {
        // 0.73 days are exactly 63072 seconds, so the values fall on whole seconds, which the text
        // can hold. Step 1 is 1 January 2023 at 17:31:13. Every hundredth step is a multiple of 73
        // whole days with nothing added, so it falls on midnight and is written as a date alone.
        // The 2000 steps reach the end of 2026 and pass the leap year 2024.
        const TDateTime value = EncodeDateTime(2023, 1, 1) + i * 0.73 + (i % 5 == 0 ? 0.0 : i / 86400.0);
        const QString text = DateTimeToStr(value);
        TDateTime back = -1;
        QVERIFY2(TryStrToDateTime(text, back), qPrintable(text));
        QCOMPARE(back, value);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(TestRegionalFormat)
#include "tst_regionalformat.moc"
