#include "platform/core/Platform.h"

#include "platform/core/EventWait.h"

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
    p.ShowErrorNotice = PrintError;
    p.ShowHelp = NoHelp;
    p.KeepDrawing = RealKeepDrawing;
    p.Pause = RealPause;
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

void RealPause(int ms) {
    WaitMs(ms);
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
