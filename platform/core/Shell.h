#pragma once

#include <QString>
#include <QStringList>

// The target as the openers receive it: one argument, never read as an option (a leading '-' gets "./").
QString ShellOpenTarget(const QString& path);
// Arguments for `gio open`.
QStringList GioOpenArguments(const QString& path);
// Opens a file or URL with the desktop's default program, by argument list, never waiting: `gio open` started on its
// own; `xdg-open` only when gio cannot be started (not installed). False, a failed open, when neither starts or the
// path is empty.
bool ShellOpenDetached(const QString& path);
