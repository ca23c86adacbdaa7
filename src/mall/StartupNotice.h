#pragma once
// The start-up notice: once per run, shortly after start, the client asks the service for a
// notice; when there is one it is shown in a warning box owned by `window` (the main window), and a web
// address that comes with it is then opened in the system browser, unless the box was closed
// because the program is ending. The user did not ask for it, so a failed request is silent.
// The caller (Timer2) is already off: it is asked once. Returns at once; the box comes when
// the answer does, after any call queued before it (the automatic login) has been handled.

class Client;
class QWidget;

void ShowStartupNotice(Client *client, QWidget *window);
