#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A stand-in for the system's time service (org.freedesktop.timedate1): python3-dbusmock's timedated template on a
// private bus of its own, never the real system bus. SetTime records its arguments ("usec relative interactive" per
// line) and can be made to answer with an error instead. Both processes are ended by the destructor.
class TimeServiceMock {
public:
    TimeServiceMock();
    ~TimeServiceMock();
    TimeServiceMock(const TimeServiceMock&) = delete;
    TimeServiceMock& operator=(const TimeServiceMock&) = delete;

    // The bus and the service are up.
    bool Started() const { return FStarted; }
    QString Error() const { return FError; }
    // The private bus, for DBUS_SYSTEM_BUS_ADDRESS.
    QString Address() const { return FAddress; }

    // From now on SetTime records its arguments and then fails with this D-Bus error (empty: succeeds). A delay makes
    // it take that long to answer. The calls recorded so far are forgotten.
    bool AnswerSetTime(const QString& errorName = {}, int delayMs = 0);
    // SetTime's calls since AnswerSetTime, one "usec relative interactive" each (relative and interactive as 0 or 1).
    QStringList Calls() const;
    // Ends the service (the bus stays), so that the name has no owner.
    void StopService();

    // The python that has the dbusmock module, and whether it and dbus-daemon are installed.
    static QString Python();
    static bool Available();

private:
    QTemporaryDir FDir;
    QProcess FBus;
    QProcess FService;
    QString FAddress;
    QString FError;
    bool FStarted = false;
};
