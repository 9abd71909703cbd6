#include "platform/core/ClockSetter.h"

#include "platform/core/EventWait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <limits>

namespace {

int SetRealtimeClock(const timespec& target) {
    return clock_settime(CLOCK_REALTIME, &target) == 0 ? 0 : errno;
}

// Tells the caller that the system's password dialog may come up, and that it is gone again, whatever happens.
class TAuthorizationWait {
public:
    explicit TAuthorizationWait(const TClockRequest& request) : FRequest(request) {
        if (FRequest.Interactive && FRequest.OnAuthorizationWait)
            FRequest.OnAuthorizationWait(true);
    }
    ~TAuthorizationWait() {
        if (FRequest.Interactive && FRequest.OnAuthorizationWait)
            FRequest.OnAuthorizationWait(false);
    }
    TAuthorizationWait(const TAuthorizationWait&) = delete;
    TAuthorizationWait& operator=(const TAuthorizationWait&) = delete;

private:
    const TClockRequest& FRequest;
};

// Waits for the reply with the event loop running; raises EWaitAbandoned when the program ends meanwhile.
void WaitForCall(QDBusPendingCall& pending) {
    if (pending.isFinished())
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        pending.waitForFinished();
        return;
    }
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&loop] { loop.exit(1); });
    if (!pending.isFinished() && loop.exec() != 1)
        throw EWaitAbandoned();
}

}  // namespace

TClockSetResult SetClockWith(const TClockRequest& request, const TClockBackends& backends) {
    timespec target{};
    target.tv_sec = std::time_t(request.UnixSeconds);
    target.tv_nsec = 0;
    const int error = backends.SetDirectly(target);
    if (error == 0)
        return TClockSetResult::Set;
    // Only a missing right is worth asking the time service about; it checks the user's right itself.
    if (error == EPERM)
        return backends.AskTimeService(request);
    // The system takes no such time (before 1970, beyond its range): the answer is at fault, not this machine.
    if (error == EINVAL)
        return TClockSetResult::Rejected;
    return TClockSetResult::NotAllowed;
}

TClockSetResult TimeServiceErrorResult(const QString& errorName) {
    if (errorName == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return TClockSetResult::Automatic;
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        return TClockSetResult::Rejected;
    // Denied, authorization needed but not allowed, no service, no bus, no answer in time.
    return TClockSetResult::NotAllowed;
}

int TimeServiceTimeoutMs(bool interactive) {
    // Two minutes to read the dialog and type a password; without a dialog polkit answers at once.
    return interactive ? 120000 : 25000;
}

static int64_t RealtimeMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

TClockSetResult SetClockByTimeService(const TClockRequest& request) {
    // The time service takes microseconds as a signed 64-bit number.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000000 / 2;
    if (request.UnixSeconds > limit || request.UnixSeconds < -limit)
        return TClockSetResult::Rejected;
    // A connection of our own, made for this call and dropped after it: the bus named now is the one asked.
    const QString address = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")
                                ? qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS")
                                : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString name = QStringLiteral("myhoravel-time-service");
    TClockSetResult result = TClockSetResult::NotAllowed;
    const auto dropConnection = qScopeGuard([&name] { QDBusConnection::disconnectFromBus(name); });
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
            // A correction relative to the clock, reckoned now, not an instant: the service applies it only once the
            // user has typed the password, however long that takes, and an instant would by then lie in the past.
            call << qlonglong(request.UnixSeconds * 1000000 - RealtimeMicroseconds()) << true << request.Interactive;
            call.setInteractiveAuthorizationAllowed(request.Interactive);
            TAuthorizationWait wait(request);
            QDBusPendingCall pending = bus.asyncCall(call, TimeServiceTimeoutMs(request.Interactive));
            // The reply and its time-out come through the event loop, which meanwhile serves the rest of the program.
            WaitForCall(pending);
            const QDBusMessage reply = pending.reply();
            result = reply.type() == QDBusMessage::ReplyMessage ? TClockSetResult::Set
                                                                : TimeServiceErrorResult(reply.errorName());
        }
    }
    return result;
}

TClockSetResult RealSetLocalClock(const TClockRequest& request) {
    return SetClockWith(request, {SetRealtimeClock, SetClockByTimeService});
}
