#include "platform/core/RegionalFormat.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QHash>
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

// A format compiled for the fast reader: literal texts and the numeric fields, month names and AM/PM markers that
// QLocale's reader would accept in them. A program is used only when QLocale reads its format the same way: every
// letter is a field listed here, every field occurs once, quoted text holds no quote or backslash, and a field
// whose width varies is followed by text that cannot be a digit.
struct TStep {
    enum TKind : quint8 { Text, Day, Month, MonthName, Year2, Year4, Hour24, Hour12, Minute, Second, MSec, AmPm };
    TKind Kind = Text;
    quint8 Width = 0;  // digits of a numeric field; 0: one or two (three for milliseconds), as written without padding
    QString Literal;   // of Text
};

struct TProgram {
    bool Usable = false;
    std::vector<TStep> Steps;
    int Blanks = 0;  // U+0020 in the literal texts: no field can take one, so a match holds exactly these
};

struct TFastFormat {
    TProgram Date;
    TProgram Time;
    std::array<QString, 12> MonthNames;
    qsizetype MonthNameLength = 0;
    std::array<QString, 3> AmTexts;  // as the locale writes it, upper and lower case
    std::array<QString, 3> PmTexts;
    qsizetype AmPmLength = 0;
};

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Month names are read fast when they are as easy to tell apart as digits: all of one length, distinct in any case,
// and free of blanks and digits.
bool SetMonthNames(TFastFormat& fast, const QLocale& locale) {
    QStringList folded;
    for (int m = 1; m <= 12; ++m) {
        const QString name = locale.monthName(m, QLocale::ShortFormat);
        if (name.isEmpty() || name != locale.standaloneMonthName(m, QLocale::ShortFormat) ||
            (m > 1 && name.size() != fast.MonthNames[0].size()))
            return false;
        for (QChar c : name) {
            if (c.isSpace() || c.isDigit() || c == u'\'')
                return false;
        }
        if (folded.contains(name.toLower()))
            return false;
        folded << name.toLower();
        fast.MonthNames[m - 1] = name;
    }
    fast.MonthNameLength = fast.MonthNames[0].size();
    return true;
}

bool SetAmPmTexts(TFastFormat& fast, const QLocale& locale) {
    const QString am = locale.amText();
    const QString pm = locale.pmText();
    if (am.isEmpty() || am.size() != pm.size() || am.toLower() == pm.toLower())
        return false;
    for (QChar c : am + pm) {
        if (c.isSpace() || c.isDigit())
            return false;
    }
    fast.AmTexts = {am, am.toUpper(), am.toLower()};
    fast.PmTexts = {pm, pm.toUpper(), pm.toLower()};
    for (const auto* texts : {&fast.AmTexts, &fast.PmTexts}) {
        for (const QString& text : *texts) {
            if (text.size() != am.size())
                return false;
        }
    }
    fast.AmPmLength = am.size();
    return true;
}

void AddText(std::vector<TStep>& steps, const QString& text) {
    if (steps.empty() || steps.back().Kind != TStep::Text)
        steps.push_back({TStep::Text, 0, {}});
    steps.back().Literal += text;
}

