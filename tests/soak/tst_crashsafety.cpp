// Kills a writer of the event store, timesync.ini and the registry-style store at random moments and checks after
// each kill that every file parses and holds one complete state: never empty, never torn between two writes.
// MYH_CRASH_KILLS sets the number of kills (40 by default; scripts/soak.sh runs more), MYH_SOAK_SEED the seed.

#include "events/core/EventStore.h"
#include "platform/core/Registry.h"
#include "tests/soak/CrashFiles.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <map>
#include <random>
#include <thread>

extern char** environ;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The writer process, ended by its PID whatever happens to the test.
class TWriter {
public:
    explicit TWriter(const QString& folder, const char* option = nullptr) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray path = CRASH_WRITER;
        const QByteArray arg = folder.toLocal8Bit();
        char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(arg.constData()),
                        const_cast<char*>(option), nullptr};
        if (posix_spawn(&FPid, path.constData(), &actions, nullptr, argv, environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FOut = fds[0];
    }
    ~TWriter() {
        Kill();
        if (FOut >= 0)
            close(FOut);
    }

    bool Started() const { return FPid > 0; }

    // Waits for the writer's first letter; false when none comes within the time-out.
    bool WaitReady(int timeoutMs) {
        pollfd fd{FOut, POLLIN, 0};
        char letter = 0;
        return poll(&fd, 1, timeoutMs) == 1 && read(FOut, &letter, 1) == 1 && letter == 'R';
    }

    // SIGKILL, then reaps it; the wait status.
    int Kill() {
        if (FPid <= 0)
            return FStatus;
        kill(FPid, SIGKILL);
        while (waitpid(FPid, &FStatus, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        return FStatus;
    }

    // Everything the writer reported after "R"; call after Kill().
    QByteArray Reports() {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        while ((n = read(FOut, buffer, sizeof buffer)) > 0)
            all.append(buffer, n);
        return all;
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
    int FStatus = 0;
};

}  // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private:
    QList<QByteArray> FStoreStates, FIniStates, FRegistryStates;

private slots:
    void initTestCase();
    void killsDuringSaves();
    void inPlaceWritesAreCaught();
};

// The bytes of every state, made by the same writes in a folder of their own.
void TestCrashSafety::initTestCase() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    CrashFiles::InitFiles(folder.Path());
    const QString store = folder.FilePath(CrashFiles::StoreName);
    const QString ini = folder.FilePath(CrashFiles::IniName);
    const QString registry = TRegistry::StoreFileName();
    QVERIFY(registry.startsWith(QDir::cleanPath(folder.Path() + "../config/")));

    FStoreStates = {ReadAll(store)};
    SaveEventStore(store, CrashFiles::StoreVersion(1));
    FStoreStates << ReadAll(store);
    QCOMPARE(CrashFiles::StoreState(store), 1);

    FIniStates = {ReadAll(ini)};
    for (int n = 0; n < 2 * CrashFiles::IniValues; ++n) {
        QCOMPARE(CrashFiles::IniState(ini), n);
        CrashFiles::WriteIni(ini, n);
        FIniStates << ReadAll(ini);
    }
    QCOMPARE(FIniStates.takeLast(), FIniStates.first());  // a whole cycle comes back to the start

    FRegistryStates = {ReadAll(registry)};
    for (int n = 0; n < 2 * CrashFiles::RegistryValues; ++n) {
        QCOMPARE(CrashFiles::RegistryState(), n);
        CrashFiles::WriteRegistry(n);
        FRegistryStates << ReadAll(registry);
    }
    QCOMPARE(FRegistryStates.takeLast(), FRegistryStates.first());

    for (const QList<QByteArray>* states : {&FStoreStates, &FIniStates, &FRegistryStates}) {
        for (int i = 0; i < states->size(); ++i) {
            QVERIFY(!states->at(i).isEmpty());
            QCOMPARE(states->indexOf(states->at(i)), i);  // all distinct, so a file names its state
        }
    }
}

