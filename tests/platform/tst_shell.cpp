#include "platform/core/Shell.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

// A stand-in for an opener: records each of its arguments, NUL-terminated, then does what ending says. PATH holds
// only the test's folder, so ending names other programs by their full paths.
void WriteFakeOpener(const QString& path, const QString& record, const QString& ending) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.toLocal8Bit() + "'\n");
    script.write(ending.toLocal8Bit() + "\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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

        ShellOpenWithTimeout(path, 5000);
        QCOMPARE(Recorded(record), (QStringList{"open", path}));
        QVERIFY(!QFile::exists(folder.FilePath("pwned")));
        // gio succeeded: no second opener.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(folder.FilePath("xdg.args")));
    }

    void fallsBackToXdgOpen_data() {
        QTest::addColumn<QString>("gioEnding");  // empty: there is no gio
        QTest::addColumn<int>("maxMs");
        QTest::newRow("gio fails") << "exit 4" << 2000;
        QTest::newRow("no gio") << "" << 2000;
        QTest::newRow("gio hangs") << QString("exec %1 30").arg(Sleep()) << 2500;
    }

    void fallsBackToXdgOpen() {
        QFETCH(QString, gioEnding);
        QFETCH(int, maxMs);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        if (!gioEnding.isEmpty())
            WriteFakeOpener(folder.FilePath("gio"), folder.FilePath("gio.args"), gioEnding);
        // xdg-open is started and left running: the caller never waits for it.
        WriteFakeOpener(folder.FilePath("xdg-open"), folder.FilePath("xdg.args"), QString("exec %1 3").arg(Sleep()));
        ScopedEnvVariable pathEnv("PATH", folder.Path().toLocal8Bit());
        const QString path = "/tmp/a b;c";

        QElapsedTimer timer;
        timer.start();
        ShellOpenWithTimeout(path, 1000);
        QVERIFY2(timer.elapsed() < maxMs, qPrintable(QString::number(timer.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(Recorded(folder.FilePath("xdg.args")), QStringList{path}, 5000);
    }

    void emptyPathOpensNothing() {
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        WriteFakeOpener(folder.FilePath("gio"), folder.FilePath("gio.args"), "exit 0");
        WriteFakeOpener(folder.FilePath("xdg-open"), folder.FilePath("xdg.args"), "exit 0");
        ScopedEnvVariable pathEnv("PATH", folder.Path().toLocal8Bit());

        ShellOpenWithTimeout(QString(), 5000);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(folder.FilePath("gio.args")));
        QVERIFY(!QFile::exists(folder.FilePath("xdg.args")));
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
