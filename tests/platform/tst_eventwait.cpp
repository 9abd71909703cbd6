#include "platform/core/EventWait.h"
#include "platform/core/Platform.h"
#include "tests/support/AsyncWait.h"
#include "tests/support/TestSupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// The sync run's waits: they call back through the event loop, which runs meanwhile (the program's timers, tray and
// signals), when the awaited thing comes or the time is up, and never once they have been given up.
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
    short ready = -1;
    TSocketWait wait;
    QElapsedTimer took;
    took.start();
    wait.Start(pair.Fds[0], POLLIN, 5000, [&](short revents) { ready = revents; });
    // The callback comes through the event loop, never from within Start.
    QCOMPARE(ready, short(-1));
    QVERIFY(SpinUntil([&] { return ready != -1; }, 10000));
    const qint64 ms = took.elapsed();
    QVERIFY(ready & POLLIN);
    QVERIFY(!wait.Active());
    QVERIFY2(ms >= 250 && ms < 4000, qPrintable(QString::number(ms)));
    // Twenty-millisecond ticks over 300 ms; a loaded machine may give fewer, never none.
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

void TestEventWait::socketWaitTimesOut() {
    TSocketPair pair;
    short ready = -1;
    TSocketWait wait;
    QElapsedTimer took;
    took.start();
    wait.Start(pair.Fds[0], POLLIN, 200, [&](short revents) { ready = revents; });
    QVERIFY(SpinUntil([&] { return ready != -1; }, 10000));
    const qint64 ms = took.elapsed();
    QCOMPARE(ready, short(0));
    QVERIFY2(ms >= 190 && ms < 3000, qPrintable(QString::number(ms)));
}

void TestEventWait::pauseLetsTimersRun() {
    TTicks ticks;
    QObject context;
    bool resumed = false;
    QElapsedTimer took;
    took.start();
    RealPause(300, &context, [&] { resumed = true; });
    QVERIFY(!resumed);
    QVERIFY(SpinUntil([&] { return resumed; }, 10000));
    const qint64 ms = took.elapsed();
    QVERIFY2(ms >= 290 && ms < 3000, qPrintable(QString::number(ms)));
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

void TestEventWait::workRunsOnAThreadOfItsOwn() {
    TTicks ticks;
    QObject context;
    auto ranOn = std::make_shared<std::thread::id>();
    std::thread::id doneOn;
    RunWork(
        [ranOn] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            *ranOn = std::this_thread::get_id();
        },
        &context, [&] { doneOn = std::this_thread::get_id(); });
    QVERIFY(SpinUntil([&] { return doneOn != std::thread::id(); }, 10000));
    QVERIFY(*ranOn != std::thread::id());
    QVERIFY(*ranOn != std::this_thread::get_id());
    QVERIFY(doneOn == std::this_thread::get_id());
    QVERIFY2(ticks.Count >= 5, qPrintable(QString::number(ticks.Count)));
}

// A wait given up (the run ends with the program) never calls back, even when what it waited for comes.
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
    bool calledBack = false;
    {
        auto context = std::make_unique<QObject>();
        TSocketWait wait;
        if (kind == 0)
            wait.Start(pair.Fds[0], POLLIN, 300, [&](short) { calledBack = true; });
        else if (kind == 1)
            RealPause(300, context.get(), [&] { calledBack = true; });
        else
            RunWork(
                [finished] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    *finished = true;
                },
                context.get(), [&] { calledBack = true; });
        QTest::qWait(50);
        if (kind == 0)
            wait.Stop();
    }
    pair.Send();
    QTest::qWait(600);
    QVERIFY(!calledBack);
    if (kind == 2)
        QTRY_VERIFY(finished->load());
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
