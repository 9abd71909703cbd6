#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A Time protocol server on 127.0.0.1 (or ::1) with an ephemeral port, serving on its own thread so that the blocking
// client can run on the test's thread. Connections are served one after the other.
class TimeServer {
public:
    enum class Kind {
        Answer,
        Silent,
        CloseAtOnce,
        Reset,
        Drip,
        Refuse,
        AnswerThenSilent,
        DripThenSilent,
        AnswerThenReset,
        Flood,
        NeverAccept,
        DripFromStart
    };
    struct Behaviour {
        Kind What = Kind::Answer;
        QByteArray Bytes;
        int DelayMs = 0;
    };

    // Sends the bytes, then closes.
    static Behaviour Answer(const QByteArray& bytes) { return {Kind::Answer, bytes, 0}; }
    // Accepts and keeps the connection open, sending nothing, until the server stops.
    static Behaviour Silent() { return {Kind::Silent, {}, 0}; }
    // Accepts and closes without sending anything.
    static Behaviour CloseAtOnce() { return {Kind::CloseAtOnce, {}, 0}; }
    // Accepts and aborts the connection (RST), so the client's receive fails.
    static Behaviour Reset() { return {Kind::Reset, {}, 0}; }
    // Sends the bytes one at a time with a pause between them, then closes.
    static Behaviour Drip(const QByteArray& bytes, int delayMs) { return {Kind::Drip, bytes, delayMs}; }
    // A port nobody listens on: the client's connect is refused.
    static Behaviour Refuse() { return {Kind::Refuse, {}, 0}; }

    // Sends the bytes, then keeps the connection open without a word until the server stops.
    static Behaviour AnswerThenSilent(const QByteArray& bytes) { return {Kind::AnswerThenSilent, bytes, 0}; }
    // Drips the bytes, then keeps the connection open without a word until the server stops.
    static Behaviour DripThenSilent(const QByteArray& bytes, int delayMs) {
        return {Kind::DripThenSilent, bytes, delayMs};
    }
    // Like Drip, with the pause before the first byte too.
    static Behaviour DripFromStart(const QByteArray& bytes, int delayMs) {
        return {Kind::DripFromStart, bytes, delayMs};
    }
    // Sends the bytes, then aborts the connection (RST).
    static Behaviour AnswerThenReset(const QByteArray& bytes) { return {Kind::AnswerThenReset, bytes, 0}; }
    // Sends the bytes over and over, as fast as the client takes them, until the client goes away or FloodLimit
    // bytes have gone, then closes.
    static Behaviour Flood(const QByteArray& pattern) { return {Kind::Flood, pattern, 0}; }
    // Listens but never accepts: the kernel completes the handshake and the connection waits in the queue.
    static Behaviour NeverAccept() { return {Kind::NeverAccept, {}, 0}; }

    static constexpr qint64 FloodLimit = 100LL * 1024 * 1024;

    // The four bytes of a count, most significant first.
    static QByteArray Count(uint32_t count);

    // Which loopback address the server listens on.
    enum class Loopback { IPv4, IPv6 };

    // On 127.0.0.1 (or ::1 alone), at a free port or the given one.
    explicit TimeServer(Behaviour behaviour, Loopback on = Loopback::IPv4, int port = 0);
    ~TimeServer();
    TimeServer(const TimeServer&) = delete;
    TimeServer& operator=(const TimeServer&) = delete;

    int Port() const { return FPort; }
    int AcceptedCount() const;
    // Bytes that the kernel took from the server for sending, over every connection.
    qint64 BytesSent() const { return FBytesSent.load(); }
    // True once at least count connections were accepted, false after timeoutMs without them.
    bool WaitForAccepted(int count, int timeoutMs) const;
    // Closes every connection and the listener and ends the thread; the destructor calls it.
    void Stop();

private:
    void Run();
    void Serve(int connection);
    void Send(int connection, const char* data, size_t size);
    void SendFlood(int connection);
    bool Pause(int ms);  // false when the server is stopping

    Behaviour FBehaviour;
    int FPort = 0;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::vector<int> FOpen;  // silent connections; touched only by the server thread
    std::thread FThread;
    mutable std::mutex FMutex;
    mutable std::condition_variable FAcceptedChanged;
    int FAccepted = 0;
    std::atomic<qint64> FBytesSent{0};
};
