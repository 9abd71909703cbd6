#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

// The desktop's own notifications (org.freedesktop.Notifications on the session bus: GNOME Shell, Plasma,
// xfce4-notifyd, dunst): seen over a full-screen program, read out by screen readers, kept in the desktop's history.
// Only a service that runs already is told; none started for it, and without one nothing happens. Calls never wait.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent = nullptr);

    // The program's name and icon as every notification carries them.
    QString AppName = QStringLiteral("MyHoravel");
    QString IconName = QStringLiteral("myhoravel");  // the installed icon's name (and the .desktop file's)
    QImage Icon;                                     // its pixels, for where the name is not installed

    // Sends a notification with one action, "Show", which the user may choose from it (or by clicking it).
    void Notify(const QString& summary, const QString& body);

signals:
    // The user chose the action of one of this notifier's notifications.
    void ActionInvoked();

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnNotificationClosed(uint id, uint reason);

private:
    bool FListening = false;
    QSet<uint> FSent;  // ids of the notifications still up
};
