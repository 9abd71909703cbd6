/*
 * Checks the time and program-path calls of the platform layer against values reached another way:
 * fixed moments in hand-written POSIX zone rules, Qt's UTC clock, CLOCK_MONOTONIC and Qt's own
 * idea of the program path. Zone results are tested twice, first with a chosen moment, so that the
 * season does not depend on the day of the run, then through the real call after TZ changes. Clock
 * readings cannot be predicted, so they are bracketed between a reading before and one after. TZ
 * belongs to the whole process, so a test that changes it must not leave it changed for the next.
 */
#include "platform/core/Platform.h"
#include "platform/core/SystemTime.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Reads the fields as UTC whatever TZ says, since timegm ignores the zone. Years count from 1900
// and months from 0, so July 2026 is stored as 126 and 6.
std::time_t UtcMoment(int year, int month, int day, int hour) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    return timegm(&fields);
}

}  // namespace

class TestSystemTime : public QObject {
    Q_OBJECT

private slots:
    void zoneInformation_data();
    void zoneInformation();
    void realZoneInformationFollowsTz();
    void nowIsLocalTime();
    void tickCountFollowsMonotonicClock();
    void executablePathIsThisProgram();
};

void TestSystemTime::zoneInformation_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("moment");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("daylightBias");
    // Winter and summer are meant for the northern half of the world; the southern rows below
    // expect daylight time in January.
    const qint64 winter = UtcMoment(2026, 1, 15, 12);
    const qint64 summer = UtcMoment(2026, 7, 15, 12);
    // POSIX offsets count hours west of Greenwich, so CET-1 lies one hour east and gives a bias of
    // -60 minutes, while EST5 gives 300. M3.5.0 is the last Sunday of March, at 02:00 local time
    // unless a slash names another hour.
    const QByteArray cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const QByteArray est = "EST5EDT,M3.2.0,M11.1.0";
    const QByteArray aest = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    QTest::newRow("CET winter") << cet << winter << int(TIME_ZONE_ID_STANDARD) << -60 << -60;
    QTest::newRow("CET summer") << cet << summer << int(TIME_ZONE_ID_DAYLIGHT) << -60 << -60;
    // 01:00 UTC is 03:00 CEST, the first moment of summer time that day.
    QTest::newRow("CET first summer hour")
        << cet << qint64(UtcMoment(2026, 3, 29, 1)) << int(TIME_ZONE_ID_DAYLIGHT) << -60 << -60;
    // One second earlier it is still 01:59:59 CET, so this row and the one before pin the change
    // to the exact second.
    QTest::newRow("CET last winter hour")
        << cet << qint64(UtcMoment(2026, 3, 29, 1) - 1) << int(TIME_ZONE_ID_STANDARD) << -60 << -60;
    QTest::newRow("EST winter") << est << winter << int(TIME_ZONE_ID_STANDARD) << 300 << -60;
    QTest::newRow("EDT summer") << est << summer << int(TIME_ZONE_ID_DAYLIGHT) << 300 << -60;
    QTest::newRow("southern summer") << aest << winter << int(TIME_ZONE_ID_DAYLIGHT) << -600 << -60;
    QTest::newRow("southern winter") << aest << summer << int(TIME_ZONE_ID_STANDARD) << -600 << -60;
    // tz data books Irish winter time as a negative daylight saving time; people know it as the standard time.
    const QByteArray dublin = "IST-1GMT0,M10.5.0,M3.5.0/1";
    // The zone rule marks GMT as its daylight time, yet the expected id is standard, with bias 0.
    // Taking the id straight from tm_isdst would swap both Dublin rows.
    QTest::newRow("Dublin winter") << dublin << winter << int(TIME_ZONE_ID_STANDARD) << 0 << -60;
    QTest::newRow("Dublin summer") << dublin << summer << int(TIME_ZONE_ID_DAYLIGHT) << 0 << -60;
    QTest::newRow("UTC") << QByteArray("UTC0") << summer << int(TIME_ZONE_ID_UNKNOWN) << 0 << 0;
    QTest::newRow("India") << QByteArray("IST-5:30") << summer << int(TIME_ZONE_ID_UNKNOWN) << -330 << 0;
    // The angle brackets only quote an abbreviation made of digits; the offset is the 3 after
    // them, west of Greenwich, hence 180.
    QTest::newRow("west without DST") << QByteArray("<-03>3") << winter << int(TIME_ZONE_ID_UNKNOWN) << 180 << 0;
}

