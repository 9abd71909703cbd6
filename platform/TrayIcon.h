#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVector>
#include <functional>

class QMenu;
class QWidget;

// The program's icon in the notification area, with minimize to the tray and restore.
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void SetIcon(const QIcon& icon);
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return FPopupMenu; }
    QSystemTrayIcon* Icon() const { return FIcon; }
    QWidget* MainWindow = nullptr;  // minimized to the taskbar when there is no tray host

    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    std::function<void()> OnPopup;  // runs just before the menu shows

    // Hides every top-level window of the program (so the taskbar button goes), then OnMinimize. Without a tray
    // host the main window is minimized to the taskbar instead, so the program stays reachable.
    void Minimize();
    // Shows the windows hidden by Minimize, raises the main window, then OnRestore.
    void Restore();
    bool TrayAvailable() const;
    // Opens the menu at a position, after OnPopup.
    void PopupAt(const QPoint& position);

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    QSystemTrayIcon* FIcon;
    QMenu* FPopupMenu = nullptr;
    QVector<QPointer<QWidget>> FHidden;
};