void TestCrashSafety::killsDuringSaves() {
    const int kills = EnvInt("MYH_CRASH_KILLS", 40);
    const quint32 seed = quint32(EnvInt("MYH_SOAK_SEED", int(std::random_device()())));
    qInfo("kills %d, seed %u (MYH_SOAK_SEED repeats a run)", kills, seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 50000);

    ScopedPlatform platform;
    TempAppFolder folder(platform);
    CrashFiles::InitFiles(folder.Path());
    const QString store = folder.FilePath(CrashFiles::StoreName);
    const QString ini = folder.FilePath(CrashFiles::IniName);
    const QString registry = TRegistry::StoreFileName();
    const QString registryFolder = QFileInfo(registry).absolutePath();
    // What a save leaves when it is killed before the rename: its temporary file beside the target.
    const QRegularExpression saveFileTemp(R"(^\.(Horavel\.ini|timesync\.ini|registry\.reg)\.saving-\w{6}$)");

    QElapsedTimer timer;
    timer.start();
    std::map<char, int> landedIn;  // the write in progress at each kill: 's', 'i', 'r', or 'R' before any
    qint64 writes = 0;
    int filesChecked = 0, storeChanges = 0, iniChanges = 0, registryChanges = 0;
    int lastStore = 0, lastIni = 0, lastRegistry = 0;
    QStringList leftovers;
    for (int k = 0; k < kills; ++k) {
        {
            TWriter writer(folder.Path());
            QVERIFY(writer.Started());
            QVERIFY2(writer.WaitReady(20000), qPrintable(QString("writer %1 never got ready").arg(k)));
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            const int status = writer.Kill();
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                     qPrintable(QString("writer %1 ended by itself, status %2").arg(k).arg(status)));
            const QByteArray reports = writer.Reports();
            writes += reports.size();
            const char last = reports.isEmpty() ? 'R' : reports.back();
            ++landedIn[last == 'R' || last == 'r' ? 's' : last == 's' ? 'i' : 'r'];
        }

        const QByteArray storeBytes = ReadAll(store), iniBytes = ReadAll(ini), registryBytes = ReadAll(registry);
        QVERIFY2(!storeBytes.isEmpty() && !iniBytes.isEmpty() && !registryBytes.isEmpty(),
                 qPrintable(QString("empty file after kill %1").arg(k)));
        const int storeState = int(FStoreStates.indexOf(storeBytes));
        const int iniState = int(FIniStates.indexOf(iniBytes));
        const int registryState = int(FRegistryStates.indexOf(registryBytes));
        QVERIFY2(storeState >= 0, qPrintable(QString("event store torn after kill %1").arg(k)));
        QVERIFY2(iniState >= 0, qPrintable(QString("timesync.ini torn after kill %1:\n%2").arg(k).arg(iniBytes)));
        QVERIFY2(registryState >= 0,
                 qPrintable(QString("registry store torn after kill %1:\n%2").arg(k).arg(registryBytes)));
        // And the program's own readers agree.
        QCOMPARE(CrashFiles::StoreState(store), storeState);
        QCOMPARE(CrashFiles::IniState(ini), iniState);
        QCOMPARE(CrashFiles::RegistryState(), registryState);
        filesChecked += 3;
        storeChanges += storeState != lastStore;
        iniChanges += iniState != lastIni;
        registryChanges += registryState != lastRegistry;
        lastStore = storeState;
        lastIni = iniState;
        lastRegistry = registryState;

        leftovers.clear();
        for (const QString& dir : {folder.Path(), registryFolder}) {
            for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (name != CrashFiles::StoreName && name != CrashFiles::IniName && name != "registry.reg")
                    leftovers << name;
            }
        }
        for (const QString& name : leftovers)
            QVERIFY2(saveFileTemp.match(name).hasMatch(), qPrintable("unexpected file " + name));
        // At most one unfinished temporary file per kill.
        QVERIFY(leftovers.size() <= k + 1);
    }
    qInfo(
        "%d kills in %.1f s: %d files checked, %lld writes completed; kills landed in store %d, ini %d, "
        "registry %d; files changed between kills: store %d, ini %d, registry %d; leftover temporary files %lld %s",
        kills, timer.elapsed() / 1000.0, filesChecked, writes, landedIn['s'], landedIn['i'], landedIn['r'],
        storeChanges, iniChanges, registryChanges, qsizetype(leftovers.size()), qPrintable(leftovers.join(' ')));
    QVERIFY2(writes > 0, "the writer never completed a write: the kills tested nothing");
}

// The same kills against a writer that saves the store over the old file: the checks above must see the damage, or
// they would pass whatever the savers did.
void TestCrashSafety::inPlaceWritesAreCaught() {
    std::mt19937 random(quint32(EnvInt("MYH_SOAK_SEED", int(std::random_device()()))));
    std::uniform_int_distribution<int> delayUs(0, 50000);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString store = folder.FilePath(CrashFiles::StoreName);
    int kills = 0;
    QByteArray found;
    while (found.isEmpty() && kills < 40) {
        CrashFiles::InitFiles(folder.Path());
        TWriter writer(folder.Path(), "--in-place");
        QVERIFY(writer.WaitReady(20000));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        writer.Kill();
        ++kills;
        const QByteArray bytes = ReadAll(store);
        if (!FStoreStates.contains(bytes))
            found = bytes;
    }
    qInfo("a torn store after %d kills of the in-place writer (%lld of %lld bytes)", kills, found.size(),
          FStoreStates.first().size());
    QVERIFY(!found.isEmpty());
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
