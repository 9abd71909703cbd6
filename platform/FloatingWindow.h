#pragma once

#include <QMargins>
#include <Qt>

class QWidget;

// Windows that float over every program's windows (the clock, the notification, the wait window) belong to no other
// window. Qt marks its tool and dialog windows as transient for the program's group, and window managers then treat
// them as parts of the program's other windows: xfwm4 stacks them with those, mutter minimizes them along with the main
// window, KWin hides them while another program is active. So they are made as plain top-level windows (these flags),
// and KeepFloating tells the window manager what they are before each mapping.
Qt::WindowFlags FloatingFlags(Qt::WindowFlags hints);

// Before every mapping of the window: a utility window (the small frame of a tool window), and, unless inTaskbar, no
// taskbar or pager entry. A window with an empty caption keeps it empty (Qt would put the program's name there, and
// KWin would then number the main window's caption). Under sway, which places X11 windows itself, a window the
// program has placed is put there again after each mapping and each move of the program's own.
void KeepFloating(QWidget* window, bool inTaskbar);

// The window manager's frame around a mapped window (_NET_FRAME_EXTENTS, or sway's own account of it), which Qt does
// not always follow when a window gets a frame after its mapping; empty when there is none or the window system tells
// none.
QMargins FrameExtents(QWidget* window);
