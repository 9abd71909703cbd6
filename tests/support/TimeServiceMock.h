#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A stand-in for the system's time service (org.freedesktop.timedate1): python3-dbusmock's timedated template on a
// private bus of its own, never the real system bus. SetTime records its arguments ("usec relative interactive" per
// line, with the instant the clock would be set to) and can be made to answer with an error instead. Both processes are
// ended by the destructor.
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

    // From now on SetTime records its call and then fails with this D-Bus error (empty: succeeds). A delay makes it
    // answer that much later, as a password dialog would; a relative request is applied after it. The calls recorded
    // so far are forgotten.
    bool AnswerSetTime(const QString& errorName = {}, int delayMs = 0);
    // One SetTime call: its arguments, and the instant (microseconds since 1970) the clock would be set to.
    struct TCall {
        qint64 Usec = 0;
        bool Relative = false;
        bool Interactive = false;
        qint64 AppliedUsec = 0;
    };
    QList<TCall> Calls() const;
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
