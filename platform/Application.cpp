#include "platform/Application.h"

#include "platform/HelpViewer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>

namespace {
TApplication* TheApplication = nullptr;
}

TApplication* Application() { return TheApplication; }

void ShowStandardErrorBox(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ErrorBoxText(message),
                    QMessageBox::Ok);
    box.exec();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    TheApplication = this;
    Platform().ShowErrorBox = ShowStandardErrorBox;
    Platform().ShowHelp = ShowHelpWindow;
    // aboutToBlock comes once each time the queue is empty and the loop is about to sleep; the handler must not
    // post events, or the loop would spin.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TApplication::Idle);
}

TApplication::~TApplication() {
    if (TheApplication == this)
        TheApplication = nullptr;
}

QString TApplication::Title() const { return applicationDisplayName(); }

void TApplication::SetTitle(const QString& title) {
    setApplicationName(title);
    setApplicationDisplayName(title);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

QString& ApplicationHelpFile() {
    static QString helpFile;
    return helpFile;
}

void HelpContext(int context) { ShowHelp(ApplicationHelpFile(), context); }

int TApplication::Run() { return exec(); }

void TApplication::Idle() {
    if (!OnIdle)
        return;
    bool done = true;
    try {
        OnIdle(done);
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    }
}
