// Takes the pictures of the README: every page of the main window and every dialog, against
// the demo service, in the real browser engine. Run by scripts/screenshot on a virtual X
// display, once at 100 % and once at 200 % (QT_SCALE_FACTOR=2); the pictures are what the
// screen shows, so the engine's page is in them too.
//
// Usage: kestrova_screenshots OUTPUT_FOLDER

#include "DemoProcess.h"
#include "GuiTestUtil.h"

#include "app/Unit1.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/WebView.h"
#include "service/HttpClient.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

QString g_out;
int g_failures = 0;

void shoot(QWidget *window, const QString &name)
{
    QTest::qWait(400);  // let the last frame reach the screen
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString file = QDir(g_out).filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "screenshots: %s not saved\n", qPrintable(file));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}

// Opens a dialog through `open`, shoots it as it first shows, and closes it.
void shootDialog(const char *className, const QString &name, const std::function<void()> &open)
{
    bool shown = false;
    GuiTest::whenModalShows(className, [&](QWidget *dialog) {
        shown = true;
        shoot(dialog, name);
        dialog->close();
    });
    open();
    if (!QTest::qWaitFor([&] { return shown; }, 10000)) {
        std::fprintf(stderr, "screenshots: %s did not show\n", className);
        ++g_failures;
    }
}

void clickLink(QWidget *form, const char *name)
{
    QTest::mouseClick(GuiTest::child<LinkLabel>(form, name), Qt::LeftButton);
}

} // namespace

int main(int argc, char *argv[])
{
    Startup::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrova_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    DemoProcess demo;
    // Purchases are confirmed at once, so the payout page has an amount to show.
    const QString base = demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE), {QStringLiteral("--confirm-after"), QStringLiteral("0")});
    if (base.isEmpty()) {
        std::fprintf(stderr, "screenshots: the demo service did not start\n");
        return 1;
    }

    // Boxes and the system browser are recorded, not shown; the mall page uses the real engine.
    GuiTest::writeSettings({});
    GuiTest::startRecording();
    WebView::setRecording(false);

    auto form = GuiTest::makeForm(base);
    form->move(0, 0);
    QTest::qWait(800);
    auto *pages = GuiTest::child<QTabWidget>(form.get(), "PageControl1");

    // The first page with an item from the demo catalog looked up; then bought through its
    // rebate link (fetched here, as the browser would), so that the lists have a purchase.
    HttpClient http;
    const QRegularExpression item(QStringLiteral("<code>(http://[^<]+)</code>"));
    const QString address = item.match(http.FetchText(base + QStringLiteral("/"))).captured(1);
    GuiTest::child<QLineEdit>(form.get(), "bburl")->setText(address);
    QTest::mouseClick(GuiTest::child<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
    QTest::qWait(800);
    shoot(form.get(), QStringLiteral("lookup"));
    QTest::mouseClick(GuiTest::child<QPushButton>(form.get(), "Button3"), Qt::LeftButton);
    for (const QString &link : Shell::takeOpened()) {
        try {
            http.FetchText(link);
        } catch (...) {
            // The marketplace it sends on to is not there; the purchase is recorded first.
        }
    }

    pages->setCurrentIndex(1);
    QTest::qWait(1500);
    shoot(form.get(), QStringLiteral("records"));
    pages->setCurrentIndex(2);
    QTest::qWait(1500);
    shoot(form.get(), QStringLiteral("payout"));

    pages->setCurrentIndex(3);
    if (QWidget *view = form->findChild<QWidget *>(QStringLiteral("WebEngineView"))) {
        QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
        loaded.wait(120000);
    }
    QTest::qWait(1000);
    shoot(form.get(), QStringLiteral("mall"));
    pages->setCurrentIndex(0);

    shootDialog("Tfrmlogin", QStringLiteral("login"), [&] { clickLink(form.get(), "lbllogin"); });
    // Registration, filled in and sent: it signs in, which brings the settings button.
    const QString user = QStringLiteral("xiaowang");
    shootDialog("Tfrmreg", QStringLiteral("registration"), [&] { clickLink(form.get(), "lblreg"); });
    GuiTest::whenModalShows("Tfrmreg", [&](QWidget *dialog) {
        GuiTest::child<QLineEdit>(dialog, "txtusername")->setText(user);
        GuiTest::child<QLineEdit>(dialog, "txtpassword")->setText(QStringLiteral("demo-pass-1"));
        GuiTest::child<QLineEdit>(dialog, "txtpassword1")->setText(QStringLiteral("demo-pass-1"));
        QTest::mouseClick(GuiTest::child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    });
    clickLink(form.get(), "lblreg");
    QTest::qWaitFor([&] { return GuiTest::child<QToolButton>(form.get(), "BitBtn1")->isVisible(); }, 10000);
    QTest::qWait(500);
    shoot(form.get(), QStringLiteral("signed-in"));
    shootDialog("Tfrmsetup", QStringLiteral("settings"),
                [&] { QTest::mouseClick(GuiTest::child<QToolButton>(form.get(), "BitBtn1"), Qt::LeftButton); });

    for (const MessageBox::Shown &box : MessageBox::takeShown())
        std::fprintf(stderr, "screenshots: box \"%s\"\n", qPrintable(box.text));
    return g_failures == 0 ? 0 : 1;
}
