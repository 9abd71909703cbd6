/*
 * Gives tests a controlled platform, a throwaway application folder and repeatable noise.
 * ScopedPlatform swaps entries of the global platform table for lambdas that read its members at
 * call time, so a setter takes effect at once, and that record requests in its public lists.
 * TempAppFolder builds on such a guard, pointing its executable path and XDG_CONFIG_HOME into a
 * temporary folder.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

ScopedPlatform::ScopedPlatform() : FSaved(Platform()) {
    TPlatform& p = Platform();
    p.Now = [this] { return FNow; };
    // The fake clock, as an instant: local time less the fake zone's offset.
    p.UnixTime = [this] {
        // The biases are minutes to add to local time to get UTC. With Bias -60 and StandardBias
        // 0, 10:00 local becomes 09:00 UTC, 3600 s less. Any id other than daylight takes
        // StandardBias.
        const int bias = FZone.Bias + (FZoneId == TIME_ZONE_ID_DAYLIGHT ? FZone.DaylightBias : FZone.StandardBias);
        return (FNow - 25569.0) * 86400.0 + bias * 60.0;
    };
    p.BuildDate = [this] { return BuildDateValue; };
    p.GetTickCount = [this] { return FTicks; };
    p.GetTimeZoneInformation = [this](TTimeZoneInformation& info) {
        info = FZone;
        return FZoneId;
    };
    p.SetLocalClock = [this](const TClockRequest& request, TClockSetDone done) {
        // The three lists grow together, so one index means the same request in each. FNow stays
        // as it was, and done is called before this returns.
        ClockSets.push_back(request.UnixSeconds);
        ClockInstants.push_back(double(request.UnixSeconds) + request.Microseconds / 1e6);
        ClockSetsInteractive.push_back(request.Interactive);
        done(ClockSetResult);
    };
    p.PlaySoundFile = [this](const QString& path) {
        SoundsPlayed << path;
        return SoundResult;
    };
    p.ShellOpen = [this](const QString& path) { Opened << path; };
    p.ExecutablePath = [this] { return FExecutablePath; };
    p.ShowErrorBox = [this](const QString& message) { Errors << message; };
    p.ShowErrorNotice = [this](const QString& message) { Notices << message; };
    p.ShowHelp = [this](const QString& file, int context) { HelpShown.emplace_back(file, context); };
    // No real waiting: the tick counter moves on by the pause, as a real one would, and the run goes on at once.
    p.Pause = [this](int ms, QObject*, std::function<void()> resume) {
        // resume runs inside this call, so the caller must be ready to be re-entered. Only the
        // ticks move; FNow does not.
        Pauses.push_back(ms);
        FTicks += uint32_t(ms);
        resume();
    };
    FNow = EncodeDateTime(2026, 12, 15, 10, 0, 0);
}

ScopedPlatform::~ScopedPlatform() {
    // The installed lambdas hold this guard's address, so they must be gone before it is. Nested
    // guards have to end in reverse order for the right table to return.
    Platform() = FSaved;
}

void ScopedPlatform::SetNow(TDateTime now) {
    FNow = now;
}
void ScopedPlatform::AdvanceSeconds(double seconds) {
    // FNow counts days: 43200 seconds add 0.5. The tick counter is left alone.
    FNow += seconds / 86400.0;
}
void ScopedPlatform::SetTimeZone(int id, TTimeZoneInformation info) {
    FZoneId = id;
    FZone = info;
}
void ScopedPlatform::SetExecutablePath(const QString& path) {
    FExecutablePath = path;
}

TempAppFolder::TempAppFolder(ScopedPlatform& platform)
    : FOldConfigHome(qgetenv("XDG_CONFIG_HOME")), FHadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    QDir(FDir.path()).mkpath("app");
    QDir(FDir.path()).mkpath("config");
    platform.SetExecutablePath(FDir.path() + "/app/myhoravel");
    qputenv("XDG_CONFIG_HOME", (FDir.path() + "/config").toUtf8());
}

TempAppFolder::~TempAppFolder() {
    // An unset variable must be removed again, not restored as an empty one.
    if (FHadConfigHome)
        qputenv("XDG_CONFIG_HOME", FOldConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TempAppFolder::Path() const {
    return FDir.path() + "/app/";
}

void TempAppFolder::WriteFile(const QString& name, const QByteArray& content) const {
    QFile f(FilePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(content);
}

QByteArray TempAppFolder::ReadFile(const QString& name) const {
    QFile f(FilePath(name));
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray RandomBytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Overwrites every uninitialized byte with a value from 0 to 255.
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}
