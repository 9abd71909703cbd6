/*
 * Builds the table of outside services from the real functions and keeps the one shared copy that
 * the header's wrappers call through; errors go to standard error and help does nothing until
 * those members are replaced.
 */
#include "platform/core/Platform.h"

#include <QTimer>
#include <cstdio>

namespace {
void PrintError(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(ErrorBoxText(message)));
}
void NoHelp(const QString&, int) {}
}  // namespace

TPlatform RealPlatform() {
    TPlatform p;
    p.Now = RealNow;
    p.UnixTime = RealUnixTime;
    p.BuildDate = RealBuildDate;
    p.GetTickCount = RealGetTickCount;
    p.GetTimeZoneInformation = RealGetTimeZoneInformation;
    p.SetLocalClock = RealSetLocalClock;
    p.PlaySoundFile = RealPlaySoundFile;
    p.ShellOpen = RealShellOpen;
    p.ExecutablePath = RealExecutablePath;
    p.ShowErrorBox = PrintError;
    p.ShowErrorNotice = PrintError;
    p.ShowHelp = NoHelp;
    p.Pause = RealPause;
    return p;
}

TPlatform& Platform() {
    // Built at the first call; handed out by reference, so replacing a member affects later calls.
    static TPlatform platform = RealPlatform();
    return platform;
}

void RealPause(int ms, QObject* context, std::function<void()> resume) {
    // Coarse Qt timers may be about 5% off.
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(resume));
}

QString ErrorBoxText(const QString& message) {
    // "Failed" ends in 'd' (100 > 46) and gains a stop; "Failed!" (33) does not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
