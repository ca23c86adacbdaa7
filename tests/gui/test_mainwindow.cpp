// The main window: start-up, the settings it keeps, the page gate and dispatch, shut-down.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "core/SettingsStore.h"
#include "lookup/LookupPage.h"
#include "mall/MallPage.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "records/PayoutPage.h"
#include "records/RecordsPage.h"
#include "platform/Translations.h"
#include "service/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace GuiTest;

class TestMainWindow : public QObject
{
    Q_OBJECT

    FakeService *m_service = nullptr;

private slots:
    void init()
    {
        startRecording();
        writeSettings({});
        QDir(settingsPath()).removeRecursively();
        m_service = new FakeService(this);
        m_service->setEmptyLists();
    }

    // Runs after failed tests too. The test's window is a local and is already destroyed here, so
    // the service outlives the windows that talk to it.
    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void windowFrame()
    {
        auto form = makeForm(m_service->base());
        QCOMPARE(form->windowTitle(), QString("Kestrova V1.0"));
        QCOMPARE(form->size(), QSize(619, 556));
        // Equal minimum and maximum sizes are what stop the user from resizing the window.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        QCOMPARE(pages->count(), 4);
        const QStringList captions{"选择要购买的拍拍宝贝", "查看已购买的返款宝贝", "提取返款现金到财付通", "其它商城宝贝"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pages->tabText(i), captions[i]);
        QCOMPARE(pages->currentIndex(), 0);
        for (const char *shown : {"lblweb", "lblly", "lbllogin", "lblreg"})
            QVERIFY2(child<QWidget>(form.get(), shown)->isVisible(), shown);
        for (const char *hidden : {"lbluserinfo", "lbljf", "lbljfhl", "lblexit", "BitBtn1"})
            QVERIFY2(!child<QWidget>(form.get(), hidden)->isVisible(), hidden);
        QCOMPARE(child<QToolButton>(form.get(), "BitBtn1")->toolTip(), QString("设置"));
    }

    void firstStartMakesAndKeepsAClientCode()
    {
        // Nothing is made beside the program (an installed copy's folder is the system's).
        const QDir programDir(QCoreApplication::applicationDirPath());
        // Removed first, so that finding the folder after start-up could only mean that the window
        // made it.
        QDir(programDir.filePath("img")).removeRecursively();
        auto form = makeForm(m_service->base());
        QVERIFY(!programDir.exists("img"));
        const QString code = form->state().rndcode;
        QVERIFY2(QRegularExpression("^[0-9]{12}$").match(code).hasMatch(), qPrintable(code));
        // Written at once, before any close.
        QCOMPARE(readSettings(), (QMap<QString, QString>{{"rndcode", code}}));
        // Timer1 rests because no autologin value is stored; typedTextsSurviveARestart shows it
        // running after a stored "1".
        QVERIFY(!form->Timer1()->isActive());
        QVERIFY(form->Timer2()->isActive());
        QVERIFY(MessageBox::shown().isEmpty());

        form->close();
        const auto stored = readSettings();
        // QMap returns its keys in case-sensitive order, so globalPassword comes before
        // globalusername: 'P' sorts below 'u'. The start wrote rndcode alone; closing adds the
        // other five keys, even though they are empty.
        QCOMPARE(stored.keys(), (QStringList{"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"}));
        QCOMPARE(stored.value("rndcode"), code);
        for (const char *empty : {"alipay", "autologin", "globalPassword", "globalusername", "loginsee"})
            QVERIFY2(stored.value(empty).isEmpty(), empty);
#ifdef Q_OS_UNIX
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
        // The mask keeps the nine permission bits. 0600 lets only the owner read or write the
        // file, which also holds globalPassword.
        QCOMPARE(int(st.st_mode & 0777), 0600);
#endif
    }

