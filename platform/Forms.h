#pragma once

#include <QDialog>
#include <QList>
#include <functional>

// Runs a create or destroy handler: an exception shows the standard error box and skips the rest of the handler.
void GuardedCall(const std::function<void()>& handler);

// Repaints a visible window now, without waiting for the event loop's next paint.
void RepaintNow(QWidget* widget);

// A dialog window of the program: created once, shown and hidden, shown modally by ShowModal.
// Its frame offers no minimize and no maximize button (its size is fixed), only moving and closing.
class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Raises "Cannot make a visible window modal" when the window is visible already (or is modal, hidden with the
    // rest of the program in the tray). The program's other windows take no input until it ends; hiding the window
    // (going to the tray) does not end it, only Close, accept, reject or done do.
    int ShowModal();
    // Ends the modal dialog (as cancelled) if it is one, else hides the window.
    void Close();
    bool IsModal() const { return FModal; }

    // The modal windows now open, the innermost last.
    static QList<TForm*> ModalForms();
    // Brings the innermost modal window back on screen and to the front, also when it was minimized or hidden; false
    // when none is open.
    static bool BringModalToFront();
    // Ends every open modal window as cancelled, the innermost first.
    static void CloseModalForms();

    int HelpContext = 0;
    // Esc ends the dialog as cancelled, as in any dialog, unless the window has no way to cancel.
    bool EscapeCloses = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FModal = false;
};

// Connects a signal to a handler that runs guarded: an exception shows the standard error box and the program goes on.
template <class Sender, class Signal, class Handler>
void Wire(Sender* sender, Signal signal, QObject* context, Handler handler) {
    QObject::connect(sender, signal, context, [handler] { GuardedCall(handler); });
}
