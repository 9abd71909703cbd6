#pragma once

#include <QPoint>
#include <QString>

// The settings of timesync.ini in the app folder, each file, section, key and default named here once. Every call
// reads the file afresh or writes it at once (atomically).
namespace LayoutSettings {
bool WindowShown();  // "Window State" of [Layout], default 1; 0: the main window waits in the tray
void SetWindowShown(bool shown);
bool ClockShown();  // "Clock State" of [Layout], default 1
void SetClockShown(bool shown);
QPoint ClockPlace(const QPoint& defaultPlace);  // "Left" and "Top" of [Layout]
void SetClockPlace(const QPoint& place);
QString WebPage(const QString& defaultPage);  // "Web Page" of [Settings]
bool DesktopNotifications();  // "Desktop Notifications" of [Settings], default 1; 0: reminders stay in the program
}  // namespace LayoutSettings
