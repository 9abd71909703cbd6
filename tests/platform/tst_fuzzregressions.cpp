/*
 * Makes one test row of each file stored in the corpus and regressions folders and feeds its bytes
 * to the fuzz target its folder is named after. initTestCase comes first: it makes a failed check
 * inside a target throw, and replay turns that exception into a failure of the row. The second
 * test needs no stored files; it gives its dates as text and checks which of them the date reader
 * takes.
 */
#include "platform/core/RegionalFormat.h"
#include "platform/core/Registry.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <stdexcept>

// The fuzz targets' seeds and every input the fuzzers found a fault with, run through the same targets and their
// checks in the ordinary suite, so that a fault once found stays fixed.

namespace {

using TTarget = int (*)(const uint8_t*, size_t);

// Must not return, so it throws: the exception unwinds out of the target up to replay. The message
// reads like "condition (file:line)"; the last arg fills %3, the only place still open.
[[noreturn]] void RaiseOnFailure(const char* condition, const char* file, int line) {
    throw std::runtime_error(QStringLiteral("%1 (%2:%3)").arg(condition, file).arg(line).toStdString());
}

}  // namespace

// Lets a function pointer be a column of the test table; addColumn and QFETCH in the replay pair
// need the type registered.
Q_DECLARE_METATYPE(TTarget)

class TestFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
    void signedYearIsNoDate_data();
    void signedYearIsNoDate();
};

void TestFuzzRegressions::initTestCase() {
    FuzzCheckFailed = RaiseOnFailure;
    // replay_data builds its paths from this variable. When this check fails, Qt Test runs none of
    // the test functions.
    QVERIFY2(qEnvironmentVariableIsSet("MYH_SOURCE_DIR"), "run through CTest, which names the source folder");
}

void TestFuzzRegressions::replay_data() {
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<QString>("file");
    const QString root = qEnvironmentVariable("MYH_SOURCE_DIR") + QStringLiteral("/tests/fuzz/");
    const std::pair<const char*, TTarget> targets[] = {{"fuzz_inifile", FuzzIniFile},
                                                       {"fuzz_registry", FuzzRegistry},
                                                       {"fuzz_serverlist", FuzzServerList},
                                                       {"fuzz_datetime", FuzzDateTime}};
    for (const auto& [name, target] : targets) {
        for (const char* kind : {"corpus", "regressions"}) {
            const QDir dir(root + QLatin1String(kind) + '/' + QLatin1String(name));
            // A folder that does not exist lists no files and so adds no rows. Sorting by name
            // keeps the rows in the same order on every run.
            for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
                const QString tag = QStringLiteral("%1/%2/%3").arg(QLatin1String(kind), QLatin1String(name), file);
                QTest::newRow(qPrintable(tag)) << target << dir.filePath(file);
            }
        }
    }
}

void TestFuzzRegressions::replay() {
    QFETCH(TTarget, target);
    QFETCH(QString, file);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QFile input(file);
    QVERIFY(input.open(QIODevice::ReadOnly));
    const QByteArray bytes = input.readAll();
    try {
        target(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    } catch (const std::exception& e) {
        // QFAIL returns from the method, so the format settings must be put back before it; the
        // call at the end serves the rows that pass.
        ResetFormatSettings();
        QFAIL(e.what());
    }
    ResetFormatSettings();
}

void TestFuzzRegressions::signedYearIsNoDate_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("inRange");  // the same with the year 2105
    QTest::newRow("C") << "C"
                       << "05 Dec -2105"
                       << "05 Dec 2105";
    QTest::newRow("C, with time") << "C"
                                  << "05 Dec -2105 10:00:00"
                                  << "05 Dec 2105 10:00:00";
    QTest::newRow("de_DE") << "de_DE"
                           << "05.12.-2105"
                           << "05.12.2105";
    // No sign here: year 0 must be refused as well, though its four digits fit the format.
    QTest::newRow("en_GB, year 0") << "en_GB"
                                   << "05/12/0000"
                                   << "05/12/2105";
}

// Found by fuzz_datetime: QLocale's reader took "-2105" as a year, giving a date before any the old platform could
// hold, which could not even be written back.
void TestFuzzRegressions::signedYearIsNoDate() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, inRange);
    ScopedPlatform platform;
    ScopedFormat format{QLocale(locale)};
    TDateTime value = 0;
    QVERIFY(!TryStrToDateTime(text, value));
    // The same text with the year 2105 must be read under the same locale. This shows that the
    // refusal above is due to the year and not to a format that does not fit.
    QVERIFY(TryStrToDateTime(inRange, value));
    QCOMPARE(DateOf(value).year(), 2105);
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
