#include "app/EndOfRun.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/Forms.h"
#include "platform/TrayIcon.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/SingleInstance.h"
#include "ui/Artwork.h"
#include "ui/core/AppFolder.h"
#include "ui/core/SaveLeftovers.h"

#include <cstdio>

int main(int, char**) {
    // One program per user: a later start hands over to the running one before it touches any file, whatever its
    // arguments (the program takes none).
    const QString instanceFolder = TSingleInstance::DefaultFolder();
    if (instanceFolder.isEmpty())
        std::fputs("myhoravel: no folder private to this user for the lock; a second copy may start\n", stderr);
    TSingleInstance instance(instanceFolder);
    if (!instance.Claim()) {
        if (!instance.HandOver(5000))
            std::fputs("myhoravel: another copy holds the lock but did not answer\n", stderr);
        return 0;
    }
    // Qt would abort with advice to reinstall; the user is better told what is missing.
    if (const QString reason = NoDisplayReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "myhoravel: %s\n", qPrintable(reason));
        return 1;
    }
    TApplication application;
    application.SetTitle(QStringLiteral("MyHoravel"));
    // Title bars, taskbars and task switchers show it for every window.
    application.setWindowIcon(ProgramIcon());
    // Before anything that can take long: loading a large store must not leave SIGTERM to kill the program outright.
    InstallEndSignals();
    instance.Listen();
    QObject::connect(&instance, &TSingleInstance::ActivationRequested, &application, [] {
        if (frmMain)
            GuardedCall([] { frmMain->trayIcon->Restore(); });
    });
    // An installed copy works on the user's own copies of its files; the program goes on without them.
    if (!PrepareAppFolder())
        ShowErrorBox(QStringLiteral("Unable to write to %1").arg(AppFolder()));
    RemoveProgramSaveLeftovers();
    try {
        CreateForms();
        InstallEndOfRun();
        // Asked to end while the windows were being made: nothing is shown, and the list is kept if the start changed
        // it (missed repeats moved on).
        if (EndSignalledBeforeRun()) {
            SaveEventsAtEnd(false);
        } else {
            frmMain->show();
            application.Run();
        }
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    }
    DestroyForms();
    return 0;
}
