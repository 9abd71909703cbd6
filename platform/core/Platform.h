#pragma once

#include "platform/core/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

// What the system reports about the local zone; minutes, UTC = local + bias.
struct TTimeZoneInformation {
    int Bias = 0;          // standard offset
    int StandardBias = 0;  // added in standard time
    int DaylightBias = 0;  // added while daylight saving time is in effect
};

// Results of GetTimeZoneInformation, as the old platform numbered them.
enum TTimeZoneId : int {
    TIME_ZONE_ID_INVALID = -1,
    TIME_ZONE_ID_UNKNOWN = 0,  // the zone has no daylight saving time
    TIME_ZONE_ID_STANDARD = 1,
    TIME_ZONE_ID_DAYLIGHT = 2,
};

// Every service that reaches outside the process. Tests replace members (tests/support/ScopedPlatform).
struct TPlatform {
    std::function<TDateTime()> Now;
    std::function<uint32_t()> GetTickCount;
    std::function<int(TTimeZoneInformation&)> GetTimeZoneInformation;
    std::function<bool(TDateTime)> SetLocalClock;
    std::function<bool(const QString&)> PlaySoundFile;
    std::function<void(const QString&)> ShellOpen;
    std::function<QString()> ExecutablePath;
    // The standard error box; the application object installs the real one.
    std::function<void(const QString& message)> ShowErrorBox;
    // The help viewer; the application object installs the real one.
    std::function<void(const QString& helpFile, int context)> ShowHelp;
};

TPlatform& Platform();
TPlatform RealPlatform();

// The real services.
TDateTime RealNow();
uint32_t RealGetTickCount();
int RealGetTimeZoneInformation(TTimeZoneInformation& info);
bool RealSetLocalClock(TDateTime value);
bool RealPlaySoundFile(const QString& path);
void RealShellOpen(const QString& path);
QString RealExecutablePath();

// The calls the program makes.
inline TDateTime Now() { return Platform().Now(); }
inline uint32_t GetTickCount() { return Platform().GetTickCount(); }
inline int GetTimeZoneInformation(TTimeZoneInformation& info) { return Platform().GetTimeZoneInformation(info); }
inline bool SetLocalClock(TDateTime value) { return Platform().SetLocalClock(value); }
inline bool PlaySoundFile(const QString& path) { return Platform().PlaySoundFile(path); }
inline void ShellOpen(const QString& path) { Platform().ShellOpen(path); }
inline QString ExecutablePath() { return Platform().ExecutablePath(); }
inline void ShowErrorBox(const QString& message) { Platform().ShowErrorBox(message); }
inline void ShowHelp(const QString& helpFile, int context) { Platform().ShowHelp(helpFile, context); }

// Days to add to local time to get UTC, daylight saving time included when in effect.
double UtcBiasDays();

// The error box's text: a full stop is added when the last character's code is above '.'.
QString ErrorBoxText(const QString& message);
