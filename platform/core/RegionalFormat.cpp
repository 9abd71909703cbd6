#include "platform/core/RegionalFormat.h"

#include "platform/core/Exceptions.h"

#include <QHash>
#include <cmath>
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

struct TParsed {
    TDateTime Value;
    bool Ok;
};

// The settings and the parses made under them: replacing the settings drops the remembered parses.
struct TFormatState {
    TFormatSettings Settings;
    QHash<QString, TParsed> Memo;
};

// The 250 ms tick parses the text of every entry; a bound keeps texts that come and go from piling up.
constexpr qsizetype MemoLimit = 100000;

TFormatState& State() {
    static TFormatState state{FormatSettingsFor(QLocale::system()), {}};
    return state;
}

bool ParseDateTime(const QString& text, const TFormatSettings& settings, TDateTime& value) {
    if (text.isEmpty())
        return false;
    const QLocale& locale = settings.Locale;
    const bool hasDate = !settings.ShortDateFormat.isEmpty();
    const bool hasTime = !settings.LongTimeFormat.isEmpty();
    if (hasDate) {
        const QDate date = locale.toDate(text, settings.ShortDateFormat);
        if (date.isValid()) {
            value = EncodeDateTime(date, QTime(0, 0));
            return true;
        }
    }
    // Date and time are read apart, at each blank in turn: either format may hold blanks itself, and reading them
    // as one local QDateTime would reject the hour skipped when daylight saving time starts.
    if (hasDate && hasTime) {
        for (qsizetype i = text.indexOf(u' '); i >= 0; i = text.indexOf(u' ', i + 1)) {
            const QDate date = locale.toDate(text.left(i), settings.ShortDateFormat);
            if (!date.isValid())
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

}  // namespace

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
    if (value == std::trunc(value))
        return dateText;
    return dateText + u' ' + settings.Locale.toString(time, settings.LongTimeFormat);
}

bool TryStrToDateTime(const QString& text, TDateTime& value) {
    TFormatState& state = State();
    const auto found = state.Memo.constFind(text);
    if (found != state.Memo.constEnd()) {
        if (found->Ok)
            value = found->Value;
        return found->Ok;
    }
    TDateTime parsed = 0;
    const bool ok = ParseDateTime(text, state.Settings, parsed);
    if (state.Memo.size() >= MemoLimit)
        state.Memo.clear();
    state.Memo.insert(text, {parsed, ok});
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
