#include "platform/core/EventWait.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <thread>

namespace {

short PollNow(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 0) > 0 ? p.revents : 0;
}

// The pipe through which a worker thread says it is done; it belongs to whichever side lets go last.
struct TDonePipe {
    int Fds[2] = {-1, -1};
    ~TDonePipe() {
        for (int fd : Fds)
            if (fd >= 0)
                ::close(fd);
    }
};

// Lives as a child of the context, so that the context's end takes the notifier (and the callback) with it.
class TWorkWatcher : public QObject {
public:
    TWorkWatcher(std::shared_ptr<TDonePipe> pipe, QObject* context, std::function<void()> done)
        : QObject(context),
          FPipe(std::move(pipe)),
          FNotifier(FPipe->Fds[0], QSocketNotifier::Read),
          FDone(std::move(done)) {
        connect(&FNotifier, &QSocketNotifier::activated, this, [this] {
            FNotifier.setEnabled(false);
            const auto done = std::move(FDone);
            deleteLater();
            if (done)
                done();
        });
    }

private:
    std::shared_ptr<TDonePipe> FPipe;
    QSocketNotifier FNotifier;
    std::function<void()> FDone;
};

}  // namespace

TSocketWait::TSocketWait() {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Finish(0); });
}

TSocketWait::~TSocketWait() = default;

void TSocketWait::Start(int fd, short events, int timeoutMs, TReady ready) {
    Stop();
    FFd = fd;
    FEvents = events;
    FReady = std::move(ready);
    if (fd >= 0 && (events & POLLIN)) {
        FReader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(FReader.get(), &QSocketNotifier::activated, [this] { Check(); });
    }
    if (fd >= 0 && (events & POLLOUT)) {
        FWriter = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(FWriter.get(), &QSocketNotifier::activated, [this] { Check(); });
    }
    if (timeoutMs >= 0)
        FTimer.start(timeoutMs);
}

void TSocketWait::Stop() {
    FTimer.stop();
    // A notifier may be the sender of the call that stops the wait: it goes once the call is over.
    if (FReader) {
        FReader->setEnabled(false);
        FReader.release()->deleteLater();
    }
    if (FWriter) {
        FWriter->setEnabled(false);
        FWriter.release()->deleteLater();
    }
    FReady = nullptr;
}

void TSocketWait::Check() {
    // A notifier may wake without the socket being ready any more; poll decides.
    const short ready = PollNow(FFd, FEvents);
    if (ready)
        Finish(ready);
}

void TSocketWait::Finish(short revents) {
    const TReady ready = std::move(FReady);
    Stop();
    if (ready)
        ready(revents);
}

void RunWork(std::function<void()> work, QObject* context, std::function<void()> done) {
    auto pipe = std::make_shared<TDonePipe>();
    if (pipe2(pipe->Fds, O_CLOEXEC) != 0) {
        // No pipe to be told through: the work is done here, and the answer still comes through the loop.
        work();
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
        return;
    }
    new TWorkWatcher(pipe, context, std::move(done));
    std::thread([pipe, work = std::move(work)] {
        work();
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipe->Fds[1], &byte, 1);
    }).detach();
}
