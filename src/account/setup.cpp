/*
 * Edits one client setting: the first show copies the stored value into the check box, and
 * pressing the button writes it back to the client's state and closes the dialog.
 */
#include "account/setup.h"
#include "ui_setup.h"

#include "account/DialogFrame.h"
#include "core/Client.h"
#include "platform/PlainText.h"
#include "platform/HandlerGuard.h"

QPointer<Tfrmsetup> frmsetup;

Tfrmsetup::Tfrmsetup(Client *client, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::Tfrmsetup>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    DialogFrame::PrepareDialog(this, 210, 89);
    ui->chkloginsee->setChecked(false);

    connect(ui->Button1, &QPushButton::clicked, this, &Tfrmsetup::Button1Click);
}

Tfrmsetup::~Tfrmsetup() = default;

void Tfrmsetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends this event at every show, so the flag keeps a later one from overwriting a tick not
    // yet confirmed.
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); });
    }
}

void Tfrmsetup::FormShow()
{
    // Any stored value other than "1" shows as unticked.
    ui->chkloginsee->setChecked(m_client->state().loginsee == QLatin1String("1"));
}

void Tfrmsetup::Button1Click()
{
    // Only "确定" changes the setting; the box alone or the close box leave it.
    m_client->state().loginsee = ui->chkloginsee->isChecked() ? QStringLiteral("1") : QString();
    close();
}
