#include "sync/core/SyncRun.h"

#include <QtEndian>
#include <cstring>
#include <optional>

TSyncRunResult RunSyncLoop(const QStringList& servers, int& serverIndex, const TSyncRunCallbacks& callbacks) {
    TSyncRunResult result;
    if (servers.isEmpty()) {
        // Without a server no index would ever repeat; end at once.
        callbacks.SetStatus(QStringLiteral("Failed to set time. No time server in the list"));
        return result;
    }
    bool failed = false;
    std::optional<int> first;
    QString lastQueried;
    for (;;) {
        QString host;
        try {
            if (serverIndex >= servers.size())
                serverIndex = 0;
            if (serverIndex < 0)
                throw std::out_of_range("list index out of bounds");
            host = servers.at(serverIndex);
            QString status = QStringLiteral("Syncing time ... Server: ") + host;
            if (failed)
                status += QStringLiteral(", last query failed ...");
            callbacks.SetStatus(status);
            if (!first) {
                first = serverIndex;
            } else if (serverIndex == *first) {
                callbacks.SetStatus(QStringLiteral("Failed to set time. Last queried server: ") + lastQueried);
                result.Host = lastQueried;
                return result;
            }
            lastQueried = host;
            if (callbacks.Query(host)) {
                if (callbacks.Succeeded)
                    callbacks.Succeeded();
                callbacks.SetStatus(QStringLiteral("Time set! Reference server: ") + host);
                result.Success = true;
                result.Host = host;
                return result;
            }
        } catch (...) {
            // Any failure of a query, or of the list lookup, moves on to the next server.
        }
        ++serverIndex;
        failed = true;
    }
}

QByteArray LastSyncBytes(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}
