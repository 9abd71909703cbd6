#pragma once

#include "platform/core/EventWait.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// Status codes of the connection, as the old network pack numbered them.
enum TIdStatus { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsStatusText };

class TIdTCPClient;
using TIdStatusEvent = std::function<void(TIdTCPClient* axSender, TIdStatus axStatus, const QString& asStatusText)>;

// A TCP client with the operations the Time protocol needs (POSIX sockets). The operations that wait (connect, wait
// for data) complete through the event loop: they take a callback, called with the outcome (a failure as an exception
// pointer) once it is there, possibly before the call returns when nothing had to be waited for. The host lookup runs
// on a thread of its own. One operation at a time; Cancel drops the pending one, whose callback then never comes.
// Status notifications come synchronously: before a host name is looked up (hsResolving), before the connect
// (hsConnecting), after a successful connect (hsConnected), before an open connection is closed
// (hsDisconnecting) and after it was closed (hsDisconnected).
class TIdTCPClient {
public:
    TIdTCPClient();
    virtual ~TIdTCPClient();
    TIdTCPClient(const TIdTCPClient&) = delete;
    TIdTCPClient& operator=(const TIdTCPClient&) = delete;

    QString Host;
    int Port = 0;
    TIdStatusEvent OnStatus;
    // The connect attempt gives up after this long instead of Linux's two minutes; one limit per server, whatever the
    // number of its addresses. 8 s leaves room for the first SYN and the three resends Linux makes at 1, 3 and 7 s, so
    // a server behind a lossy link still answers, while a list of servers behind a firewall that drops packets keeps
    // the wait window up for seconds per server, not half a minute.
    int ConnectTimeout = 8000;
    int RecvBufferSize = 32768;

    using TConnected = std::function<void(std::exception_ptr error)>;
    using TReceived = std::function<void(int count, std::exception_ptr error)>;

    // Opens the connection. A dotted IPv4 or an IPv6 address is used directly; any other host is looked up and its
    // addresses (IPv6 and IPv4) are tried in the resolver's order, all within one ConnectTimeout. The input buffer
    // starts empty. Any failure closes the socket and fails with EIdSocketError (the last address's error).
    void Connect(TConnected done);
    // Waits up to timeoutMs for data. Time-out: 0. Data: receives what is there (at most RecvBufferSize bytes),
    // appends it to the input buffer and gives the count. Peer closed: closes our side; fails with
    // EIdConnClosedGracefully when the buffer is empty (and raiseExceptionIfDisconnected), else gives 0.
    // A socket error fails with EIdSocketError.
    void ReadFromStack(bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer, TReceived done);
    // Drops the pending operation, if any, without a word; the connection stays as it is.
    void Cancel();
    int InputBufferSize() const;
    // Takes the first four buffered bytes, network order to host order when convert is set.
    uint32_t ReadCardinal(bool convert);
    // Closes the connection if it is open; never raises.
    void Disconnect();
    bool Connected() const;

protected:
    void DoStatus(TIdStatus status, const QString& text);

private:
    struct TPeer;
    void ConnectTo(std::shared_ptr<std::vector<TPeer>> peers, size_t index, int64_t deadline, TConnected done);
    void Connecting(std::shared_ptr<std::vector<TPeer>> peers, size_t index, int64_t deadline, int error,
                    TConnected done);
    void Receive(bool raiseExceptionIfDisconnected, int64_t deadline, bool bounded, bool useBuffer, TReceived done);

    int FSocket = -1;
    QByteArray FInputBuffer;
    TSocketWait FWait;
    // The host lookup's answer comes to this object; a new one drops an old lookup's answer.
    std::unique_ptr<QObject> FLookupContext;
};
