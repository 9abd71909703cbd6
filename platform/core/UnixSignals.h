#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns Unix signals into calls on the GUI thread. The handler only writes the signal's number to a socket pair; the
// event loop reads it and calls OnSignal, where anything may be done. While the object lives the signals named are
// handled (they no longer end the process); its destruction puts the earlier handlers back. One at a time.
class TUnixSignals : public QObject {
    Q_OBJECT
public:
    TUnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~TUnixSignals() override;
    TUnixSignals(const TUnixSignals&) = delete;
    TUnixSignals& operator=(const TUnixSignals&) = delete;

    // False when the socket pair or a handler could not be set up; the signals then keep their earlier handling.
    bool Installed() const { return FInstalled; }

    std::function<void(int signal)> OnSignal;

    // Runs OnSignal now for the signals that came while the event loop was not running (a long start), instead of at
    // the loop's first turn.
    void Poll() { ReadSignals(); }

private:
    void ReadSignals();

    struct TSaved;
    std::vector<TSaved> FSaved;
    QSocketNotifier* FNotifier = nullptr;
    bool FInstalled = false;
    bool FOwnsSockets = false;
};
