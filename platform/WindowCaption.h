#pragma once

class QWidget;

// Asks the window manager for a bare caption bar on a framed top-level window: no text, no buttons, only moving.
// Qt alone cannot: it puts the program's name into an empty caption and leaves the decorations to the window
// manager's defaults. Call it after every change of the window's flags, which makes Qt write its own hints again.
// Only X11 has these hints; elsewhere this does nothing.
void SetBareCaptionBar(QWidget* window);
