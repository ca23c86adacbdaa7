#pragma once

class TForm1;

// Asks the service once for its start-up notice and shows it (Timer2 already off).
void ShowStartupNotice(TForm1 *form);
