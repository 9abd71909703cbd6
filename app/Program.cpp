#include "app/Program.h"

#include "app/AboutUnit.h"
#include "app/MainUnit.h"
#include "clock/Clock.h"
#include "events/EventFireUnit.h"
#include "events/EventsUnit.h"
#include "events/core/Reminders.h"
#include "sync/LogoUnit.h"
#include "sync/OptionsUnit.h"

namespace {
TReminders* TheReminders = nullptr;
}

TReminders* ProgramReminders() {
    return TheReminders;
}

void CreateForms() {
    // The reminders come first: the windows show them. Each constructor sets its global pointer before its create
    // handler runs, so later windows can use earlier ones.
    TheReminders = new TReminders;
    frmMain = new TfrmMain;
    frmMain->UseReminders(TheReminders);
    frmEvents = new TfrmEvents(TheReminders);
    frmEventFire = new TfrmEventFire(TheReminders);
    frmOptions = new TfrmOptions;
    frmAbout = new TfrmAbout;
    frmLogo = new TfrmLogo;
    frmClock = new TfrmClock;
}

void DestroyForms() {
    delete frmClock;
    frmClock = nullptr;
    delete frmLogo;
    frmLogo = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    delete frmOptions;
    frmOptions = nullptr;
    delete frmEventFire;
    frmEventFire = nullptr;
    delete frmEvents;
    frmEvents = nullptr;
    delete frmMain;
    frmMain = nullptr;
    delete TheReminders;
    TheReminders = nullptr;
}
