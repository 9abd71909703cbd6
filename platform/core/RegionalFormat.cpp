#include "platform/core/RegionalFormat.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// A Qt date-time format cut into fields (runs of one ASCII letter), quoted literals and single literal characters.
struct TFormatToken {
    enum TKind { Field, Quoted, Literal } Kind;
    QString Text;
};

bool IsFormatLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

std::vector<TFormatToken> Tokenize(const QString& format) {
    std::vector<TFormatToken> tokens;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format[i];
        qsizetype j = i + 1;
        if (c == u'\'') {
            // Up to the closing quote; a doubled quote inside stands for one quote.
            while (j < n) {
                if (format[j] == u'\'') {
                    if (j + 1 < n && format[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            tokens.push_back({TFormatToken::Quoted, format.mid(i, j - i)});
        } else if (IsFormatLetter(c)) {
            while (j < n && format[j] == c)
                ++j;
            tokens.push_back({TFormatToken::Field, format.mid(i, j - i)});
        } else {
            tokens.push_back({TFormatToken::Literal, QString(c)});
        }
        i = j;
    }
    return tokens;
}

QString Join(const std::vector<TFormatToken>& tokens) {
    QString result;
    for (const TFormatToken& token : tokens)
        result += token.Text;
    return result;
}

bool IsZone(const TFormatToken& token) {
    return token.Kind == TFormatToken::Field && token.Text.front() == u't';
}
bool IsBlank(const TFormatToken& token) {
    return token.Kind == TFormatToken::Literal && token.Text.front().isSpace();
}
bool IsLiteral(const TFormatToken& token, char16_t c) {
    return token.Kind == TFormatToken::Literal && token.Text.front() == c;
}

// The old platform's own reading, for texts the formats do not take exactly (hand-written, or from an older version):
// day, month and year as numbers in the order of the short date format, separated by its date separator, with one
// or two digits for day and month and two or four for the year (two digits: in the 100 years from 50 back to 49
// ahead of the current year); the year left out is the current year. A time of hour and minute with optional
// seconds (and a fraction of a second), one or two digits each, separated by the time separator; an optional AM/PM
// marker before or after it (the locale's texts, AM/PM or A/P, in any case) with a 12-hour clock. Blanks around every
// part. A date alone is midnight; a time alone is day zero.
struct TLenientFormat {
    enum TOrder { DMY, MDY, YMD } Order = DMY;
    QString DateSeparator;               // " " when the fields are separated by blanks alone
    std::array<QString, 12> MonthNames;  // when the short date format writes the month as a name: read too
    bool MonthNamesUsed = false;
    QString HourSeparator = QStringLiteral(":");
    QString MinuteSeparator = QStringLiteral(":");
    QString SecondSuffix;  // text the format puts after the seconds ("秒")
    QStringList DecimalSeparators;
    QStringList AmTexts;  // longest first, so that "AM" is tried before "A"
    QStringList PmTexts;
};

// The literal text between two field tokens, quotes taken off, blanks trimmed.
QString LiteralBetween(const std::vector<TFormatToken>& tokens, size_t from, size_t to) {
    QString text;
    for (size_t i = from; i < to && i < tokens.size(); ++i) {
        const TFormatToken& token = tokens[i];
        if (token.Kind == TFormatToken::Literal)
            text += token.Text;
        else if (token.Kind == TFormatToken::Quoted && token.Text.size() >= 2)
            text += token.Text.mid(1, token.Text.size() - 2);
    }
    return text.trimmed();
}

TLenientFormat CompileLenient(const TFormatSettings& settings) {
    TLenientFormat lenient;
    const QLocale& locale = settings.Locale;
    const std::vector<TFormatToken> date = Tokenize(settings.ShortDateFormat);
    std::vector<size_t> fields;
    QString order;
    for (size_t i = 0; i < date.size(); ++i) {
        if (date[i].Kind != TFormatToken::Field)
            continue;
        const QChar letter = date[i].Text.front();
        if ((letter == u'd' && date[i].Text.size() <= 2) || letter == u'M' || letter == u'y') {
            fields.push_back(i);
            order += letter;
            if (letter == u'M' && date[i].Text.size() >= 3)
                lenient.MonthNamesUsed = true;
        }
    }
    if (order.startsWith(u'y'))
        lenient.Order = TLenientFormat::YMD;
    else if (order.startsWith(u'M'))
        lenient.Order = TLenientFormat::MDY;
    if (fields.size() >= 2)
        lenient.DateSeparator = LiteralBetween(date, fields[0] + 1, fields[1]);
    if (lenient.DateSeparator.isEmpty())
        lenient.DateSeparator = QStringLiteral(" ");
    for (int m = 1; m <= 12; ++m)
        lenient.MonthNames[size_t(m - 1)] = locale.monthName(m, QLocale::ShortFormat);

    const std::vector<TFormatToken> time = Tokenize(settings.LongTimeFormat);
    size_t hour = time.size(), minute = time.size(), second = time.size(), after = time.size();
    for (size_t i = 0; i < time.size(); ++i) {
        if (time[i].Kind != TFormatToken::Field)
            continue;
        const QChar letter = time[i].Text.front();
        if ((letter == u'h' || letter == u'H') && hour == time.size())
            hour = i;
        else if (letter == u'm' && minute == time.size())
            minute = i;
        else if (letter == u's' && second == time.size())
            second = i;
        else if (second != time.size() && after == time.size())
            after = i;
    }
    if (hour < minute && minute < time.size()) {
        const QString separator = LiteralBetween(time, hour + 1, minute);
        if (!separator.isEmpty())
            lenient.HourSeparator = separator;
        lenient.MinuteSeparator = lenient.HourSeparator;
        if (minute < second && second < time.size()) {
            const QString minuteSeparator = LiteralBetween(time, minute + 1, second);
            if (!minuteSeparator.isEmpty())
                lenient.MinuteSeparator = minuteSeparator;
            const QString suffix = LiteralBetween(time, second + 1, after);
            // Only a word closes the seconds ("秒"); punctuation there belongs to what follows.
            if (!suffix.isEmpty() && suffix.front().isLetter())
                lenient.SecondSuffix = suffix;
        }
    }
    lenient.DecimalSeparators << QStringLiteral(".");
    if (locale.decimalPoint() != u".")
        lenient.DecimalSeparators << locale.decimalPoint();
    for (const auto& [texts, own, full, letter] :
         {std::tuple{&lenient.AmTexts, locale.amText(), QStringLiteral("AM"), QStringLiteral("A")},
          std::tuple{&lenient.PmTexts, locale.pmText(), QStringLiteral("PM"), QStringLiteral("P")}}) {
        if (!own.isEmpty())
            *texts << own;
        *texts << full << letter;
        std::stable_sort(texts->begin(), texts->end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
    return lenient;
}

bool IsLenientBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

class TLenientReader {
public:
    TLenientReader(QStringView text, const TLenientFormat& format, int currentYear)
        : FText(text), FFormat(format), FCurrentYear(currentYear) {}

    bool Read(TDateTime& value) {
        for (int fields : {3, 2}) {
            qsizetype pos = 0;
            QDate date;
            if (!ScanDate(pos, fields, date))
                continue;
            SkipBlanks(pos);
            if (pos == FText.size()) {
                value = EncodeDateTime(date, QTime(0, 0));
                return true;
            }
            QTime time;
            if (ScanTime(pos, time) && AtEnd(pos)) {
                value = EncodeDateTime(date, time);
                return true;
            }
        }
        qsizetype pos = 0;
        QTime time;
        if (ScanTime(pos, time) && AtEnd(pos)) {
            value = time.msecsSinceStartOfDay() / MSecsPerDay;
            return true;
        }
        return false;
    }

private:
    QStringView FText;
    const TLenientFormat& FFormat;
    int FCurrentYear;

    void SkipBlanks(qsizetype& pos) const {
        while (pos < FText.size() && IsLenientBlank(FText[pos]))
            ++pos;
    }

    bool AtEnd(qsizetype pos) const {
        SkipBlanks(pos);
        return pos == FText.size();
    }

    // One to maxDigits ASCII digits after optional blanks; digits tells how many.
    bool ScanNumber(qsizetype& pos, int maxDigits, int& value, int& digits) const {
        qsizetype p = pos;
        SkipBlanks(p);
        value = 0;
        digits = 0;
        while (p < FText.size() && (FText[p] >= u'0' && FText[p] <= u'9')) {
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (FText[p].unicode() - u'0');
            ++p;
        }
        if (digits == 0)
            return false;
        pos = p;
        return true;
    }

    // The text after optional blanks, in any case; a blank separator is one or more blanks.
    bool ScanText(qsizetype& pos, const QString& text) const {
        qsizetype p = pos;
        SkipBlanks(p);
        if (text == u" ") {
            if (p == pos)
                return false;
        } else if (!FText.sliced(p).startsWith(text, Qt::CaseInsensitive)) {
            return false;
        } else {
            p += text.size();
        }
        pos = p;
        return true;
    }

    // A marker must stand apart from letters that follow: "A" does not take the "A" of "AMx".
    int ScanMarker(qsizetype& pos) const {
        for (int pm = 0; pm < 2; ++pm) {
            for (const QString& marker : pm ? FFormat.PmTexts : FFormat.AmTexts) {
                qsizetype p = pos;
                if (!ScanText(p, marker))
                    continue;
                if (p < FText.size() && FText[p].isLetter())
                    continue;
                pos = p;
                return pm;
            }
        }
        return -1;
    }

    bool ScanDateField(qsizetype& pos, bool month, int& value, int& digits) const {
        if (month && FFormat.MonthNamesUsed) {
            qsizetype p = pos;
            SkipBlanks(p);
            for (int m = 0; m < 12; ++m) {
                const QString& name = FFormat.MonthNames[size_t(m)];
                if (!name.isEmpty() && FText.sliced(p).startsWith(name, Qt::CaseInsensitive)) {
                    pos = p + name.size();
                    value = m + 1;
                    digits = 2;
                    return true;
                }
            }
        }
        return ScanNumber(pos, 4, value, digits);
    }

    bool ScanDate(qsizetype& pos, int fieldCount, QDate& date) {
        int values[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        // Which of the fields read is the month, in the order of the format.
        const int monthAt = FFormat.Order == TLenientFormat::MDY ? 0 : 1;
        const int yearAt = FFormat.Order == TLenientFormat::YMD ? 0 : 2;
        // Of two fields, the year is the one left out: the other two keep their order.
        int slot = 0;
        for (int i = 0; i < 3; ++i) {
            if (fieldCount == 2 && i == yearAt)
                continue;
            if (slot > 0 && !ScanText(pos, FFormat.DateSeparator))
                return false;
            if (!ScanDateField(pos, i == monthAt, values[i], digits[i]))
                return false;
            ++slot;
        }
        const int dayAt = 3 - monthAt - yearAt;
        if (digits[dayAt] > 2 || digits[monthAt] > 2)
            return false;
        int year = FCurrentYear;
        if (fieldCount == 3) {
            if (digits[yearAt] == 2) {
                year = FCurrentYear / 100 * 100 + values[yearAt];
                if (year < FCurrentYear - 50)
                    year += 100;
                else if (year > FCurrentYear + 49)
                    year -= 100;
            } else if (digits[yearAt] == 4) {
                year = values[yearAt];
            } else {
                return false;
            }
        }
        if (year < 1 || year > 9999 || !QDate::isValid(year, values[monthAt], values[dayAt]))
            return false;
        date = QDate(year, values[monthAt], values[dayAt]);
        return true;
    }

    // The locale's separators, or the colon the old platform's time formats use everywhere.
    bool ScanTime(qsizetype& pos, QTime& time) const {
        if (ScanTime(pos, time, FFormat.HourSeparator, FFormat.MinuteSeparator, FFormat.SecondSuffix))
            return true;
        static const QString colon = QStringLiteral(":");
        return FFormat.HourSeparator != colon && ScanTime(pos, time, colon, colon, QString());
    }

    bool ScanTime(qsizetype& pos, QTime& time, const QString& hourSeparator, const QString& minuteSeparator,
                  const QString& secondSuffix) const {
        qsizetype start = pos;
        if (!ScanTimeAt(start, time, hourSeparator, minuteSeparator, secondSuffix))
            return false;
        pos = start;
        return true;
    }

    bool ScanTimeAt(qsizetype& pos, QTime& time, const QString& hourSeparator, const QString& minuteSeparator,
                    const QString& secondSuffix) const {
        int marker = ScanMarker(pos);
        int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
        if (!ScanNumber(pos, 2, hour, digits) || !ScanText(pos, hourSeparator) || !ScanNumber(pos, 2, minute, digits))
            return false;
        qsizetype p = pos;
        if (ScanText(p, minuteSeparator)) {
            pos = p;
            if (ScanNumber(pos, 2, second, digits)) {
                for (const QString& separator : FFormat.DecimalSeparators) {
                    qsizetype q = pos;
                    if (!ScanText(q, separator))
                        continue;
                    // A fraction of a second, as the formats read it: ".5" is 500 ms.
                    if (!ScanNumber(q, 3, msec, digits))
                        return false;
                    for (; digits < 3; ++digits)
                        msec *= 10;
                    pos = q;
                    break;
                }
                if (!secondSuffix.isEmpty()) {
                    qsizetype q = pos;
                    if (ScanText(q, secondSuffix))
                        pos = q;
                }
            } else if (!minuteSeparator.front().isLetter()) {
                // "8:00:" is not a time; "8時00分" is.
                return false;
            }
        }
        if (marker < 0)
            marker = ScanMarker(pos);
        if (marker >= 0) {
            if (hour < 1 || hour > 12)
                return false;
            hour = hour % 12 + (marker == 1 ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
        time = QTime(hour, minute, second, msec);
        return time.isValid();
    }
};

int CurrentYear() {
    const QDate today = DateOf(Now());
    return today.isValid() ? today.year() : 2000;
}

// The settings in force, and the lenient reading compiled from them at its first use.
struct TFormatState {
    TFormatSettings Settings;
    std::optional<TLenientFormat> Lenient;
};

TFormatState& State() {
    static TFormatState state{FormatSettingsFor(QLocale::system()), {}};
    return state;
}

// QLocale reads signed years ("-2105"); the old platform's dates run from the year 1 to 9999.
bool InDateRange(const QDate& date) {
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

}  // namespace

bool ExactStrToDateTime(const QString& text, const TFormatSettings& settings, TDateTime& value) {
    if (text.isEmpty())
        return false;
    const QLocale& locale = settings.Locale;
    const bool hasDate = !settings.ShortDateFormat.isEmpty();
    const bool hasTime = !settings.LongTimeFormat.isEmpty();
    if (hasDate) {
        const QDate date = locale.toDate(text, settings.ShortDateFormat);
        if (InDateRange(date)) {
            value = EncodeDateTime(date, QTime(0, 0));
            return true;
        }
    }
    // Date and time are read apart, at each blank in turn: either format may hold blanks itself, and reading them
    // as one local QDateTime would reject the hour skipped when daylight saving time starts.
    if (hasDate && hasTime) {
        for (qsizetype i = text.indexOf(u' '); i >= 0; i = text.indexOf(u' ', i + 1)) {
            const QDate date = locale.toDate(text.left(i), settings.ShortDateFormat);
            if (!InDateRange(date))
                continue;
            const QTime time = locale.toTime(text.mid(i + 1), settings.LongTimeFormat);
            if (time.isValid()) {
                value = EncodeDateTime(date, time);
                return true;
            }
        }
    }
    if (hasTime) {
        const QTime time = locale.toTime(text, settings.LongTimeFormat);
        if (time.isValid()) {
            value = time.msecsSinceStartOfDay() / MSecsPerDay;
            return true;
        }
    }
    return false;
}

QString WidenTwoDigitYear(const QString& format) {
    std::vector<TFormatToken> tokens = Tokenize(format);
    for (TFormatToken& token : tokens) {
        if (token.Kind == TFormatToken::Field && token.Text == u"yy")
            token.Text = QStringLiteral("yyyy");
    }
    return Join(tokens);
}

QString WithoutTimeZone(const QString& format) {
    std::vector<TFormatToken> tokens = Tokenize(format);
    for (size_t z = 0; z < tokens.size();) {
        if (!IsZone(tokens[z])) {
            ++z;
            continue;
        }
        tokens.erase(tokens.begin() + z);
        // "(t)" goes with its brackets.
        if (z > 0 && z < tokens.size() &&
            ((IsLiteral(tokens[z - 1], u'(') && IsLiteral(tokens[z], u')')) ||
             (IsLiteral(tokens[z - 1], u'[') && IsLiteral(tokens[z], u']')))) {
            tokens.erase(tokens.begin() + z);
            tokens.erase(tokens.begin() + z - 1);
            --z;
        }
        // The blank that joined the zone to the rest: the one before it at the end, else the one after it.
        bool restAfter = false;
        for (size_t k = z; k < tokens.size() && !restAfter; ++k)
            restAfter = !IsBlank(tokens[k]);
        if (restAfter) {
            while (z < tokens.size() && IsBlank(tokens[z]))
                tokens.erase(tokens.begin() + z);
        } else {
            tokens.erase(tokens.begin() + z, tokens.end());
            while (z > 0 && IsBlank(tokens[z - 1])) {
                tokens.erase(tokens.begin() + z - 1);
                --z;
            }
        }
    }
    return Join(tokens);
}

TFormatSettings FormatSettingsFor(const QLocale& locale) {
    return {locale, WidenTwoDigitYear(locale.dateFormat(QLocale::ShortFormat)),
            WithoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
}

const TFormatSettings& FormatSettings() {
    return State().Settings;
}

void SetFormatSettings(const TFormatSettings& settings) {
    TFormatState& state = State();
    state.Settings = settings;
    state.Lenient.reset();
}

void ResetFormatSettings() {
    SetFormatSettings(FormatSettingsFor(QLocale::system()));
}

QString DateToStr(TDateTime value) {
    const TFormatSettings& settings = FormatSettings();
    return settings.Locale.toString(DateOf(value), settings.ShortDateFormat);
}

QString TimeToStr(TDateTime value) {
    const TFormatSettings& settings = FormatSettings();
    return settings.Locale.toString(TimeOf(value), settings.LongTimeFormat);
}

QString DateTimeToStr(TDateTime value) {
    if (std::isnan(value))
        return {};
    if (value < 1.0)
        return TimeToStr(value);
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    const TFormatSettings& settings = FormatSettings();
    const QString dateText = settings.Locale.toString(date, settings.ShortDateFormat);
    // The time goes by the fields shown: a fraction of a second after midnight is still midnight.
    if (value == std::trunc(value) || (time.hour() == 0 && time.minute() == 0 && time.second() == 0))
        return dateText;
    return dateText + u' ' + settings.Locale.toString(time, settings.LongTimeFormat);
}

bool TryStrToDateTime(const QString& text, TDateTime& value) {
    TFormatState& state = State();
    if (ExactStrToDateTime(text, state.Settings, value))
        return true;
    if (!state.Lenient)
        state.Lenient = CompileLenient(state.Settings);
    return !text.isEmpty() && TLenientReader(text, *state.Lenient, CurrentYear()).Read(value);
}

TDateTime StrToDateTime(const QString& text) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return value;
}

bool TryStrToInt(const QString& text, int& value) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return false;
    // Hex spells the 32 bits ("$FFFFFFFF" is -1); decimal must fit a signed 32-bit number.
    const quint64 limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + quint64(digit);
        if (magnitude > limit)
            return false;
    }
    const quint32 bits = negative ? quint32(0u - quint32(magnitude)) : quint32(magnitude);
    value = int(bits);
    return true;
}

int StrToInt(const QString& text) {
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}
