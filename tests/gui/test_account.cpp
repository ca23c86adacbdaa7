// Login, automatic login, logout, registration and the settings dialog, driven through the real
// windows against a loopback fake service.

#include "FakeService.h"
#include "FetchCall.h"
#include "GuiTestBase.h"
#include "TestMain.h"

#include "account/login.h"
#include "account/reg.h"
#include "account/setup.h"
#include "app/Unit1.h"
#include "cipher/DES.h"
#include "platform/LinkLabel.h"
#include "base/LocalText.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QAbstractEventDispatcher>
#include <QTimer>
#include <QToolButton>

#include <functional>

using GuiTest::child;
using GuiTest::saveShot;

namespace {


// The client code written to the settings before start. The codes in the fake service's login
// replies differ from it, so comparing state().rndcode with kCode shows whether an answer was
// applied or the old code was kept.
const QString kCode = QStringLiteral("123456789012");
const QString kTip = QStringLiteral("提示信息");
const QString kFillIn = QStringLiteral("请填写用户名和密码！");
// Expected both when the request itself fails (status 500) and when an answer arrives with a
// malformed client code. A plain refusal has a different text, so the two cases cannot be
// confused.
const QString kNetwork = QStringLiteral("网络连接失败，请检查网络连接是否正常。");

// Types as a user would: Latin-1 by key presses, anything else committed as an input method does.
void typeText(QWidget *w, const QString &text)
{
    // Goes one UTF-16 unit at a time, so the text must stay within the Basic Multilingual Plane. A
    // character made of a surrogate pair would reach the widget as two separate halves.
    for (const QChar c : text) {
        // '*' (U+002A) is below 0x100 and becomes a key press, while '张' (U+5F20) takes the input
        // method branch, as key clicks cannot produce it.
        if (c.unicode() < 0x100) {
            QTest::keyClicks(w, QString(c));
        } else {
            // The event may live on the stack because sendEvent delivers it before returning and
            // does not take ownership.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}

// Replaces the content of a named box by typing. The box's maxLength therefore applies: 31
// characters typed into a box limited to 30 leave 30, which the registration row "confirmation
// past the password's limit" relies on.
void fill(QWidget *dialog, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(dialog, box);
    edit->setFocus();
    edit->clear();
    typeText(edit, text);
}

// Builds a stored password as the settings hold it: local encoding first, then DES to hex. The key
// must equal the one the form under test holds, because the automatic login has to recover the
// plain password from it and send that.
QString encipher(const QString &password)
{
    return DES::EncryptToHex(LocalText::encode(password), GuiTest::configFor(QString()).credentialKey);
}

using GuiTest::ModalDriver;

} // namespace

// Each test row gets its own fake service from init(), queues replies on it, then calls makeForm()
// with the stored settings the client should start from. Dialogs run modally, so their checks are
// passed to runDialog() as a body that executes while the dialog is open, and the outcome is
// checked afterwards in three places: the form's state, the settings file and the requests the
// service counted. A failed check inside a helper or body returns from that function alone; the
// calling test still runs on.
class TestAccount : public GuiTestBase
{
    Q_OBJECT

private:
    // Created in init() and deleted in cleanup(), after the form that sends requests to it.
    FakeService *m_service = nullptr;

    // Starts the client with the given settings. When they put records behind a login without an
    // automatic one, the login dialog opens and runs inside this call, so a ModalDriver for it
    // must already exist.
    void makeForm(const QMap<QString, QString> &settings)
    {
        // Written before the form is made, since the form takes its stored account, code and
        // switches from the settings while starting.
        GuiTest::writeSettings(settings);
        m_form = GuiTest::makeForm(m_service->base());
        m_form->Timer2()->stop();  // the start-up notice is not the account's business
        // Later checks use isVisible() and real mouse clicks, which need the window to be on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    QWidget *bar(const char *name) { return child<QWidget>(m_form.get(), name); }
    QString barText(const char *name) { return child<QLabel>(m_form.get(), name)->text(); }
    // Reads the payout account box, not state().alipay. The two can differ: a login fills the box
    // and leaves the stored value alone.
    QString edit2() { return child<QLineEdit>(m_form.get(), "Edit2")->text(); }

    // Fails on a missing or hidden link before clicking, so a test cannot open a dialog by a link
    // the user would not see.
    void clickLink(const char *name)
    {
        auto *link = child<LinkLabel>(m_form.get(), name);
        QVERIFY(link && link->isVisible());
        QTest::mouseClick(link, Qt::LeftButton);
    }

    // Opens a dialog from the main window and runs `body` while it shows; returns how many
    // dialogs of that class were shown.
    int runDialog(const char *className, const char *link, std::function<void(QDialog *)> body)
    {
        // Must be in place before the click. The click opens a modal dialog with its own event
        // loop and returns once that dialog has ended, so the driver is what runs the body and
        // then closes a dialog the body left open.
        ModalDriver driver(className, std::move(body), ModalDriver::After::CloseAfter);
        // The settings dialog is opened by a tool button, whereas login and registration are
        // opened by link labels, so the click needs a different widget type.
        if (QByteArray(link) == "BitBtn1")
            QTest::mouseClick(child<QToolButton>(m_form.get(), "BitBtn1"), Qt::LeftButton);
        else
            clickLink(link);
        return driver.shown;
    }

    // The state of the bar with nobody signed in: the links to log in and register show, while
    // user, points, logout and the settings button are hidden.
    void checkSignedOutBar()
    {
        // The widget's name is passed as the failure message because the check sits in a loop and
        // its line alone would not tell which widget failed.
        for (const char *name : {"lbluserinfo", "lbljf", "lbljfhl", "lblexit", "BitBtn1"})
            QVERIFY2(!bar(name)->isVisible(), name);
        for (const char *name : {"lbllogin", "lblreg"})
            QVERIFY2(bar(name)->isVisible(), name);
    }

    // Points may be empty, as after the answer "|777^222233334444". The label must then still be
    // visible and show its prefix with nothing behind it.
    void checkSignedInBar(const QString &user, const QString &points, bool settingsButton)
    {
        QCOMPARE(barText("lbluserinfo"), QStringLiteral("用户名：") + user);
        QCOMPARE(barText("lbljf"), QStringLiteral("积分：") + points);
        for (const char *name : {"lbluserinfo", "lbljf", "lbljfhl", "lblexit"})
            QVERIFY2(bar(name)->isVisible(), name);
        for (const char *name : {"lbllogin", "lblreg"})
            QVERIFY2(!bar(name)->isVisible(), name);
        QCOMPARE(bar("BitBtn1")->isVisible(), settingsButton);
    }

    // Compares one recorded message box in full. A null owner and an application-wide box go
    // together: a refused login is expected with nullptr, a network failure in an open dialog with
    // that dialog as owner.
    static void checkBox(const MessageBox::Shown &box, MessageBox::Icon icon, const QString &text, QWidget *owner)
    {
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.text, text);
        QCOMPARE(box.caption, kTip);
        QCOMPARE(box.owner.data(), owner);
        QCOMPARE(box.applicationWide, owner == nullptr);
    }

    // A successful automatic login at start (settings hold the account).
    void signInAutomatically()
    {
        // A login answer reads points|account^code. This one gives 88 points, payout account 10001
        // and client code 555566667777. The settings below hold other values (20002 and kCode), so
        // a test can tell which source a value came from. After this helper the code in force is
        // no longer kCode.
        m_service->setReply("login", QStringLiteral("88|10001^555566667777"));
        makeForm({{"rndcode", kCode}, {"autologin", "1"}, {"globalusername", QStringLiteral("李四")},
                  {"globalPassword", encipher("secret")}, {"alipay", "20002"}});
        // The login is answered after makeForm() has returned, so the state has to be polled.
        QTRY_VERIFY(m_form->state().loggedIn);
        QCOMPARE(m_service->count("login"), 1);
    }

    // Waits until every call made so far has been answered and its continuation has run:
    // continuations run in the order of the answers, so a call of the test's own, answered
    // last, comes after them.
    void settle() override
    {
        fetch(m_form->http(), m_service->base() + QStringLiteral("/settle"));
    }

private slots:
    // QtTest calls this before each data row as well as before each plain test. Emptied settings
    // keep one row's account out of the next, and a new service starts its request counts at zero.
    void init()
    {
        GuiTest::startRecording();
        GuiTest::writeSettings({});
        m_service = new FakeService(this);
    }

    void cleanup()
    {
        // The form goes first, while the service it talks to still exists. The check at the end
        // catches a dialog that outlived its run, because the three global dialog pointers must be
        // null by then.
        m_form.reset();
        delete m_service;
        m_service = nullptr;
        QVERIFY(frmlogin.isNull() && frmreg.isNull() && frmsetup.isNull());
    }

    // Caption, size and controls of each dialog as a user sees them.
    void dialogsAsBuilt_data()
    {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("texts");      // objectName=text of labels, buttons, check boxes
        QTest::addColumn<QStringList>("redLabels");
        QTest::addColumn<QStringList>("boxes");      // objectName:maxLength:password
        QTest::addColumn<QStringList>("tabOrder");
        // Texts are "name=text" and boxes "name:maxLength:password", so "txtpassword:30:1" is a
        // masked box of at most 30 characters. The tab order is a separate list because it differs
        // from the order on screen: the check box comes after both buttons.
        QTest::newRow("login") << QByteArray("Tfrmlogin") << QByteArray("lbllogin") << "用户登录" << QSize(304, 186)
            << QStringList{"Label5=登录后您可以在不同的电脑上获取您的返款信息",
                           "Label3=只需在新电脑上登录一次，系统会自动记录您的购买",
                           "Label1=用户名：", "Label2=密  码：", "chkautologin=自动登录",
                           "Button1= 登 录 ", "Button2= 关 闭 "}
            << QStringList{"Label5", "Label3"}
            << QStringList{"txtusername:30:0", "txtpassword:30:1"}
            << QStringList{"txtusername", "txtpassword", "Button1", "Button2", "chkautologin"};
        // 32767 is QLineEdit's default maximum, so the confirmation box is effectively unlimited
        // while the password box stops at 30. The two can therefore hold different texts after the
        // same typing.
        QTest::newRow("registration") << QByteArray("Tfrmreg") << QByteArray("lblreg") << "用户注册" << QSize(303, 175)
            << QStringList{"Label5=注册后您可以在不同的电脑上登录获取您的返款信息",
                           "Label1=用 户 名：", "Label2=密    码：", "Label3=确认密码：",
                           "Button1= 注 册 ", "Button2= 关 闭 "}
            << QStringList{"Label5"}
            << QStringList{"txtusername:30:0", "txtpassword:30:1", "txtpassword1:32767:1"}
            << QStringList{"txtusername", "txtpassword", "txtpassword1", "Button1", "Button2"};
        QTest::newRow("settings") << QByteArray("Tfrmsetup") << QByteArray("BitBtn1") << "设置" << QSize(210, 89)
            << QStringList{"chkloginsee=登录后才能查看购买记录", "Button1=确定"}
            << QStringList{} << QStringList{} << QStringList{"chkloginsee", "Button1"};
    }

    void dialogsAsBuilt()
    {
        QFETCH(QByteArray, className);
        QFETCH(QByteArray, link);
        QFETCH(QString, caption);
        QFETCH(QSize, size);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, redLabels);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, tabOrder);

        // BitBtn1 is hidden until somebody is signed in, so the settings dialog cannot be reached
        // from a signed-out form.
        if (link == "BitBtn1")
            signInAutomatically();
        else
            makeForm({{"rndcode", kCode}});

        // The body may capture the fetched values by reference because runDialog() does not return
        // before the dialog has ended.
        const int shown = runDialog(className, link, [&](QDialog *d) {
            saveShot(d, QStringLiteral("account-") + QString::fromLatin1(className));
            QCOMPARE(d->windowTitle(), caption);
            QCOMPARE(d->size(), size);
            // Minimum and maximum both equal to the size mean the user cannot resize the dialog.
            QCOMPARE(d->minimumSize(), size);
            QCOMPARE(d->maximumSize(), size);
            QVERIFY(d->isModal());
            QCOMPARE(d->parentWidget(), static_cast<QWidget *>(m_form.get()));
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // Checks horizontal centring, with 8 pixels of slack. The vertical position is not
            // compared.
            QVERIFY(qAbs(d->frameGeometry().center().x() - screen.center().x()) <= 8);
            for (const QString &t : texts) {
                const QString name = t.section('=', 0, 0);
                // Takes everything after the first '=', so a text that contains another '=' would
                // still be compared whole.
                const QString text = t.section('=', 1);
                QWidget *w = child<QWidget>(d, name.toLatin1().constData());
                QVERIFY2(w, qPrintable(name));
                // Reading "text" as a property works alike for labels, buttons and check boxes,
                // without a cast for each type.
                const QString actual = w->property("text").toString();
                QCOMPARE(actual, text);
                // Nothing is clipped.
                QVERIFY2(w->sizeHint().width() <= w->width(),
                         qPrintable(QStringLiteral("%1: %2 > %3").arg(name).arg(w->sizeHint().width()).arg(w->width())));
            }
            for (const QString &name : redLabels) {
                auto *l = child<QLabel>(d, name.toLatin1().constData());
                QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::red));
            }
            for (const QString &b : boxes) {
                const QStringList parts = b.split(':');
                auto *e = child<QLineEdit>(d, parts[0].toLatin1().constData());
                QCOMPARE(e->maxLength(), parts[1].toInt());
                QCOMPARE(e->echoMode() == QLineEdit::Password, parts[2] == "1");
                QVERIFY(e->text().isEmpty());
                // The mask character is asked of the style with the box passed along, so a style
                // set on that one box is taken into account.
                if (parts[2] == "1")
                    QCOMPARE(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int('*'));
            }
            // The keyboard walks the controls in the tabled order.
            QWidget *w = child<QWidget>(d, tabOrder.first().toLatin1().constData());
            // Starts at the first tabled control and moves on once per entry, so after the last
            // entry w has gone one step further. It must then be back at the first, which proves
            // the tabled controls form the complete circle and no extra control takes the focus.
            for (const QString &expected : tabOrder) {
                QCOMPARE(w->objectName(), expected);
                // Steps at least once to leave the current control, then skips chain members that
                // Tab would not stop at, such as labels and hidden widgets.
                do
                    w = w->nextInFocusChain();
                while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(d));
            }
            QCOMPARE(w->objectName(), tabOrder.first());
        });
        // The checks above live in the body, so a dialog that never opened would pass them all.
        // The count rules that out.
        QCOMPARE(shown, 1);
    }

    // Every opening makes a new dialog, owned by the main window and released after its run.
    void dialogsReleasedAfterEachOpening()
    {
        makeForm({{"rndcode", kCode}});
        QList<QDialog *> seen;
        for (int i = 0; i < 4; ++i) {
            runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
                QCOMPARE(frmlogin.data(), d);
                // The pointers are kept for counting. They dangle once the dialog has been
                // released, so they must not be dereferenced.
                seen.append(d);
            });
            runDialog("Tfrmreg", "lblreg", [&](QDialog *d) { QCOMPARE(frmreg.data(), d); });
            QVERIFY(frmlogin.isNull());
            QVERIFY(frmreg.isNull());
            // findChildren searches the whole tree under the form, so a dialog that was merely
            // hidden instead of deleted would be found here.
            QVERIFY(m_form->findChildren<QDialog *>().isEmpty());
        }
        QCOMPARE(seen.size(), 4);
        // Opening and closing dialogs, eight of them here, must not contact the service.
        QVERIFY(m_service->requests().isEmpty());
    }

    void loginBoxesEmpty_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << "" << "";
        QTest::newRow("no password") << "张三" << "";
        QTest::newRow("no user") << "" << "pw1";
    }

    // The fill-in check has to come before both the request and the saving of credentials. The
    // check box is ticked on purpose, since that is the case in which a name or password could be
    // stored too early.
    void loginBoxesEmpty()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        makeForm({{"rndcode", kCode}});
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            fill(d, "txtusername", user);
            fill(d, "txtpassword", password);
            // Ticked: still nothing may be kept for an automatic login.
            child<QCheckBox>(d, "chkautologin")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
            // Taken without waiting: the warning is raised within the click itself, as no answer
            // from the service is involved.
            const auto boxes = MessageBox::takeShown();
            QCOMPARE(boxes.size(), 1);
            checkBox(boxes[0], MessageBox::Icon::Warning, kFillIn, d);
            QVERIFY(d->isVisible());
            QCOMPARE(child<QLineEdit>(d, "txtusername")->text(), user);
        });
        QCOMPARE(m_service->count("login"), 0);
        QVERIFY(!m_form->state().loggedIn);
        QVERIFY(m_form->state().globalusername.isEmpty());
        QVERIFY(m_form->state().globalPassword.isEmpty());
        // Closing the form writes the settings, so the file is read after it to prove that nothing
        // was stored.
        m_form->close();
        QVERIFY(GuiTest::readSettings().value("globalusername").isEmpty());
        QVERIFY(GuiTest::readSettings().value("globalPassword").isEmpty());
    }

    void loginRefused_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applicationWide");
        QTest::newRow("wrong password") << "wrong" << 200 << "用户名或密码错误！" << true;
        // An empty body with status 200 counts as a refusal, while the same empty body with status
        // 500 counts as a failed request. The status is what separates the two rows.
        QTest::newRow("empty answer") << "" << 200 << "用户名或密码错误！" << true;
        QTest::newRow("request failed") << "" << 500 << kNetwork << false;
        // An answer whose code is no client code is as good as none.
        QTest::newRow("code with letters") << "7|888^12ab" << 200 << kNetwork << false;
        // One digit over the limit: loginAccepted() has 32 digits taken as a valid code, and 33
        // are turned down. The next row shows that a line break after the digits is not trimmed
        // away either.
        QTest::newRow("33 digits") << "7|888^" + QString(33, QLatin1Char('9')) << 200 << kNetwork << false;
        QTest::newRow("code and line break") << "7|888^123\r\n" << 200 << kNetwork << false;
    }

    // Clicks once and then presses Enter, so two identical requests go out. After each, the dialog
    // must be usable again with its entries intact, and afterwards neither code, account nor bar
    // may have changed.
    void loginRefused()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, applicationWide);
        m_service->setReply("login", reply);
        m_service->setStatus("login", status);
        makeForm({{"rndcode", kCode}});
        QString busyCaption;
        // Starts as true so that the check at the end fails if the service never received a
        // request.
        bool busyEnabled = true;
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            auto *button = child<QPushButton>(d, "Button1");
            // Samples the button at the moment the request arrives, when the dialog is still
            // waiting. With d as the context object the connection ends with the dialog, and the
            // button pointer is captured by value because that local is gone once the body
            // returns.
            connect(m_service, &FakeService::requestReceived, d, [&, button] {
                busyCaption = button->text();
                busyEnabled = button->isEnabled();
            });
            fill(d, "txtusername", QStringLiteral("  "));  // blanks count as a name
            fill(d, "txtpassword", QStringLiteral("Pw*1"));
            // Disabling the focused button during the request makes Qt pass the focus on, and the
            // next control in the tab order is Button2, which closes the dialog. The focus must be
            // here beforehand for the later check to mean anything.
            button->setFocus();  // as a mouse click leaves it
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!MessageBox::shown().isEmpty());
            const auto boxes = MessageBox::takeShown();
            QCOMPARE(boxes.size(), 1);
            checkBox(boxes[0], MessageBox::Icon::Warning, text, applicationWide ? nullptr : d);
            QVERIFY(d->isVisible());
            QCOMPARE(button->text(), QStringLiteral(" 登 录 "));
            QVERIFY(button->isEnabled());
            QCOMPARE(child<QLineEdit>(d, "txtusername")->text(), QStringLiteral("  "));
            QCOMPARE(child<QLineEdit>(d, "txtpassword")->text(), QStringLiteral("Pw*1"));

            // The focus stayed off " 关 闭 ": Enter asks again.
            QVERIFY(QApplication::focusWidget() != child<QPushButton>(d, "Button2"));
            QVERIFY(QApplication::focusWidget());
            // Sent to whichever widget has the focus, as a real key press would be. The button
            // going disabled right away shows that Enter started a second request.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(!button->isEnabled());
            QTRY_VERIFY(button->isEnabled());
            QCOMPARE(MessageBox::takeShown().size(), 1);
            QVERIFY(d->isVisible());
        });
        QCOMPARE(busyCaption, QStringLiteral("请稍候.."));
        QVERIFY(!busyEnabled);
        QCOMPARE(m_service->count("login"), 2);
        // Blanks in the name travel as '+', so two of them become "++", and '*' is sent unescaped.
        QCOMPARE(m_service->requestsFor("login").first().target,
                 QByteArray("/softconn.aspx?action=login&code=123456789012&username=++&password=Pw*1"));
        QVERIFY(!m_form->state().loggedIn);
        QCOMPARE(m_form->state().rndcode, kCode);
        QCOMPARE(GuiTest::readSettings().value("rndcode"), kCode);
        QVERIFY(m_form->state().autologin.isEmpty());
        QVERIFY(m_form->state().globalusername.isEmpty());
        QVERIFY(m_form->state().globalPassword.isEmpty());
        QCOMPARE(edit2(), QString());
        checkSignedOutBar();
    }

    // Success answers and what they set: points, payout account and client code.
    void loginAccepted_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        // The points end at '|', the payout account runs from there to '^', and the rest is the
        // code: "120|12345678^987654321098" gives 120, 12345678 and 987654321098. The rows below
        // leave out one part at a time; a missing account empties the box, whereas a missing code
        // leaves the current one in force.
        QTest::newRow("full answer") << "120|12345678^987654321098" << "120" << "12345678" << "987654321098";
        QTest::newRow("caret right after bar") << "5|^111122223333" << "5" << "" << "111122223333";
        QTest::newRow("no points") << "|777^222233334444" << "" << "777" << "222233334444";
        QTest::newRow("empty code keeps current") << "7|888^" << "7" << "888" << kCode;
        QTest::newRow("no caret keeps current") << "7|888" << "7" << "888" << kCode;
        QTest::newRow("32 digits") << "7|888^" + QString(32, QLatin1Char('9')) << "7" << "888" << QString(32, QLatin1Char('9'));
    }

    void loginAccepted()
    {
        QFETCH(QString, reply);
        QFETCH(QString, points);
        QFETCH(QString, account);
        QFETCH(QString, code);
        m_service->setReply("login", reply);
        makeForm({{"rndcode", kCode}, {"alipay", "20002"}});
        // The stored account fills the box at start. The login below replaces it, also when the
        // answer's account is empty, as in "5|^111122223333".
        QCOMPARE(edit2(), QStringLiteral("20002"));
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            fill(d, "txtusername", QStringLiteral("张三"));
            fill(d, "txtpassword", QStringLiteral("Pw*1"));
            // Enter in the dialog presses " 登 录 ".
            QTest::keyClick(child<QLineEdit>(d, "txtpassword"), Qt::Key_Return);
            QTRY_VERIFY(!d->isVisible());
            QVERIFY(MessageBox::shown().isEmpty());
        });
        // The login request still carries the old code, as the new one arrives with its answer.
        // The name is sent as percent-encoded UTF-8, three bytes for each of the two characters.
        QCOMPARE(m_service->requestsFor("login").first().target,
                 QByteArray("/softconn.aspx?action=login&code=123456789012&username=%E5%BC%A0%E4%B8%89&password=Pw*1"));
        ClientState &s = m_form->state();
        QVERIFY(s.loggedIn);
        checkSignedInBar(QStringLiteral("张三"), points, true);
        QCOMPARE(edit2(), account);
        QCOMPARE(s.alipay, QStringLiteral("20002"));  // the box only; the field follows when it is left
        QCOMPARE(s.rndcode, code);
        // Kept at once, not only at close.
        QCOMPARE(GuiTest::readSettings().value("rndcode"), code);
        QVERIFY(s.autologin.isEmpty());
        QVERIFY(s.globalusername.isEmpty());

        // The next request of any page carries the code in force.
        child<QLineEdit>(m_form.get(), "bburl")->setText(QStringLiteral("abc"));
        // The login dialog has a Button1 too and is a child of the form, but it has been released
        // by now, so the search finds the main window's own button.
        QTest::mouseClick(child<QPushButton>(m_form.get(), "Button1"), Qt::LeftButton);
        QTRY_COMPARE(m_service->count("ppgetsearchurl"), 1);
        QCOMPARE(m_service->requestsFor("ppgetsearchurl").first().value("code"), code.toLatin1());
        // Waits for the search to finish so that no call is pending when cleanup() destroys the
        // form and the service.
        QTRY_VERIFY(child<QPushButton>(m_form.get(), "Button1")->isEnabled());
    }

    // The service's points and a typed user name are shown as text, never as markup, and a
    // points field of megabytes is cut before it reaches the label.
    void barShowsTextsLiterally()
    {
        const QString points = QStringLiteral("<font size=7 color=red>9</font>") + QString(1'000'000, QLatin1Char('8'));
        m_service->setReply("login", points + QStringLiteral("|1^111122223333"));
        makeForm({{"rndcode", kCode}});
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            fill(d, "txtusername", QStringLiteral("a<u>b</u>"));
            fill(d, "txtpassword", QStringLiteral("pw"));
            QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
            QTRY_VERIFY(!d->isVisible());
        });
        QVERIFY(m_form->state().loggedIn);
        auto *user = child<QLabel>(m_form.get(), "lbluserinfo");
        auto *shownPoints = child<QLabel>(m_form.get(), "lbljf");
        QCOMPARE(user->text(), QStringLiteral("用户名：a<u>b</u>"));
        // QLabel's default format guesses whether a text is markup, and this name would be
        // rendered as underlined. The plain text format must therefore be set explicitly.
        QCOMPARE(user->textFormat(), Qt::PlainText);
        QCOMPARE(shownPoints->textFormat(), Qt::PlainText);
        // The limit is 200 characters including the ellipsis: 31 characters of the literal tag
        // text, 168 of the eights, then U+2026.
        QCOMPARE(shownPoints->text(), QStringLiteral("积分：") + points.left(199) + QChar(0x2026));
    }

    // With "自动登录" ticked, the name and enciphered password are kept before the request,
    // even when the login is then refused.
    void autologinTickedSavesCredentials()
    {
        // An answer that counts as a refusal. The credentials found afterwards must therefore have
        // been stored without a successful login.
        m_service->setReply("login", QStringLiteral("no"));
        makeForm({{"rndcode", kCode}});
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            fill(d, "txtusername", QStringLiteral("王五"));
            fill(d, "txtpassword", QStringLiteral("s3cret!"));
            QTest::mouseClick(child<QCheckBox>(d, "chkautologin"), Qt::LeftButton);
            saveShot(d, QStringLiteral("account-login-filled"));
            QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
            QTRY_COMPARE(MessageBox::shown().size(), 1);
            MessageBox::takeShown();
        });
        ClientState &s = m_form->state();
        QVERIFY(!s.loggedIn);
        QCOMPARE(s.autologin, QStringLiteral("1"));
        QCOMPARE(s.globalusername, QStringLiteral("王五"));
        QVERIFY(!s.globalPassword.isEmpty());
        // The stored form is upper-case hex, so converting it to upper case changes nothing.
        QCOMPARE(s.globalPassword, s.globalPassword.toUpper());
        QVERIFY(!s.globalPassword.contains(QStringLiteral("s3cret")));
        // Deciphering with the form's own key must return the exact password, since the next
        // automatic login depends on it.
        QCOMPARE(DES::DecryptFromHex(s.globalPassword, m_form->config().credentialKey), QByteArray("s3cret!"));

        // Closing writes the settings but does not destroy the form, which cleanup() does. The
        // reference s is therefore still valid below.
        m_form->close();
        const auto saved = GuiTest::readSettings();
        QCOMPARE(saved.value("autologin"), QStringLiteral("1"));
        QCOMPARE(saved.value("globalusername"), QStringLiteral("王五"));
        QCOMPARE(saved.value("globalPassword"), s.globalPassword);
    }

    // The check box switches automatic login at once, login or not; the dialog opens ticked
    // whenever it is on.
    void autologinCheckBox_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("tickedAtOpen");
        QTest::addColumn<QString>("after");
        QTest::newRow("off, ticked") << "" << true << false << "1";
        QTest::newRow("off, untouched") << "" << false << false << "";
        QTest::newRow("on, cleared") << "1" << true << true << "";
        QTest::newRow("on, untouched") << "1" << false << true << "1";
    }

    // Shows that the check box acts on the state as soon as it is clicked, with no login and no
    // confirmation. Clearing it switches off the automatic login and leaves the stored name and
    // password in place.
    void autologinCheckBox()
    {
        QFETCH(QString, stored);
        QFETCH(bool, click);
        QFETCH(bool, tickedAtOpen);
        QFETCH(QString, after);
        // An undecipherable password keeps the start-up automatic login from succeeding.
        makeForm({{"rndcode", kCode}, {"autologin", stored}, {"globalusername", "old"}, {"globalPassword", "ZZ"}});
        // Lets the start-up attempt end before the dialog opens, so that it cannot interfere with
        // the switch being tested.
        QTRY_VERIFY(!m_form->Timer1()->isActive());
        runDialog("Tfrmlogin", "lbllogin", [&](QDialog *d) {
            auto *box = child<QCheckBox>(d, "chkautologin");
            QCOMPARE(box->isChecked(), tickedAtOpen);
            QCOMPARE(m_form->state().autologin, stored);
            if (click)
                QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(m_form->state().autologin, after);
        });
        QCOMPARE(m_form->state().autologin, after);
        QCOMPARE(m_form->state().globalusername, QStringLiteral("old"));
        QCOMPARE(m_form->state().globalPassword, QStringLiteral("ZZ"));
        QCOMPARE(m_service->count("login"), 0);
    }

    void autoLoginAtStart_data()
    {
        QTest::addColumn<QString>("loginsee");
        QTest::newRow("records open") << "";
        QTest::newRow("records need login") << "1";
    }

    void autoLoginAtStart()
    {
        QFETCH(QString, loginsee);
        m_service->setReply("login", QStringLiteral("88|10001^555566667777"));
        // A slow line: while the answer is held back, the bar says the login is on its way.
        m_service->setDelay("login", 600);
        // Counts login dialogs and has no body. It has to exist before makeForm() because that is
        // where such a dialog would open when records need a login.
        ModalDriver noDialog("Tfrmlogin");
        makeForm({{"rndcode", kCode}, {"autologin", "1"}, {"loginsee", loginsee},
                  {"globalusername", QStringLiteral("李 四")}, {"globalPassword", encipher("secret")},
                  {"alipay", "20002"}});
        // The request has arrived but its answer is held back for 600 ms. The checks up to the
        // next wait run in that gap and see the bar in its waiting state.
        QTRY_COMPARE(m_service->count("login"), 1);
        QVERIFY(!m_form->state().loggedIn);
        QCOMPARE(barText("lbluserinfo"), QStringLiteral("正在自动登录…"));
        QVERIFY(bar("lbluserinfo")->isVisible());
        for (const char *name : {"lbllogin", "lblreg", "lbljf", "lblexit"})
            QVERIFY2(!bar(name)->isVisible(), name);
        saveShot(m_form.get(), QStringLiteral("account-auto-login-waiting"));
        QTRY_VERIFY(m_form->state().loggedIn);
        QCOMPARE(m_service->count("login"), 1);
        QCOMPARE(noDialog.shown, 0);
        // The password goes out in plain form, recovered from the enciphered setting, and the
        // blank inside the name becomes '+'.
        QCOMPARE(m_service->requestsFor("login").first().target,
                 QByteArray("/softconn.aspx?action=login&code=123456789012&username=%E6%9D%8E+%E5%9B%9B&password=secret"));
        ClientState &s = m_form->state();
        QVERIFY(s.loggedIn);
        checkSignedInBar(QStringLiteral("李 四"), QStringLiteral("88"), true);
        saveShot(m_form.get(), QStringLiteral("account-signed-in"));
        QCOMPARE(edit2(), QStringLiteral("10001"));
        QCOMPARE(s.rndcode, QStringLiteral("555566667777"));
        QCOMPARE(GuiTest::readSettings().value("rndcode"), QStringLiteral("555566667777"));
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(!m_form->Timer1()->isActive());

        // With a login, the gate lets every page open, even with records behind a login.
        m_form->state().loginsee = QStringLiteral("1");
        // Set before the page is switched, because opening that page requests the list at once.
        m_service->setReply("getlist", QStringLiteral("0"));
        auto *pages = child<QTabWidget>(m_form.get(), "PageControl1");
        pages->setCurrentIndex(1);
        // A refused page would jump back to index 0 with a message box, as registration() shows,
        // so staying at 1 means the gate let it through.
        QCOMPARE(pages->currentIndex(), 1);
        QTRY_COMPARE(m_service->count("getlist"), 1);
        // Any box at all is a failure here, and its text becomes the failure message.
        for (const auto &box : MessageBox::shown())
            QVERIFY2(false, qPrintable(box.text));
    }

    // A failed automatic login says nothing and changes nothing; the next start tries again.
    void autoLoginFailsSilently_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("savedPassword");
        QTest::addColumn<int>("requests");
        QTest::newRow("refused") << "wrong" << 200 << encipher("secret") << 1;
        QTest::newRow("empty answer") << "" << 200 << encipher("secret") << 1;
        QTest::newRow("request failed") << "" << 503 << encipher("secret") << 1;
        QTest::newRow("code with letters") << "1|2^3333x4445555" << 200 << encipher("secret") << 1;
        // "XYZ!" is not valid hex, so there is no password to send and the attempt ends with zero
        // requests, even though the service would have accepted a login.
        QTest::newRow("undecipherable password") << "1|2^333344445555" << 200 << "XYZ!" << 0;
    }

    void autoLoginFailsSilently()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, savedPassword);
        QFETCH(int, requests);
        m_service->setReply("login", reply);
        m_service->setStatus("login", status);
        makeForm({{"rndcode", kCode}, {"autologin", "1"}, {"loginsee", "1"},
                  {"globalusername", QStringLiteral("李四")}, {"globalPassword", savedPassword}});
        QTRY_VERIFY(!m_form->Timer1()->isActive());
        // Silence can be judged only once the answer has been handled. Timer1 stopping ends the
        // wait for the attempt to begin, and settle() then covers the answer.
        settle();
        QCOMPARE(m_service->count("login"), requests);
        QVERIFY(MessageBox::shown().isEmpty());
        ClientState &s = m_form->state();
        QVERIFY(!s.loggedIn);
        checkSignedOutBar();
        QCOMPARE(s.rndcode, kCode);
        QCOMPARE(edit2(), QString());
        m_form->close();
        const auto saved = GuiTest::readSettings();
        QCOMPARE(saved.value("rndcode"), kCode);
        // The automatic login stays switched on and the credentials stay stored after a failure,
        // which is what lets the next start try again.
        QCOMPARE(saved.value("autologin"), QStringLiteral("1"));
        QCOMPARE(saved.value("globalusername"), QStringLiteral("李四"));
        QCOMPARE(saved.value("globalPassword"), savedPassword);
    }

    // With records behind a login and no automatic login, the login dialog comes first.
    void loginDialogBeforeMainWindow()
    {
        // Gives payout account 4 while the settings hold 20002. The box must show 20002 in the
        // end, because start-up fills it after the dialog has already put the 4 there.
        m_service->setReply("login", QStringLiteral("3|4^666677778888"));
        bool mainWindowVisible = true;
        // Runs inside makeForm(), before m_form is assigned, so the main window has to be looked
        // for among the application's top-level widgets. The flag starts as true and is cleared
        // here, so a body that never ran fails the test.
        ModalDriver driver("Tfrmlogin", [&](QDialog *d) {
            mainWindowVisible = false;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<TForm1 *>(w) && w->isVisible())
                    mainWindowVisible = true;
            fill(d, "txtusername", QStringLiteral("zs"));
            fill(d, "txtpassword", QStringLiteral("pw"));
            QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
            QTRY_VERIFY(!d->isVisible());
        }, ModalDriver::After::CloseAfter);
        makeForm({{"rndcode", kCode}, {"loginsee", "1"}, {"alipay", "20002"}});
        QCOMPARE(driver.shown, 1);
        QVERIFY(!mainWindowVisible);
        QVERIFY(m_form->state().loggedIn);
        checkSignedInBar(QStringLiteral("zs"), QStringLiteral("3"), true);
        // Start-up puts the stored account into the box after the dialog.
        QCOMPARE(edit2(), QStringLiteral("20002"));
        QCOMPARE(m_form->state().rndcode, QStringLiteral("666677778888"));
    }

    void logoutClearsOnlyAutologin()
    {
        signInAutomatically();
        // Remembered before logging out, to prove below that the enciphered password reaches the
        // settings file unchanged.
        const QString password = m_form->state().globalPassword;
        clickLink("lblexit");
        ClientState &s = m_form->state();
        QVERIFY(!s.loggedIn);
        checkSignedOutBar();
        QVERIFY(s.autologin.isEmpty());
        // Logging out leaves the account box and the client code as the login set them. The stored
        // alipay is still 20002, since the 10001 in the box was never taken over into the
        // settings.
        QCOMPARE(edit2(), QStringLiteral("10001"));
        QCOMPARE(m_service->requests().size(), 1);  // the automatic login; logout sends nothing

        m_form->close();
        const auto saved = GuiTest::readSettings();
        QCOMPARE(saved.value("autologin"), QString());
        QCOMPARE(saved.value("globalusername"), QStringLiteral("李四"));
        QCOMPARE(saved.value("globalPassword"), password);
        QCOMPARE(saved.value("rndcode"), QStringLiteral("555566667777"));
        QCOMPARE(saved.value("alipay"), QStringLiteral("20002"));
    }

    void registration_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("wireName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("icon");       // MessageBox::Icon
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applicationWide");
        QTest::addColumn<bool>("created");
        const int warn = int(MessageBox::Icon::Warning);
        const int info = int(MessageBox::Icon::Information);
        const QString taken = QStringLiteral("用户名已存在，请换用其它用户名！");
        const QString mismatch = QStringLiteral("两次填写密码不一致！");
        const QString a30(30, QLatin1Char('a'));
        // The rows follow the order of the checks: blank name or password first, then the
        // comparison of the passwords, then the service's answer. The next row has both a blank
        // name and differing passwords, and the fill-in message wins.
        QTest::newRow("blank name") << "   " << QByteArray() << "pw" << "pw" << "0" << 200 << false << warn << kFillIn << false << false;
        QTest::newRow("blank name, passwords differ") << "" << QByteArray() << "pw1" << "pw2" << "0" << 200 << false << warn << kFillIn << false << false;
        QTest::newRow("blank password") << "zs" << QByteArray("zs") << "  " << "  " << "0" << 200 << false << warn << kFillIn << false << false;
        QTest::newRow("mismatch") << "zs" << QByteArray("zs") << "pw1" << "pw2" << "0" << 200 << false << warn << mismatch << false << false;
        // U+3000 stays part of the confirmation, so it differs from "pw". The ordinary blanks in "
        // pw " further down are trimmed, and that row succeeds.
        QTest::newRow("ideographic blank is not trimmed")
            << "zs" << QByteArray("zs") << "pw" << QString::fromUtf8("pw\u3000") << "0" << 200 << false << warn << mismatch << false << false;
        QTest::newRow("case differs") << "zs" << QByteArray("zs") << "pw" << "PW" << "0" << 200 << false << warn << mismatch << false << false;
        // Both boxes are typed the same 31 characters. The password box keeps 30 and the
        // confirmation all 31, so the passwords no longer match and nothing is sent.
        QTest::newRow("confirmation past the password's limit")
            << "zs" << QByteArray("zs") << a30 + "b" << a30 + "b" << "0" << 200 << false << warn << mismatch << false << false;
        QTest::newRow("blanks around confirmation")
            << "zs" << QByteArray("zs") << "pw" << "  pw " << "0" << 200 << true << info << "注册成功！" << true << true;
        // Blanks around the name are neither trimmed nor refused: they are sent as '+' on both
        // sides and are shown in the bar afterwards.
        QTest::newRow("created, name with blanks")
            << " 王五 " << QByteArray("+%E7%8E%8B%E4%BA%94+") << "pw" << "pw" << "0" << 200 << true << info << "注册成功！" << true << true;
        // Success is exactly "0". With a line break behind it the answer counts as a name already
        // taken, as does an empty one.
        QTest::newRow("zero and line break") << "zs" << QByteArray("zs") << "pw" << "pw" << "0\n" << 200 << true << warn << taken << true << false;
        QTest::newRow("name taken") << "zs" << QByteArray("zs") << "pw" << "pw" << "1" << 200 << true << warn << taken << true << false;
        QTest::newRow("empty answer") << "zs" << QByteArray("zs") << "pw" << "pw" << "" << 200 << true << warn << taken << true << false;
        QTest::newRow("request failed") << "zs" << QByteArray("zs") << "pw" << "pw" << "" << 500 << true << warn << kNetwork << false << false;
    }

    void registration()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, wireName);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(bool, applicationWide);
        QFETCH(bool, created);
        m_service->setReply("reg", reply);
        m_service->setStatus("reg", status);
        // Prepared for all rows, but used only when an account is created. In the other rows the
        // login count must stay at zero.
        m_service->setReply("login", QStringLiteral("88|10001^555566667777"));
        makeForm({{"rndcode", kCode}, {"alipay", "20002"}});
        m_form->state().loginsee = QStringLiteral("1");  // set after start, so no login dialog comes first
        QString busyCaption;
        runDialog("Tfrmreg", "lblreg", [&](QDialog *d) {
            auto *button = child<QPushButton>(d, "Button1");
            // Stays empty if the button is still enabled when the request arrives, so a single
            // string checks both the caption and the disabling. The connection ends with the
            // dialog.
            connect(m_service, &FakeService::requestReceived, d, [&, button] {
                busyCaption = button->isEnabled() ? QString() : button->text();
            });
            fill(d, "txtusername", user);
            fill(d, "txtpassword", password);
            fill(d, "txtpassword1", confirmation);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(!MessageBox::shown().isEmpty());
            const auto boxes = MessageBox::takeShown();
            QCOMPARE(boxes.size(), 1);
            checkBox(boxes[0], MessageBox::Icon(icon), text, applicationWide ? nullptr : d);
            // The dialog closes by itself only after a successful registration. Otherwise it stays
            // open with the name kept, so the user can correct the entry.
            QCOMPARE(d->isVisible(), !created);
            if (!created) {
                QCOMPARE(button->text(), QStringLiteral(" 注 册 "));
                QVERIFY(button->isEnabled());
                QCOMPARE(child<QLineEdit>(d, "txtusername")->text(), user);
            }
        });
        QCOMPARE(m_service->count("reg"), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(busyCaption, QStringLiteral("请稍候.."));
            QCOMPARE(m_service->requestsFor("reg").first().target,
                     "/softconn.aspx?action=reg&code=123456789012&username=" + wireName + "&password=" + password.toLatin1());
        }
        ClientState &s = m_form->state();
        // Registering, and the login that follows it, must not switch on automatic login or store
        // the credentials.
        QVERIFY(s.autologin.isEmpty() && s.globalusername.isEmpty() && s.globalPassword.isEmpty());
        auto *pages = child<QTabWidget>(m_form.get(), "PageControl1");
        if (created) {
            // A new account is signed in by the login that follows, as the login dialog does it.
            QTRY_VERIFY(s.loggedIn);
            QCOMPARE(m_service->count("login"), 1);
            QCOMPARE(m_service->requestsFor("login").first().target,
                     "/softconn.aspx?action=login&code=123456789012&username=" + wireName + "&password=" + password.toLatin1());
            QVERIFY(s.loggedIn);
            QCOMPARE(s.rndcode, QStringLiteral("555566667777"));
            QCOMPARE(GuiTest::readSettings().value("rndcode"), QStringLiteral("555566667777"));
            QCOMPARE(edit2(), QStringLiteral("10001"));
            checkSignedInBar(user, QStringLiteral("88"), true);
            pages->setCurrentIndex(1);
            QCOMPARE(pages->currentIndex(), 1);
            QTRY_COMPARE(m_service->count("getlist"), 1);
            // What follows applies to rows where no account was made and the client has to be as
            // it was at start.
            return;
        }
        QCOMPARE(m_service->count("login"), 0);
        QVERIFY(!s.loggedIn);
        QCOMPARE(s.rndcode, kCode);
        QCOMPARE(edit2(), QStringLiteral("20002"));
        checkSignedOutBar();

        // The gate still refuses.
        pages->setCurrentIndex(1);
        // The gate puts the tab back to the first page, shows its message and sends no list
        // request.
        QCOMPARE(pages->currentIndex(), 0);
        const auto gate = MessageBox::takeShown();
        QCOMPARE(gate.size(), 1);
        QCOMPARE(gate[0].text, QStringLiteral("登录后才可以查看！"));
        QCOMPARE(m_service->count("getlist"), 0);
    }

    // The login after a registration refused or failed: nobody is signed in, the bar says so,
    // and a box after the registration's own tells why, as the login dialog would.
    void registrationLoginRefusedOrFailed_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("applicationWide");
        QTest::newRow("refused") << "no" << 200 << QStringLiteral("用户名或密码错误！") << true;
        QTest::newRow("failed") << "" << 500 << kNetwork << false;
        QTest::newRow("code with letters") << "88|10001^5555x6667777" << 200 << kNetwork << false;
    }

    // The registration itself succeeds in every row and only the login after it goes wrong. Two
    // boxes must appear in order: the success message, then the reason for the failed login.
    void registrationLoginRefusedOrFailed()
    {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, box);
        QFETCH(bool, applicationWide);
        m_service->setReply("reg", "0");
        m_service->setReply("login", reply);
        m_service->setStatus("login", status);
        makeForm({{"rndcode", kCode}});
        runDialog("Tfrmreg", "lblreg", [&](QDialog *d) {
            fill(d, "txtusername", "zs");
            fill(d, "txtpassword", "pw");
            fill(d, "txtpassword1", "pw");
            QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
            QTRY_VERIFY(!d->isVisible());
        });
        // The login goes out once the registration dialog is gone; its box comes after.
        QTRY_COMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(m_service->count("login"), 1);
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 2);
        checkBox(boxes[0], MessageBox::Icon::Information, QStringLiteral("注册成功！"), nullptr);
        // The registration dialog is gone by now, so a network failure is owned by the main window
        // instead. A refusal stays application-wide, as in the login dialog.
        checkBox(boxes[1], MessageBox::Icon::Warning, box, applicationWide ? nullptr : m_form.get());
        QVERIFY(!m_form->state().loggedIn);
        QCOMPARE(m_form->state().rndcode, kCode);
        QCOMPARE(GuiTest::readSettings().value("rndcode"), kCode);
        QCOMPARE(edit2(), QString());
        checkSignedOutBar();
    }

    // Toggle clicks the check box and confirm presses Button1. The last two rows toggle without
    // confirming and must leave the stored value as it was.
    void settingsDialog_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("after");
        QTest::newRow("switch on") << "" << true << true << "1";
        QTest::newRow("switch off") << "1" << true << true << "";
        QTest::newRow("confirm unchanged on") << "1" << false << true << "1";
        QTest::newRow("confirm unchanged off") << "" << false << true << "";
        QTest::newRow("ticked, closed") << "" << true << false << "";
        QTest::newRow("cleared, closed") << "1" << true << false << "1";
    }

    // Unlike the automatic login box, this one takes effect only with Button1. Closing the dialog
    // any other way discards the change.
    void settingsDialog()
    {
        QFETCH(QString, stored);
        QFETCH(bool, toggle);
        QFETCH(bool, confirm);
        QFETCH(QString, after);
        signInAutomatically();
        // Set directly in the state after signing in, so the dialog must read its tick from the
        // current state and not from the settings file.
        m_form->state().loginsee = stored;
        const int shown = runDialog("Tfrmsetup", "BitBtn1", [&](QDialog *d) {
            auto *box = child<QCheckBox>(d, "chkloginsee");
            QCOMPARE(box->isChecked(), stored == "1");
            if (toggle)
                QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(m_form->state().loginsee, stored);  // the box alone changes nothing
            if (confirm) {
                QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
                QVERIFY(!d->isVisible());
            } else {
                d->close();
            }
        });
        QCOMPARE(shown, 1);
        QCOMPARE(m_form->state().loginsee, after);
        m_form->close();
        QCOMPARE(GuiTest::readSettings().value("loginsee"), after);
    }

    // A dialog closed while its call waits is released at once, but the request stands: an
    // answer the service has acted on is applied when it comes (signed in with the account's
    // code, kept at once; a new account said and logged in), while a refusal or failure, with
    // no dialog left to tell, shows no box.
    void closedWhileTheCallWaits_data()
    {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedIn");
        const QByteArray login("Tfrmlogin"), reg("Tfrmreg");
        QTest::newRow("login accepted") << login << QByteArray("lbllogin") << "login" << "9|10001^777788889999" << 200 << true;
        QTest::newRow("login refused") << login << QByteArray("lbllogin") << "login" << "no" << 200 << false;
        QTest::newRow("login failed") << login << QByteArray("lbllogin") << "login" << "" << 500 << false;
        QTest::newRow("account made") << reg << QByteArray("lblreg") << "reg" << "0" << 200 << true;
        QTest::newRow("name taken") << reg << QByteArray("lblreg") << "reg" << "1" << 200 << false;
        QTest::newRow("registration failed") << reg << QByteArray("lblreg") << "reg" << "" << 500 << false;
    }

    void closedWhileTheCallWaits()
    {
        QFETCH(QByteArray, className);
        QFETCH(QByteArray, link);
        QFETCH(QString, action);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(bool, signedIn);
        m_service->setReply("reg", "0");
        m_service->setReply("login", QStringLiteral("9|10001^777788889999"));
        // Overrides one of the two defaults above, so the order matters. For "login refused" the
        // login answer becomes "no"; for "account made" the reg answer is set to "0" again and the
        // default login answer serves the login that follows.
        m_service->setReply(action, reply);
        m_service->setStatus(action, status);
        // Holds the answer back for 300 ms, which leaves time to close the dialog while the call
        // is still waiting.
        m_service->setDelay(action, 300);
        makeForm({{"rndcode", kCode}});
        // A QPointer turns null when the dialog is deleted, which is how the test sees that the
        // dialog was released and not just hidden.
        QPointer<QDialog> dialog;
        runDialog(className, link, [&](QDialog *d) {
            dialog = d;
            fill(d, "txtusername", QStringLiteral("zs"));
            fill(d, "txtpassword", QStringLiteral("pw"));
            // Only the registration dialog has this box; find() gives null for the login dialog,
            // and the step is skipped.
            if (auto *confirmation = GuiTest::find<QLineEdit>(d, "txtpassword1"))
                confirmation->setText(QStringLiteral("pw"));
            auto *button = child<QPushButton>(d, "Button1");
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!button->isEnabled());
            QCOMPARE(button->text(), QStringLiteral("请稍候.."));
            // The request must have reached the service before the dialog is closed, otherwise the
            // test would not cover a call in flight.
            QTRY_COMPARE(m_service->count(action), 1);
            QTest::mouseClick(child<QPushButton>(d, "Button2"), Qt::LeftButton);
        });
        QVERIFY(dialog.isNull());
        // Lets the delayed answer be handled. After a registration that answer sets off a further
        // login, which is why the state is polled next and a second settle() follows before
        // anything is counted.
        settle();
        ClientState &s = m_form->state();
        if (signedIn)
            QTRY_VERIFY(s.loggedIn);
        settle();
        QCOMPARE(m_service->count(action), 1);
        // A new account is logged in as after a registration in the open dialog.
        const bool followUpLogin = action == "reg" && signedIn;
        // Reads as (login row or follow-up login) ? 1 : 0, because || binds tighter than the
        // conditional operator.
        QCOMPARE(m_service->count("login"), action == "login" || followUpLogin ? 1 : 0);
        const auto boxes = MessageBox::takeShown();
        // The one box allowed is the news of a new account. Refusals and failures have to stay
        // silent once the dialog is gone.
        QCOMPARE(boxes.size(), followUpLogin ? 1 : 0);
        if (followUpLogin)
            checkBox(boxes[0], MessageBox::Icon::Information, QStringLiteral("注册成功！"), nullptr);
        QCOMPARE(s.loggedIn, signedIn);
        if (signedIn) {
            checkSignedInBar(QStringLiteral("zs"), QStringLiteral("9"), true);
            QCOMPARE(s.rndcode, QStringLiteral("777788889999"));
            QCOMPARE(GuiTest::readSettings().value("rndcode"), QStringLiteral("777788889999"));
            QCOMPARE(edit2(), QStringLiteral("10001"));
            // The next request carries the account's code, not the one before.
            child<QLineEdit>(m_form.get(), "bburl")->setText(QStringLiteral("abc"));
            QTest::mouseClick(child<QPushButton>(m_form.get(), "Button1"), Qt::LeftButton);
            QTRY_COMPARE(m_service->count("ppgetsearchurl"), 1);
            QCOMPARE(m_service->requestsFor("ppgetsearchurl").first().value("code"), QByteArray("777788889999"));
            QTRY_VERIFY(child<QPushButton>(m_form.get(), "Button1")->isEnabled());
        } else {
            QCOMPARE(s.rndcode, kCode);
            QCOMPARE(GuiTest::readSettings().value("rndcode"), kCode);
            checkSignedOutBar();
        }
    }

    void closeButtonsCloseOnly_data()
    {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("login") << QByteArray("Tfrmlogin") << QByteArray("lbllogin");
        QTest::newRow("registration") << QByteArray("Tfrmreg") << QByteArray("lblreg");
    }

    // The boxes are filled in first, so the close button is shown to send nothing and to raise no
    // warning even when a complete login or registration could have been submitted.
    void closeButtonsCloseOnly()
    {
        QFETCH(QByteArray, className);
        QFETCH(QByteArray, link);
        makeForm({{"rndcode", kCode}});
        runDialog(className, link, [&](QDialog *d) {
            fill(d, "txtusername", QStringLiteral("zs"));
            fill(d, "txtpassword", QStringLiteral("pw"));
            QTest::mouseClick(child<QPushButton>(d, "Button2"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        QVERIFY(m_service->requests().isEmpty());
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(!m_form->state().loggedIn);
        checkSignedOutBar();
    }
};

KESTROVA_TEST_MAIN(TestAccount)
#include "test_account.moc"
