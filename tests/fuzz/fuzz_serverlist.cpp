// The server list reader on any bytes.
#include "sync/core/ServerList.h"
#include "tests/fuzz/FuzzSupport.h"

int FuzzServerList(const uint8_t* data, size_t size) {
    const QString path = FuzzFolder() + QStringLiteral("/TimeServers.data");
    WriteFuzzFile(path, FuzzInput(data, size));
    const QStringList servers = LoadServerList(path);
    for (const QString& server : servers) {
        // Pieces of at most 255 characters, never empty, no control characters or blanks at either end.
        FUZZ_CHECK(!server.isEmpty());
        FUZZ_CHECK(server.size() <= 255);
        FUZZ_CHECK(server.front().unicode() > 32 && server.back().unicode() > 32);
        FUZZ_CHECK(!server.contains(QLatin1Char('\n')) && !server.contains(QLatin1Char('\r')));
    }
    // A readable file is never replaced by the default server.
    FUZZ_CHECK(size > 0 || servers.isEmpty());
    return 0;
}

MYH_FUZZ_ENTRY(FuzzServerList)
