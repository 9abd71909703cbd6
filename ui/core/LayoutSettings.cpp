#include "ui/core/LayoutSettings.h"

#include "platform/core/IniFile.h"
#include "ui/core/AppFolder.h"

namespace {
const QString Layout = QStringLiteral("Layout");
const QString Settings = QStringLiteral("Settings");

TIniFile File() {
    return TIniFile(AppFolder() + QStringLiteral("timesync.ini"));
}
}  // namespace

namespace LayoutSettings {

bool WindowShown() {
    // Any non-zero number counts as shown, so a stored 2 reads as true.
    return File().ReadInteger(Layout, QStringLiteral("Window State"), 1) != 0;
}

void SetWindowShown(bool shown) {
    File().WriteInteger(Layout, QStringLiteral("Window State"), shown ? 1 : 0);
}

bool ClockShown() {
    return File().ReadInteger(Layout, QStringLiteral("Clock State"), 1) != 0;
}

void SetClockShown(bool shown) {
    File().WriteInteger(Layout, QStringLiteral("Clock State"), shown ? 1 : 0);
}

QPoint ClockPlace(const QPoint& defaultPlace) {
    const TIniFile ini = File();
    // Each coordinate falls back separately: with only Left=40 stored and a default of (10, 20),
    // the result is (40, 20).
    return {ini.ReadInteger(Layout, QStringLiteral("Left"), defaultPlace.x()),
            ini.ReadInteger(Layout, QStringLiteral("Top"), defaultPlace.y())};
}

void SetClockPlace(const QPoint& place) {
    TIniFile ini = File();
    ini.WriteInteger(Layout, QStringLiteral("Top"), place.y());
    ini.WriteInteger(Layout, QStringLiteral("Left"), place.x());
}

QString WebPage(const QString& defaultPage) {
    return File().ReadString(Settings, QStringLiteral("Web Page"), defaultPage);
}

bool DesktopNotifications() {
    return File().ReadInteger(Settings, QStringLiteral("Desktop Notifications"), 1) != 0;
}

}  // namespace LayoutSettings
