#include "account/AccountFlow.h"

#include "account/login.h"
#include "account/reg.h"
#include "account/setup.h"

#include <QPointer>

namespace {

// Each opening makes a new dialog owned by the main window; it is released once its modal run
// is over (or already gone with the window).
template<class Dialog>
void RunDialog(Client *client, QWidget *owner, QPointer<Dialog> &latest)
{
    QPointer<Dialog> dialog = new Dialog(client, owner);
    latest = dialog;
    dialog->exec();
    delete dialog.data();
}

} // namespace

namespace AccountFlow {

void OpenLoginDialog(Client *client, QWidget *owner)
{
    RunDialog(client, owner, frmlogin);
}

void OpenRegDialog(Client *client, QWidget *owner)
{
    RunDialog(client, owner, frmreg);
}

void OpenSetupDialog(Client *client, QWidget *owner)
{
    RunDialog(client, owner, frmsetup);
}

} // namespace AccountFlow
