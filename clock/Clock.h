#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class QWindow;

// The small floating clock: frameless, always on top, not in the taskbar. A click gives it a tool-window frame to
// drag it by; a double-click, or another window of the program taking the focus, takes the frame away again.
class TfrmClock : public QWidget {
    Q_OBJECT
public:
    explicit TfrmClock(QWidget* parent = nullptr);
    ~TfrmClock() override;

    QLabel* Label1;  // time
    QLabel* Label3;  // date
    QToolBar* ToolBar1;
    QToolButton* ToolButton1;  // "Show main window"
    QToolButton* ToolButton2;  // "Hide clock"
    QTimer* Timer1;            // one tick 50 ms after each show

    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void FormHide(QObject* sender);
    void FormDestroy(QObject* sender);
    void Timer1Timer(QObject* sender);
    void Label1Click(QObject* sender);
    void Label1DblClick(QObject* sender);
    void FormDeactivate(QObject* sender);
    void ToolButton1Click(QObject* sender);
    void ToolButton2Click(QObject* sender);

    bool HasFrame() const;
    // Makes sure the window stays on top of other programs' windows.
    void SetStayOnTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SetFrame(bool frame);
    void ApplyFlags(Qt::WindowFlags flags);
    void FocusWindowChanged(QWindow* window);
    bool FDoubleClicked = false;  // a double-click's own release follows
    bool FClockHadFocus = false;  // the clock was the program's last focused window
};

extern TfrmClock* frmClock;
