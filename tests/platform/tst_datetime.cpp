/*
 * Checks the conversion between Qt dates and times and TDateTime, a day count from 1899-12-30
 * whose fraction is the time of day. Data-driven tests take their rows from the slot of the same
 * name ending in _data and pass them through EncodeDateTime, SplitDateTime, DateOf and TimeOf. The
 * remaining tests cover invalid input and the exchange with QDateTime. Test bodies create a
 * ScopedPlatform first, and the zone tests add a ScopedZone before they convert anything.
 */
#include "platform/core/DateTime.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <cmath>
#include <limits>

class TestDateTime : public QObject {
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void splitRoundsToMillisecond_data();
    void splitRoundsToMillisecond();
    void beforeDayZero_data();
    void beforeDayZero();
    void unrepresentableValuesGiveInvalidParts_data();
    void unrepresentableValuesGiveInvalidParts();
    void invalidDateEncodesAsZero();
    void qDateTimeKeepsLocalFields();
    void skippedHourKeepsItsFields();
};

void TestDateTime::encode_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<double>("expected");
    QTest::newRow("day zero") << QDate(1899, 12, 30) << QTime(0, 0) << 0.0;
    QTest::newRow("1900-01-01") << QDate(1900, 1, 1) << QTime(0, 0) << 2.0;
    QTest::newRow("noon") << QDate(1899, 12, 31) << QTime(12, 0) << 1.5;
    QTest::newRow("2000-01-01 06:00") << QDate(2000, 1, 1) << QTime(6, 0) << 36526.25;
    QTest::newRow("2021-07-15 14:34:56") << QDate(2021, 7, 15) << QTime(14, 34, 56)
                                         << 44392.0 + (14 * 3600 + 34 * 60 + 56) / 86400.0;
    QTest::newRow("one millisecond") << QDate(2026, 12, 15) << QTime(0, 0, 0, 1) << 46371.0 + 1 / MSecsPerDay;
}

void TestDateTime::encode() {
    ScopedPlatform platform;
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(double, expected);
    const TDateTime value = EncodeDateTime(date, time);
    // QCOMPARE lets doubles differ by about one part in 10^12, which near 46371 is some 4 ms, so
    // the exact millisecond is settled by the split below.
    QCOMPARE(value, expected);
    QCOMPARE(
        EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()),
        expected);
    QDate backDate;
    QTime backTime;
    SplitDateTime(value, backDate, backTime);
    QCOMPARE(backDate, date);
    QCOMPARE(backTime, time);
}

void TestDateTime::splitRoundsToMillisecond_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    const double day = EncodeDateTime(2026, 12, 31);
    QTest::newRow("0.4 ms rounds down") << day + 0.4 / MSecsPerDay << QDate(2026, 12, 31) << QTime(0, 0);
    QTest::newRow("0.6 ms rounds up") << day + 0.6 / MSecsPerDay << QDate(2026, 12, 31) << QTime(0, 0, 0, 1);
    // 86399999.4 ms rounds to 86399999, the last millisecond of the day. The next row has
    // 86399999.6, which rounds to a full 86400000 and must raise the date, since QTime has no
    // 24:00.
    QTest::newRow("23:59:59.9994 stays") << day + (MSecsPerDay - 0.6) / MSecsPerDay << QDate(2026, 12, 31)
                                         << QTime(23, 59, 59, 999);
    QTest::newRow("23:59:59.9996 carries into next year")
        << day + (MSecsPerDay - 0.4) / MSecsPerDay << QDate(2027, 1, 1) << QTime(0, 0);
    QTest::newRow("just below one") << std::nextafter(1.0, 0.0) << QDate(1899, 12, 31) << QTime(0, 0);
}

void TestDateTime::splitRoundsToMillisecond() {
    ScopedPlatform platform;
    QFETCH(double, value);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QDate gotDate;
    QTime gotTime;
    SplitDateTime(value, gotDate, gotTime);
    QCOMPARE(gotDate, date);
    QCOMPARE(gotTime, time);
    // DateOf and TimeOf must carry just as the split does; if DateOf merely truncated, a value
    // just before midnight would pair the old date with 00:00.
    QCOMPARE(DateOf(value), date);
    QCOMPARE(TimeOf(value), time);
}