void TestSystemTime::zoneInformation() {
    ScopedPlatform platform;
    QFETCH(QByteArray, zone);
    QFETCH(qint64, moment);
    QFETCH(int, id);
    QFETCH(int, bias);
    QFETCH(int, daylightBias);
    ScopedZone scopedZone(zone);
    TTimeZoneInformation info;
    // A value no zone here yields, so the check for 0 below fails if the call leaves the field
    // untouched.
    info.StandardBias = 99;
    QCOMPARE(TimeZoneInformationAt(std::time_t(moment), info), id);
    QCOMPARE(info.Bias, bias);
    QCOMPARE(info.StandardBias, 0);
    QCOMPARE(info.DaylightBias, daylightBias);
}

void TestSystemTime::realZoneInformationFollowsTz() {
    ScopedPlatform platform;
    // Set TZ without calling tzset: the real call must pick the change up itself.
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    TTimeZoneInformation info;
    const int id = RealGetTimeZoneInformation(info);
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    // Must follow the call under test: localtime_r need not reread TZ, so the fields show the new
    // zone only once something has loaded it.
    localtime_r(&now, &fields);
    qputenv("TZ", "IST-5:30");
    TTimeZoneInformation india;
    const int indiaId = RealGetTimeZoneInformation(india);
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once.
    qputenv("TZ", old);
    tzset();

    QCOMPARE(id, fields.tm_isdst > 0 ? int(TIME_ZONE_ID_DAYLIGHT) : int(TIME_ZONE_ID_STANDARD));
    QCOMPARE(info.Bias, -60);
    QCOMPARE(info.DaylightBias, -60);
    QCOMPARE(indiaId, int(TIME_ZONE_ID_UNKNOWN));
    QCOMPARE(india.Bias, -330);
    QCOMPARE(india.DaylightBias, 0);
}

void TestSystemTime::nowIsLocalTime() {
    ScopedPlatform platform;
    ScopedZone zone("IST-5:30");
    const QDateTime utcBefore = QDateTime::currentDateTimeUtc();
    const TDateTime now = RealNow();
    const QDateTime utcAfter = QDateTime::currentDateTimeUtc();
    // Shift the UTC readings by the zone's fixed offset and compare fields.
    const auto asLocal = [](const QDateTime& utc) {
        const QDateTime shifted = utc.addSecs(330 * 60);
        return EncodeDateTime(shifted.date(), shifted.time());
    };
    QVERIFY2(now >= asLocal(utcBefore) - 1 / MSecsPerDay && now <= asLocal(utcAfter) + 1 / MSecsPerDay,
             qPrintable(QString::number(now, 'f', 9)));
    // Millisecond steps only.
    const double msecs = (now - std::floor(now)) * MSecsPerDay;
    // Most millisecond steps have no exact binary fraction of a day, so a small distance from the
    // whole number is allowed.
    QVERIFY(std::fabs(msecs - std::round(msecs)) < 0.01);
}

void TestSystemTime::tickCountFollowsMonotonicClock() {
    ScopedPlatform platform;
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const uint32_t first = RealGetTickCount();
    QTest::qWait(20);
    const uint32_t second = RealGetTickCount();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    const uint64_t low = uint64_t(before.tv_sec) * 1000 + uint64_t(before.tv_nsec) / 1000000;
    const uint64_t high = uint64_t(after.tv_sec) * 1000 + uint64_t(after.tv_nsec) / 1000000;
    // The counter is the monotonic clock in milliseconds, cut to 32 bits.
    QVERIFY(uint32_t(first - uint32_t(low)) <= uint32_t(high - low));
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 4 gives 10.
    const uint32_t elapsed = second - first;
    QVERIFY2(elapsed >= 20 && elapsed <= uint32_t(high - low), qPrintable(QString::number(elapsed)));
}

void TestSystemTime::executablePathIsThisProgram() {
    ScopedPlatform platform;
    const QString path = RealExecutablePath();
    QVERIFY(path.startsWith(u'/'));
    // Both sides are resolved through symbolic links, so starting the test by a link does not make
    // them differ.
    QCOMPARE(QFileInfo(path).canonicalFilePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QVERIFY(path.endsWith(QStringLiteral("/tst_systemtime")));
}

QTEST_GUILESS_MAIN(TestSystemTime)
#include "tst_systemtime.moc"