    void codesDiffer()
    {
        // Leading zeros and every digit can occur; two first starts do not share a code.
        QSet<QString> codes;
        // A set drops duplicates, so a size of 50 means no code came twice. With evenly drawn
        // 12-digit codes, the 1225 pairs would collide about once in a billion runs.
        for (int i = 0; i < 50; ++i)
            codes.insert(GenerateClientCode());
        QCOMPARE(codes.size(), 50);
        QString all;
        // 200 codes of 12 digits give 2400 characters, so an evenly drawn digit is practically
        // certain to turn up.
        for (int i = 0; i < 200; ++i)
            all += GenerateClientCode();
        for (char d = '0'; d <= '9'; ++d)
            QVERIFY(all.contains(QLatin1Char(d)));
    }

    void storedValuesAreLoaded()
    {
        // The leading zeros matter: a code that passed through a number would come back as 42
        // instead of 000000000042.
        writeSettings({{"rndcode", "000000000042"}, {"alipay", "12345678901"}, {"globalusername", "zhang"}});
        auto form = makeForm(m_service->base());
        QCOMPARE(form->state().rndcode, QString("000000000042"));
        QCOMPARE(form->state().globalusername, QString("zhang"));
        QCOMPARE(child<QLineEdit>(form.get(), "Edit2")->text(), QString("12345678901"));
        form->state().alipay = "a@b.c";
        form->close();
        QCOMPARE(readSettings().value("alipay"), QString("a@b.c"));
        QCOMPARE(readSettings().value("rndcode"), QString("000000000042"));
    }

    void emptiedCodeIsRegenerated()
    {
        // A key that is present but empty counts as no code. The new code must be in the store
        // while the window is still open, as on a first start.
        writeSettings({{"rndcode", ""}, {"alipay", "x"}});
        auto form = makeForm(m_service->base());
        QVERIFY(QRegularExpression("^[0-9]{12}$").match(form->state().rndcode).hasMatch());
        QCOMPARE(readSettings().value("rndcode"), form->state().rndcode);
    }

#ifdef Q_OS_UNIX
    void brokenSettingsStillOpenTheWindow()
    {
        // A folder where the settings file should be: the store cannot be opened.
        QDir().mkpath(settingsPath());
        auto form = makeForm(m_service->base());
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
        QCOMPARE(boxes[0].caption, QString("Kestrova"));
        QVERIFY(form->isVisible());
        // Unlike a missing code, a broken store must not leave the client without one.
        QVERIFY(QRegularExpression("^[0-9]{12}$").match(form->state().rndcode).hasMatch());
        // A folder is left where it is: nothing is moved aside.
        QVERIFY(QFileInfo(settingsPath()).isDir());
        QVERIFY(SettingsFiles::setAsideLocations().isEmpty());
        form->close();
        // The first takeShown() emptied the record, so this one box can only come from the close.
        QCOMPARE(MessageBox::takeShown().size(), 1);  // the close reports its failure too
        QDir(settingsPath()).removeRecursively();
    }
#endif

    // Settings that are there but unusable are kept aside as they were; the box says where,
    // and the run's client code (the stored one when it was usable) is stored at once in new
    // settings, which the next start reads without complaint.
    void unusableSettingsAreSetAside_data()
    {
        QTest::addColumn<QString>("broken");   // the value of another type, if any
        QTest::addColumn<QString>("code");     // the stored client code
        QTest::addColumn<bool>("codeKept");
        QTest::addColumn<bool>("othersKept");   // the usable values go on into the new settings
        // Only loginsee is spoilt here. The code is still usable, so the run keeps 000000000042.
        QTest::newRow("a value not text") << "loginsee" << "000000000042" << true << true;
        QTest::newRow("code not text") << "rndcode" << "000000000042" << false << true;
        QTest::newRow("code breaks the rule") << "" << "abc" << false << true;
        QTest::newRow("code with a blank") << "" << "12 34" << false << true;
        // This text has the form Qt's settings use for a serialized object. Unlike the rows above,
        // it costs the other values too, so the next start finds no user name or account.
        QTest::newRow("an object") << "" << "@Variant(x)" << false << false;
    }

