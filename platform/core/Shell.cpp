#include "platform/core/Shell.h"

#include "platform/core/Platform.h"

#include <QProcess>

QString ShellOpenTarget(const QString& path) {
    // A relative name starting with '-' would be taken for an option; xdg-open knows no "--".
    if (path.startsWith(u'-'))
        return QStringLiteral("./") + path;
    return path;
}

QStringList GioOpenArguments(const QString& path) {
    return {QStringLiteral("open"), ShellOpenTarget(path)};
}

void ShellOpenWithTimeout(const QString& path, int gioTimeoutMs) {
    if (path.isEmpty())
        return;
    QProcess gio;
    gio.setProgram(QStringLiteral("gio"));
    gio.setArguments(GioOpenArguments(path));
    gio.setStandardInputFile(QProcess::nullDevice());
    gio.setStandardOutputFile(QProcess::nullDevice());
    gio.start();
    bool opened = false;
    if (gio.waitForStarted()) {
        if (gio.waitForFinished(gioTimeoutMs)) {
            opened = gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0;
        } else {
            // A hung opener must not keep the program waiting; ours to end, as we started it.
            gio.kill();
            gio.waitForFinished(1000);
        }
    }
    if (!opened)
        QProcess::startDetached(QStringLiteral("xdg-open"), {ShellOpenTarget(path)});
}

void RealShellOpen(const QString& path) {
    ShellOpenWithTimeout(path, 5000);
}
