#include "app/EndOfRun.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "events/EventFireUnit.h"
#include "events/EventsUnit.h"
#include "events/core/EventStore.h"
#include "platform/Application.h"
#include "sync/core/IdTime.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeServer.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>
#include <functional>

using TEntries = QList<TEventEntry>;

namespace {

const TDateTime Now10 = EncodeDateTime(2026, 12, 15, 10, 0, 0);

TEventEntry E(const QString& description, TDateTime due, int code) {
    return {description, DateTimeToStr(due), EventTypeText(code), description.toLower() + ".wav",
            QString::number(code)};
}

// Every window of the program over a temporary app folder, with the end of the run installed as the program does.
struct TProgram {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    explicit TProgram(const QByteArray& store = {}) {
        Platform.SetNow(Now10);
        Folder.WriteFile("TimeServers.data", "127.0.0.1\n");
        Folder.WriteFile("timesync.ini", "[Layout]\nClock State=0\n");
        if (!store.isNull())
            Folder.WriteFile("Horavel.ini", store);
        CreateForms();
        InstallEndOfRun();
        frmMain->show();
    }
    ~TProgram() {
        UninstallEndOfRun();
        DestroyForms();
    }
    TEntries Stored() const {
        TEventVector stored;
        LoadEventStore(Folder.FilePath("Horavel.ini"), stored);
        return TEntries(stored.Entries.begin(), stored.Entries.end());
    }
    TEntries List() const {
        TEntries list;
        for (int i = 0; i < frmEvents->EventCount(); ++i)
            list << frmEvents->Event(i);
        return list;
    }
    // Runs the event loop as main() does, with how the run ends; false when it did not end by itself.
    bool Run(const std::function<void()>& ending) {
        bool ended = true;
        QTimer::singleShot(0, ending);
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            ended = false;
            QCoreApplication::quit();
        });
        rescue.start(20000);
        Application()->Run();
        return ended;
    }
};

const TEventEntry Later = E("Dentist", Now10 + 2, EventCode::Once);

}  // namespace

class TestEndOfRun : public QObject {
    Q_OBJECT
private slots:
    void changesWrittenHoweverTheRunEnds_data();
    void changesWrittenHoweverTheRunEnds();
    void nothingChangedWritesNothing();
    void endDuringASyncRun_data();
    void endDuringASyncRun();
    void failedWriteAtTheEnd_data();
    void failedWriteAtTheEnd();
    void errorBoxAtTheEndClosesItself();
    void failedWriteAtALogOutShowsNoBox();
    void failedNotificationWriteIsMadeUpAtTheEnd();
};

void TestEndOfRun::changesWrittenHoweverTheRunEnds_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("eventsWindowOpen");  // the end comes while the events window is still open
    for (const char* ending : {"close box", "Close", "Close Horavel", "&Quit", "SIGTERM", "SIGHUP", "SIGINT"})
        QTest::newRow(ending) << QString(ending) << false;
    for (const char* ending : {"&Quit", "SIGTERM"})
        QTest::addRow("%s, events window open", ending) << QString(ending) << true;
}

