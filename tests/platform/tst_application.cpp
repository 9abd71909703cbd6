#include "platform/Application.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <cstring>

// The application object itself: run in a process started with Qt's own options, which must not act.
class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void qtOptionsDoNotAct();
    void closingOtherWindowsDoesNotEndTheProgram_data();
    void closingOtherWindowsDoesNotEndTheProgram();
    void terminateEndsNestedLoopsToo();
};

void TestApplication::qtOptionsDoNotAct() {
    QCOMPARE(QCoreApplication::arguments(), QStringList{"myhoravel"});
    QVERIFY(QGuiApplication::isLeftToRight());
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestApplication::closingOtherWindowsDoesNotEndTheProgram_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("close box") << 0;
    QTest::newRow("reject (Esc, a close button)") << 1;
    QTest::newRow("hide") << 2;
    QTest::newRow("message box OK") << 3;
}

// With the main window in the tray (hidden), the last window on screen closes: the program goes on.
void TestApplication::closingOtherWindowsDoesNotEndTheProgram() {
    QFETCH(int, way);
    QWidget main;  // hidden, as in the tray
    QDialog dialog;
    bool stillRunning = false;
    QTimer::singleShot(0, [&] {
        if (way == 3) {
            QTimer::singleShot(50, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->accept();
            });
            QMessageBox::critical(nullptr, "MyHoravel", "Something went wrong.");
            return;
        }
        dialog.show();
        QTimer::singleShot(50, [&] {
            if (way == 0)
                dialog.close();
            else if (way == 1)
                dialog.reject();
            else
                dialog.hide();
        });
    });
    QTimer::singleShot(400, [&] {
        stillRunning = true;
        TApplication::Terminate();
    });
    const TGuardTimer guard(10000, nullptr, [] { QCoreApplication::exit(1); });
    QCOMPARE(Application()->Run(), 0);
    QVERIFY(stillRunning);
}

// The program's end cannot be refused by an open dialog: every nested loop returns.
void TestApplication::terminateEndsNestedLoopsToo() {
    QDialog dialog;
    bool dialogReturned = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { TApplication::Terminate(); });
        dialog.exec();
        dialogReturned = true;
    });
    const TGuardTimer guard(10000, nullptr, [] { QCoreApplication::exit(1); });
    QCOMPARE(Application()->Run(), 0);
    QVERIFY(dialogReturned);
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "-reverse") != 0) {
        // Start again the way a user might, with Qt's own options.
        char reverse[] = "-reverse", sheet[] = "-stylesheet", file[] = "/nonexistent.qss", style[] = "-style",
             fusion[] = "windows";
        char* args[] = {argv[0], reverse, sheet, file, style, fusion, nullptr};
        execv("/proc/self/exe", args);
        return 1;
    }
    TApplication application;
    application.SetTitle("MyHoravel");
    TestApplication test;
    char* testArgs[] = {argv[0], nullptr};
    return QTest::qExec(&test, 1, testArgs);
}

#include "tst_application.moc"
