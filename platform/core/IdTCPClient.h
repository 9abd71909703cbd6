#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Status codes of the connection, as the old network pack numbered them.
enum TIdStatus { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsStatusText };

class TIdTCPClient;
using TIdStatusEvent = std::function<void(TIdTCPClient* axSender, TIdStatus axStatus, const QString& asStatusText)>;

// A TCP client with the operations the Time protocol needs (POSIX sockets). Its waits (connect, data, the host
// lookup on a thread of its own) give way to the event loop of the GUI thread, so reminders, the tray and signals go on
// meanwhile (EventWait.h); each operation still returns only when it is done, as a blocking call would.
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

    // Opens the connection. A dotted IPv4 or an IPv6 address is used directly; any other host is looked up and its
    // addresses (IPv6 and IPv4) are tried in the resolver's order, all within one ConnectTimeout. The input buffer
    // starts empty. Any failure closes the socket and raises EIdSocketError (the last address's error).
    void Connect();
    // Waits up to timeoutMs for data. Time-out: 0. Data: receives what is there (at most RecvBufferSize bytes),
    // appends it to the input buffer and returns the count. Peer closed: closes our side; raises
    // EIdConnClosedGracefully when the buffer is empty (and raiseExceptionIfDisconnected), else returns 0.
    // A socket error raises EIdSocketError.
    int ReadFromStack(bool raiseExceptionIfDisconnected, int timeoutMs, bool useBuffer);
    int InputBufferSize() const;
    // Takes the first four buffered bytes, network order to host order when convert is set.
    uint32_t ReadCardinal(bool convert);
    // Closes the connection if it is open; never raises.
    void Disconnect();
    bool Connected() const;

protected:
    void DoStatus(TIdStatus status, const QString& text);

private:
    int FSocket = -1;
    QByteArray FInputBuffer;
};
