#include "platform/core/UnixSignals.h"

#include <QCoreApplication>
#include <QTest>
#include <csignal>

namespace {
volatile std::sig_atomic_t EarlierHandlerCalls = 0;
extern "C" void EarlierHandler(int) {
    EarlierHandlerCalls = EarlierHandlerCalls + 1;
}

using THandler = void (*)(int);

THandler CurrentHandler(int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}
}  // namespace

class TestUnixSignals : public QObject {
    Q_OBJECT
private slots:
    void signalsArriveOnTheEventLoop_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    // The process lives on; the number comes to the handler on the event loop, once per signal.
    void signalsArriveOnTheEventLoop() {
        QFETCH(int, signal);
        TUnixSignals handled({SIGTERM, SIGHUP, SIGINT});
        QVERIFY(handled.Installed());
        QList<int> seen;
        handled.OnSignal = [&](int number) { seen << number; };
        std::raise(signal);
        QVERIFY(seen.isEmpty());  // not inside the signal handler
        QTRY_COMPARE(seen, QList<int>{signal});
        std::raise(signal);
        std::raise(SIGHUP);
        QTRY_COMPARE(seen, (QList<int>{signal, signal, SIGHUP}));
    }

    // Signals not named keep their handling; the earlier handlers come back when the object goes.
    void earlierHandlingComesBack() {
        std::signal(SIGHUP, EarlierHandler);
        std::signal(SIGUSR1, EarlierHandler);
        {
            TUnixSignals handled({SIGHUP});
            QVERIFY(CurrentHandler(SIGHUP) != THandler(EarlierHandler));
            QVERIFY(CurrentHandler(SIGUSR1) == THandler(EarlierHandler));
            // Only one at a time: a second one handles nothing and leaves the first working.
            TUnixSignals second({SIGHUP});
            QVERIFY(!second.Installed());
            QList<int> seen;
            handled.OnSignal = [&](int number) { seen << number; };
            std::raise(SIGHUP);
            QTRY_COMPARE(seen, QList<int>{SIGHUP});
        }
        QVERIFY(CurrentHandler(SIGHUP) == THandler(EarlierHandler));
        std::raise(SIGHUP);
        QCOMPARE(int(EarlierHandlerCalls), 1);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGUSR1, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TestUnixSignals)
#include "tst_unixsignals.moc"
