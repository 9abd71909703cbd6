#pragma once

#include "platform/core/DateTime.h"

#include <QString>
#include <cstdint>
#include <functional>

class QObject;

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

// What became of a request to set the clock.
enum class TClockSetResult {
    Set,         // the clock now shows the requested instant
    Rejected,    // the time itself was refused as invalid: the answer that gave it is at fault
    NotAllowed,  // refused for want of the right, or no time service to ask
    Automatic,   // the system keeps the clock itself (automatic synchronization is on) and refuses
};

// A request to set the clock to an instant; never local calendar fields, which are ambiguous around daylight-time
// changes.
struct TClockRequest {
    int64_t UnixSeconds = 0;  // seconds since 1970-01-01 00:00:00 UTC, negative before
    int Microseconds = 0;     // and the part of the second, 0 to 999999
    // May the system ask the user to authorize the change (a password dialog)? Only for a run the user started.
    bool Interactive = false;
    // Called with true before a wait in which the system may show its password dialog, with false after it.
    std::function<void(bool waiting)> OnAuthorizationWait;
};

// Called with the outcome of a request to set the clock, possibly before the request returns.
using TClockSetDone = std::function<void(TClockSetResult result)>;

// Every service that reaches outside the process. Tests replace members (tests/support/ScopedPlatform).
struct TPlatform {
    std::function<TDateTime()> Now;
    // The system clock now, in seconds since 1970-01-01 00:00 UTC, to the microsecond.
    std::function<double()> UnixTime;
    // When this program was built, in seconds since 1970-01-01 00:00 UTC: no right time lies before it.
    std::function<int64_t()> BuildDate;
    std::function<uint32_t()> GetTickCount;
    std::function<int(TTimeZoneInformation&)> GetTimeZoneInformation;
    // The outcome comes through the event loop when the system's time service is asked.
    std::function<void(const TClockRequest&, TClockSetDone)> SetLocalClock;
    std::function<bool(const QString&)> PlaySoundFile;
    std::function<void(const QString&)> ShellOpen;
    std::function<QString()> ExecutablePath;
    // The standard error box; the application object installs the real one.
    std::function<void(const QString& message)> ShowErrorBox;
    // The same box without waiting for the user: the program goes on while it shows (and every error goes to the
    // standard error output too).
    std::function<void(const QString& message)> ShowErrorNotice;
    // The help viewer; the application object installs the real one.
    std::function<void(const QString& helpFile, int context)> ShowHelp;
    // Calls resume from the event loop once ms have passed, unless context is gone by then: the sync run's pause
    // before asking a server again, while the program goes on.
    std::function<void(int ms, QObject* context, std::function<void()> resume)> Pause;
};

TPlatform& Platform();
TPlatform RealPlatform();

// The real services.
TDateTime RealNow();
double RealUnixTime();
int64_t RealBuildDate();
uint32_t RealGetTickCount();
int RealGetTimeZoneInformation(TTimeZoneInformation& info);
void RealSetLocalClock(const TClockRequest& request, TClockSetDone done);
bool RealPlaySoundFile(const QString& path);
void RealShellOpen(const QString& path);
QString RealExecutablePath();
void RealPause(int ms, QObject* context, std::function<void()> resume);

// The calls the program makes.
inline TDateTime Now() {
    return Platform().Now();
}
inline double UnixTime() {
    return Platform().UnixTime();
}
inline int64_t BuildDate() {
    return Platform().BuildDate();
}
inline uint32_t GetTickCount() {
    return Platform().GetTickCount();
}
inline int GetTimeZoneInformation(TTimeZoneInformation& info) {
    return Platform().GetTimeZoneInformation(info);
}
inline void SetLocalClock(const TClockRequest& request, TClockSetDone done) {
    Platform().SetLocalClock(request, std::move(done));
}
inline bool PlaySoundFile(const QString& path) {
    return Platform().PlaySoundFile(path);
}
inline void ShellOpen(const QString& path) {
    Platform().ShellOpen(path);
}
inline QString ExecutablePath() {
    return Platform().ExecutablePath();
}
inline void ShowErrorBox(const QString& message) {
    Platform().ShowErrorBox(message);
}
inline void ShowErrorNotice(const QString& message) {
    Platform().ShowErrorNotice(message);
}
inline void ShowHelp(const QString& helpFile, int context) {
    Platform().ShowHelp(helpFile, context);
}
inline void Pause(int ms, QObject* context, std::function<void()> resume) {
    Platform().Pause(ms, context, std::move(resume));
}

// The error box's text: a full stop is added when the last character's code is above '.'.
QString ErrorBoxText(const QString& message);
