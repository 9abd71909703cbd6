#pragma once

#include <QByteArray>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QString>

// The suite runs some window tests once under each common desktop default font: a fontconfig file makes that family
// the default sans-serif and MYH_TEST_FONT names it. Empty when the application's font is the one asked for, or
// none was asked; else what it got instead, so that a run under the wrong font does not pass for the right one.
inline QString TestFontMismatch() {
    const QString asked = qEnvironmentVariable("MYH_TEST_FONT");
    if (asked.isEmpty())
        return {};
    const QString got = QFontInfo(QGuiApplication::font()).family();
    if (got == asked)
        return {};
    return QStringLiteral("asked for the font \"%1\" (FONTCONFIG_FILE=%2), got \"%3\"")
        .arg(asked, qEnvironmentVariable("FONTCONFIG_FILE"), got);
}

// Sets the application's font to a point size for a scope, as a desktop with a larger font does.
class ScopedFontSize {
public:
    explicit ScopedFontSize(int pointSize) : FOld(QGuiApplication::font()) {
        if (pointSize <= 0)
            return;
        QFont font = FOld;
        font.setPointSize(pointSize);
        QGuiApplication::setFont(font);
    }
    ~ScopedFontSize() { QGuiApplication::setFont(FOld); }
    ScopedFontSize(const ScopedFontSize&) = delete;
    ScopedFontSize& operator=(const ScopedFontSize&) = delete;

private:
    QFont FOld;
};
