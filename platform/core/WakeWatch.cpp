#include "platform/core/WakeWatch.h"

#include <time.h>
#include <QDBusConnection>

namespace {
int64_t ClockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

int64_t RealBootTimeMs() {
    return ClockMs(CLOCK_BOOTTIME);
}

int64_t RealMonotonicMs() {
    return ClockMs(CLOCK_MONOTONIC);
}

TWakeWatch::TWakeWatch(QObject* parent) : QObject(parent), BootTimeMs(RealBootTimeMs), MonotonicMs(RealMonotonicMs) {
    FDelay.setSingleShot(true);
    FDelay.setTimerType(Qt::PreciseTimer);
    connect(&FDelay, &QTimer::timeout, this, &TWakeWatch::Woke);
}

TWakeWatch::~TWakeWatch() {
    if (!FBusName.isEmpty())
        QDBusConnection::disconnectFromBus(FBusName);
}

void TWakeWatch::Start() {
    FSleptMs = SleptMs();
}

int64_t TWakeWatch::SleptMs() const {
    return BootTimeMs() - MonotonicMs();
}

bool TWakeWatch::ListenToLoginManager(const QString& address) {
    QString bus = address;
    if (bus.isEmpty())
        bus = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")
                  ? qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS")
                  : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    const QString name = QStringLiteral("myhoravel-login-manager");
    QDBusConnection connection = QDBusConnection::connectToBus(bus, name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    FBusName = name;
    // Named by its well-known name, the signal is taken only from the name's owner: on the system bus only the login
    // manager may own it, so no other program can make us sync.
    return connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                              SLOT(PrepareForSleep(bool)));
}

void TWakeWatch::PrepareForSleep(bool start) {
    if (start) {
        // Going to sleep: a run now would find the network going away; the wake starts one.
        FDelay.stop();
        return;
    }
    Wake();
}

void TWakeWatch::CheckClocks() {
    const int64_t slept = SleptMs();
    const bool woke = slept - FSleptMs >= MinSleepMs;
    FSleptMs = slept;
    if (woke)
        Wake();
}

void TWakeWatch::Wake() {
    // Whichever way a wake is noticed first, the other finds it pending: one wake, one run.
    FSleptMs = SleptMs();
    if (!FDelay.isActive())
        FDelay.start(DelayMs);
}
