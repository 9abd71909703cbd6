#pragma once

#include <QString>
#include <QStringList>

// The target as the openers receive it: one argument, never read as an option (a leading '-' gets "./").
QString ShellOpenTarget(const QString& path);
// Arguments for `gio open`.
QStringList GioOpenArguments(const QString& path);
// Opens a file or URL with the desktop's default program: `gio open`, waited for at most gioTimeoutMs; when it
// cannot start, fails or hangs, a detached `xdg-open`, never waited for. Nothing for an empty path.
void ShellOpenWithTimeout(const QString& path, int gioTimeoutMs);
