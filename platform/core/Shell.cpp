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

namespace {
// True when the program could be started: it exists and is executable. Its outcome is not waited for.
bool StartDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    return process.startDetached();
}
}  // namespace

bool ShellOpenDetached(const QString& path) {
    if (path.isEmpty())
        return false;
    // One opener, once. An opener that is slow (a browser starting, a network folder) may still be about to open the
    // target, so nothing is killed and nothing is handed on to a second opener: xdg-open only where gio cannot even be
    // started.
    return StartDetached(QStringLiteral("gio"), GioOpenArguments(path)) ||
           StartDetached(QStringLiteral("xdg-open"), {ShellOpenTarget(path)});
}

void RealShellOpen(const QString& path) {
    ShellOpenDetached(path);
}
