#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of its own on a socket in a temporary folder, for tests that need a session bus: never the user's.
// Ended by the destructor.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Started() const { return !FAddress.isEmpty(); }
    QString Address() const { return FAddress; }
    static bool Available();

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FAddress;
};
