#pragma once

#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <vector>

// Installs fakes for the services that reach outside the process and puts the real ones back on destruction.
// The defaults are safe: the clock setter records instead of setting, sound and open record, errors are collected.
class ScopedPlatform {
public:
    ScopedPlatform();
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

    // A fixed "now" (advanced only by the test).
    void SetNow(TDateTime now);
    TDateTime NowValue() const { return FNow; }
    void AdvanceSeconds(double seconds);
    void SetTickCount(uint32_t ticks) { FTicks = ticks; }
    void SetTimeZone(int id, TTimeZoneInformation info);
    void SetExecutablePath(const QString& path);

    // Every SetLocalClock request: the instant in seconds since 1970-01-01 UTC, and whether it was interactive.
    std::vector<int64_t> ClockSets;
    std::vector<bool> ClockSetsInteractive;
    std::vector<double> ClockInstants;  // the same requests to the microsecond
    TClockSetResult ClockSetResult = TClockSetResult::Set;
    QStringList SoundsPlayed;
    bool SoundResult = true;
    QStringList Opened;
    QStringList Errors;   // messages shown in the error box
    QStringList Notices;  // messages shown in the error box that does not wait
    std::vector<std::pair<QString, int>> HelpShown;
    std::vector<int> Pauses;  // every Pause, in ms
    // The program's build date as the tests see it: 2020-01-01 00:00 UTC, before the answers of their servers.
    int64_t BuildDateValue = 1577836800;

private:
    TPlatform FSaved;
    TDateTime FNow = 0;
    uint32_t FTicks = 0;
    int FZoneId = TIME_ZONE_ID_UNKNOWN;
    TTimeZoneInformation FZone;
    QString FExecutablePath;
};

// A temporary folder standing for the folder of the executable, and a temporary XDG_CONFIG_HOME for the
// registry-style store. Installs the fake executable path into the given platform guard.
class TempAppFolder {
public:
    explicit TempAppFolder(ScopedPlatform& platform);
    ~TempAppFolder();
    QString Path() const;  // ends with '/'
    QString FilePath(const QString& name) const { return Path() + name; }
    void WriteFile(const QString& name, const QByteArray& content) const;
    QByteArray ReadFile(const QString& name) const;

private:
    QTemporaryDir FDir;
    QByteArray FOldConfigHome;
    bool FHadConfigHome;
};

// Formats in force for the duration of a scope.
class ScopedFormat {
public:
    explicit ScopedFormat(const QLocale& locale) { SetFormatSettings(FormatSettingsFor(locale)); }
    ~ScopedFormat() { ResetFormatSettings(); }
};

// The same bytes for the same seed: noise for the readers' robustness tables.
QByteArray RandomBytes(int size, quint32 seed);

// How long a call took, in milliseconds (the waits under test are real ones).
inline qint64 MillisecondsOf(const std::function<void()>& call) {
    QElapsedTimer took;
    took.start();
    call();
    return took.elapsed();
}

// Calls escape once after ms milliseconds (in context's thread, and not after context is gone) unless it goes out of
// scope first: a modal or event loop that a fault keeps open must end the test, not hang the suite.
class TGuardTimer {
public:
    TGuardTimer(int ms, const QObject* context, std::function<void()> escape) {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, context ? context : &FTimer, std::move(escape));
        FTimer.start(ms);
    }
    bool Fired() const { return !FTimer.isActive(); }

private:
    QTimer FTimer;
};
