#pragma once

#include "platform/core/Exceptions.h"

#include <functional>

// Waits of a sync run that give way to the event loop: on the GUI thread the program's timers (reminders), the tray,
// signals and painting go on while a server is silent. Elsewhere (a thread without the application's loop) they are
// plain blocking waits.

// Raised by a wait when the program is ending (its event loops were told to quit): the run stops where it is.
class EWaitAbandoned : public Exception {
public:
    EWaitAbandoned() : Exception(QStringLiteral("The program is ending.")) {}
};

// Waits until fd is ready for events (POLLIN, POLLOUT) or timeoutMs has passed (-1: no limit). Returns the ready
// events as poll() reports them, 0 on time-out.
short WaitForSocket(int fd, short events, int timeoutMs);

// Waits for ms milliseconds.
void WaitMs(int ms);

// Runs work on a thread of its own and waits for it as above. A wait abandoned because the program ends leaves the
// work to finish alone: it must own everything it touches.
void WaitForWork(std::function<void()> work);
