#pragma once
// What must happen before the application object exists, for the program and for tests alike,
// and how the program ends when it is told to from outside (a termination signal, the end of
// the desktop session).

class QString;
class QWidget;

namespace Startup {

// Attributes the embedded browser needs; its sandbox is switched off only when running as
// root, where Chromium refuses to start with it.
void PrepareApplication();

// SIGTERM and SIGINT are caught from this call on (POSIX systems). Called first in main, so
// that a signal that comes before the window, or even the application object, exists is kept
// until it can be acted on instead of killing the program.
void CatchTerminationSignals();

// Called once the application object exists: a caught signal ends the program the normal way,
// at any moment of its life. Whatever is showing (the start-up login dialog, a start-up error
// box, the notice box) is closed as its close box would close it, then the main window, which
// writes the settings. (Windows has no such signals; there the main window writes its settings
// when the session asks to end.)
void CloseOnTermination();

// Ends the program as a termination signal does: for a request to end from outside that comes
// another way (the installer's, through SingleInstance).
void EndProgram();

// The program has been told to end from outside; nobody is there to answer a box.
bool terminationRequested();

// Shows the main window and runs the program until it closes; a termination that came during
// start-up closes the window at once instead. Returns the exit status.
int RunMainWindow(QWidget *window);

// The settings could not be written at a close nobody started from the program: the message
// goes to standard error and the exit status becomes 1.
void ReportUnsavedSettings(const QString &message);

} // namespace Startup
