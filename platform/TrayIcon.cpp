#include "platform/TrayIcon.h"

#include "platform/DBusMenu.h"
#include "platform/Forms.h"
#include "platform/StatusNotifierItem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QWidget>
#include <QWindow>

namespace {
// Windows that belong to the program, as opposed to menus, tooltips and the icon's own dock window.
bool IsProgramWindow(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
        return false;
    if (w->windowFlags() & Qt::BypassWindowManagerHint)
        return false;
    return !w->inherits("QSystemTrayIconSys") && !w->inherits("QBalloonTip");
}

// Qt's icon in an X11 tray is a top-level window of its own, which an application-modal window would block like any
// other: no menu, no double-click, no way to quit while a dialog is open. Tied to the innermost modal window as its
// transient child, the icon counts as part of it and keeps taking the mouse; the tie follows every modal window that
// opens or closes (a message box over a dialog).
class TModalExemption : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowBlocked) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && IsIconWindow(window))
                FollowModal();
        } else if (type == QEvent::Show || type == QEvent::Hide) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->modality() != Qt::NonModal)
                QMetaObject::invokeMethod(this, &TModalExemption::FollowModal, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void FollowModal() {
        QWindow* modal = QGuiApplication::modalWindow();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QWindow* window = w->windowHandle();
            if (window && window != modal && w->inherits("QSystemTrayIconSys") && window->transientParent() != modal)
                window->setTransientParent(modal);
        }
    }
    static bool IsIconWindow(const QWindow* window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                return w->inherits("QSystemTrayIconSys");
        return false;
    }
};
}  // namespace

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), FIcon(new QSystemTrayIcon(this)) {
    HasTrayHost = [this] {
        if (FStatusNotifier && FStatusNotifier->Registered())
            return true;
        return !FIconOnBus && QSystemTrayIcon::isSystemTrayAvailable();
    };
    connect(FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
    // A D-Bus tray gets our own item, which publishes the menu and also finds a panel that comes after the program.
    // Qt made its icon a D-Bus one if the panel's watcher was there just now: that one is never shown, or the panel
    // would carry the icon twice; otherwise Qt's icon serves an X11 (XEmbed) tray.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        FIconOnBus = TStatusNotifierItem::WatcherPresent(bus);
        FStatusNotifier = new TStatusNotifierItem(bus, this);
        // A host's activation is its own click, one per click however it counts them: it restores, as the
        // double-click on an X11 tray icon does.
        FStatusNotifier->OnActivated = [this](QSystemTrayIcon::ActivationReason reason) {
            Activated(reason == QSystemTrayIcon::Trigger ? QSystemTrayIcon::DoubleClick : reason);
        };
        FStatusNotifier->OnContextMenu = [this](const QPoint& position) { GuardedCall([&] { PopupAt(position); }); };
        // One icon only: an XEmbed tray's copy would show twice where the panel also carries XEmbed icons over.
        FStatusNotifier->OnRegisteredChanged = [this] { ShowQtIcon(); };
    }
    if (qApp)
        qApp->installEventFilter(new TModalExemption(this));
}

void TTrayIcon::ShowQtIcon() {
    const bool wanted = !FIconOnBus && !FIcon->icon().isNull() && !(FStatusNotifier && FStatusNotifier->Registered());
    FIcon->setVisible(wanted);
}

TTrayIcon::~TTrayIcon() {
    StopWaitingForRelease();
    FIcon->hide();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon->setIcon(icon);
    if (FStatusNotifier)
        FStatusNotifier->SetIcon(icon);
    // Without a tray host Qt keeps the icon and docks it as soon as a tray appears.
    ShowQtIcon();
}

void TTrayIcon::SetIconName(const QString& name) {
    if (FStatusNotifier)
        FStatusNotifier->SetIconName(name);
}

void TTrayIcon::SetToolTip(const QString& title, const QStringList& lines) {
    const QString text = lines.join(u'\n');
    FIcon->setToolTip(text.isEmpty() ? title : title + u'\n' + text);
    if (FStatusNotifier)
        FStatusNotifier->SetToolTip(title, text);
}

