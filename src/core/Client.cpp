#include "core/Client.h"

#include "cipher/DES.h"
#include "base/AppError.h"
#include "base/LocalText.h"
#include "core/ClickoutCheck.h"
#include "core/ClientCode.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QFileInfo>

Client::Client(const AppConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_http(new HttpClient(this))
{
    // Click-outs a previous run could not write (the record was locked) are written now.
    if (QFileInfo::exists(ClickoutRecord::pendingPath(ClickoutLog::defaultPath())))
        clickoutRecord().start();
}

Client::~Client() = default;

void Client::loadSettings()
{
    m_state.loggedIn = false;
    const auto ensureCode = [this] {
        // Where a store that could not be read stays in place, the new one is for this run only.
        if (!m_state.rndcode.isEmpty())
            return;
        m_state.rndcode = GenerateClientCode();
        m_settingsLoad.loaded.rndcode = m_state.rndcode;
        if (m_settingsLoad.read.contains(QStringLiteral("rndcode"))) {
            try {
                SettingsStore::SaveValue(QStringLiteral("rndcode"), m_state.rndcode);
            } catch (const AppError &) {
                // Written again at close.
            }
        }
    };
    try {
        SettingsStore::Load(m_state, &m_settingsLoad);
    } catch (const AppError &e) {
        // A store that is there but unusable is kept aside whole and a new one begun, so the
        // run's code is kept at once; the failure is still reported, with where the old went.
        QString message = e.message();
        if (m_settingsLoad.unreadable) {
            QString aside;
            try {
                aside = SettingsStore::SetAside(m_state, m_settingsLoad);
            } catch (const AppError &failed) {
                // The unusable values stay unread there and are not written over.
                message = QStringLiteral("%1，旧设置无法移走（%2），本次运行不会改写无法使用的值。")
                              .arg(message, failed.message());
            }
            if (!aside.isEmpty()) {
                ensureCode();
                throw SettingsRestarted(QStringLiteral("%1，旧设置已移到 %2，已经重新开始。").arg(message, aside));
            }
        }
        ensureCode();
        throw AppError(message);
    }
    ensureCode();
}

void Client::saveSettings()
{
    // What the start-up could not read is left as it is, unless this run changed it.
    SettingsStore::Save(m_state, m_settingsLoad);
}

namespace {

// What a login reply means; a refused or unusable one leaves `answer` empty.
Client::LoginResult JudgeLoginReply(const FetchReply &reply, LoginAnswer *answer)
{
    *answer = LoginAnswer();
    if (!reply.ok)
        return Client::LoginResult::Failed;
    *answer = ParseLoginAnswer(reply.text);
    if (!answer->ok)
        return Client::LoginResult::Refused;
    // A code the service sent but that is no client code would sign the account in under the
    // previous code: the answer is unusable, as if it had never come. An answer without a
    // code keeps the current one (applyLogin).
    if (!answer->code.isEmpty() && !IsClientCode(answer->code)) {
        *answer = LoginAnswer();
        return Client::LoginResult::Failed;
    }
    return Client::LoginResult::Accepted;
}

} // namespace

void Client::requestLogin(const QString &userName, const QString &password, QObject *context, LoginDone done)
{
    // Sent whatever becomes of the context: only the continuation goes with it.
    m_http->FetchCommand(Protocol::loginUrl(m_config.serviceBase, m_state.rndcode, userName, password), context,
                         [done = std::move(done)](FetchReply reply) {
                             LoginAnswer answer;
                             LoginResult result = LoginResult::Failed;
                             try {
                                 result = JudgeLoginReply(reply, &answer);
                             } catch (const std::exception &) {
                                 // An answer that cannot be taken apart is as good as none.
                                 answer = LoginAnswer();
                             }
                             done(result, answer);
                         });
}

void Client::applyLogin(const QString &userName, const LoginAnswer &answer)
{
    m_state.loggedIn = true;
    m_state.userName = userName;
    emit payoutAccountChanged(answer.payoutAccount);
    // An answer without a code keeps the current one, which the service issued or start-up
    // made (requestLogin has already turned down a code that breaks the rule).
    if (IsClientCode(answer.code)) {
        m_state.rndcode = answer.code;
        // Purchases are keyed by this code, so it must survive a crash before the normal close.
        try {
            SettingsStore::SaveValue(QStringLiteral("rndcode"), m_state.rndcode);
        } catch (const AppError &) {
            // Written again at close.
        }
    }
    emit signedIn(userName, answer.points, true);
}

void Client::rememberForAutoLogin(const QString &userName, const QString &password)
{
    m_state.autologin = QStringLiteral("1");
    m_state.globalusername = userName;
    m_state.globalPassword = DES::EncryptToHex(LocalText::encode(password), m_config.credentialKey);
}

void Client::autoLogin(std::function<void(bool signedIn)> done)
{
    QString password;
    try {
        password = LocalText::decode(DES::DecryptFromHex(m_state.globalPassword, m_config.credentialKey));
    } catch (const std::exception &) {
        // The user did not start this; a failure only means the next start tries again.
        if (done)
            done(false);
        return;
    }
    // The name is the one the request went out with, whatever the state holds by the answer.
    const QString userName = m_state.globalusername;
    requestLogin(userName, password, this, [this, userName, done](LoginResult result, const LoginAnswer &answer) {
        // Runs from the event loop, where nothing may be thrown; the user did not ask, so
        // whatever goes wrong stays silent.
        bool accepted = result == LoginResult::Accepted;
        try {
            if (accepted)
                applyLogin(userName, answer);
        } catch (const std::exception &) {
            accepted = false;
        }
        if (done)
            done(accepted);
    });
}

ClickoutRecord &Client::clickoutRecord()
{
    if (!m_clickouts)
        m_clickouts = std::make_unique<ClickoutRecord>();
    return *m_clickouts;
}

ClickoutCheck &Client::clickoutCheck()
{
    if (!m_check)
        m_check = std::make_unique<ClickoutCheck>(http(), clickoutRecord());
    return *m_check;
}

void Client::recordClickout(Clickout clickout)
{
    clickout.openedAt = QDateTime::currentDateTimeUtc();
    clickout.clientCode = m_state.rndcode;
    // The claim names the account the click was made under, not whoever is signed in later.
    clickout.accountName = m_state.loggedIn ? m_state.userName : QString();
    // A second press on the same link moments later is the same visit, not a second purchase
    // to look for: kept once, so the check does not wait for a purchase that never comes.
    if (m_lastClickout.kind == clickout.kind && m_lastClickout.address == clickout.address
        && m_lastClickout.clientCode == clickout.clientCode && m_lastClickout.accountName == clickout.accountName
        && m_lastClickout.openedAt.isValid()
        && m_lastClickout.openedAt.secsTo(clickout.openedAt) < kRepeatedClickSecs)
        return;
    // Taken as kept until the record says otherwise: a press moments later is not written twice.
    m_lastClickout = clickout;
    clickoutRecord().append(clickout, this, [this, clickout](const ClickoutRecord::AppendResult &result) {
        if (!result.kept && m_lastClickout.openedAt == clickout.openedAt && m_lastClickout.address == clickout.address)
            m_lastClickout = Clickout();
        QStringList notice;
        if (!result.movedAside.isEmpty())
            notice << result.movedAside;
        if (!result.kept) {
            notice << QStringLiteral("这次点击没有记入“我的购买记录”：") + result.error;
            emit clickoutNotKept(clickout.address, notice.constLast());
        }
        if (!notice.isEmpty())
            emit clickoutNotice(notice.join(QLatin1Char('\n')));
    });
}

void Client::logout()
{
    emit signedOut();
    m_state.loggedIn = false;
    m_state.userName.clear();
    m_state.autologin.clear();
}
