#pragma once

#include <QString>
#include <functional>

class QLabel;
class QRect;
class QStyle;
class QWidget;

// The common look of the program's dialog windows, and the per-control 3-D flag it works with.
//
// Every widget carries its look in dynamic properties:
//   "VclClassName" the old platform's class name of the control ("TEdit", "TListView", "TBitBtn"); when it is not set,
//                  a name is derived from the Qt class (see ClassNameForLook);
//   "Ctl3D"        the control's own 3-D flag (true when never set);
//   "ParentCtl3D"  whether the control follows its parent's flag instead (true when never set).
// Flat controls draw a one-pixel plain border; 3-D controls keep the application style's sunken or raised frames.

void SetClassNameForLook(QWidget* widget, const char* className);
QString ClassNameForLook(const QWidget* widget);

// The flag in effect: the parent's while the widget follows it (a window never follows), else its own.
bool Ctl3D(const QWidget* widget);
// Setting a different value gives the widget its own flag and passes the value on to every descendant that follows
// its parent; setting the value it already has changes nothing.
void SetCtl3D(QWidget* widget, bool value);
bool ParentCtl3D(const QWidget* widget);
// Following the parent again takes the parent's flag at once.
void SetParentCtl3D(QWidget* widget, bool value);

// The style flat controls are drawn with; null until the first control is made flat.
QStyle* FlatLookStyle();

// Gives a dialog window the common look: a fixed size from its current size, centred on the screen at its first
// showing only, and flat edit, list and box controls among its direct children (a spin edit is made 3-D). Call it
// from the window's create handler, while the window is still hidden.
void ApplyFormLook(QWidget* form);

// A caption centred on a grey band, as the notification and the events window title their boxes.
QLabel* MakeBand(QWidget* parent, const QString& name, const QString& text);

// Bold Arial of the given pixel size in lime on the window's black, as the main window and the floating clock write.
QLabel* MakeLimeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry, int pixelSize);

// Called for each direct child before ApplyFormLook treats it; empty in the program. A test sets it to make the
// treatment of one control fail.
extern std::function<void(QWidget* control)> FormLookControlHook;
