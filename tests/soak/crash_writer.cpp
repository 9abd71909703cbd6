// Rewrites the event store, timesync.ini and the registry-style store in an endless loop until it is killed.
// Usage: crash_writer <app folder ending with '/'> [--in-place]; the registry-style store follows XDG_CONFIG_HOME.
// --in-place writes the event store over the old file instead, as a naive program would: the driver uses it to show
// that its checks do catch a torn file.
// Writes "R" to standard output once it is about to write, then one letter per completed write: 's' (store),
// 'i' (timesync.ini), 'r' (registry), so that the driver can tell where each kill landed.

#include "events/core/EventStore.h"
#include "platform/core/Exceptions.h"
#include "tests/soak/CrashFiles.h"

#include <unistd.h>
#include <QFile>
#include <cstdio>
#include <cstring>

namespace {

void Report(char letter) {
    if (write(STDOUT_FILENO, &letter, 1) != 1)
        _exit(4);  // the driver has gone
}

// The bytes the store's saver makes for a list.
QByteArray StoreBytes(const QString& path, const TEventList& list) {
    const QString temp = path + QStringLiteral(".bytes");
    SaveEventStore(temp, list);
    QFile file(temp);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return content;
}

// Truncates the store and writes it again in small pieces, each pushed to the disk, so that a kill finds it half done.
void SaveInPlace(const QString& path, const QByteArray& content) {
    QFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EWriteError(QStringLiteral("Unable to write to ") + path);
    for (qsizetype at = 0; at < content.size(); at += 1024) {
        target.write(content.mid(at, 1024));
        target.flush();
        fdatasync(target.handle());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool inPlace = argc == 3 && std::strcmp(argv[2], "--in-place") == 0;
    if (argc != 2 && !inPlace) {
        std::fprintf(stderr, "usage: crash_writer <app folder/> [--in-place]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString storePath = folder + CrashFiles::StoreName;
    const QString iniPath = folder + CrashFiles::IniName;
    try {
        // Carry on from whatever state the previous writer was killed in.
        const int storeState = CrashFiles::StoreState(storePath);
        qint64 iniWrite = CrashFiles::IniState(iniPath);
        qint64 registryWrite = CrashFiles::RegistryState();
        if (storeState < 0 || iniWrite < 0 || registryWrite < 0) {
            std::fprintf(stderr, "crash_writer: found a file in no known state (store %d, ini %lld, registry %lld)\n",
                         storeState, static_cast<long long>(iniWrite), static_cast<long long>(registryWrite));
            return 3;
        }
        const TEventVector versions[2] = {CrashFiles::StoreVersion(0), CrashFiles::StoreVersion(1)};
        const QByteArray inPlaceBytes[2] = {inPlace ? StoreBytes(storePath, versions[0]) : QByteArray(),
                                            inPlace ? StoreBytes(storePath, versions[1]) : QByteArray()};
        int storeVersion = 1 - storeState;
        Report('R');
        for (;;) {
            if (inPlace)
                SaveInPlace(storePath, inPlaceBytes[storeVersion]);
            else
                SaveEventStore(storePath, versions[storeVersion]);
            storeVersion = 1 - storeVersion;
            Report('s');
            CrashFiles::WriteIni(iniPath, iniWrite++);
            Report('i');
            CrashFiles::WriteRegistry(registryWrite++);
            Report('r');
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "crash_writer: %s\n", e.what());
        return 1;
    }
}
