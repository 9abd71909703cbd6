#include "ui/core/AppFolder.h"

#include "platform/core/Platform.h"

namespace {
// The longest folder part kept, its final separator included; a longer one would leave no room for the file names
// appended to it in the old platform's 260-character paths.
constexpr qsizetype MaxFolderLength = 254;
}  // namespace

QString AppFolderOf(const QString& executablePath) {
    const qsizetype separator = executablePath.lastIndexOf(u'/');
    // A separator at the very start does not count.
    if (separator <= 0)
        return {};
    const qsizetype folderLength = separator + 1;
    if (folderLength > MaxFolderLength)
        return {};
    return executablePath.left(folderLength);
}

QString AppFolder() {
    return AppFolderOf(ExecutablePath());
}