TProgram Compile(const QString& format, bool date, TFastFormat& fast, const QLocale& locale) {
    TProgram program;
    if (format.isEmpty())
        return program;
    const std::vector<TFormatToken> tokens = Tokenize(format);
    quint32 seen = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const TFormatToken& token = tokens[t];
        const QString& text = token.Text;
        if (token.Kind == TFormatToken::Literal) {
            if (text == u"\\")
                return {};
            AddText(program.Steps, text);
            continue;
        }
        if (token.Kind == TFormatToken::Quoted) {
            // QLocale's reader and writer disagree on doubled quotes and backslashes inside quotes.
            if (text.size() < 3 || !text.endsWith(u'\''))
                return {};
            const QStringView inner = QStringView(text).sliced(1, text.size() - 2);
            if (inner.contains(u'\'') || inner.contains(u'\\'))
                return {};
            AddText(program.Steps, inner.toString());
            continue;
        }
        TStep step;
        const qsizetype n = text.size();
        const char16_t letter = text.front().unicode();
        if (date) {
            if (letter == u'd' && n <= 2)
                step = {TStep::Day, quint8(n == 2 ? 2 : 0), {}};
            else if (letter == u'M' && n <= 2)
                step = {TStep::Month, quint8(n == 2 ? 2 : 0), {}};
            else if (letter == u'M' && n == 3 && SetMonthNames(fast, locale))
                step = {TStep::MonthName, 0, {}};
            else if (letter == u'y' && (n == 2 || n == 4))
                step = {n == 2 ? TStep::Year2 : TStep::Year4, quint8(n), {}};
            else
                return {};
        } else {
            if ((letter == u'H' || letter == u'h') && n <= 2)
                step = {letter == u'H' ? TStep::Hour24 : TStep::Hour12, quint8(n == 2 ? 2 : 0), {}};
            else if (letter == u'm' && n <= 2)
                step = {TStep::Minute, quint8(n == 2 ? 2 : 0), {}};
            else if (letter == u's' && n <= 2)
                step = {TStep::Second, quint8(n == 2 ? 2 : 0), {}};
            else if (letter == u'z' && (n == 1 || n == 3))
                step = {TStep::MSec, quint8(n == 3 ? 3 : 0), {}};
            else if ((letter == u'A' || letter == u'a') && n == 1 && SetAmPmTexts(fast, locale)) {
                step = {TStep::AmPm, 0, {}};
                // "AP" and "ap" are one marker, as are "A" and "a" alone; QLocale reads other spellings its own way.
                if (t + 1 < tokens.size() && tokens[t + 1].Kind == TFormatToken::Field &&
                    tokens[t + 1].Text.front().toLower() == u'p') {
                    if (tokens[t + 1].Text != (letter == u'A' ? u"P" : u"p"))
                        return {};
                    ++t;
                }
            } else {
                return {};
            }
        }
        // Each field once: QLocale's reader settles repeated or conflicting fields its own way.
        const quint32 bit = 1u << step.Kind;
        if (seen & bit)
            return {};
        seen |= bit;
        program.Steps.push_back(step);
    }
    const auto has = [seen](TStep::TKind kind) { return (seen & (1u << kind)) != 0; };
    if (date) {
        const int years = has(TStep::Year2) + has(TStep::Year4);
        const int months = has(TStep::Month) + has(TStep::MonthName);
        if (!has(TStep::Day) || months != 1 || years != 1)
            return {};
    } else {
        const int hours = has(TStep::Hour24) + has(TStep::Hour12);
        if (hours != 1 || !has(TStep::Minute) || has(TStep::Hour12) != has(TStep::AmPm))
            return {};
    }
    for (size_t i = 0; i < program.Steps.size(); ++i) {
        const TStep& step = program.Steps[i];
        if (step.Kind == TStep::Text) {
            program.Blanks += int(step.Literal.count(u' '));
            continue;
        }
        const bool numeric = step.Kind != TStep::MonthName && step.Kind != TStep::AmPm;
        if (numeric && step.Width == 0 && i + 1 < program.Steps.size()) {
            const TStep& next = program.Steps[i + 1];
            if (next.Kind != TStep::Text || next.Literal.front().isDigit())
                return {};
        }
    }
    program.Usable = true;
    return program;
}

TFastFormat CompileFast(const TFormatSettings& settings) {
    TFastFormat fast;
    // Digits are read as ASCII; a locale that writes others is left to QLocale.
    if (settings.Locale.zeroDigit() != u"0" || QLocale().zeroDigit() != u"0")
        return fast;
    fast.Date = Compile(settings.ShortDateFormat, true, fast, settings.Locale);
    fast.Time = Compile(settings.LongTimeFormat, false, fast, settings.Locale);
    return fast;
}

// Reads a number of the step's width (or one to maxDigits digits when it varies) at pos.
bool ReadNumber(QStringView text, qsizetype& pos, const TStep& step, int maxDigits, int& value, int& digits) {
    const qsizetype n = text.size();
    const int width = step.Width;
    digits = 0;
    value = 0;
    while (pos < n && IsAsciiDigit(text[pos])) {
        if (digits == (width ? width : maxDigits)) {
            // More digits than the field takes: a fixed width stops here, a varying one is left to QLocale.
            if (width)
                break;
            return false;
        }
        value = value * 10 + (text[pos].unicode() - u'0');
        ++digits;
        ++pos;
    }
    return digits > 0 && (width == 0 || digits == width);
}

// Whether text holds expected at pos. The texts are short: a plain loop beats a call into the library.
bool MatchAt(QStringView text, qsizetype pos, const QString& expected) {
    const qsizetype n = expected.size();
    if (pos + n > text.size())
        return false;
    const QChar* a = text.data() + pos;
    const QChar* b = expected.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

bool MatchAny(QStringView text, qsizetype pos, const std::array<QString, 3>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [text, pos](const QString& c) { return MatchAt(text, pos, c); });
}

