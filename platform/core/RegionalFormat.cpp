// STUB: replaced by the real implementation.
#include "platform/core/RegionalFormat.h"
#include "platform/core/Exceptions.h"
TFormatSettings FormatSettingsFor(const QLocale& l) { return {l, "yyyy-MM-dd", "HH:mm:ss"}; }
static TFormatSettings& Current() { static TFormatSettings s = FormatSettingsFor(QLocale::system()); return s; }
const TFormatSettings& FormatSettings() { return Current(); }
void SetFormatSettings(const TFormatSettings& s) { Current() = s; }
void ResetFormatSettings() { Current() = FormatSettingsFor(QLocale::system()); }
QString DateToStr(TDateTime v) { return DateOf(v).toString(FormatSettings().ShortDateFormat); }
QString TimeToStr(TDateTime v) { return TimeOf(v).toString(FormatSettings().LongTimeFormat); }
QString DateTimeToStr(TDateTime v) { return DateToStr(v) + " " + TimeToStr(v); }
bool TryStrToDateTime(const QString& t, TDateTime& v) {
    QDateTime d = QDateTime::fromString(t, "yyyy-MM-dd HH:mm:ss");
    if (!d.isValid()) return false;
    v = DateTimeFromQDateTime(d); return true;
}
TDateTime StrToDateTime(const QString& t) { TDateTime v; if (!TryStrToDateTime(t, v)) throw EConvertError(QString("'%1' is not a valid date and time").arg(t)); return v; }
bool TryStrToInt(const QString& t, int& v) { bool ok; v = t.trimmed().toInt(&ok); return ok; }
int StrToInt(const QString& t) { int v; if (!TryStrToInt(t, v)) throw EConvertError(QString("'%1' is not a valid integer value").arg(t)); return v; }
