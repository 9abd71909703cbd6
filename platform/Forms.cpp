#include "platform/Forms.h"

#include "platform/Application.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>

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

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

int TForm::ShowModal() {
    if (isVisible())
        throw Exception(QStringLiteral("Cannot make a visible window modal"));
    FModal = true;
    const int result = exec();
    FModal = false;
    return result;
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
    QDialog::keyPressEvent(event);
}