void TestDateTime::beforeDayZero_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    // The whole part counts days back; the fraction is still the time of day.
    QTest::newRow("-1.25") << -1.25 << QDate(1899, 12, 29) << QTime(6, 0);
    QTest::newRow("-1.0") << -1.0 << QDate(1899, 12, 29) << QTime(0, 0);
    // The whole part is zero, so the day stays 1899-12-30 and the half is its noon, not noon of
    // the day before.
    QTest::newRow("-0.5") << -0.5 << QDate(1899, 12, 30) << QTime(12, 0);
    // Encoding must subtract the fraction for days before zero: adding 0.75 to the negative day
    // number would read back as the next day at 06:00.
    QTest::newRow("1800-06-01 18:00") << EncodeDateTime(1800, 6, 1, 18) << QDate(1800, 6, 1) << QTime(18, 0);
    QTest::newRow("0001-01-01") << EncodeDateTime(1, 1, 1) << QDate(1, 1, 1) << QTime(0, 0);
}

void TestDateTime::beforeDayZero() {
    ScopedPlatform platform;
    QFETCH(double, value);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QCOMPARE(DateOf(value), date);
    QCOMPARE(TimeOf(value), time);
    if (value != -0.5)  // -0.5 and 0.5 are the same moment; encoding gives 0.5
        QCOMPARE(EncodeDateTime(date, time), value);
}

void TestDateTime::unrepresentableValuesGiveInvalidParts_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    // The last day of 9999 is 2958465 and 0001-01-01 is -693593, so 3e6 and -7e5 lie outside;
    // 1e300 also overflows any integer day number.
    QTest::newRow("after 9999") << 3e6;
    QTest::newRow("before year 1") << -7e5;
    QTest::newRow("huge") << 1e300;
}

void TestDateTime::unrepresentableValuesGiveInvalidParts() {
    ScopedPlatform platform;
    QFETCH(double, value);
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    QVERIFY(!date.isValid());
    QVERIFY(!time.isValid());
    QVERIFY(!QDateTimeFromDateTime(value).isValid());
}

void TestDateTime::invalidDateEncodesAsZero() {
    ScopedPlatform platform;
    QCOMPARE(EncodeDateTime(2026, 2, 30), 0.0);
    // The noon is dropped along with the bad date, giving 0.0 and not 0.5, which is also the value
    // of day zero. A bad time alone counts as midnight and keeps the date.
    QCOMPARE(EncodeDateTime(QDate(), QTime(12, 0)), 0.0);
    QCOMPARE(EncodeDateTime(QDate(2026, 1, 1), QTime()), EncodeDateTime(2026, 1, 1));
}

void TestDateTime::qDateTimeKeepsLocalFields() {
    ScopedPlatform platform;
    ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
    // The fields of a UTC date-time are taken as they are, not moved into the local zone.
    const QDateTime utc(QDate(2026, 7, 4), QTime(23, 30), Qt::UTC);
    QCOMPARE(DateTimeFromQDateTime(utc), EncodeDateTime(2026, 7, 4, 23, 30));

    const TDateTime value = EncodeDateTime(2026, 7, 4, 23, 30, 15, 250);
    const QDateTime local = QDateTimeFromDateTime(value);
    QCOMPARE(local.timeSpec(), Qt::LocalTime);
    QCOMPARE(local.date(), QDate(2026, 7, 4));
    QCOMPARE(local.time(), QTime(23, 30, 15, 250));
    // In July this zone is at UTC-4, so 23:30:15.250 local time is 03:30:15.250 UTC on the next
    // day.
    QCOMPARE(local.toUTC().time(), QTime(3, 30, 15, 250));
    QCOMPARE(DateTimeFromQDateTime(local), value);
}

void TestDateTime::skippedHourKeepsItsFields() {
    ScopedPlatform platform;
    // Clocks jump from 02:00 to 03:00 on the last Sunday of March, the 29th in 2026. The checks
    // stay with TDateTime, where 02:30 is simply 2.5 of 24 hours.
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 02:30 does not exist on that day in this zone; the value is still just those fields.
    const TDateTime value = EncodeDateTime(2026, 3, 29, 2, 30);
    QCOMPARE(value, EncodeDateTime(2026, 3, 29) + 2.5 / 24);
    QCOMPARE(TimeOf(value), QTime(2, 30));
    QCOMPARE(DateOf(value), QDate(2026, 3, 29));
}

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
