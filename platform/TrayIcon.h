#pragma once

#include <QIcon>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVector>
#include <functional>

class QMenu;
class QWidget;
class TDBusMenu;
class TStatusNotifierItem;

// The program's icon in the notification area, with minimize to the tray and restore.
// Mouse on the icon: a double-click (or the middle button) restores, releasing the right button opens the menu, a
// single left click does nothing. On a D-Bus tray (StatusNotifierItem) the panel draws the menu, published over
// D-Bus with the same items and popup handler, and a click, which the panel reports as an activation, restores.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void SetIcon(const QIcon& icon);
    // The icon theme's name for the icon, for a D-Bus tray; empty when the theme has none.
    void SetIconName(const QString& name);
    // The tooltip of the icon, on every kind of tray: a title and lines of text below it.
    void SetToolTip(const QString& title, const QStringList& lines);
    QString ToolTip() const;
    // The menu's default item is drawn bold.
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return FPopupMenu; }
    // The menu as a D-Bus tray sees it; null without a session bus.
    TDBusMenu* PublishedMenu() const;
    TStatusNotifierItem* StatusNotifier() const { return FStatusNotifier; }
    QSystemTrayIcon* Icon() const { return FIcon; }
    QWidget* MainWindow = nullptr;  // minimized to the taskbar when there is no tray host; raised on restore

    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    std::function<void()> OnPopup;  // runs just before the menu shows
    // Whether a tray host is there to take the icon; tests replace it.
    std::function<bool()> HasTrayHost;

    // Hides every top-level window of the program (so the taskbar button goes), then OnMinimize. Without a tray
    // host the main window is minimized to the taskbar instead, so the program stays reachable.
    void Minimize();
    // Shows the windows hidden by Minimize, brings the program to the front, then OnRestore.
    void Restore();
    bool TrayAvailable() const;
    // True while Minimize or Restore runs, so window-state changes they cause are not taken for the user's.
    bool Busy() const { return FBusy; }
    // A window that was visible when Minimize hid it: it still counts as shown while the program is in the tray.
    bool HiddenByMinimize(const QWidget* window) const;
    // Takes a window off the list that Restore shows again (it was shown by other means).
    void Forget(const QWidget* window);
    // Brings the program's active window forward, then opens the menu at a position (OnPopup runs first).
    void PopupAt(const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void StopWaitingForRelease();
    void ShowQtIcon();
    void RememberPlace(QWidget* window);
    void PutBack(QWidget* window);
    QSystemTrayIcon* FIcon;
    QMenu* FPopupMenu = nullptr;
    QVector<QPointer<QWidget>> FHidden;
    // Where each window hidden by Minimize stood (its client area), so Restore puts it back exactly there rather
    // than where the window manager would place a newly mapped window.
    QVector<QPair<QPointer<QWidget>, QRect>> FPlaces;
    bool FBusy = false;
    bool FAwaitingRelease = false;
    // The icon for a D-Bus tray; null without a session bus.
    TStatusNotifierItem* FStatusNotifier = nullptr;
    // Qt's icon is a D-Bus one (the panel's watcher was there at the start): ours serves instead.
    bool FIconOnBus = false;
};
