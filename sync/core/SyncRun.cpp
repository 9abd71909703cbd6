#include "sync/core/SyncRun.h"

#include "platform/core/EventWait.h"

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
        if (serverIndex < 0) {
            // Every lookup below 0 fails before any text or first server is recorded, one index at a time until 0;
            // going straight there gives the same texts and order without 2^31 rounds for a damaged index.
            serverIndex = 0;
            failed = true;
        }
        try {
            if (serverIndex >= servers.size())
                serverIndex = 0;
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
        } catch (const EClockNotSet& e) {
            // The server answered; this machine refused. Asking the others would only fail the same way.
            callbacks.SetStatus(QStringLiteral("Failed to set time. ") + e.Message());
            result.StoppedLocally = true;
            result.Host = host;
            return result;
        } catch (const EWaitAbandoned&) {
            // The program is ending: nobody is left to read another text.
            result.Host = lastQueried;
            return result;
        } catch (...) {
            // Any failure of a query, or of the list lookup, moves on to the next server.
        }
        ++serverIndex;
        failed = true;
    }
}

QString ClockNotSetReason(TClockSetResult result) {
    switch (result) {
        case TClockSetResult::NotAllowed:
            return QStringLiteral("Not allowed");
        case TClockSetResult::Automatic:
            return QStringLiteral("System sync is on");
        case TClockSetResult::Set:
        case TClockSetResult::Rejected:
            break;
    }
    return {};
}

uint32_t TQueryPacer::WaitMs(const QString& host, uint32_t now) const {
    const auto last = FLastAsked.constFind(host);
    if (last == FLastAsked.cend())
        return 0;
    // Unsigned subtraction: a wrap of the tick counter in between does no harm.
    const uint32_t since = now - *last;
    return since >= IntervalMs ? 0 : IntervalMs - since;
}

void TQueryPacer::Asked(const QString& host, uint32_t now) {
    FLastAsked.insert(host, now);
}

QByteArray LastSyncBytes(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}
