#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

// Tells when the computer has woken from sleep, so the clock, which drifted meanwhile, can be set again.
//
// Two ways, both always on: the login manager's announcement on the system bus (org.freedesktop.login1.Manager
// PrepareForSleep, false on waking), and, for sessions without one, the boot-time clock running ahead of the monotonic
// clock (only the first counts the time asleep), checked at each call of CheckClocks. One wake gives one Woke, DelayMs
// after it was noticed: the network (Wi-Fi association, DHCP) needs that long to come back.
class TWakeWatch : public QObject {
    Q_OBJECT
public:
    // The time from a wake to Woke.
    static constexpr int DefaultDelayMs = 10000;
    // Less time asleep than this, seen through the clocks, is no wake worth a run: the clock cannot have drifted.
    static constexpr int64_t MinSleepMs = 5000;

    // Clock readings in milliseconds (CLOCK_BOOTTIME and CLOCK_MONOTONIC); tests replace them before Start.
    std::function<int64_t()> BootTimeMs;
    std::function<int64_t()> MonotonicMs;
    int DelayMs = DefaultDelayMs;

    explicit TWakeWatch(QObject* parent = nullptr);
    ~TWakeWatch() override;

    // Takes the clocks' first reading.
    void Start();
    // Listens to the login manager on the system bus at this address (DBUS_SYSTEM_BUS_ADDRESS, else the standard
    // socket when empty). False when there is no bus; the clocks still tell.
    bool ListenToLoginManager(const QString& address = {});
    // Compares the clocks with their last reading; a jump means the computer slept.
    void CheckClocks();
    // A wake has been noticed and Woke is still to come.
    bool WakePending() const { return FDelay.isActive(); }

signals:
    // DelayMs after a wake.
    void Woke();

private slots:
    // The login manager's announcement: true before sleeping, false after waking.
    void PrepareForSleep(bool start);

private:
    void Wake();
    int64_t SleptMs() const;

    QTimer FDelay;
    int64_t FSleptMs = 0;  // boot time minus monotonic time at the last reading
    QString FBusName;      // our connection's name, while connected
};

// The real clocks, in milliseconds.
int64_t RealBootTimeMs();
int64_t RealMonotonicMs();
