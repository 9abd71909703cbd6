#pragma once

#include <QString>

// The folder of the program's executable, ending in '/', worked out afresh at each call. Only '/' separates;
// one at the very start of the path does not count. Empty (files then relative to the current directory) when no
// separator follows the first character or the folder part is 255 characters or longer.
QString AppFolder();
QString AppFolderOf(const QString& executablePath);
