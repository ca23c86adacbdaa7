// Takes the pictures of the README: every page of the main window and every dialog, against
// the demo service, in the real browser engine. Run by scripts/screenshot on a virtual X
// display, once at 100 % and once at 200 % (QT_SCALE_FACTOR=2); the pictures are what the
// screen shows, so the engine's page is in them too.
//
// Usage: kestrova_screenshots OUTPUT_FOLDER

#include "DemoProcess.h"
#include "GuiTestUtil.h"

#include "app/Unit1.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "mall/MallPage.h"
#include "records/ClickoutDialog.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "platform/WebView.h"
#include "service/HttpClient.h"
#include "FetchCall.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTreeView>
#include <QUrl>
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
    GuiTest::ModalDriver driver1(className, [&](QWidget *dialog) {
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

// The buyer's "确认购买" on the page a rebate link opens: the link's own query posted back to
// its path, as the page's form does. True when the service recorded the purchase.
bool confirmPurchase(const QString &link)
{
    const QUrl url(link);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(10000))
        return false;
    const QByteArray body = url.query(QUrl::FullyEncoded).toLatin1();
    socket.write("POST " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: " + url.authority().toLatin1()
                 + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray reply;
    while (socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 303");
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
    const QString address = item.match(fetchText(http, base + QStringLiteral("/"))).captured(1);
    GuiTest::child<QLineEdit>(form.get(), "bburl")->setText(address);
    QTest::mouseClick(GuiTest::child<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
    QTest::qWait(800);
    shoot(form.get(), QStringLiteral("lookup"));
    QTest::mouseClick(GuiTest::child<QPushButton>(form.get(), "Button3"), Qt::LeftButton);
    const QStringList opened = Shell::takeOpened();
    for (const QString &link : opened) {
        if (!confirmPurchase(link)) {
            std::fprintf(stderr, "screenshots: the purchase through %s was not recorded\n", qPrintable(link));
            ++g_failures;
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
    shoot(form.get(), QStringLiteral("mall-webengine"));
    // The same page drawn by the program itself (the view where the web engine is missing).
    if (WebView::htmlViewBuiltIn()) {
        WebView::setHtmlViewWanted(true);
        auto own = GuiTest::makeForm(base);
        own->move(0, 0);
        QTest::qWait(800);
        GuiTest::child<QTabWidget>(own.get(), "PageControl1")->setCurrentIndex(3);
        for (int waited = 0; waited < 60000 && own->mallPage()->WebBrowser1()->isLoading(); waited += 50)
            QTest::qWait(50);
        QTest::qWait(500);
        shoot(own.get(), QStringLiteral("mall-litehtml"));
        WebView::setHtmlViewWanted(false);
    }
    pages->setCurrentIndex(0);

    shootDialog("Tfrmlogin", QStringLiteral("login"), [&] { clickLink(form.get(), "lbllogin"); });
    // Registration, filled in and sent: it signs in, which brings the settings button.
    const QString user = QStringLiteral("xiaowang");
    shootDialog("Tfrmreg", QStringLiteral("registration"), [&] { clickLink(form.get(), "lblreg"); });
    GuiTest::ModalDriver driver2("Tfrmreg", [&](QWidget *dialog) {
        GuiTest::child<QLineEdit>(dialog, "txtusername")->setText(user);
        GuiTest::child<QLineEdit>(dialog, "txtpassword")->setText(QStringLiteral("demo-pass-1"));
        GuiTest::child<QLineEdit>(dialog, "txtpassword1")->setText(QStringLiteral("demo-pass-1"));
        QTest::mouseClick(GuiTest::child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    });
    clickLink(form.get(), "lblreg");
    (void)QTest::qWaitFor([&] { return GuiTest::child<QToolButton>(form.get(), "BitBtn1")->isVisible(); }, 10000);
    QTest::qWait(500);
    shoot(form.get(), QStringLiteral("signed-in"));
    shootDialog("Tfrmsetup", QStringLiteral("settings"),
                [&] { QTest::mouseClick(GuiTest::child<QToolButton>(form.get(), "BitBtn1"), Qt::LeftButton); });

    // "我的购买记录" with a dozen click-outs in every state the demo can give (its purchases are
    // confirmed at once, so a purchase found reads "已返"): the item bought above, once more
    // bought and once not; items never bought, young and old; one marked not bought; a search
    // page; mall offers with and without a listed price.
    {
        // The code the purchase above was made with (registration may have brought another).
        bool idle = false;
        form->client().clickoutRecord().whenIdle(form.get(), [&idle] { idle = true; });
        (void)QTest::qWaitFor([&idle] { return idle; }, 20000);
        const QList<Clickout> kept = ClickoutLog().all();
        const QString code = kept.isEmpty() ? form->state().rndcode : kept.first().clientCode;
        const QString name = GuiTest::child<QLabel>(form.get(), "lblname")->text();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ClickoutLog log;
        const auto add = [&](const QString &kind, const QString &itemName, double days, const QString &price,
                             const QString &order = QString(), bool notBought = false) {
            Clickout c;
            c.kind = kind;
            c.itemName = itemName;
            c.price = price;
            c.rebateRate = price.isEmpty() ? QString() : QStringLiteral("7");
            c.rebateAmount = price.isEmpty() ? QString() : QStringLiteral("%1").arg(price.toDouble() * 0.07, 0, 'f', 2);
            c.address = opened.value(0, base + QStringLiteral("/buy.aspx"));
            c.itemAddress = address;
            c.clientCode = code;
            c.openedAt = now.addSecs(-qint64(days * 86400));
            c.orderNumber = order;
            c.notBought = notBought;
            if (kind == QLatin1String("search"))
                c.address = base + QStringLiteral("/search.aspx?q=%E8%80%B3%E6%9C%BA&code=") + code;
            if (kind == QLatin1String("mall")) {
                c.shop = QStringLiteral("乐购商城");
                c.address = base + QStringLiteral("/mallbuy.aspx?offer=1&code=") + code;
            }
            log.append(c);
        };
        add(QStringLiteral("item"), name, 0.5, QStringLiteral("59.00"));
        add(QStringLiteral("item"), QStringLiteral("无线蓝牙耳机 降噪"), 1, QStringLiteral("129.00"));
        add(QStringLiteral("search"), QString(), 2, QString());
        add(QStringLiteral("item"), QStringLiteral("不锈钢保温杯 500ml"), 4, QStringLiteral("45.00"));
        add(QStringLiteral("mall"), QStringLiteral("电水壶 1.7L"), 6, QString());
        add(QStringLiteral("item"), QStringLiteral("儿童益智积木 300片"), 9, QStringLiteral("88.00"), QString(), true);
        add(QStringLiteral("item"), QStringLiteral("真皮男士钱包"), 12, QStringLiteral("158.00"));
        add(QStringLiteral("mall"), QStringLiteral("空气炸锅"), 16, QStringLiteral("299.00"));
        add(QStringLiteral("item"), QStringLiteral("纯棉四件套 1.8米床"), 18, QStringLiteral("219.00"),
            QStringLiteral("202612010001234567890"));
        add(QStringLiteral("item"), QStringLiteral("机械键盘 青轴"), 22, QStringLiteral("239.00"));
        add(QStringLiteral("search"), QString(), 26, QString());
        add(QStringLiteral("item"), QStringLiteral("登山双肩包 40L"), 31, QStringLiteral("169.00"));

        bool shot = false;
        GuiTest::ModalDriver driver3("ClickoutDialog", [&](QWidget *w) {
            auto *dialog = static_cast<ClickoutDialog *>(w);
            const auto atEnd = [&, dialog] {
                QTreeView *list = dialog->list();
                list->setCurrentIndex(list->model()->index(8, 0));
                shoot(dialog, QStringLiteral("purchase-record"));
                shot = true;
                dialog->close();
            };
            if (dialog->reconcileEnded())
                atEnd();
            else
                QObject::connect(dialog, &ClickoutDialog::reconciled, dialog, atEnd);
        });
        clickLink(form.get(), "lblclickouts");
        if (!shot) {
            std::fprintf(stderr, "screenshots: the purchase record did not show\n");
            ++g_failures;
        }
    }

    for (const MessageBox::Shown &box : MessageBox::takeShown())
        std::fprintf(stderr, "screenshots: box \"%s\"\n", qPrintable(box.text));
    return g_failures == 0 ? 0 : 1;
}
