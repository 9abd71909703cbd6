#include "platform/Application.h"

#include "platform/HelpViewer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>

namespace {
TApplication* TheApplication = nullptr;

// Qt reads its own options (-reverse, -style, -stylesheet, -display, ...) from the arguments it is given. The program
// takes no options, so Qt gets the program's name alone. Qt keeps a reference to the count: it must outlive the
// application object.
int QtArgc = 1;
char QtProgramName[] = "myhoravel";
char* QtArgv[] = {QtProgramName, nullptr};
}  // namespace

TApplication* Application() { return TheApplication; }

void ShowStandardErrorBox(const QString& message) {
    const QString title = Application() ? Application()->Title() : QCoreApplication::applicationName();
    QMessageBox box(QMessageBox::Critical, title, ErrorBoxText(message), QMessageBox::Ok);
    box.exec();
}

TApplication::TApplication() : QApplication(QtArgc, QtArgv) {
    TheApplication = this;
    // Only the main window's close ends the program: closing or hiding a dialog, a message box or the help window
    // while the main window is in the tray must not, and neither may Qt's event-loop lockers.
    setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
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

QString TApplication::Title() const { return applicationName(); }

// No display name: Qt would append it to every window's caption ("Events — MyHoravel").
void TApplication::SetTitle(const QString& title) { setApplicationName(title); }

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

int TApplication::Run() {
    FRunning = true;
    const int result = exec();
    FRunning = false;
    return result;
}

void TApplication::Terminate() {
    // exit, not quit: quit closes every window first, and any of them could refuse.
    if (TheApplication && TheApplication->FRunning)
        QCoreApplication::exit(0);
}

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
