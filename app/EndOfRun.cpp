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
#include <functional>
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
void ShowErrorBoxBriefly(const QString& message, const std::function<void(const QString&)>& show = ShowErrorBox) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    limit.start(EndErrorBoxMs);
    show(message);
}

// Ended by a signal: the session is ending (a log-out, a shut-down), and nobody is there to answer a box.
bool EndingBySignal = false;

// Writes the list if anything changed; the failure's message, or nothing.
QString WriteIfModified() {
    TReminders* reminders = ProgramReminders();
    if (!reminders || !reminders->Modified())
        return {};
    try {
        reminders->Write();
    } catch (const EWriteError& e) {
        const QString reason = e.Reason().isEmpty() ? QString() : QStringLiteral(": ") + e.Reason();
        return e.Message() + reason +
               QStringLiteral(".\n\nThe changes to the reminders since they were last saved are lost");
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
    // Always said where a session's log keeps it; shown as well when someone may be there to read it.
    ReportToStandardError(failure);
    if (mayShowBox && !EndingBySignal && QGuiApplication::primaryScreen())
        ShowErrorBoxBriefly(failure);
}

namespace {
// What still fails once the event loop has ended (a window's destroy handler writing its place to a full disk) must
// not hold the end either: it goes to the standard error output, and to a box that closes by itself when the user
// ended the run.
void ErrorsAfterTheEnd() {
    const std::function<void(const QString&)> box = Platform().ShowErrorBox;
    if (EndingBySignal || !QGuiApplication::primaryScreen()) {
        Platform().ShowErrorBox = ReportToStandardError;
        return;
    }
    Platform().ShowErrorBox = [box](const QString& message) {
        ReportToStandardError(message);
        ShowErrorBoxBriefly(message, box);
    };
}
}  // namespace

void EndBySignal(int) {
    EndingBySignal = true;
    // The same path as the main window's close box; a window that is hidden in the tray closes all the same.
    if (frmMain)
        frmMain->close();
    else
        QCoreApplication::quit();
}

void InstallEndSignals() {
    if (Signals)
        return;
    Signals = new TUnixSignals({SIGTERM, SIGHUP, SIGINT}, qApp);
    Signals->OnSignal = EndBySignal;
}

bool EndSignalledBeforeRun() {
    if (!Signals)
        return false;
    bool signalled = false;
    const std::function<void(int)> handler = Signals->OnSignal;
    Signals->OnSignal = [&signalled](int) { signalled = true; };
    Signals->Poll();
    Signals->OnSignal = handler;
    return signalled;
}

void InstallEndOfRun() {
    // The signals stay as they are, with whatever they have received meanwhile.
    AtExitArmed = false;
    QObject::disconnect(QuitConnection);
    QObject::disconnect(CommitConnection);
    EndingBySignal = false;
    QuitConnection = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        SaveEventsAtEnd(true);
        ErrorsAfterTheEnd();
    });
#ifndef QT_NO_SESSIONMANAGER
    // Logging out: the session manager may end the program without a word after this, so the list goes now.
    CommitConnection = QObject::connect(qApp, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        const QString failure = WriteIfModified();
        if (failure.isEmpty())
            return;
        // The user is logging out: no box to hold the session's end. The list stays marked as changed, so the end of
        // the run tries once more.
        ReportToStandardError(failure);
    });
#endif
    InstallEndSignals();
    static const bool registered = std::atexit(SaveEventsAtExit) == 0;
    AtExitArmed = registered;
}

void UninstallEndOfRun() {
    AtExitArmed = false;
    QObject::disconnect(QuitConnection);
    QObject::disconnect(CommitConnection);
    delete Signals.data();
}
