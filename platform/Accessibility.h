#pragma once

#include <QString>

class QTreeView;
class QWidget;

// What screen readers and other assistive tools are shown of the program's windows.

// The view shows assistive tools only the columns it shows the user: a hidden column's cells and header are no
// part of the table they read.
void ExposeVisibleColumnsOnly(QTreeView* view);
// A child number of the view's cells as Qt counts them (a header row first, every column counted), as assistive tools
// are told it; -1 for a hidden column's cell.
int ShownColumnsChild(const QTreeView* view, int child);

// The window counts as an alert for assistive tools: each time it comes up, a screen reader reads it out (its title and
// the text given to AnnounceAlert) without the window taking the keyboard.
void TreatAsAlert(QWidget* window);
// Gives the alert window the text it is to show, and tells assistive tools so; call it before showing the window.
void AnnounceAlert(QWidget* window, const QString& text);