// Add, then the events window's close box (no save), then the program ends.
void TestEndOfRun::changesWrittenHoweverTheRunEnds() {
    QFETCH(QString, ending);
    QFETCH(bool, eventsWindowOpen);
    TProgram program;
    const QMap<QString, std::function<void()>> endings{
        {"close box", [] { frmMain->close(); }},
        {"Close", [] { frmMain->Close1->trigger(); }},
        {"Close Horavel", [] { frmMain->ToolButton6->click(); }},
        {"&Quit", [] { frmMain->Quit1->trigger(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
    };
    const bool ended = program.Run([&] {
        QTimer::singleShot(0, frmEvents, [] { frmEvents->ShowModal(); });
        QTimer::singleShot(50, [&] {
            frmEvents->AppendEvent(Later);
            if (!eventsWindowOpen)
                frmEvents->close();
            endings[ending]();
        });
    });
    QVERIFY(ended);
    QVERIFY(!frmMain->isVisible());
    QVERIFY(!frmEvents->isVisible());
    QCOMPARE(program.Stored(), TEntries{Later});
    QVERIFY(program.Platform.Errors.isEmpty());
    // The end stops the tick: no reminder fires on the way out.
    QVERIFY(!frmMain->tmUpdate->isActive());
}

void TestEndOfRun::endDuringASyncRun_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("&Quit") << "&Quit";
}

// The end comes while a sync run waits for a silent server: the run gives up at once, the program ends, and the
// reminder added meanwhile is written.
void TestEndOfRun::endDuringASyncRun() {
    QFETCH(QString, ending);
    TimeServer silent(TimeServer::Silent());
    TProgram program;
    frmMain->IdTime1->Port = silent.Port();
    frmMain->IdTime1->Timeout = 10000;
    qint64 ms = 0;
    const bool ended = program.Run([&] {
        QTimer::singleShot(300, [&] {
            QVERIFY(frmMain->FSyncing);
            frmMain->tmUpdate->stop();
            frmEvents->AppendEvent(Later);
            if (ending == "SIGTERM")
                std::raise(SIGTERM);
            else
                frmMain->Quit1->trigger();
        });
        ms = MillisecondsOf([] { frmMain->ToolButton1Click(frmMain->ToolButton1); });
    });
    QVERIFY(ended);
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    QVERIFY(!frmMain->FSyncing);
    QVERIFY(program.Platform.ClockSets.empty());
    QCOMPARE(program.Stored(), TEntries{Later});
    QCOMPARE(silent.AcceptedCount(), 1);
}

// A store written by hand stays as it is, byte for byte, when nothing was changed; the catch-up of a missed repeat at
// the load is no change (the next load makes it again).
void TestEndOfRun::nothingChangedWritesNothing() {
    const QByteArray store =
        "; by hand\r\n[General]\r\nEventCount = 1\r\n[Event0]\r\nDescription=Water the plants\r\n"
        "Time=" +
        DateTimeToStr(Now10 - 0.5).toUtf8() +
        "\r\nType=Daily\r\nFileName=n/a\r\n"
        "TypeID=1\r\n";
    TProgram program(store);
    QVERIFY(!frmEvents->EventsModified());
    // Looking is no change: selecting an entry fills the editor, not the list.
    frmEvents->lvEvents->setCurrentItem(frmEvents->lvEvents->topLevelItem(0));
    QCOMPARE(frmEvents->memoDetails->toPlainText(), QString("Water the plants"));
    QVERIFY(!frmEvents->EventsModified());
    QVERIFY(program.Run([] { frmMain->Quit1->trigger(); }));
    QCOMPARE(program.Folder.ReadFile("Horavel.ini"), store);
}

void TestEndOfRun::failedWriteAtTheEnd_data() {
    QTest::addColumn<bool>("mayShowBox");
    QTest::newRow("a window can show the error") << true;
    QTest::newRow("nobody to show it to") << false;
}

void TestEndOfRun::failedWriteAtTheEnd() {
    QFETCH(bool, mayShowBox);
    TProgram program;
    frmEvents->WriteEvents();
    const QByteArray old = program.Folder.ReadFile("Horavel.ini");
    frmEvents->AppendEvent(Later);
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        SaveEventsAtEnd(mayShowBox);
    }
    // The file, the system's reason, and what is lost.
    const QStringList expected{QString("Unable to write to %1: File too large.\n\nThe changes to the reminders since "
                                       "they were last saved are lost")
                                   .arg(program.Folder.FilePath("Horavel.ini"))};
    QCOMPARE(program.Platform.Errors, mayShowBox ? expected : QStringList{});
    QCOMPARE(program.Folder.ReadFile("Horavel.ini"), old);
    QVERIFY(frmEvents->EventsModified());
}

// The real error box, which waits for OK: at the end it goes by itself.
void TestEndOfRun::errorBoxAtTheEndClosesItself() {
    TProgram program;
    frmEvents->WriteEvents();
    const QByteArray old = program.Folder.ReadFile("Horavel.ini");
    frmEvents->AppendEvent(Later);
    program.Platform.Errors.clear();
    QString shown;
    Platform().ShowErrorBox = [&](const QString& message) {
        shown = message;
        ShowStandardErrorBox(message);
    };
    const int savedLimit = EndErrorBoxMs;
    EndErrorBoxMs = 300;
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    rescue.start(20000);
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        SaveEventsAtEnd(true);
    }
    EndErrorBoxMs = savedLimit;
    QVERIFY(!rescued);
    QVERIFY(shown.startsWith(QString("Unable to write to %1: ").arg(program.Folder.FilePath("Horavel.ini"))));
}

// A signal ends the run (a log-out) while the store cannot be written: no box holds the end, which comes at once.
void TestEndOfRun::failedWriteAtALogOutShowsNoBox() {
    TProgram program;
    frmEvents->WriteEvents();
    const QByteArray old = program.Folder.ReadFile("Horavel.ini");
    bool ended = false;
    qint64 ms = 0;
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        ms = MillisecondsOf([&] {
            ended = program.Run([] {
                frmEvents->AppendEvent(Later);
                std::raise(SIGTERM);
            });
        });
    }
    QVERIFY(ended);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    QVERIFY(program.Platform.Errors.isEmpty());
    QCOMPARE(program.Folder.ReadFile("Horavel.ini"), old);
}

// Snoozing on a full disk: the error box that does not wait says so, the copy stays in the list, and the end of the run
// writes it once there is room again.
void TestEndOfRun::failedNotificationWriteIsMadeUpAtTheEnd() {
    const TEventEntry due = E("Stretch", Now10 - 0.01, EventCode::Daily);
    TProgram program;
    frmEvents->AppendEvent(due);
    frmMain->tmUpdateTimer(frmMain->tmUpdate);
    QVERIFY(frmEventFire->isVisible());
    const QByteArray old = program.Folder.ReadFile("Horavel.ini");
    QVERIFY(!old.isEmpty());
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        frmEventFire->BitBtn3->click();
    }
    // Told without waiting for the user.
    QVERIFY(program.Platform.Errors.isEmpty());
    QCOMPARE(program.Platform.Notices.size(), 1);
    QVERIFY(program.Platform.Notices.first().startsWith(
        QString("Unable to write to %1: File too large.").arg(program.Folder.FilePath("Horavel.ini"))));
    QVERIFY(!frmEventFire->isVisible());
    QCOMPARE(program.Folder.ReadFile("Horavel.ini"), old);
    QCOMPARE(program.List().size(), 2);
    QVERIFY(program.Run([] { frmMain->Quit1->trigger(); }));
    QCOMPARE(program.Stored(), program.List());
    QCOMPARE(program.Stored().last().TypeID, QString("-2"));
}

// The program's own application object: only the main window's close ends the run, whatever other windows are up.
int main(int argc, char** argv) {
    TApplication application;
    TestEndOfRun test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_endofrun.moc"
