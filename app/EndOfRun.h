#pragma once

// The end of the run, however it comes: the program's own close commands, the session ending (log out, shut down;
// also when the X server goes away and Qt ends the process with exit()), or SIGTERM, SIGHUP or SIGINT, which end the
// program as the main window's close does. Whatever the event list holds that the store does not is written on the
// way out.
void InstallEndOfRun();
void UninstallEndOfRun();

// The signals alone, as early as the application object exists: a start that reads a large store takes a while, and
// a SIGTERM meanwhile must still end the program cleanly. InstallEndOfRun installs them too when they are not yet.
void InstallEndSignals();
// Whether one of those signals came before the event loop first ran (consumed): the start then ends without showing
// anything.
bool EndSignalledBeforeRun();

// Writes the event list if it holds anything the store does not. A failed write goes to the standard error output,
// and to the error box too when mayShowBox, the run is not ended by a signal (a log-out) and a screen can show it; the
// box closes by itself after EndErrorBoxMs. The timers of the main window stop first: no reminder fires on the way
// out.
void SaveEventsAtEnd(bool mayShowBox);

// How long the error box at the end waits for the user at most.
extern int EndErrorBoxMs;

// What a handled signal does: closes the main window (or, without one, ends the event loop).
void EndBySignal(int signal);
