#include "mall/StartupNotice.h"

#include "app/Unit1.h"

void ShowStartupNotice(TForm1 *) {}
