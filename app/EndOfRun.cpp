#include "app/EndOfRun.h"

#include "app/MainUnit.h"
#include "app/Program.h"
#include "events/core/Reminders.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/UnixSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

int EndErrorBoxMs = 5000;

namespace {
QPointer<TUnixSignals> Signals;
bool AtExitArmed = false;
QMetaObject::Connection QuitConnection;
QMetaObject::Connection CommitConnection;

// The error box, closed by itself after a while: the end of the run must not wait for someone who may have left.
void ShowErrorBoxBriefly(const QString& message) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    limit.start(EndErrorBoxMs);
    ShowErrorBox(message);
}

// Writes the list if anything changed; the failure's message, or nothing.
QString WriteIfModified() {
    TReminders* reminders = ProgramReminders();
    if (!reminders || !reminders->Modified())
        return {};
    try {
        reminders->Write();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

void ReportToStandardError(const QString& message) {
    qWarning("%s", qUtf8Printable(ErrorBoxText(message)));
}

// The last chance, when the process ends without the event loop coming back: Qt ends it with exit() when the
// connection to the X server breaks, which is how many sessions end at log out. The windows are still there then,
// but nothing can be shown.
void SaveEventsAtExit() {
    if (!AtExitArmed)
        return;
    AtExitArmed = false;
    const QString failure = WriteIfModified();
    if (!failure.isEmpty())
        ReportToStandardError(failure);
}
}  // namespace

void SaveEventsAtEnd(bool mayShowBox) {
    if (frmMain) {
        frmMain->tmUpdate->stop();
        frmMain->tmMain->stop();
    }
    const QString failure = WriteIfModified();
    if (failure.isEmpty())
        return;
    if (mayShowBox && QGuiApplication::primaryScreen())
        ShowErrorBoxBriefly(failure);
    else
        ReportToStandardError(failure);
}

void EndBySignal(int) {
    // The same path as the main window's close box; a window that is hidden in the tray closes all the same.
    if (frmMain)
        frmMain->close();
    else
        QCoreApplication::quit();
}

void InstallEndOfRun() {
    UninstallEndOfRun();
    QuitConnection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { SaveEventsAtEnd(true); });
#ifndef QT_NO_SESSIONMANAGER
    // Logging out: the session manager may end the program without a word after this, so the list goes now.
    CommitConnection = QObject::connect(qApp, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        const QString failure = WriteIfModified();
        if (failure.isEmpty())
            return;
        // Asking to speak to the user only when there is something to say. The list stays marked as changed, so the
        // end of the run tries once more.
        if (manager.allowsInteraction()) {
            ShowErrorBoxBriefly(failure);
            manager.release();
        } else {
            ReportToStandardError(failure);
        }
    });
#endif
    Signals = new TUnixSignals({SIGTERM, SIGHUP, SIGINT}, qApp);
    Signals->OnSignal = EndBySignal;
    static const bool registered = std::atexit(SaveEventsAtExit) == 0;
    AtExitArmed = registered;
}

void UninstallEndOfRun() {
    AtExitArmed = false;
    QObject::disconnect(QuitConnection);
    QObject::disconnect(CommitConnection);
    delete Signals.data();
}
