#pragma once
// What must happen before the application object exists, for the program and for tests alike.

class QWidget;

namespace Startup {

// Attributes the embedded browser needs; its sandbox is switched off only when running as
// root, where Chromium refuses to start with it.
void PrepareApplication();

// SIGTERM and SIGINT close the window the normal way, so the settings are written.
void CloseOnTerminationSignals(QWidget *window);

} // namespace Startup
