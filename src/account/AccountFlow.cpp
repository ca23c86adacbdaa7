#include "account/AccountFlow.h"

#include "account/login.h"
#include "account/reg.h"
#include "account/setup.h"
#include "core/Client.h"
#include "platform/MessageBox.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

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

void PrepareDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(width, height);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

void LoginAfterRegistration(Client *client, QWidget *owner, const QString &userName, const QString &password)
{
    // Nobody is signed in while the registration runs, so a refusal leaves the bar as it is.
    LoginAnswer answer;
    const Client::LoginResult result = client->requestLogin(userName, password, &answer);
    if (result == Client::LoginResult::Failed)
        MessageBox::warning(owner, NetworkFailureMessage(), NetworkFailureCaption());
    else if (result == Client::LoginResult::Accepted)
        client->applyLogin(userName, answer);
}

void HoldRequestButton(QDialog *dialog, QPushButton *button)
{
    if (dialog->focusWidget() == button)
        dialog->setFocus(Qt::OtherFocusReason);
    button->setText(QStringLiteral("请稍候.."));
    button->setEnabled(false);
}

void ReleaseRequestButton(QDialog *dialog, QPushButton *button, const QString &caption)
{
    button->setText(caption);
    button->setEnabled(true);
    const QWidget *focus = dialog->focusWidget();
    if (!focus || focus == dialog)
        button->setFocus(Qt::OtherFocusReason);
}

} // namespace AccountFlow
