#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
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

// Menus, tooltips and the tray icon's dock window are no windows a user activates.
bool IsOrdinaryWindow(const QWindow* window) {
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
        return false;
    return !(window->flags() & Qt::BypassWindowManagerHint);
}

// The user came to another window of the program while a modal window is open: that window takes no input, so the
// modal window comes forward, also from a minimize or from hiding, rather than leaving a program that answers nothing.
void FocusWindowChanged(QWindow* window) {
    if (!window || !IsOrdinaryWindow(window))
        return;
    const QList<TForm*> forms = TForm::ModalForms();
    if (forms.isEmpty())
        return;
    TForm* top = forms.last();
    QWindow* topWindow = top->windowHandle();
    if (!topWindow || window == topWindow || topWindow->isAncestorOf(window, QWindow::IncludeTransients))
        return;
    // Another modal window above it (a message box) has the say.
    if (QWindow* modal = QGuiApplication::modalWindow()) {
        if (modal != topWindow && (modal == window || modal->isAncestorOf(window, QWindow::IncludeTransients)))
            return;
    }
    // Queued: not inside the window system's focus change.
    QMetaObject::invokeMethod(top, [] { TForm::BringModalToFront(); }, Qt::QueuedConnection);
}

void WatchFocus() {
    static bool watching = false;
    if (watching || !qGuiApp)
        return;
    watching = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, &FocusWindowChanged);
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
    widget->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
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
    if (top->isMinimized())
        top->showNormal();
    else if (!top->isVisible())
        top->show();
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
