// What kinds of controls cost in resident memory: the bare window of scripts/measure-idle.sh, plus the parts named
// on the command line, built the way the program builds them (the main window shown, the others created hidden).
// Prints the resident set in KiB after three seconds and ends.
//   idle_widget_cost [main] [dialogs] [editor] [tree]
#include "bench/BareWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Drops the program's own name. Parts are looked up with contains, so their order and repeats
    // make no difference, and an unknown word is passed over without a message.
    const QStringList parts = app.arguments().mid(1);

    // Shown on every run, so each figure includes this window; a part's cost is the difference
    // from a run without arguments.
    QLabel label;
    QTimer timer;
    ShowBareWindow(label, timer);

    // Constructed even when "main" is not named, as are the two dialogs and their layouts below,
    // so the empty shells count in every run and the difference shows only the controls.
    QMainWindow main;
    if (parts.contains(QStringLiteral("main"))) {
        main.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"));
        main.statusBar()->showMessage(QStringLiteral("Ready"));
        auto* bar = new QFrame(&main);
        for (int i = 0; i < 6; ++i)
            (new QToolButton(bar))->setAutoRaise(true);
        // The main window takes ownership of the frame, and with it the six buttons, which have no
        // layout.
        main.setCentralWidget(bar);
        (new QMenu(&main))->addAction(QStringLiteral("Restore"));
        main.show();
    }
    // Never shown, so its figure covers the controls as built, without the cost of putting them on
    // screen.
    QDialog dialogs;
    auto* dialogsLayout = new QVBoxLayout(&dialogs);
    if (parts.contains(QStringLiteral("dialogs"))) {
        auto* combo = new QComboBox(&dialogs);
        combo->addItems({QStringLiteral("1 minute"), QStringLiteral("1 hour")});
        dialogsLayout->addWidget(combo);
        dialogsLayout->addWidget(new QGroupBox(&dialogs));
        dialogsLayout->addWidget(new QCheckBox(QStringLiteral("Disable event"), &dialogs));
        dialogsLayout->addWidget(new QPushButton(QStringLiteral("&Close"), &dialogs));
        auto* memo = new QPlainTextEdit(&dialogs);
        memo->setPlainText(QStringLiteral("About\nline 2\nline 3"));
        dialogsLayout->addWidget(memo);
    }
    // Shared by "editor" and "tree": naming both puts the list below the editor controls in one
    // layout.
    QDialog events;
    auto* eventsLayout = new QVBoxLayout(&events);
    if (parts.contains(QStringLiteral("editor"))) {
        eventsLayout->addWidget(new QTimeEdit(&events));
        auto* date = new QDateEdit(&events);
        date->setCalendarPopup(true);
        eventsLayout->addWidget(date);
        eventsLayout->addWidget(new QPlainTextEdit(&events));
        auto* sounds = new QComboBox(&events);
        sounds->setEditable(true);
        sounds->addItems({QStringLiteral("Alarm.wav"), QStringLiteral("Chime.wav")});
        eventsLayout->addWidget(sounds);
        auto* type = new QComboBox(&events);
        type->addItems({QStringLiteral("Once"), QStringLiteral("Daily")});
        eventsLayout->addWidget(type);
    }
    if (parts.contains(QStringLiteral("tree"))) {
        auto* list = new QTreeWidget(&events);
        list->setColumnCount(5);
        list->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Time"), QStringLiteral("Type"),
                               QStringLiteral("Execute file"), QStringLiteral("TypeID")});
        for (int i = 0; i < 20; ++i)
            new QTreeWidgetItem(list, {QStringLiteral("Event %1").arg(i), QStringLiteral("15/12/2026 09:30:00")});
        eventsLayout->addWidget(list);
    }

    // The wait runs inside the event loop, so the shown windows are painted and the label has had
    // about 3000 / 250 = 12 refreshes before the reading. Closing all shown windows earlier ends
    // the loop with nothing printed.
    QTimer::singleShot(3000, &app, [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            // For a line such as "VmRSS:   51234 kB", mid(6) cuts the tag, trimmed the padding,
            // and the first piece before a blank is 51234.
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    std::printf("%s\n", line.mid(6).trimmed().split(' ').first().constData());
        }
        // Runs even when the status file could not be opened; the program then ends without a
        // figure.
        QCoreApplication::quit();
    });
    return app.exec();
}
