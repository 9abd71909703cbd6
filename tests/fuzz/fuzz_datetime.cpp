// The date-time and integer parsers on any text, under the regional formats of the tests. The first byte chooses the
// locale; the rest is the text, as UTF-8.
#include "platform/core/Exceptions.h"
#include "platform/core/RegionalFormat.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QRegularExpression>
#include <cmath>
#include <vector>

namespace {

const std::vector<TFormatSettings>& AllSettings() {
    static const std::vector<TFormatSettings> settings = [] {
        std::vector<TFormatSettings> all;
        for (const char* name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP"})
            all.push_back(FormatSettingsFor(QLocale(QString::fromLatin1(name))));
        return all;
    }();
    return settings;
}

// Days of 0001-01-01 and of the day after 9999-12-31.
constexpr double MinDays = -693593.0;
constexpr double MaxDaysExclusive = 2958466.0;

}  // namespace

int FuzzDateTime(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::vector<TFormatSettings>& all = AllSettings();
    // Set for each input: each input is judged alone.
    const TFormatSettings& settings = all[data[0] % all.size()];
    SetFormatSettings(settings);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    TDateTime value = -1e9;
    const bool ok = TryStrToDateTime(text, value);
    try {
        const TDateTime strict = StrToDateTime(text);
        FUZZ_CHECK(ok && strict == value);
    } catch (const EConvertError& e) {
        FUZZ_CHECK(!ok && e.Message() == QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
    if (ok) {
        // Within the dates the old platform could hold, so that the value can be written again.
        FUZZ_CHECK(std::isfinite(value) && value >= MinDays && value < MaxDaysExclusive);
        // What is written reads back: dates on and after day zero, and times of day alone. Writing leaves out the
        // fraction of a second a lenient text may carry.
        if (value >= 0) {
            const QString written = DateTimeToStr(value);
            TDateTime again = -1e9;
            FUZZ_CHECK(TryStrToDateTime(written, again));
            FUZZ_CHECK(std::fabs(again - value) < 1.0 / 86400.0);
            FUZZ_CHECK(DateTimeToStr(again) == written);
        }
    }

    int number = 0;
    const bool isInteger = TryStrToInt(text, number);
    try {
        FUZZ_CHECK(StrToInt(text) == number && isInteger);
    } catch (const EConvertError& e) {
        FUZZ_CHECK(!isInteger && e.Message() == QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    // Plain decimal against Qt's own reading.
    static const QRegularExpression decimal(QStringLiteral("^ *[+-]?[0-9]+\\z"));
    if (decimal.match(text).hasMatch()) {
        bool fits = false;
        const int reference = text.trimmed().toInt(&fits);
        FUZZ_CHECK(isInteger == fits);
        FUZZ_CHECK(!fits || number == reference);
    }
    return 0;
}

MYH_FUZZ_ENTRY(FuzzDateTime)
