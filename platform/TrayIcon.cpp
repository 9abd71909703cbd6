#include "platform/TrayIcon.h"

#include "platform/Forms.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QWidget>

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), FIcon(new QSystemTrayIcon(this)) {
    connect(FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
}

TTrayIcon::~TTrayIcon() { FIcon->hide(); }

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon->setIcon(icon);
    FIcon->show();
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    FPopupMenu = menu;
    if (menu)
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (OnPopup)
                GuardedCall(OnPopup);
        });
}

bool TTrayIcon::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::Minimize() {
    if (TrayAvailable()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !w->isHidden() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
                if (!FHidden.contains(w))
                    FHidden << w;
                w->hide();
            }
        }
    } else if (MainWindow) {
        MainWindow->showMinimized();
    }
    if (OnMinimize)
        OnMinimize();
}

void TTrayIcon::Restore() {
    QWidget* first = nullptr;
    for (const QPointer<QWidget>& w : FHidden) {
        if (w) {
            w->show();
            if (!first)
                first = w;
        }
    }
    FHidden.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isMinimized())
            w->showNormal();
    }
    if (first) {
        first->raise();
        first->activateWindow();
    }
    if (OnRestore)
        OnRestore();
}

void TTrayIcon::PopupAt(const QPoint& position) {
    if (FPopupMenu)
        FPopupMenu->popup(position);
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::MiddleClick)
        GuardedCall([this] { Restore(); });
    else if (reason == QSystemTrayIcon::Context)
        PopupAt(QCursor::pos());
}
