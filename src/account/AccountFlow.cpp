#include "account/AccountFlow.h"

#include "app/Unit1.h"

namespace AccountFlow {

void OpenLoginDialog(TForm1 *) {}
void OpenRegDialog(TForm1 *) {}
void OpenSetupDialog(TForm1 *) {}
void AutoLogin(TForm1 *) {}
void Logout(TForm1 *) {}

} // namespace AccountFlow
