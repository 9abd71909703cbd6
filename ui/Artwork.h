#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, all of our own making.
QPixmap MainPicture();                // 251 x 299, the main window's picture
QPixmap ToolbarImage(int index);      // 32 x 32: 0 events, 1 options, 2 website, 3 background, 4 resync, 5 close
QIcon TrayImage();                    // the clock face, 16 x 16 and larger for HiDPI panels (up to 64)
QIcon ProgramIcon();                  // every window's icon, 16 to 128 pixels
QPixmap ClockButtonImage(int index);  // 10 x 10: 0 show main window, 1 hide clock
QPixmap GlyphImage(const QString& name, int size = 16);  // button pictures: "add", "change", "delete", "play",
                                                         // "close", "snooze", "ok"
