#include "platform/Application.h"

#include "platform/FloatingWindow.h"
#include "platform/HelpViewer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <cstdio>
#include <cstring>

namespace {
TApplication* TheApplication = nullptr;

// Qt reads its own options (-reverse, -style, -stylesheet, -display, ...) from the arguments it is given. The program
// takes no options, so Qt gets the program's name and, unless the user chose a platform, the one the program needs.
// Qt keeps a reference to the count: it must outlive the application object.
int QtArgc = 1;
char QtProgramName[] = "myhoravel";
char QtPlatformOption[] = "-platform";
char QtX11[] = "xcb";
char QtWayland[] = "wayland";
char* QtArgv[] = {QtProgramName, nullptr, nullptr, nullptr};

bool UserChosePlatform() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool XServerAnswers();
bool WaylandCompositorAnswers();
bool WaylandPluginInstalled();

// Only X11 lets a window place itself and stay on top, so a Wayland session is joined through XWayland; Wayland
// itself serves only where no X server answers. Null when there is nothing to choose (or the user chose).
char* ChosenPlatform() {
    if (UserChosePlatform())
        return nullptr;
    if (XServerAnswers())
        return QtX11;
    if (WaylandCompositorAnswers() && WaylandPluginInstalled())
        return QtWayland;
    return nullptr;
}

int& QtArguments() {
    QtArgc = 1;
    QtArgv[1] = QtArgv[2] = nullptr;
    if (char* platform = ChosenPlatform()) {
        QtArgv[QtArgc++] = QtPlatformOption;
        QtArgv[QtArgc++] = platform;
    }
    return QtArgc;
}

bool XServerAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

bool WaylandCompositorAnswers() {
    QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!name.startsWith(QLatin1Char('/'))) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        name = runtime + QLatin1Char('/') + name;
    }
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

bool WaylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}
}  // namespace

QString NoDisplayReason() {
    if (UserChosePlatform() || ChosenPlatform())
        return {};
    const QString display = qEnvironmentVariable("DISPLAY");
    return display.isEmpty() ? QStringLiteral("no display to show the windows on (DISPLAY is not set)")
                             : QStringLiteral("no X server answers on display %1").arg(display);
}

TApplication* Application() { return TheApplication; }

void ShowStandardErrorBox(const QString& message) {
    const QString title = Application() ? Application()->Title() : QCoreApplication::applicationName();
    QMessageBox box(QMessageBox::Critical, title, ErrorBoxText(message), QMessageBox::Ok);
    box.exec();
}

namespace {
QPointer<QMessageBox> ErrorNotice;
}

void ShowStandardErrorNotice(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(ErrorBoxText(message)));
    const QString title = Application() ? Application()->Title() : QCoreApplication::applicationName();
    // One at a time: a newer message takes the place of one still shown.
    if (!ErrorNotice) {
        ErrorNotice = new QMessageBox(QMessageBox::Critical, title, QString(), QMessageBox::Ok);
        ErrorNotice->setAttribute(Qt::WA_DeleteOnClose);
        ErrorNotice->setWindowModality(Qt::NonModal);
        // Above the notification, which stays on top of other windows: asked for in the same way, and later.
        ErrorNotice->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        KeepFloating(ErrorNotice, true);
    }
    ErrorNotice->setText(ErrorBoxText(message));
    ErrorNotice->show();
    ErrorNotice->raise();
}

TApplication::TApplication() : QApplication(QtArguments(), QtArgv) {
    TheApplication = this;
    // Only the main window's close ends the program: closing or hiding a dialog, a message box or the help window
    // while the main window is in the tray must not, and neither may Qt's event-loop lockers.
    setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
    Platform().ShowErrorBox = ShowStandardErrorBox;
    Platform().ShowErrorNotice = ShowStandardErrorNotice;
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
