#include "platform/core/EventWait.h"
#include "tests/support/TestSupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// The sync run's waits: on the application's thread they let its event loop run (the program's timers, tray and
// signals), they end when the awaited thing comes or the time is up, and they give up when the program ends.
class TestEventWait : public QObject {
    Q_OBJECT
private slots:
    void socketWaitLetsTimersRun();
    void socketWaitTimesOut();
    void pauseLetsTimersRun();
    void workRunsOnAThreadOfItsOwn();
    void endingTheProgramAbandonsTheWait_data();
    void endingTheProgramAbandonsTheWait();
};

namespace {
// Counts the ticks of a 20 ms timer while it lives.
struct TTicks {
    int Count = 0;
    QTimer Timer;
    TTicks() {
        QObject::connect(&Timer, &QTimer::timeout, [this] { ++Count; });
        Timer.start(20);
    }
};

struct TSocketPair {
    int Fds[2] = {-1, -1};
    TSocketPair() { QVERIFY(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds) == 0); }
    ~TSocketPair() {
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
    void Send() const { QCOMPARE(::write(Fds[1], "x", 1), ssize_t(1)); }
};
}  // namespace

void TestEventWait::socketWaitLetsTimersRun() {
    TSocketPair pair;
    TTicks ticks;
    QTimer::singleShot(300, [&] { pair.Send(); });
    short ready = 0;
    const qint64 ms = MillisecondsOf([&] { ready = WaitForSocket(pair.Fds[0], POLLIN, 5000); });
    QVERIFY(ready & POLLIN);
    QVERIFY2(ms >= 250 && ms < 4000, qPrintable(QString::number(ms)));
    // Twenty-millisecond ticks over 300 ms; a loaded machine may give fewer, never none.
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

void TestEventWait::socketWaitTimesOut() {
    TSocketPair pair;
    short ready = -1;
    const qint64 ms = MillisecondsOf([&] { ready = WaitForSocket(pair.Fds[0], POLLIN, 200); });
    QCOMPARE(ready, short(0));
    QVERIFY2(ms >= 190 && ms < 3000, qPrintable(QString::number(ms)));
}

void TestEventWait::pauseLetsTimersRun() {
    TTicks ticks;
    const qint64 ms = MillisecondsOf([] { WaitMs(300); });
    QVERIFY2(ms >= 290 && ms < 3000, qPrintable(QString::number(ms)));
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

void TestEventWait::workRunsOnAThreadOfItsOwn() {
    TTicks ticks;
    std::thread::id ranOn;
    WaitForWork([&ranOn] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ranOn = std::this_thread::get_id();
    });
    QVERIFY(ranOn != std::thread::id());
    QVERIFY(ranOn != std::this_thread::get_id());
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

void TestEventWait::endingTheProgramAbandonsTheWait_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("socket") << 0;
    QTest::newRow("pause") << 1;
    QTest::newRow("work") << 2;
}

void TestEventWait::endingTheProgramAbandonsTheWait() {
    QFETCH(int, kind);
    TSocketPair pair;
    // The work owns what it touches, so it may finish after the wait was given up.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    bool abandoned = false;
    const qint64 ms = MillisecondsOf([&] {
        try {
            if (kind == 0)
                WaitForSocket(pair.Fds[0], POLLIN, 5000);
            else if (kind == 1)
                WaitMs(5000);
            else
                WaitForWork([finished] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    *finished = true;
                });
        } catch (const EWaitAbandoned&) {
            abandoned = true;
        }
    });
    // The application's quit flag is cleared by running its loop once.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QVERIFY(abandoned);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    if (kind == 2)
        QTRY_VERIFY(finished->load());
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
