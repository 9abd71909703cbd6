// Opening and closing the events and options windows many times, as a user does over weeks: once warmed up, the
// program's resident memory must not grow with the number of rounds. The windows are made once and only shown and
// hidden, so whatever a round leaves behind adds up for the whole run.
#include "app/MainUnit.h"
#include "app/Program.h"
#include "events/EventsUnit.h"
#include "platform/Forms.h"
#include "sync/OptionsUnit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <malloc.h>

namespace {
// Resident memory in kB, as /proc tells it.
long ResidentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One round: the toolbar's "Events" button opens the events window, which closes as by its close box; then the
// "Options" button and the options window's own button.
// Each window is up and drawn (exposed and active, as the window manager hands it over) before it closes.
void CloseWhenUp(bool byCloseBox) {
    QTimer::singleShot(0, [byCloseBox] {
        auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        QTest::qWaitForWindowExposed(form, 2000);
        QTest::qWaitForWindowActive(form, 500);
        QTest::qWait(5);
        if (byCloseBox)
            form->close();
        else
            form->Close();
    });
}

void Round() {
    CloseWhenUp(true);
    frmMain->ToolButton3->click();
    CloseWhenUp(false);
    frmMain->ToolButton2->click();
}
}  // namespace

class TestWindowRounds : public QObject {
    Q_OBJECT
private slots:
    void roundsCostNothing();
};

void TestWindowRounds::roundsCostNothing() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    folder.WriteFile("TimeServers.data", "127.0.0.1\n");
    folder.WriteFile("timesync.ini", "[Layout]\nClock State=0\n");
    folder.WriteFile("Horavel.ini",
                     "[General]\nEventCount=2\n[Event0]\nDescription=Dentist\nTime=01/06/2030 09:00:00\nType=Once\n"
                     "FileName=n/a\nTypeID=0\n[Event1]\nDescription=Walk\nTime=01/06/2030 18:00:00\nType=Daily\n"
                     "FileName=n/a\nTypeID=1\n");
    CreateForms();
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    // MYH_ROUNDS: more rounds, for a closer look.
    const int rounds =
        qEnvironmentVariableIntValue("MYH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("MYH_ROUNDS") : 300;
    // Warm-up: caches, fonts, the style's pixmaps, the allocator's pools.
    for (int i = 0; i < 50; ++i)
        Round();
    malloc_trim(0);
    const long before = ResidentKb();
    const size_t heapBefore = mallinfo2().uordblks;
    QVERIFY(before > 0);
    for (int i = 0; i < rounds; ++i)
        Round();
    malloc_trim(0);
    const long after = ResidentKb();
    const size_t heapAfter = mallinfo2().uordblks;
    const double perHundred = (after - before) * 100.0 / rounds;
    qInfo("RSS %ld kB -> %ld kB over %d rounds: %.0f kB per 100 rounds (heap in use %+.0f kB)", before, after, rounds,
          perHundred, (double(heapAfter) - double(heapBefore)) / 1024);
    QVERIFY(platform.Errors.isEmpty());
    // What a round may leave: nothing that adds up. The allocator's own noise stays well under this.
    QVERIFY2(perHundred < 100, qPrintable(QString("%1 kB per 100 rounds").arg(perHundred)));
    DestroyForms();
}

QTEST_MAIN(TestWindowRounds)
#include "tst_windowrounds.moc"