QString TTrayIcon::ToolTip() const {
    return FIcon->toolTip();
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    FPopupMenu = menu;
    if (!menu)
        return;
    if (QAction* item = menu->defaultAction()) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    const auto popup = [this] {
        if (OnPopup)
            GuardedCall(OnPopup);
    };
    connect(menu, &QMenu::aboutToShow, this, popup);
    if (FStatusNotifier) {
        FStatusNotifier->SetMenu(menu);
        if (TDBusMenu* published = FStatusNotifier->DBusMenu())
            published->OnAboutToShow = popup;
    }
}

TDBusMenu* TTrayIcon::PublishedMenu() const {
    return FStatusNotifier ? FStatusNotifier->DBusMenu() : nullptr;
}

bool TTrayIcon::TrayAvailable() const {
    return HasTrayHost ? HasTrayHost() : false;
}

bool TTrayIcon::HiddenByMinimize(const QWidget* window) const {
    for (const QPointer<QWidget>& w : FHidden)
        if (w == window)
            return true;
    return false;
}

void TTrayIcon::Forget(const QWidget* window) {
    FHidden.removeIf([window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
}

void TTrayIcon::Minimize() {
    {
        const QScopedValueRollback busy(FBusy, true);
        if (TrayAvailable()) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && IsProgramWindow(w)) {
                    if (!HiddenByMinimize(w))
                        FHidden << w;
                    RememberPlace(w);
                    w->hide();
                }
            }
        } else if (MainWindow) {
            MainWindow->showMinimized();
        }
    }
    if (OnMinimize)
        OnMinimize();
}

void TTrayIcon::Restore() {
    {
        const QScopedValueRollback busy(FBusy, true);
        QWidget* front = nullptr;
        for (const QPointer<QWidget>& w : FHidden) {
            if (w) {
                PutBack(w);
                w->show();
                if (!front)
                    front = w;
            }
        }
        FHidden.clear();
        FPlaces.clear();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isMinimized() && IsProgramWindow(w))
                w->showNormal();
        }
        if (MainWindow && MainWindow->isVisible())
            front = MainWindow;
        if (front) {
            front->raise();
            front->activateWindow();
        }
        // A modal window open meanwhile comes back in front of the rest, also from a minimize of its own.
        TForm::BringModalToFront();
    }
    if (OnRestore)
        OnRestore();
}

void TTrayIcon::RememberPlace(QWidget* window) {
    // A window the window manager has minimized already still knows where it stood.
    FPlaces.removeIf(
        [window](const QPair<QPointer<QWidget>, QRect>& p) { return p.first.isNull() || p.first == window; });
    FPlaces.append({window, window->geometry()});
}

void TTrayIcon::PutBack(QWidget* window) {
    for (const QPair<QPointer<QWidget>, QRect>& p : FPlaces) {
        if (p.first == window) {
            // The client area's own place (not the frame's): the window manager keeps it whatever its frame is.
            window->setGeometry(p.second);
            // The native window too: a window shown again is otherwise handed to the window manager to place.
            if (QWindow* native = window->windowHandle())
                native->setGeometry(p.second);
            return;
        }
    }
}

void TTrayIcon::PopupAt(const QPoint& position) {
    if (!FPopupMenu)
        return;
    if (QWidget* active = QApplication::activeWindow()) {
        active->raise();
        active->activateWindow();
    }
    FPopupMenu->popup(position);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::MiddleClick:
            GuardedCall([this] { Restore(); });
            break;
        case QSystemTrayIcon::Context:
            // The X11 dock reports the press; the menu belongs to the release. A host that sends no button (a menu
            // request over D-Bus) gets the menu at once.
            if (QGuiApplication::mouseButtons() & Qt::RightButton) {
                if (!FAwaitingRelease) {
                    FAwaitingRelease = true;
                    qApp->installEventFilter(this);
                }
            } else {
                PopupAt(QCursor::pos());
            }
            break;
        default:
            break;  // a single left click does nothing
    }
}

void TTrayIcon::StopWaitingForRelease() {
    if (FAwaitingRelease) {
        FAwaitingRelease = false;
        if (qApp)
            qApp->removeEventFilter(this);
    }
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (FAwaitingRelease &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
            const QPoint position = mouse->globalPosition().toPoint();
            StopWaitingForRelease();
            PopupAt(position);
        } else if (event->type() == QEvent::MouseButtonPress && mouse->button() != Qt::RightButton) {
            StopWaitingForRelease();  // another button came first: no menu
        }
    }
    return QObject::eventFilter(watched, event);
}
