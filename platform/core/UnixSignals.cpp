#include "platform/core/UnixSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

struct TUnixSignals::TSaved {
    int Signal;
    struct sigaction Action;
};

namespace {

// [0] is written by the handler, [1] read by the event loop.
int SignalSockets[2] = {-1, -1};

extern "C" void WriteSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: should the socket ever be full, the signals already waiting there do the work.
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[0], &number, 1);
    errno = savedErrno;
}

}  // namespace

TUnixSignals::TUnixSignals(std::initializer_list<int> signalNumbers, QObject* parent) : QObject(parent) {
    if (SignalSockets[0] >= 0)
        return;  // another one is installed
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, SignalSockets) != 0) {
        SignalSockets[0] = SignalSockets[1] = -1;
        return;
    }
    FOwnsSockets = true;
    FNotifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TUnixSignals::ReadSignals);
    FInstalled = true;
    for (const int signal : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = WriteSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls (a blocking read, a poll of the sound's main loop) go on.
        action.sa_flags = SA_RESTART;
        TSaved saved{signal, {}};
        if (::sigaction(signal, &action, &saved.Action) != 0) {
            FInstalled = false;
            continue;
        }
        FSaved.push_back(saved);
    }
}

TUnixSignals::~TUnixSignals() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it)
        ::sigaction(it->Signal, &it->Action, nullptr);
    delete FNotifier;
    if (FOwnsSockets) {
        ::close(SignalSockets[0]);
        ::close(SignalSockets[1]);
        SignalSockets[0] = SignalSockets[1] = -1;
    }
}

void TUnixSignals::ReadSignals() {
    if (!FOwnsSockets)
        return;
    unsigned char numbers[64];
    ssize_t got;
    while ((got = ::read(SignalSockets[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (OnSignal)
                OnSignal(numbers[i]);
        }
    }
}
