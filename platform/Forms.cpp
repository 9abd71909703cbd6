#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/X11.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {
QList<QPointer<TForm>>& ModalStack() {
    static QList<QPointer<TForm>> stack;
    return stack;
}

// A fixed-size dialog: title, window menu and close button; no minimize or maximize button, which would let a modal
// window vanish while it still holds the rest of the program.
Qt::WindowFlags DialogFlags(Qt::WindowFlags flags) {
    if (flags & Qt::CustomizeWindowHint)
        return flags;
    Qt::WindowFlags type = flags & Qt::WindowType_Mask;
    if (type == Qt::Widget || type == Qt::Window)
        type = Qt::Dialog;
    return (flags & ~Qt::WindowType_Mask) | type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

// The modal window the user cannot see: minimized through the window manager, or hidden with the program in the tray.
TForm* UnseenModalForm() {
    const QList<TForm*> forms = TForm::ModalForms();
    if (forms.isEmpty())
        return nullptr;
    TForm* top = forms.last();
    const QWindow* window = top->windowHandle();
    return top->isMinimized() || !top->isVisible() || !window || !window->isExposed() ? top : nullptr;
}

// The user came to another window of the program while a modal window is out of sight: that window takes no input,
// and Qt swallows the click and the focus it gets (it hands the focus on only to a modal window on screen), so the
// program would answer nothing. The modal window comes forward instead. Seen in the window system's own events,
// before Qt drops them.
class TModalKeeper : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t target = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS:
                target = reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
                break;
            case XCB_FOCUS_IN:
                target = reinterpret_cast<const xcb_focus_in_event_t*>(event)->event;
                break;
            default:
                return false;
        }
        if (TForm::ModalForms().isEmpty())
            return false;
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (!window->handle() || xcb_window_t(window->winId()) != target)
                continue;
            // Looked at a little later: the window manager's focus change after a minimize can come before the
            // minimized window's unmapping.
            if (IsOrdinaryWindow(window) && window != TForm::ModalForms().last()->windowHandle())
                QTimer::singleShot(150, qApp, [] {
                    if (UnseenModalForm())
                        TForm::BringModalToFront();
                });
            break;
        }
        return false;
    }

private:
    static bool IsOrdinaryWindow(const QWindow* window) {
        const Qt::WindowType type = window->type();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            return false;
        // The tray icon's dock window: clicking it opens the menu, which works meanwhile.
        return !(window->flags() & Qt::BypassWindowManagerHint);
    }
};

void WatchFocus() {
    static TModalKeeper* keeper = nullptr;
    if (keeper || !qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    keeper = new TModalKeeper;
    qApp->installNativeEventFilter(keeper);
}
}  // namespace

void GuardedCall(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

void RepaintNow(QWidget* widget) {
    if (!widget || !widget->isVisible())
        return;
    // Painted now; nothing holds the event loop, so it reaches the screen with the loop's next pass.
    widget->repaint();
}

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, DialogFlags(flags)) {}

QList<TForm*> TForm::ModalForms() {
    QList<TForm*> forms;
    for (const QPointer<TForm>& form : ModalStack())
        if (form)
            forms << form;
    return forms;
}

bool TForm::BringModalToFront() {
    const QList<TForm*> forms = ModalForms();
    if (forms.isEmpty())
        return false;
    TForm* top = forms.last();
    if (!top->isVisible()) {
        top->show();
    } else if (top->isMinimized()) {
        top->showNormal();
    } else if (QWindow* window = top->windowHandle(); window && !window->isExposed()) {
        // Iconified by the window manager before Qt heard of it: mapping it again asks for the normal state.
        if (xcb_connection_t* connection = X11Connection()) {
            xcb_map_window(connection, xcb_window_t(window->winId()));
            xcb_flush(connection);
        }
    }
    top->raise();
    top->activateWindow();
    return true;
}

void TForm::CloseModalForms() {
    const QList<TForm*> forms = ModalForms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        (*it)->Close();
}

int TForm::ShowModal() {
    if (isVisible() || FModal)
        throw Exception(QStringLiteral("Cannot make a visible window modal"));
    WatchFocus();
    // Not QDialog::exec: hiding the dialog would end its loop, and going to the tray hides every window.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, [&loop] { loop.exit(); });
    QPointer<TForm> self(this);
    FModal = true;
    ModalStack().append(self);
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return 0;
    ModalStack().removeAll(self);
    FModal = false;
    // Ended by the program's end rather than by the dialog: it must not stay on screen blocking the rest meanwhile.
    if (isVisible())
        hide();
    setWindowModality(Qt::NonModal);
    return result();
}

void TForm::Close() {
    if (FModal)
        reject();
    else
        hide();
}

void TForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        int context = HelpContext;
        for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget()) {
            const QVariant v = w->property("HelpContext");
            if (v.isValid() && v.toInt() != 0) {
                context = v.toInt();
                break;
            }
        }
        if (context != 0)
            ::HelpContext(context);
        return;
    }
    if (!EscapeCloses && event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
