#pragma once

#include "platform/core/EventWait.h"
#include "platform/core/Platform.h"
#include "sync/core/AnswerCheck.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// A server list line naming an SNTP server rather than a Time-protocol one: "ntp:" and the host.
extern const char* const SntpPrefix;
// The host of an SNTP line, or empty when the line names a Time-protocol server.
QString SntpHost(const QString& entry);

// Seconds since 1900-01-01 00:00 UTC as NTP carries them (32.32 fixed point), and back, both for seconds since 1970.
uint64_t NtpTimestamp(double unixSeconds);
double NtpToUnix(uint64_t timestamp);

// What a reply says, once it passed the checks of a careful client.
struct TSntpReply {
    double Offset = 0;     // seconds to add to the clock
    double Delay = 0;      // round trip, less the server's own time
    double Precision = 0;  // the server's clock resolution, seconds
};

// Checks one reply to the request whose transmit timestamp was origin, sent at t1 and received at t4 (the clock's
// readings, seconds since 1970). False, with the reason, for what a careful client refuses: a wrong length, mode or
// version, a kiss-o'-death or stratum 0, an unsynchronised server (leap indicator 3), a zero transmit time, a
// negative delay. A reply whose origin is not origin is no reply to this request (spoofed or stale): Ignore is set,
// and the client goes on waiting.
bool ParseSntpReply(const QByteArray& packet, uint64_t origin, double t1, double t4, TSntpReply& reply, QString& reason,
                    bool& ignore);

// An SNTP client (RFC 4330: NTPv4 client mode over UDP): one request, one reply, the offset from the four timestamps.
// Its queries complete through the event loop, as the Time protocol client's do.
class TSntpClient : public TAnswerJudge {
public:
    TSntpClient();
    ~TSntpClient();
    TSntpClient(const TSntpClient&) = delete;
    TSntpClient& operator=(const TSntpClient&) = delete;

    QString Host;
    int Port = 123;
    int Timeout = 3000;  // ms for the reply
    bool Interactive = false;
    std::function<void(bool waiting)> OnAuthorizationWait;
    // The last reply taken, and why the last one was refused (empty when none was).
    TSntpReply LastReply;
    QString LastRefusal;

    using TClockDone = std::function<void(bool set, std::exception_ptr error)>;
    // Asks the server and sets the clock by the relative correction, to the microsecond. False without a usable
    // reply in Timeout or when the clock was refused; a failure of the lookup or the socket comes as the error.
    void SetClockFromServer(TClockDone done);
    void CancelQuery();

private:
    void Send(const QByteArray& address, TClockDone done);
    void Wait(TClockDone done);
    void Answered(const TSntpReply& reply, TClockDone done);
    void Close();
    int FSocket = -1;
    uint64_t FOrigin = 0;
    double FSentAt = 0;
    int64_t FDeadline = 0;
    TSocketWait FWait;
    std::unique_ptr<QObject> FLookupContext;
    std::shared_ptr<int> FQuery = std::make_shared<int>(0);
};
