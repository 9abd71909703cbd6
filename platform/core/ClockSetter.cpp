#include "platform/core/ClockSetter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cerrno>
#include <limits>

namespace {

int SetRealtimeClock(const timespec& target) {
    return clock_settime(CLOCK_REALTIME, &target) == 0 ? 0 : errno;
}

// Tells the caller that the system's password dialog may come up, and that it is gone again.
void AnnounceAuthorizationWait(const TClockRequest& request, bool waiting) {
    if (request.Interactive && request.OnAuthorizationWait)
        request.OnAuthorizationWait(waiting);
}

}  // namespace

void SetClockWith(const TClockRequest& request, const TClockBackends& backends, TClockSetDone done) {
    timespec target{};
    target.tv_sec = std::time_t(request.UnixSeconds);
    target.tv_nsec = long(request.Microseconds) * 1000;
    const int error = backends.SetDirectly(target);
    if (error == 0)
        return done(TClockSetResult::Set);
    // Only a missing right is worth asking the time service about; it checks the user's right itself.
    if (error == EPERM)
        return backends.AskTimeService(request, std::move(done));
    // The system takes no such time (before 1970, beyond its range): the answer is at fault, not this machine.
    if (error == EINVAL)
        return done(TClockSetResult::Rejected);
    done(TClockSetResult::NotAllowed);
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

void SetClockByTimeService(const TClockRequest& request, TClockSetDone done) {
    // The time service takes microseconds as a signed 64-bit number.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000000 / 2;
    if (request.UnixSeconds > limit || request.UnixSeconds < -limit)
        return done(TClockSetResult::Rejected);
    // A connection of our own, made for this call and dropped after it: the bus named now is the one asked. Each call
    // has a name of its own, so that a call abandoned by its run cannot drop the connection of the next.
    static int calls = 0;
    const QString address = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")
                                ? qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS")
                                : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString name = QStringLiteral("myhoravel-time-service-%1").arg(++calls);
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return done(TClockSetResult::NotAllowed);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"));
    // A correction relative to the clock, reckoned now, not an instant: the service applies it only once the user has
    // typed the password, however long that takes, and an instant would by then lie in the past.
    call << qlonglong(request.UnixSeconds * 1000000 + request.Microseconds - RealtimeMicroseconds()) << true
         << request.Interactive;
    call.setInteractiveAuthorizationAllowed(request.Interactive);
    AnnounceAuthorizationWait(request, true);
    // The reply and its time-out come through the event loop, which meanwhile serves the rest of the program.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, TimeServiceTimeoutMs(request.Interactive)));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, name, request, done = std::move(done)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         QDBusConnection::disconnectFromBus(name);
                         AnnounceAuthorizationWait(request, false);
                         done(reply.type() == QDBusMessage::ReplyMessage ? TClockSetResult::Set
                                                                         : TimeServiceErrorResult(reply.errorName()));
                     });
}

void RealSetLocalClock(const TClockRequest& request, TClockSetDone done) {
    SetClockWith(request, {SetRealtimeClock, SetClockByTimeService}, std::move(done));
}
