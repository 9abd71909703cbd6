#pragma once

#include "app/MainUnit.h"
#include "events/EventFireUnit.h"
#include "events/EventsUnit.h"
#include "events/core/Reminders.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <functional>
#include <memory>

// The main, events and notification windows over a private app folder, made with the clock at a given moment.
struct TEventWindows {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    TReminders Reminders;
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmEvents> Events;
    std::unique_ptr<TfrmEventFire> Fire;

    // prepare runs on the app folder before the windows are made (they read it when they are made).
    explicit TEventWindows(TDateTime now, const std::function<void(TempAppFolder&)>& prepare = {}) {
        Platform.SetNow(now);
        if (prepare)
            prepare(Folder);
        Main = std::make_unique<TfrmMain>();
        Main->UseReminders(&Reminders);
        Events = std::make_unique<TfrmEvents>(&Reminders);
        Fire = std::make_unique<TfrmEventFire>(&Reminders);
    }
    ~TEventWindows() {
        Fire.reset();
        Events.reset();
        Main.reset();
    }
    TEventWindows(const TEventWindows&) = delete;
    TEventWindows& operator=(const TEventWindows&) = delete;

    QList<TEventEntry> List() const {
        QList<TEventEntry> list;
        for (int i = 0; i < Events->EventCount(); ++i)
            list << Events->Event(i);
        return list;
    }
    void Tick() { Main->tmUpdateTimer(Main->tmUpdate); }
};
