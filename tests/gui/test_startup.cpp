// The main window's start-up and close with a settings store that was hand-edited or made
// read-only: the close writes back only what start-up read or the run changed, never a client
// code over one it could not read, and never into a read-only file.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "cipher/DES.h"
#include "base/LocalText.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace GuiTest;

class TestStartup : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;

#ifdef Q_OS_UNIX
    static QByteArray readRaw()
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
#endif

    // The stored values as the store's reader sees them: a wrong-typed value stays so.
    static QVariantMap stored() { return storedValues(); }

    static const QList<QPair<QString, QString>> kSaved;

    static QList<QPair<QString, QString>> savedWith(const QString &name, const QString &value)
    {
        return QList<QPair<QString, QString>>{{name, value}} + kSaved;
    }

private slots:
    void init()
    {
        startRecording();
        removeSettings();
        m_service = new FakeService(this);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    // A wrong-typed "autologin" fails the load at its first value: the error box shows where
    // the old store went, the stored client code is still used, the store is kept aside whole
    // and a new one holds the code and the saved login at once; only the unusable value is
    // left out.
    void wrongTypedValueKeepsCodeAndLogin_data()
    {
        QTest::addColumn<bool>("changeAccount");
        QTest::newRow("nothing changed") << false;
        QTest::newRow("payout account changed") << true;
    }

    void wrongTypedValueKeepsCodeAndLogin()
    {
        QFETCH(bool, changeAccount);
        writeRawSettings(savedWith("autologin", "1"), "autologin");
        const QVariantMap before = stored();

        auto form = makeForm(m_service->base());
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QVERIFY2(boxes[0].text.contains("autologin"), qPrintable(boxes[0].text));
        const QStringList aside = SettingsFiles::setAsideLocations();
        QCOMPARE(aside.size(), 1);
        QVERIFY2(boxes[0].text.contains(aside.first()), qPrintable(boxes[0].text));
        QCOMPARE(form->state().rndcode, QString("000000000042"));
        QVERIFY(!form->Timer1()->isActive());
        // Kept at once in the new store, before any close.
        QCOMPARE(stored().value("rndcode").toString(), QString("000000000042"));
        if (changeAccount)
            form->state().alipay = "a@b.c";

        form->close();
        QVERIFY(MessageBox::shown().isEmpty());
        QVariantMap expected = before;
        expected["autologin"] = QString();
        if (changeAccount)
            expected["alipay"] = "a@b.c";
        QCOMPARE(stored(), expected);
        // The old store, with its wrong-typed value, is untouched where it was put.
        QVERIFY(!SettingsFiles::rawStore(aside.first()).isEmpty());
    }

    // A client code that is not text: the run gets a code of its own, stored at once in a new
    // store; the old one is kept aside.
    void unreadableCodeIsKeptAside()
    {
        writeRawSettings({{"globalusername", "zhang"}, {"rndcode", ""}}, "rndcode");
        auto form = makeForm(m_service->base());
        QCOMPARE(MessageBox::takeShown().size(), 1);
        const QString code = form->state().rndcode;
        QVERIFY2(QRegularExpression("^[0-9]{12}$").match(code).hasMatch(), qPrintable(code));
        QCOMPARE(form->state().globalusername, QString("zhang"));
        QCOMPARE(stored().value("rndcode").toString(), code);
        form->close();
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(stored().value("rndcode").toString(), code);
        QCOMPARE(stored().value("globalusername").toString(), QString("zhang"));
        QCOMPARE(SettingsFiles::setAsideLocations().size(), 1);
    }

    // No code stored at all: the one made at start is kept at once, as on a first start.
    void missingCodeAfterAFailedLoadIsMadeAndKept()
    {
        writeRawSettings({{"loginsee", ""}, {"globalusername", "zhang"}}, "loginsee");
        auto form = makeForm(m_service->base());
        QCOMPARE(MessageBox::takeShown().size(), 1);
        const QString code = form->state().rndcode;
        QVERIFY2(QRegularExpression("^[0-9]{12}$").match(code).hasMatch(), qPrintable(code));
        QCOMPARE(stored().value("rndcode").toString(), code);
        form->close();
        QCOMPARE(stored().value("rndcode").toString(), code);
        QCOMPARE(stored().value("loginsee").toString(), QString());
        QCOMPARE(stored().value("globalusername").toString(), QString("zhang"));
    }

    // On a slow line the automatic login is still out when the start-up notice is asked for.
    // Calls are answered in the order they were made, so by the time the notice's box shows
    // the login has been applied: the bar names the user and the account's client code is
    // already kept in the settings (a box that waited on the login's nested wait, or a login
    // held up behind the box, would show the buyer signed out under the old code).
    void noticeBoxComesAfterTheAutomaticLoginOnASlowLine()
    {
        const AppConfig config = SettingsFiles::configFor(m_service->base());
        writeSettings({{"rndcode", "000000000042"}, {"autologin", "1"}, {"globalusername", QStringLiteral("李四")},
                       {"globalPassword", DES::EncryptToHex(LocalText::encode(QStringLiteral("secret")), config.credentialKey)}});
        m_service->setReply("login", QStringLiteral("88|10001^555566667777"));
        m_service->setReply("checklog", QStringLiteral("服务升级通知|http://127.0.0.1:9/news.aspx"));
        for (const char *action : {"login", "checklog"})
            m_service->setDelay(action, 400);

        bool signedInAtBox = false;
        QString userAtBox;
        QString storedCodeAtBox;
        QStringList requestsAtBox;
        TForm1 *shownOver = nullptr;
        MessageBox::setOnShow([&](const MessageBox::Shown &) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *form = qobject_cast<TForm1 *>(w)) {
                    shownOver = form;
                    auto *user = form->findChild<QLabel *>(QStringLiteral("lbluserinfo"));
                    signedInAtBox = user && user->isVisible();
                    userAtBox = user ? user->text() : QString();
                }
            }
            storedCodeAtBox = readSettings().value("rndcode");
            for (const FakeService::Request &r : m_service->requests())
                requestsAtBox << r.action;
        });

        auto form = makeForm(m_service->base());
        QVERIFY(form->Timer1()->isActive());
        QVERIFY(form->Timer2()->isActive());
        // The notice is asked for while the login is still on its way.
        form->Timer1()->start(20);
        form->Timer2()->start(150);
        QTRY_COMPARE(MessageBox::shown().size(), 1);

        QCOMPARE(shownOver, form.get());
        QCOMPARE(requestsAtBox, (QStringList{"login", "checklog"}));
        QVERIFY(signedInAtBox);
        QCOMPARE(userAtBox, QStringLiteral("用户名：李四"));
        QCOMPARE(storedCodeAtBox, QStringLiteral("555566667777"));
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes[0].text, QStringLiteral("服务升级通知"));
        QCOMPARE(boxes[0].owner.data(), static_cast<QWidget *>(form.get()));
        QCOMPARE(Shell::takeOpened(), QStringList{QStringLiteral("http://127.0.0.1:9/news.aspx")});
        QVERIFY(form->state().loggedIn);
    }

#ifdef Q_OS_UNIX
    // A settings file its owner made read-only is read, and stays as it is: the close says
    // it could not write.
    void readOnlySettingsFileStaysReadOnly()
    {
        writeRawSettings(kSaved);
        QVERIFY(QFile::setPermissions(settingsPath(), QFileDevice::ReadOwner));
        const QByteArray before = readRaw();

        auto form = makeForm(m_service->base());
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(form->state().globalusername, QString("zhang"));
        form->state().alipay = "a@b.c";
        form->close();

        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
        QVERIFY2(boxes[0].text.contains("read-only"), qPrintable(boxes[0].text));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0400);
        QCOMPARE(readRaw(), before);
    }
#endif
};

const QList<QPair<QString, QString>> TestStartup::kSaved = {
    {"loginsee", ""}, {"globalusername", "zhang"}, {"globalPassword", "ABCDEF0123456789"},
    {"alipay", "12345678901"}, {"rndcode", "000000000042"}};

KESTROVA_TEST_MAIN(TestStartup)
#include "test_startup.moc"
