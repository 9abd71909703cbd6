#pragma once

// Creates every window once, in the fixed order; the main window first.
void CreateForms();
// Destroys the windows, the main window last of all its handlers running.
void DestroyForms();

class TReminders;
// The program's reminders, from CreateForms to DestroyForms; null outside.
TReminders* ProgramReminders();
