#pragma once

#include <QApplication>
#include <functional>

// The application object: title, help file, idle handler and the standard error box for anything a handler
// throws.
class TApplication : public QApplication {
    Q_OBJECT
public:
    // The command line is not handed to Qt: the program has no options, and Qt's own must not act either.
    TApplication();
    ~TApplication() override;

    QString Title() const;
    void SetTitle(const QString& title);
    // Called once each time the event queue has been emptied; done comes in true.
    std::function<void(bool& done)> OnIdle;

    bool notify(QObject* receiver, QEvent* event) override;
    int Run();
    // Ends the message loop of Run, and every loop nested in it, for good; nothing can refuse. Does nothing when the
    // loop does not run (windows under test).
    static void Terminate();

private:
    void Idle();
    bool FRunning = false;
};

// The application's help file, and opening it at a context number.
QString& ApplicationHelpFile();
void HelpContext(int context);

// The one application object, or null (tests may run windows under a plain QApplication).
TApplication* Application();

// The standard error box: the message (a full stop added when its last character's code is above '.'), the
// application title as caption, an error icon and OK.
void ShowStandardErrorBox(const QString& message);
