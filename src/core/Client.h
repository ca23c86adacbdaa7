#pragma once
// The client core: what the program knows and does without any window. It owns the client
// state, the configuration, the one HTTP client and the settings as start-up read them, and
// makes the account's transitions (sign in from a login answer, adopt and keep the client
// code, the automatic login, log out). Views are given the core and listen to its signals;
// the core knows nothing of them.

#include "base/AppError.h"
#include "core/AppConfig.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/ClientState.h"
#include "core/SettingsStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ClickoutCheck;
class HttpClient;
struct LoginAnswer;

// A store that could not be used was set aside and new settings begun: the run goes on as
// usual, so the message is a warning, not an error.
class SettingsRestarted : public AppError
{
public:
    using AppError::AppError;
};

class Client : public QObject
{
    Q_OBJECT
public:
    explicit Client(const AppConfig &config, QObject *parent = nullptr);
    ~Client() override;

    ClientState &state() { return m_state; }
    const ClientState &state() const { return m_state; }
    const AppConfig &config() const { return m_config; }
    HttpClient &http() { return *m_http; }

    // Loads the six persisted texts into the state (throws AppError as SettingsStore::Load
    // does, SettingsRestarted once an unusable store is set aside), then makes sure there is a client code: a new one is kept at once where the store
    // could be read, so a crash cannot orphan the purchases made under it.
    void loadSettings();
    // Writes back what start-up read or this run changed (throws AppError).
    void saveSettings();
    // The store as start-up read it.
    const SettingsStore::LoadRecord &settingsLoad() const { return m_settingsLoad; }

    // The login request. Accepted carries the answer; Failed means the request itself failed
    // or the answer carries a client code that breaks the rule (IsClientCode), which counts
    // the same: nothing of it may be applied. Returns at once; `done` runs from the event
    // loop when the answer is in, and not at all when `context` is gone by then.
    enum class LoginResult { Accepted, Refused, Failed };
    using LoginDone = std::function<void(LoginResult result, const LoginAnswer &answer)>;
    void requestLogin(const QString &userName, const QString &password, QObject *context, LoginDone done);

    // Signs the user in from an accepted answer: the flag, the payout account, the account's
    // client code (kept at once) and signedIn with the settings button.
    void applyLogin(const QString &userName, const LoginAnswer &answer);

    // Keeps the name and the enciphered password for the automatic login and turns it on.
    void rememberForAutoLogin(const QString &userName, const QString &password);

    // The automatic login with the saved name and password; silent whatever happens, as the
    // user did not start it. Returns at once; the login is applied when the answer comes, and
    // `done` (if given) is then told whether it signed in.
    void autoLogin(std::function<void(bool signedIn)> done = {});

    // "退出登录": signed out and the automatic login off.
    void logout();

    // Keeps a rebate address just opened in the click-out record, stamped with the time, the
    // client code in force and the account signed in (none when nobody is). Returns at once: the row is written on the record's own thread
    // (later, when another program holds the record). Never fails the caller; what the buyer
    // must know about the record (a damaged file moved aside, a click that could not be kept)
    // goes to clickoutNotice. The same link opened again within seconds is kept once.
    void recordClickout(Clickout clickout);
    // The record, opened on first use (at construction when a previous run left click-outs
    // pending, so they are written at start).
    ClickoutRecord &clickoutRecord();
    // The check of the record against the service's lists, made on first use and kept for the
    // run, so what the last complete check found outlives the dialog that ran it.
    ClickoutCheck &clickoutCheck();

signals:
    void signedIn(const QString &userName, const QString &points, bool settingsButton);
    void signedOut();
    // The payout account text the account brought (shown in the payout box).
    void payoutAccountChanged(const QString &text);
    // A text about the click-out record the buyer must be told.
    void clickoutNotice(const QString &text);
    // The click-out of `address` could not be kept; `text` says so (also in clickoutNotice).
    void clickoutNotKept(const QString &address, const QString &text);

private:
    AppConfig m_config;
    ClientState m_state;
    SettingsStore::LoadRecord m_settingsLoad;
    HttpClient *m_http;
    std::unique_ptr<ClickoutRecord> m_clickouts;  // made on first use
    std::unique_ptr<ClickoutCheck> m_check;       // made on first use, gone before the record
    Clickout m_lastClickout;                    // the last one kept this run
    static constexpr qint64 kRepeatedClickSecs = 10;
};