// The text as a date or a time of the program, as QLocale would read it; false when the text is not plainly one:
// then QLocale decides.
bool RunDate(QStringView text, const TProgram& program, const TFastFormat& fast, QDate& date) {
    int year = 0, month = 0, day = 0;
    qsizetype pos = 0;
    for (const TStep& step : program.Steps) {
        int value = 0;
        int digits = 0;
        switch (step.Kind) {
            case TStep::Text:
                if (!MatchAt(text, pos, step.Literal))
                    return false;
                pos += step.Literal.size();
                continue;
            case TStep::MonthName: {
                const auto found = std::find_if(fast.MonthNames.begin(), fast.MonthNames.end(),
                                                [text, pos](const QString& name) { return MatchAt(text, pos, name); });
                if (found == fast.MonthNames.end())
                    return false;
                month = int(found - fast.MonthNames.begin()) + 1;
                pos += fast.MonthNameLength;
                continue;
            }
            default:
                if (!ReadNumber(text, pos, step, 2, value, digits))
                    return false;
                break;
        }
        switch (step.Kind) {
            case TStep::Day:
                day = value;
                break;
            case TStep::Month:
                month = value;
                break;
            case TStep::Year2:
                year = 1900 + value;
                break;
            case TStep::Year4:
                year = value;
                break;
            default:
                return false;
        }
    }
    if (pos != text.size() || year < 1 || month < 1 || month > 12 || day < 1 || day > 31 ||
        !QDate::isValid(year, month, day))
        return false;
    date = QDate(year, month, day);
    return true;
}

bool RunTime(QStringView text, const TProgram& program, const TFastFormat& fast, QTime& time) {
    int hour = 0, minute = 0, second = 0, msec = 0;
    int pm = -1;
    qsizetype pos = 0;
    for (const TStep& step : program.Steps) {
        int value = 0;
        int digits = 0;
        switch (step.Kind) {
            case TStep::Text:
                if (!MatchAt(text, pos, step.Literal))
                    return false;
                pos += step.Literal.size();
                continue;
            case TStep::AmPm:
                if (MatchAny(text, pos, fast.AmTexts))
                    pm = 0;
                else if (MatchAny(text, pos, fast.PmTexts))
                    pm = 1;
                else
                    return false;
                pos += fast.AmPmLength;
                continue;
            case TStep::MSec:
                if (!ReadNumber(text, pos, step, 3, value, digits))
                    return false;
                // A fraction of a second: ".5" is 500 ms.
                for (; digits < 3; ++digits)
                    value *= 10;
                msec = value;
                continue;
            default:
                if (!ReadNumber(text, pos, step, 2, value, digits))
                    return false;
                break;
        }
        switch (step.Kind) {
            case TStep::Hour24:
                if (value > 23)
                    return false;
                hour = value;
                break;
            case TStep::Hour12:
                if (value > 12)
                    return false;
                hour = value % 12;
                break;
            case TStep::Minute:
                if (value > 59)
                    return false;
                minute = value;
                break;
            case TStep::Second:
                if (value > 59)
                    return false;
                second = value;
                break;
            default:
                return false;
        }
    }
    if (pos != text.size())
        return false;
    if (pm == 1)
        hour += 12;
    time = QTime(hour, minute, second, msec);
    return time.isValid();
}

enum class TFastResult { Parsed, Invalid, Unsure };

// The reference parser's order of trials (date alone; date, blank, time at each blank; time alone), decided without
// QLocale where the programs allow: a text with another number of blanks than the date program cannot be a date, so
// only one split can succeed. Unsure whenever a trial the reference would make cannot be decided here.
TFastResult FastParse(const QString& text, const TFormatSettings& settings, const TFastFormat& fast, TDateTime& value) {
    if (text.isEmpty())
        return TFastResult::Invalid;
    const bool hasDate = !settings.ShortDateFormat.isEmpty();
    const bool hasTime = !settings.LongTimeFormat.isEmpty();
    if (hasDate && !fast.Date.Usable)
        return TFastResult::Unsure;
    // The blanks, and where the one after the date program's own lies.
    const int k = fast.Date.Blanks;
    int blanks = 0;
    qsizetype split = -1;
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (chars[i] == u' ' && blanks++ == k)
            split = i;
    }
    QDate date;
    QTime time;
    if (hasDate) {
        if (blanks == k) {
            if (!RunDate(text, fast.Date, fast, date))
                return TFastResult::Unsure;
            value = EncodeDateTime(date, QTime(0, 0));
            return TFastResult::Parsed;
        }
        if (hasTime && blanks > k) {
            const QStringView view(text);
            if (!fast.Time.Usable || !RunDate(view.first(split), fast.Date, fast, date) ||
                !RunTime(view.sliced(split + 1), fast.Time, fast, time))
                return TFastResult::Unsure;
            value = EncodeDateTime(date, time);
            return TFastResult::Parsed;
        }
    }
    // Only the time alone is left to try.
    if (!hasTime)
        return TFastResult::Invalid;
    if (!fast.Time.Usable || !RunTime(text, fast.Time, fast, time))
        return TFastResult::Unsure;
    value = time.msecsSinceStartOfDay() / MSecsPerDay;
    return TFastResult::Parsed;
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

    bool Read(TDateTime& value, bool& usedCurrentYear) {
        for (int fields : {3, 2}) {
            qsizetype pos = 0;
            QDate date;
            if (!ScanDate(pos, fields, date))
                continue;
            SkipBlanks(pos);
            if (pos == FText.size()) {
                value = EncodeDateTime(date, QTime(0, 0));
                usedCurrentYear = FUsedCurrentYear;
                return true;
            }
            QTime time;
            if (ScanTime(pos, time) && AtEnd(pos)) {
                value = EncodeDateTime(date, time);
                usedCurrentYear = FUsedCurrentYear;
                return true;
            }
        }
        qsizetype pos = 0;
        QTime time;
        if (ScanTime(pos, time) && AtEnd(pos)) {
            value = time.msecsSinceStartOfDay() / MSecsPerDay;
            usedCurrentYear = false;
            return true;
        }
        return false;
    }

