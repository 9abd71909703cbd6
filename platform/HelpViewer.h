#pragma once

#include <QString>

// The help window: shows the program's HTML help file at the topic of a context number (anchor "context-<n>").
// A missing file is reported in the window itself.
void ShowHelpWindow(const QString& helpFile, int context);

class QWidget;
// The help window, if one is open.
QWidget* HelpWindowShown();
