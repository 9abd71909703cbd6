#include "platform/core/ClockSetter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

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

TClockSetResult SetClockByTimeService(const TClockRequest& request) {
    // The time service takes microseconds since 1970 as a signed 64-bit number.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000000;
    if (request.UnixSeconds > limit || request.UnixSeconds < -limit)
        return TClockSetResult::Rejected;
    const qlonglong usecUtc = qlonglong(request.UnixSeconds) * 1000000;

    // A connection of our own, made for this call and dropped after it: the bus named now is the one asked.
    const QString address = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")
                                ? qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS")
                                : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString name = QStringLiteral("myhoravel-time-service");
    TClockSetResult result = TClockSetResult::NotAllowed;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
            call << usecUtc << false << request.Interactive;
            call.setInteractiveAuthorizationAllowed(request.Interactive);
            TAuthorizationWait wait(request);
            const QDBusPendingCall pending = bus.asyncCall(call, TimeServiceTimeoutMs(request.Interactive));
            // The reply and the time-out are handled on the bus's own thread; this one only keeps windows drawn.
            while (!pending.isFinished()) {
                KeepDrawing();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const QDBusMessage reply = pending.reply();
            result = reply.type() == QDBusMessage::ReplyMessage ? TClockSetResult::Set
                                                                : TimeServiceErrorResult(reply.errorName());
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

TClockSetResult RealSetLocalClock(const TClockRequest& request) {
    return SetClockWith(request, {SetRealtimeClock, SetClockByTimeService});
}
