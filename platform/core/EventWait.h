#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

// The waits of a sync run, as callbacks of the event loop: the program goes on (reminders, the tray, signals,
// painting) while a server is silent, and nothing waits inside a handler.

// Waits for a socket to become ready (POLLIN, POLLOUT) or for a time to pass, one wait at a time. Dropping the wait
// or stopping it means its callback never comes.
class TSocketWait {
public:
    // The events poll() reports ready, or 0 when the time was up first.
    using TReady = std::function<void(short revents)>;
    TSocketWait();
    ~TSocketWait();
    TSocketWait(const TSocketWait&) = delete;
    TSocketWait& operator=(const TSocketWait&) = delete;

    // timeoutMs -1 waits without a limit. ready is called from the event loop, never from within Start.
    void Start(int fd, short events, int timeoutMs, TReady ready);
    void Stop();
    bool Active() const { return bool(FReady); }

private:
    void Check();
    void Finish(short revents);
    int FFd = -1;
    short FEvents = 0;
    std::unique_ptr<QSocketNotifier> FReader;
    std::unique_ptr<QSocketNotifier> FWriter;
    QTimer FTimer;
    TReady FReady;
};

// Runs work on a thread of its own and calls done through the event loop once it has finished, unless context is
// gone by then. The work must own everything it touches: it may outlive context.
void RunWork(std::function<void()> work, QObject* context, std::function<void()> done);
