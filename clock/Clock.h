#pragma once

#include "platform/core/DateTime.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class QWindow;

// The small floating clock: frameless, always on top, not in the taskbar. A click gives it a tool-window frame to
// drag it by; a double-click, or another window of the program taking the focus, takes the frame away again. The right
// button opens the tray menu.
// One monitor: all of it, and the part of it that panels leave to windows.
struct TScreenArea {
    QRect Geometry;
    QRect Available;
};

// Where the clock opens: a window of `size` at the stored place comes back whole on the monitor that holds most of it,
// within the part of that monitor that panels leave free (moved no further than needed); a place on no monitor at all
// (a monitor unplugged, a smaller screen) gives the default place.
QPoint ClockPlaceOnScreens(const QPoint& stored, const QSize& size, const QList<TScreenArea>& screens,
                           const QPoint& defaultPlace);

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
    // Whether the user can see the clock: shown and not minimized by the window manager.
    bool Seen() const;
    // Shows the clock whatever state the window manager left it in, back on a screen and in front.
    void ShowInFront();
    // The time and date labels at that moment.
    void ShowTime(TDateTime now);
    // The place the clock takes when nothing (usable) is stored.
    QPoint DefaultPlace() const;
    // Makes sure the window stays on top of other programs' windows.
    void SetStayOnTop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetFrame(bool frame);
    void ApplyFlags(Qt::WindowFlags flags);
    void FocusWindowChanged(QWindow* window);
    void WindowManagerMinimized(bool usersChoice);
    void WriteClockState();
    void PopupTrayMenu(const QPoint& position);
    bool FDoubleClicked = false;    // a double-click's own release follows
    bool FClockHadFocus = false;    // the clock was the program's last focused window
    bool FClosingByButton = false;  // "Hide clock" stores the state itself
    void Reframe();
    // The window's top-left corner, the frame's when it is up.
    QPoint Corner() const;
    void NoteFrame();
    bool FReframing = false;       // taken down and mapped again for a new frame
    bool FReframePending = false;  // new flags wait for a new native window
    bool FReframeWaits = false;    // ... and, while a menu is open, for it to close
    QPoint FReframeCorner;         // where the window's corner stood before
    QPoint FFrameOffset;           // the face's place in the frame, last seen with the frame up
    QElapsedTimer FLastUnhidden;   // last brought back from a window manager's own hiding
    // The corner to keep when the frame goes (or the program ends): where the clock stood before the frame came, unless
    // the user has moved it by the frame.
    QPoint KeptCorner() const;
    QPoint FBareCorner;           // the window's corner before the frame came
    QPoint FFramePlacedCorner;    // the frame's corner where the window manager put it up
    bool FFramePlaced = false;    // that corner is known
    bool FFrameSettling = false;  // the window manager may still be placing the new frame
};

extern TfrmClock* frmClock;
