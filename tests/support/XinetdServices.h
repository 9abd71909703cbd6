#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// xinetd's built-in services ("time", "daytime", "chargen", ...) on free loopback ports, run by a private xinetd
// with its own configuration and log file, ended (by its PID) when this object goes.
class XinetdServices {
public:
    XinetdServices() = default;
    ~XinetdServices();
    XinetdServices(const XinetdServices&) = delete;
    XinetdServices& operator=(const XinetdServices&) = delete;

    // The xinetd program, or empty when it is not installed.
    static QString Program();
    // Starts the named stream services and waits until each takes connections. False with the reason in Error().
    bool Start(const QStringList& services);
    bool Running() const { return FProcess.state() == QProcess::Running; }
    int Port(const QString& service) const { return FPorts.value(service); }
    QString Error() const { return FError; }

private:
    bool Fail(const QString& reason);
    QTemporaryDir FDir;
    QProcess FProcess;
    QMap<QString, int> FPorts;
    QString FError;
};

// A loopback port that was free a moment ago.
int FreeLoopbackPort();
