#pragma once

#include "tests/support/ScopedEnvVariable.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class QProcess;

// A private PulseAudio daemon with a null sink, reachable only through a socket in a temporary folder, and one
// silent low-latency stream playing into it, so that the sink runs in small steps and playback takes as long as the
// sound lasts. Start() points PULSE_SERVER at it for this process (and PULSE_COOKIE into the temporary folder, so no
// client writes one into the real home); the destructor ends both programs by their PIDs and restores both.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Whether pulseaudio, pacat and pactl are installed.
    static bool Installed();
    // False when not installed or when the daemon does not come up; Error() then says why.
    bool Start();
    void Stop();
    QString Error() const { return FError; }
    // "unix:<socket>"
    QString Address() const;
    QString SocketPath() const;

private:
    bool Fail(const QString& why);
    bool WaitForSocket(int timeoutMs) const;
    bool WaitForLowLatency(int timeoutMs) const;
    QString DaemonLog() const;

    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FDaemon;
    std::unique_ptr<QProcess> FSilence;
    std::optional<ScopedEnvVariable> FServerEnv;
    std::optional<ScopedEnvVariable> FCookieEnv;
    QString FError;
};
