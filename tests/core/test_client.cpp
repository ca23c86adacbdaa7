// The client core on its own, without any widget: the login request and what an answer does
// (the flag, the signals the views draw from, the client code adopted and kept at once), the
// automatic login, the logout, and the client code made on a first start.

#include "TestHome.h"
#include "FakeService.h"
#include "SettingsFiles.h"

#include "cipher/DES.h"
#include "core/Client.h"
#include "core/ClientCode.h"
#include "base/LocalText.h"
#include "service/ReplyGrammar.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// Twelve digits, the same length as a code the client makes itself. The request line expected in
// loginAnswers spells these digits out, so the two have to change together.
const QString kCode = QStringLiteral("123456789012");
}

class TestClient : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;
    std::unique_ptr<Client> m_client;

    // Needs the service from init(), whose base goes into the configuration. Signal spies can only
    // be set up after this call, because it creates the client they watch.
    void makeClient(const QMap<QString, QString> &settings)
    {
        // Written before the client loads, so that loadSettings() finds exactly these values. An
        // empty map stands for a first start, with no code kept yet.
        SettingsFiles::writeSettings(settings);
        m_client = std::make_unique<Client>(SettingsFiles::configFor(m_service->base()));
        m_client->loadSettings();
    }

private slots:
    void init()
    {
        // A new service for every test row, so replies, statuses and counted requests do not carry
        // over. The parent would delete it only together with the test object, hence the delete in
        // cleanup().
        m_service = new FakeService(this);
    }

    void cleanup()
    {
        // The client goes first, because it was configured with the address of the service deleted
        // next.
        m_client.reset();
        delete m_service;
        m_service = nullptr;
    }

    void firstStartMakesAndKeepsACode()
    {
        makeClient({});
        const QString code = m_client->state().rndcode;
        QCOMPARE(code.size(), 12);
        QVERIFY(IsClientCode(code));
        // Kept at once, before any close.
        QCOMPARE(SettingsFiles::readSettings().value("rndcode"), code);
    }

    // An answer reads points, bar, account, caret, code: "120|12345678^987654321098" gives "120",
    // "12345678" and "987654321098". The code column is what the client must hold at the end, so
    // rows that bring no usable code expect kCode.
    void loginAnswers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");  // Client::LoginResult
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        const int accepted = int(Client::LoginResult::Accepted);
        const int refused = int(Client::LoginResult::Refused);
        const int failed = int(Client::LoginResult::Failed);
        QTest::newRow("full answer") << "120|12345678^987654321098" << 200 << accepted << "120" << "12345678" << "987654321098";
        // The longest code taken; the row with 33 digits below is the first length past the limit.
        QTest::newRow("32 digits") << "7|888^" + QString(32, QLatin1Char('1')) << 200 << accepted << "7" << "888" << QString(32, QLatin1Char('1'));
        QTest::newRow("empty code keeps current") << "7|888^" << 200 << accepted << "7" << "888" << kCode;
        QTest::newRow("no caret keeps current") << "7|888" << 200 << accepted << "7" << "888" << kCode;
        // The caret counts only after the bar. Here it comes earlier, so the points are everything
        // before the bar, "7^1", and the account stays empty.
        QTest::newRow("caret before bar keeps current") << "7^1|888" << 200 << accepted << "7^1" << "" << kCode;
        // A code that is there but is no client code: the answer cannot be used at all.
        QTest::newRow("code with letters") << "7|888^12ab" << 200 << failed << "" << "" << kCode;
        // A code from the service may be shorter than the twelve digits the client makes for
        // itself.
        QTest::newRow("three digits") << "7|888^123" << 200 << accepted << "7" << "888" << "123";
        QTest::newRow("code with a second caret") << "7|888^123^456" << 200 << failed << "" << "" << kCode;
        QTest::newRow("33 digits") << "7|888^" + QString(33, QLatin1Char('1')) << 200 << failed << "" << "" << kCode;
        // The code is not trimmed: "123" alone would be accepted, but the line break after it
        // makes the whole answer unusable.
        QTest::newRow("code and line break") << "7|888^123\r\n" << 200 << failed << "" << "" << kCode;
        QTest::newRow("blank code") << "7|888^ " << 200 << failed << "" << "" << kCode;
        QTest::newRow("refused") << "wrong" << 200 << refused << "" << "" << kCode;
        QTest::newRow("request failed") << "" << 500 << failed << "" << "" << kCode;
    }

    void loginAnswers()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(int, result);
        QFETCH(QString, points);
        QFETCH(QString, account);
        QFETCH(QString, code);
        m_service->setReply("login", reply);
        m_service->setStatus("login", status);
        makeClient({{"rndcode", kCode}});
        QSignalSpy signedIn(m_client.get(), &Client::signedIn);
        QSignalSpy accountChanged(m_client.get(), &Client::payoutAccountChanged);

        LoginAnswer answer;
        // -1 means no answer yet, which lets the checks below tell a callback made inside the call
        // from one that comes later.
        int answered = -1;
        m_client->requestLogin(QStringLiteral("张三"), QStringLiteral("p w"), this,
                               [&](Client::LoginResult r, const LoginAnswer &a) {
                                   answered = int(r);
                                   answer = a;
                               });
        // Nothing is answered inside the call itself.
        QCOMPARE(answered, -1);
        QTRY_VERIFY(answered != -1);
        QCOMPARE(answered, result);
        // The raw request line is compared. The name goes out as percent-encoded UTF-8, three
        // bytes for each of its two characters, and the blank in the password as %20.
        QCOMPARE(m_service->requestsFor("login").first().target,
                 QByteArray("/softconn.aspx?action=login&code=123456789012&username=%E5%BC%A0%E4%B8%89&password=p%20w"));
        // The request alone changes nothing.
        QVERIFY(!m_client->state().loggedIn);
        QVERIFY(signedIn.isEmpty());
        QCOMPARE(m_client->state().rndcode, kCode);
        if (result != int(Client::LoginResult::Accepted)) {
            // Nothing of a refused or unusable answer is handed on.
            QVERIFY(answer.points.isEmpty() && answer.payoutAccount.isEmpty() && answer.code.isEmpty());
            QCOMPARE(SettingsFiles::readSettings().value("rndcode"), kCode);
            return;
        }

        // Only now does the accepted answer take effect, with the name passed in again because the
        // answer does not carry it.
        m_client->applyLogin(QStringLiteral("张三"), answer);
        QVERIFY(m_client->state().loggedIn);
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(signedIn.first(), (QVariantList{QStringLiteral("张三"), points, true}));
        QCOMPARE(accountChanged.size(), 1);
        QCOMPARE(accountChanged.first().first().toString(), account);
        QCOMPARE(m_client->state().rndcode, code);
        // Read from the file without a saveSettings() call in between, which shows that
        // applyLogin() stores the code itself.
        QCOMPARE(SettingsFiles::readSettings().value("rndcode"), code);
    }

    void autoLogin_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("savedPasswordReadable");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("accepted") << "5|66^111122223333" << true << true;
        QTest::newRow("refused") << "no" << true << false;
        QTest::newRow("code with letters") << "5|66^1111x2223333" << true << false;
        // The reply alone would be accepted, so only the unreadable password can keep this login
        // from succeeding.
        QTest::newRow("saved password unreadable") << "5|66^111122223333" << false << false;
    }

    void autoLogin()
    {
        QFETCH(QString, reply);
        QFETCH(bool, savedPasswordReadable);
        QFETCH(bool, signedIn);
        m_service->setReply("login", reply);
        makeClient({{"rndcode", kCode}, {"autologin", "1"}});
        m_client->rememberForAutoLogin(QStringLiteral("李四"), QStringLiteral("Pw+1"));
        // The password is kept as the hex form of its encoded and DES-encrypted bytes, under the
        // key from the configuration.
        QCOMPARE(m_client->state().globalPassword,
                 DES::EncryptToHex(LocalText::encode(QStringLiteral("Pw+1")), m_client->config().credentialKey));
        if (!savedPasswordReadable)
            m_client->state().globalPassword = QStringLiteral("not hex");
        QSignalSpy spy(m_client.get(), &Client::signedIn);
        QSignalSpy accountChanged(m_client.get(), &Client::payoutAccountChanged);
        // Copied after the password may have been replaced, so the last checks also show that an
        // unreadable value is left as it was.
        const ClientState before = m_client->state();

        int told = -1;
        m_client->autoLogin([&told](bool in) { told = in ? 1 : 0; });
        // The call only starts the login: nothing is applied before its answer.
        QVERIFY(!m_client->state().loggedIn);
        // The callback has to come even when no request is sent; without it the row with the
        // unreadable password would time out here.
        QTRY_VERIFY(told != -1);
        QCOMPARE(told == 1, signedIn);
        QCOMPARE(m_service->count("login"), savedPasswordReadable ? 1 : 0);
        // The request carries the password as it was typed, not the saved hex form.
        if (savedPasswordReadable)
            QCOMPARE(m_service->requestsFor("login").first().value("password"), QByteArray("Pw+1"));
        QCOMPARE(m_client->state().loggedIn, signedIn);
        QCOMPARE(spy.size(), signedIn ? 1 : 0);
        QCOMPARE(m_client->state().rndcode, signedIn ? QStringLiteral("111122223333") : kCode);
        QCOMPARE(SettingsFiles::readSettings().value("rndcode"), signedIn ? QStringLiteral("111122223333") : kCode);
        QCOMPARE(accountChanged.size(), signedIn ? 1 : 0);
        // The next start tries again with the same saved values.
        QCOMPARE(m_client->state().autologin, before.autologin);
        QCOMPARE(m_client->state().globalusername, before.globalusername);
        QCOMPARE(m_client->state().globalPassword, before.globalPassword);
    }

    void logout()
    {
        m_service->setReply("login", "1|2^333344445555");
        makeClient({{"rndcode", kCode}, {"autologin", "1"}});
        bool answered = false;
        // A QCOMPARE that fails in here leaves only the lambda. The login is then not applied, and
        // the loggedIn check after the wait fails as well.
        m_client->requestLogin("u", "p", this, [&](Client::LoginResult result, const LoginAnswer &answer) {
            answered = true;
            QCOMPARE(result, Client::LoginResult::Accepted);
            m_client->applyLogin("u", answer);
        });
        QTRY_VERIFY(answered);
        QVERIFY(m_client->state().loggedIn);
        QSignalSpy signedOut(m_client.get(), &Client::signedOut);
        m_client->logout();
        QCOMPARE(signedOut.size(), 1);
        QVERIFY(!m_client->state().loggedIn);
        QVERIFY(m_client->state().autologin.isEmpty());
        // The account's code stays: purchases made under it are still this buyer's.
        QCOMPARE(m_client->state().rndcode, QStringLiteral("333344445555"));
        // The emptied autologin is looked for in the file only after an explicit save, unlike the
        // code, which applyLogin() stores at once.
        m_client->saveSettings();
        QCOMPARE(SettingsFiles::readSettings().value("autologin"), QString());
        QCOMPARE(SettingsFiles::readSettings().value("rndcode"), QStringLiteral("333344445555"));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestClient)
#include "test_client.moc"