private:
    QStringView FText;
    const TLenientFormat& FFormat;
    int FCurrentYear;
    bool FUsedCurrentYear = false;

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
        while (p < FText.size() && IsAsciiDigit(FText[p])) {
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
        FUsedCurrentYear = fieldCount == 2;
        if (fieldCount == 3) {
            if (digits[yearAt] == 2) {
                year = FCurrentYear / 100 * 100 + values[yearAt];
                if (year < FCurrentYear - 50)
                    year += 100;
                else if (year > FCurrentYear + 49)
                    year -= 100;
                FUsedCurrentYear = true;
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

bool LenientParse(const QString& text, const TLenientFormat& format, int currentYear, TDateTime& value,
                  bool& usedCurrentYear) {
    if (text.isEmpty())
        return false;
    return TLenientReader(text, format, currentYear).Read(value, usedCurrentYear);
}

struct TParsed {
    TDateTime Value;
    bool Ok;
    int Year;  // the current year the reading took (a year left out or of two digits); 0: none
};

// The settings and the parses made under them: replacing the settings drops the remembered parses.
struct TFormatState {
    TFormatSettings Settings;
    QHash<QString, TParsed> Memo;
    std::optional<TFastFormat> Fast;  // compiled at the first parse under these settings
    std::optional<TLenientFormat> Lenient;
};

// The 250 ms tick parses the text of every entry; a bound keeps texts that come and go from piling up.
constexpr qsizetype MemoLimit = 100000;

TFormatState& State() {
    static TFormatState state{FormatSettingsFor(QLocale::system()), {}, {}, {}};
    return state;
}

// QLocale reads signed years ("-2105"); the old platform's dates run from the year 1 to 9999.
bool InDateRange(const QDate& date) {
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

}  // namespace

bool ReferenceStrToDateTime(const QString& text, const TFormatSettings& settings, TDateTime& value) {
    if (ExactStrToDateTime(text, settings, value))
        return true;
    bool usedCurrentYear = false;
    return LenientParse(text, CompileLenient(settings), CurrentYear(), value, usedCurrentYear);
}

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

int FastStrToDateTime(const QString& text, const TFormatSettings& settings, TDateTime& value) {
    const TFastFormat fast = CompileFast(settings);
    TDateTime parsed = 0;
    switch (FastParse(text, settings, fast, parsed)) {
        case TFastResult::Parsed:
            value = parsed;
            return 1;
        case TFastResult::Invalid: {
            // Not in the formats exactly: the lenient reading decides, as it does for the reference.
            bool usedCurrentYear = false;
            if (!LenientParse(text, CompileLenient(settings), CurrentYear(), parsed, usedCurrentYear))
                return 0;
            value = parsed;
            return 1;
        }
        default:
            return -1;
    }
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
    state.Memo.clear();
    state.Fast.reset();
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
    const auto found = state.Memo.constFind(text);
    // A reading that took the current year holds only while the year lasts.
    if (found != state.Memo.constEnd() && (found->Year == 0 || found->Year == CurrentYear())) {
        if (found->Ok)
            value = found->Value;
        return found->Ok;
    }
    if (!state.Fast)
        state.Fast = CompileFast(state.Settings);
    TDateTime parsed = 0;
    const TFastResult fast = FastParse(text, state.Settings, *state.Fast, parsed);
    bool ok = fast == TFastResult::Parsed;
    if (fast == TFastResult::Unsure)
        ok = ExactStrToDateTime(text, state.Settings, parsed);
    int year = 0;
    if (!ok) {
        if (!state.Lenient)
            state.Lenient = CompileLenient(state.Settings);
        const int currentYear = CurrentYear();
        bool usedCurrentYear = false;
        ok = LenientParse(text, *state.Lenient, currentYear, parsed, usedCurrentYear);
        year = usedCurrentYear ? currentYear : 0;
    }
    if (state.Memo.size() >= MemoLimit)
        state.Memo.clear();
    state.Memo.insert(text, {parsed, ok, year});
    if (ok)
        value = parsed;
    return ok;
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