    void unusableSettingsAreSetAside()
    {
        QFETCH(QString, broken);
        QFETCH(QString, code);
        QFETCH(bool, codeKept);
        QFETCH(bool, othersKept);
        writeRawSettings({{"loginsee", ""}, {"globalusername", "zhang"}, {"alipay", "12345678901"}, {"rndcode", code}},
                         broken);
        const QByteArray before = SettingsFiles::rawStore(settingsPath());

        auto form = makeForm(m_service->base());
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].caption, QString("Kestrova"));
        const QStringList asides = SettingsFiles::setAsideLocations();
        QCOMPARE(asides.size(), 1);
        QVERIFY2(boxes[0].text.contains(asides[0]), qPrintable(boxes[0].text));
        QCOMPARE(SettingsFiles::rawStore(asides[0]), before);
#ifdef Q_OS_UNIX
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(asides[0]).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
#endif

        const QString kept = form->state().rndcode;
        if (codeKept)
            QCOMPARE(kept, code);
        else
            QVERIFY2(QRegularExpression("^[0-9]{12}$").match(kept).hasMatch(), qPrintable(kept));
        // Stored at once, before any close.
        QCOMPARE(readSettings().value("rndcode"), kept);
        form->close();
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(readSettings().value("rndcode"), kept);

        auto next = makeForm(m_service->base());
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(next->state().rndcode, kept);
        QCOMPARE(next->state().globalusername, othersKept ? QString("zhang") : QString());
        QCOMPARE(child<QLineEdit>(next.get(), "Edit2")->text(), othersKept ? QString("12345678901") : QString());
        QCOMPARE(SettingsFiles::setAsideLocations(), asides);
        QCOMPARE(SettingsFiles::rawStore(asides[0]), before);
    }

#ifdef Q_OS_UNIX
    // A settings file that is a link to another file (here a copy of /etc/passwd): the link is
    // set aside as it is, the file it names never written.
    void linkToAnotherFileIsNeverWrittenThrough()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("passwd");
        const QByteArray content = "root:x:0:0:root:/root:/bin/bash\nbin:x:2:2:bin:/bin:/usr/sbin/nologin\n";
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QVERIFY(QFile::link(target, settingsPath()));

        auto form = makeForm(m_service->base());
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        const QStringList asides = SettingsFiles::setAsideLocations();
        QCOMPARE(asides.size(), 1);
        QVERIFY2(boxes[0].text.contains(asides[0]), qPrintable(boxes[0].text));
        QCOMPARE(QFileInfo(asides[0]).symLinkTarget(), target);
        QVERIFY(QFileInfo(settingsPath()).isFile() && !QFileInfo(settingsPath()).isSymLink());
        QCOMPARE(readSettings().value("rndcode"), form->state().rndcode);
        form->close();

        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
    }
