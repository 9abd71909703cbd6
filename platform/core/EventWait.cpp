#include "platform/core/EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum { WaitReady = 1, WaitTimedOut = 2 };

bool OnLoopThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

short PollNow(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n > 0)
        return p.revents;
    // Time-out, or a signal came in between: the caller waits again for what is left of its time.
    if (n == 0 || errno == EINTR)
        return 0;
    const int error = errno;
    throw EIdSocketError(
        error, QStringLiteral("Socket Error # %1\n%2").arg(error).arg(QString::fromLocal8Bit(strerror(error))));
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// One pass of the event loop until fd (or, with fd -1, only the time-out) wakes it. The loop's own end (the
// program quitting) gives neither code.
int RunLoopUntil(int fd, short events, int timeoutMs) {
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
    if (fd >= 0 && (events & POLLIN)) {
        reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(reader.get(), &QSocketNotifier::activated, &loop, [&loop] { loop.exit(WaitReady); });
    }
    if (fd >= 0 && (events & POLLOUT)) {
        writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(writer.get(), &QSocketNotifier::activated, &loop, [&loop] { loop.exit(WaitReady); });
    }
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(WaitTimedOut); });
        timer.start(timeoutMs);
    }
    return loop.exec();
}

}  // namespace

short WaitForSocket(int fd, short events, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    for (;;) {
        // Ready already: no need to go through the loop.
        if (const short ready = PollNow(fd, events, 0))
            return ready;
        const int left = bounded ? RemainingMs(deadline) : -1;
        if (left == 0)
            return 0;
        if (!OnLoopThread()) {
            if (const short ready = PollNow(fd, events, left))
                return ready;
            continue;
        }
        const int code = RunLoopUntil(fd, events, left);
        if (code != WaitReady && code != WaitTimedOut)
            throw EWaitAbandoned();
        // A notifier may wake the loop without the socket being ready any more; the poll above decides.
    }
}

void WaitMs(int ms) {
    if (ms <= 0)
        return;
    if (!OnLoopThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (const int left = RemainingMs(deadline)) {
        const int code = RunLoopUntil(-1, 0, left);
        if (code != WaitTimedOut)
            throw EWaitAbandoned();
    }
}

void WaitForWork(std::function<void()> work) {
    // The thread tells it is done through a pipe, which the loop watches like any socket. The pipe belongs to
    // whichever side finishes last.
    struct TDone {
        int Fds[2] = {-1, -1};
        ~TDone() {
            for (int fd : Fds)
                if (fd >= 0)
                    ::close(fd);
        }
    };
    auto done = std::make_shared<TDone>();
    if (pipe2(done->Fds, O_CLOEXEC) != 0) {
        work();
        return;
    }
    std::thread([done, work = std::move(work)] {
        work();
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(done->Fds[1], &byte, 1);
    }).detach();
    WaitForSocket(done->Fds[0], POLLIN, -1);
}
