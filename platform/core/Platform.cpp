#include "platform/core/Platform.h"

#include <QCoreApplication>
#include <QEventLoop>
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
    p.GetTickCount = RealGetTickCount;
    p.GetTimeZoneInformation = RealGetTimeZoneInformation;
    p.SetLocalClock = RealSetLocalClock;
    p.PlaySoundFile = RealPlaySoundFile;
    p.ShellOpen = RealShellOpen;
    p.ExecutablePath = RealExecutablePath;
    p.ShowErrorBox = PrintError;
    p.ShowHelp = NoHelp;
    p.KeepDrawing = RealKeepDrawing;
    return p;
}

TPlatform& Platform() {
    static TPlatform platform = RealPlatform();
    return platform;
}

void RealKeepDrawing() {
    if (!QCoreApplication::instance())
        return;
    // Paint and expose events only: clicks and keys wait until the blocking work is over, timers and sockets too.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
}

double UtcBiasDays() {
    TTimeZoneInformation info;
    const int id = GetTimeZoneInformation(info);
    const int minutes = id == TIME_ZONE_ID_DAYLIGHT ? info.Bias + info.DaylightBias : info.Bias + info.StandardBias;
    return minutes / 1440.0;
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