#endif

    // After a failed load the payout box stays empty, also when the payout account itself was
    // read before the failure.
    void failedLoadLeavesThePayoutBoxEmpty_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accountRead");
        // The rows rest on the load order: loginsee, then alipay, then rndcode. A bad code fails
        // after the account was read, whereas a bad loginsee stops the load before it.
        QTest::newRow("code breaks the rule") << "" << "abc" << true;
        QTest::newRow("code not text") << "rndcode" << "000000000042" << true;
        QTest::newRow("a value before it not text") << "loginsee" << "000000000042" << false;
    }

    void failedLoadLeavesThePayoutBoxEmpty()
    {
        QFETCH(QString, broken);
        QFETCH(QString, code);
        QFETCH(bool, accountRead);
        writeRawSettings({{"loginsee", ""}, {"alipay", "12345678901"}, {"rndcode", code}}, broken);
        auto form = makeForm(m_service->base());
        QCOMPARE(MessageBox::takeShown().size(), 1);
        // The state may hold the account although the box must not show it, so the two are checked
        // separately.
        QCOMPARE(form->state().alipay, accountRead ? QString("12345678901") : QString());
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        pages->setCurrentIndex(2);
        auto *account = child<QLineEdit>(form.get(), "Edit2");
        QVERIFY(account);
        // QTRY_VERIFY runs the event loop while it polls, which gives the page time to appear.
        QTRY_VERIFY(account->isVisible());
        QCOMPARE(account->text(), QString());
    }

    // What a buyer types is kept as typed: a user name that looks like one of Qt's stored
    // objects is saved at close and read at the next start without complaint.
    void typedTextsSurviveARestart_data()
    {
        QTest::addColumn<QString>("text");
        // A leading @ marks encoded values in Qt's settings text, so these rows try an unclosed
        // form and two complete ones. In the same format commas separate list items and quotes
        // delimit text, hence the last row.
        QTest::newRow("@Variant(x") << "@Variant(x";
        QTest::newRow("@Variant(x)") << "@Variant(x)";
        QTest::newRow("@ByteArray(x)") << "@ByteArray(x)";
        QTest::newRow("comma and quotes") << "\"a\", b";
    }

    void typedTextsSurviveARestart()
    {
        QFETCH(QString, text);
        {
            auto form = makeForm(m_service->base());
            // Stored as "1" so that the next start arms Timer1, which is checked at the end and
            // then stopped.
            form->state().autologin = "1";
            form->state().globalusername = text;
            form->state().alipay = text;
            form->close();
        }
        QVERIFY(MessageBox::takeShown().isEmpty());
        auto form = makeForm(m_service->base());
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(form->state().globalusername, text);
        QCOMPARE(child<QLineEdit>(form.get(), "Edit2")->text(), text);
        QVERIFY(form->Timer1()->isActive());
        form->Timer1()->stop();
    }

    void gateRefusesSignedOutUsers_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("purchases") << 1;
        QTest::newRow("payouts") << 2;
        QTest::newRow("mall") << 3;
    }

    void gateRefusesSignedOutUsers()
    {
        QFETCH(int, page);
        auto form = makeForm(m_service->base());
        form->state().loginsee = "1";
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        int pageBehindBox = -1;
        MessageBox::setOnShow([&](const MessageBox::Shown &) { pageBehindBox = pages->currentIndex(); });
        pages->setCurrentIndex(page);
        MessageBox::setOnShow({});

        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QString("登录后才可以查看！"));
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QVERIFY(boxes[0].applicationWide);
        QCOMPARE(pageBehindBox, page);
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(!form->recordsPage()->loaded());
        QTest::qWait(50);
        QCOMPARE(m_service->requests().size(), 0);
        QVERIFY(MessageBox::shown().isEmpty());  // returning to the first page asks nothing
    }

    void gateOpensForSignedInUsersAndWhenOff()
    {
        auto form = makeForm(m_service->base());
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        form->state().loginsee = "1";
        form->state().loggedIn = true;
        // Two ways past the gate are tried in turn: page 1 with the gate on and the user signed
        // in, then page 2 signed out with the gate off.
        pages->setCurrentIndex(1);
        QCOMPARE(pages->currentIndex(), 1);
        form->state().loginsee = "yes";  // anything but "1" is off
        form->state().loggedIn = false;
        pages->setCurrentIndex(2);
        QCOMPARE(pages->currentIndex(), 2);
        QVERIFY(MessageBox::shown().isEmpty());
    }

    void dispatchLoadsRecordPagesOnce()
    {
        auto form = makeForm(m_service->base());
        auto *pages = child<QTabWidget>(form.get(), "PageControl1");
        for (int round = 0; round < 2; ++round) {
            pages->setCurrentIndex(1);
            pages->setCurrentIndex(2);
            pages->setCurrentIndex(0);
        }
        QTRY_COMPARE(m_service->count("getlist"), 1);
        QTRY_COMPARE(m_service->count("gettxlist"), 1);
        QCOMPARE(m_service->count("getlist"), 1);
        QCOMPARE(m_service->count("getmalllist"), 0);
        QCOMPARE(QString::fromLatin1(m_service->requestsFor("getlist").first().value("page")), QString("1"));
        QCOMPARE(form->recordsPage()->paipaiPage(), 1);
        QCOMPARE(form->recordsPage()->mallPage(), 1);
    }

    // Only the first page is built at start; each other page is built when first shown, as
    // the buyer would have found it, and its first load runs at once.
    void pagesAreMadeWhenFirstShown()
    {
        writeSettings({{"rndcode", "000000000042"}, {"alipay", "12345678901"}});
        TForm1 form(configFor(m_service->base()));
        form.Timer2()->stop();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const char *name : {"ListView1", "Edit2", "TabControl1"})
            QVERIFY2(!find<QWidget>(&form, name), name);
        QVERIFY(child<QWidget>(&form, "bburl")->isVisible());

        auto *pages = child<QTabWidget>(&form, "PageControl1");
        QCOMPARE(pages->tabBar()->tabRect(1).size(), QSize(150, 20));
        pages->setCurrentIndex(2);
        auto *account = child<QLineEdit>(&form, "Edit2");
        QVERIFY(account);
        QTRY_VERIFY(account->isVisible());
        QCOMPARE(account->text(), QString("12345678901"));
        QTRY_COMPARE(m_service->count("gettxlist"), 1);
        QVERIFY(!find<QWidget>(&form, "ListView1"));

        pages->setCurrentIndex(1);
        QVERIFY(find<QWidget>(&form, "ListView1"));
        QTRY_VERIFY(child<QWidget>(&form, "ListView1")->isVisible());
        QTRY_COMPARE(m_service->count("getlist"), 1);
        QCOMPARE(form.recordsPage(), form.recordsPage());
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // The pages hold the client: it is there until the last of them has gone, and goes with
    // the window.
    void clientOutlivesThePages()
    {
        writeSettings({{"rndcode", "000000000042"}});
        auto form = std::make_unique<TForm1>(configFor(m_service->base()));
        form->Timer2()->stop();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QPointer<Client> client(&form->client());
        const QPointer<HttpClient> http(&form->http());
        QStringList goneFirst;
        for (QWidget *page : {static_cast<QWidget *>(form->lookupPage()), static_cast<QWidget *>(form->recordsPage()),
                              static_cast<QWidget *>(form->payoutPage()), static_cast<QWidget *>(form->mallPage())}) {
            QVERIFY(page);
            connect(page, &QObject::destroyed, this, [&goneFirst, client, http, name = page->metaObject()->className()] {
                if (!client || !http)
                    goneFirst << QString::fromLatin1(name);
            });
        }
        form.reset();
        QCOMPARE(goneFirst, QStringList());
        QVERIFY(!client);
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "'x' is not a valid integer value" << "'x' is not a valid integer value.";
        QTest::newRow("ends with dot") << "Done." << "Done.";
        QTest::newRow("ends with bracket") << "List index out of bounds (3)" << "List index out of bounds (3)";
        QTest::newRow("ends with blank") << "trailing " << "trailing ";
        QTest::newRow("ends with slash") << "a/" << "a/.";
        QTest::newRow("chinese") << "错误" << "错误.";
        QTest::newRow("chinese full stop") << "本次运行的设置不会保存。" << "本次运行的设置不会保存。";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(StandardErrorText(message), shown);
        // Guarded must catch the exception and turn it into a box with the same text that
        // StandardErrorText gives; an escaping exception would end the test.
        Guarded([&] { throw AppError(message); });
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, shown);
        QCOMPARE(boxes[0].caption, QString("Kestrova"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
    }

    // A real box: Qt's Chinese texts on its button, the text shown literally and cut.
    void realBoxIsChineseAndLiteral()
    {
        QVERIFY(Translations::InstallChinese());
        MessageBox::setRecording(false);
        const auto restore = qScopeGuard([] { MessageBox::setRecording(true); });
        QString buttonText;
        QString shownText;
        Qt::TextFormat format = Qt::AutoText;
        GuiTest::ModalDriver dialogDriver("QMessageBox", [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            buttonText = box->button(QMessageBox::Ok)->text();
            format = box->textFormat();
            shownText = box->text();
            box->accept();
        });
        const QString text = QStringLiteral("<b>x</b>") + QString(3000, QLatin1Char('y'));
        MessageBox::warning(nullptr, text, QStringLiteral("提示信息"));
        QCOMPARE(buttonText, QStringLiteral("确定"));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, text.left(1999) + QChar(0x2026));
    }
};

// The class is declared in a .cpp file, so moc's output is included after it; Qt Test finds the
// private slots through that meta-object.
KESTROVA_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
