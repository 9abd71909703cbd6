#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Status codes of the connection, as the old network pack numbered them.
enum TIdStatus { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsStatusText };

class TIdTCPClient;
using TIdStatusEvent = std::function<void(TIdTCPClient* axSender, TIdStatus axStatus, const QString& asStatusText)>;

// A blocking TCP client on the calling thread (POSIX sockets), with the operations the Time protocol needs.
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
    // The connect attempt gives up after this long (as the desktop system this design came from does), instead of
    // Linux's two minutes; one limit per server, whatever the number of its addresses. Host lookup is the system
    // resolver's. Waits let the program's windows draw (KeepDrawing).
    int ConnectTimeout = 21000;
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
