#include "account/login.h"
#include "ui_login.h"

#include "account/AccountFlow.h"
#include "app/Unit1.h"
#include "cipher/DES.h"
#include "platform/HandlerGuard.h"
#include "platform/LocalText.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

QPointer<Tfrmlogin> frmlogin;

namespace {
const char *const kButton1Caption = " 登 录 ";
const char *const kCaption = "提示信息";
} // namespace

Tfrmlogin::Tfrmlogin(TForm1 *form)
    : QDialog(form), ui(std::make_unique<Ui::Tfrmlogin>()), m_form(form)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    AccountFlow::PrepareDialog(this, 304, 186);
    ui->chkautologin->setChecked(false);

    connect(ui->chkautologin, &QCheckBox::toggled, this, [this] { Guarded([this] { chkautologinClick(); }); });
    connect(ui->Button1, &QPushButton::clicked, this, &Tfrmlogin::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfrmlogin::Button2Click);
}

Tfrmlogin::~Tfrmlogin() = default;

void Tfrmlogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); });
    }
}

void Tfrmlogin::FormShow()
{
    // Ticking the box runs chkautologinClick as a user's click would, which keeps "1".
    if (m_form->state().autologin == QLatin1String("1"))
        ui->chkautologin->setChecked(true);
}

void Tfrmlogin::chkautologinClick()
{
    m_form->state().autologin = ui->chkautologin->isChecked() ? QStringLiteral("1") : QString();
}

void Tfrmlogin::Button2Click()
{
    close();
}

void Tfrmlogin::RestoreButton1()
{
    AccountFlow::ReleaseRequestButton(this, ui->Button1, QString::fromUtf8(kButton1Caption));
}

void Tfrmlogin::Button1Click()
{
    Guarded([this] { Login(); });
}

void Tfrmlogin::Login()
{
    const QString userName = ui->txtusername->text();
    const QString password = ui->txtpassword->text();
    if (userName.isEmpty() || password.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("请填写用户名和密码！"), QString::fromUtf8(kCaption));
        return;
    }

    ClientState &state = m_form->state();
    if (ui->chkautologin->isChecked()) {
        // Saved for the automatic login whatever the answer turns out to be.
        state.autologin = QStringLiteral("1");
        state.globalusername = userName;
        state.globalPassword = DES::EncryptToHex(LocalText::encode(password), m_form->config().credentialKey);
    }

    AccountFlow::HoldRequestButton(this, ui->Button1);

    QString reply;
    try {
        reply = m_form->http().FetchText(
            Protocol::loginUrl(m_form->config().serviceBase, state.rndcode, userName, password));
    } catch (const std::exception &) {
        MessageBox::warning(this, NetworkFailureMessage(), NetworkFailureCaption());
        RestoreButton1();
        return;
    }

    const LoginAnswer answer = ParseLoginAnswer(reply);
    if (!answer.ok) {
        MessageBox::warning(nullptr, QStringLiteral("用户名或密码错误！"), QString::fromUtf8(kCaption));
        RestoreButton1();
        return;
    }

    // The dialog goes once this handler is over.
    close();
    AccountFlow::ApplyLogin(m_form, ui->txtusername->text(), answer);
}
