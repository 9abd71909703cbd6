#pragma once

#include <QApplication>
#include <functional>

// The application object: title, help file, idle handler and the standard error box for anything a handler
// throws.
class TApplication : public QApplication {
    Q_OBJECT
public:
    // The command line is not handed to Qt: the program has no options, and Qt's own must not act either. Qt is told
    // the platform, X11 first, unless the user chose one.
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

// Why the program could not show its windows (no X server answers and no Wayland compositor to fall back on); empty
// when it can, or when the user chose Qt's platform (QT_QPA_PLATFORM) and Qt is left to judge.
QString NoDisplayReason();

// The one application object, or null (tests may run windows under a plain QApplication).
TApplication* Application();

// The standard error box: the message (a full stop added when its last character's code is above '.'), the
// application title as caption, an error icon and OK.
void ShowStandardErrorBox(const QString& message);
// The standard error box, shown without waiting for the user; the message also goes to the standard error output.
void ShowStandardErrorNotice(const QString& message);
