#pragma once

#include <QDialog>
#include <functional>

// Runs a create or destroy handler: an exception shows the standard error box and skips the rest of the handler.
void GuardedCall(const std::function<void()>& handler);

// Repaints a window now, while the GUI thread is busy (a sync run): paints and handles window-system events
// without running timers or user input.
void RepaintNow(QWidget* widget);

// A dialog window of the program: created once, shown and hidden, shown modally by ShowModal.
class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Raises "Cannot make a visible window modal" when the window is visible already.
    int ShowModal();
    // Ends the modal dialog (as cancelled) if it is one, else hides the window.
    void Close();
    bool IsModal() const { return FModal; }

    int HelpContext = 0;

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
