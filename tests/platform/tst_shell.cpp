#include "platform/core/Shell.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

// A stand-in for an opener: records each of its arguments, NUL-terminated, adds a line to record + ".calls" for each
// time it runs, then does what ending says. PATH holds only the test's folder, so ending names other programs by their
// full paths.
void WriteFakeOpener(const QString& path, const QString& record, const QString& ending) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.toLocal8Bit() + "'\n");
    script.write("echo $$ >> '" + record.toLocal8Bit() + ".calls'\n");
    script.write(ending.toLocal8Bit() + "\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The process ids of the runs recorded.
QStringList Calls(const QString& record) {
    QFile f(record + ".calls");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

QString Sleep() {
    static const QString sleep = QStandardPaths::findExecutable("sleep");
    return sleep;
}

QStringList Recorded(const QString& record) {
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
    args.removeLast();  // after the last terminator
    return args;
}

}  // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void target_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/home/u/notes.txt"
                               << "/home/u/notes.txt";
        QTest::newRow("url") << "http://127.0.0.1/help"
                             << "http://127.0.0.1/help";
        QTest::newRow("leading dash") << "-rf"
                                      << "./-rf";
        QTest::newRow("dash inside") << "a-b"
                                     << "a-b";
    }

    void target() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ShellOpenTarget(path), expected);
        QCOMPARE(GioOpenArguments(path), (QStringList{"open", expected}));
    }

    void pathArrivesAsOneArgument_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("blanks") << "/tmp/my files/read me.txt";
        QTest::newRow("quotes") << "/tmp/it's \"here\".txt";
        QTest::newRow("shell syntax") << "/tmp/a; touch pwned; $(id) `id` | cat > x & *.txt";
        QTest::newRow("newline") << "/tmp/two\nlines.txt";
        QTest::newRow("non-ASCII") << "/tmp/Ärger über Öl.txt";
    }

    void pathArrivesAsOneArgument() {
        QFETCH(QString, path);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        const QString record = folder.FilePath("gio.args");
        WriteFakeOpener(folder.FilePath("gio"), record, "exit 0");
        WriteFakeOpener(folder.FilePath("xdg-open"), folder.FilePath("xdg.args"), "exit 0");
        ScopedEnvVariable pathEnv("PATH", folder.Path().toLocal8Bit());

        QVERIFY(ShellOpenDetached(path));
        QTRY_COMPARE(Recorded(record), (QStringList{"open", path}));
        QVERIFY(!QFile::exists(folder.FilePath("pwned")));
        // gio succeeded: no second opener.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(folder.FilePath("xdg.args")));
    }

    // A target goes to one opener, once: gio whenever it can be started, however long it takes or whatever it says;
    // xdg-open only when there is no gio to start.
    void oneOpenerOnce_data() {
        QTest::addColumn<QString>("gio");  // the fake's ending; "none": not there; "not executable": there, but not so
        QTest::addColumn<QString>("xdgOpen");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("opener");  // the one that ran; empty: none
        QTest::newRow("gio opens") << "exit 0"
                                   << "exit 0" << true << "gio";
        QTest::newRow("gio is slow") << QString("%1 3; : > \"$0.done\"").arg(Sleep()) << "exit 0" << true << "gio";
        QTest::newRow("gio fails") << "exit 4"
                                   << "exit 0" << true << "gio";
        QTest::newRow("no gio") << "none"
                                << "exit 0" << true << "xdg-open";
        QTest::newRow("gio not executable") << "not executable"
                                            << "exit 0" << true << "xdg-open";
        QTest::newRow("no opener at all") << "none"
                                          << "none" << false << "";
    }

    void oneOpenerOnce() {
        QFETCH(QString, gio);
        QFETCH(QString, xdgOpen);
        QFETCH(bool, opened);
        QFETCH(QString, opener);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        const QString gioRecord = folder.FilePath("gio.args");
        const QString xdgRecord = folder.FilePath("xdg.args");
        if (gio != "none")
            WriteFakeOpener(folder.FilePath("gio"), gioRecord, gio == "not executable" ? "exit 0" : gio);
        if (gio == "not executable")
            QVERIFY(QFile::setPermissions(folder.FilePath("gio"), QFile::ReadOwner | QFile::WriteOwner));
        if (xdgOpen != "none")
            WriteFakeOpener(folder.FilePath("xdg-open"), xdgRecord, xdgOpen);
        ScopedEnvVariable pathEnv("PATH", folder.Path().toLocal8Bit());
        const QString path = "/tmp/a b;c";

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ShellOpenDetached(path), opened);
        // Not waited for: the slow one is still at work when the call returns.
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        if (opener == "gio")
            QTRY_COMPARE_WITH_TIMEOUT(Recorded(gioRecord), (QStringList{"open", path}), 5000);
        else if (opener == "xdg-open")
            QTRY_COMPARE_WITH_TIMEOUT(Recorded(xdgRecord), QStringList{path}, 5000);
        // The slow opener was left to finish: nothing killed it.
        if (gio.contains("done"))
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.FilePath("gio.done")), 10000);
        else
            QTest::qWait(300);
        QCOMPARE(Calls(gioRecord).size(), opener == "gio" ? 1 : 0);
        QCOMPARE(Calls(xdgRecord).size(), opener == "xdg-open" ? 1 : 0);
    }

    void emptyPathOpensNothing() {
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        WriteFakeOpener(folder.FilePath("gio"), folder.FilePath("gio.args"), "exit 0");
        WriteFakeOpener(folder.FilePath("xdg-open"), folder.FilePath("xdg.args"), "exit 0");
        ScopedEnvVariable pathEnv("PATH", folder.Path().toLocal8Bit());

        QVERIFY(!ShellOpenDetached(QString()));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(folder.FilePath("gio.args")));
        QVERIFY(!QFile::exists(folder.FilePath("xdg.args")));
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
