// A client whose web-engine module is missing (not installed, or a broken copy) still has a
// working mall page: the listing is drawn by the program itself (or, built without litehtml,
// offered as a link for the system browser), and the reason goes to the log. A process of its own: the program tries to load the module only once.

#include "GuiTestUtil.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "mall/MallPage.h"
#include "platform/LinkLabel.h"
#include "platform/Shell.h"
#include "platform/WebView.h"
#ifdef KESTROVA_LITEHTML
#include "platform/HtmlView.h"
#endif
#include "service/Protocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

class TestMallWithoutModule : public QObject
{
    Q_OBJECT

#ifdef KESTROVA_WEBENGINE
private slots:
    void listingOffersTheLink_data()
    {
        QTest::addColumn<QByteArray>("content");  // null: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a library") << QByteArray("MZ\0\0 not a module", 17);
    }

    void listingOffersTheLink()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString module = dir.filePath(QStringLiteral("kestrova_webengine.so"));
        if (!content.isNull()) {
            QFile f(module);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        GuiTest::writeSettings({});
        GuiTest::startRecording();
        WebView::setRecording(false);
        WebView::setModuleFile(module);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the web engine cannot be loaded")));

        // Nothing answers there: the link view loads nothing itself.
        const QString base = QStringLiteral("http://127.0.0.1:9");
        auto form = GuiTest::makeForm(base);
        GuiTest::child<QTabWidget>(form.get(), "PageControl1")->setCurrentIndex(3);
        WebView *browser = form->mallPage()->WebBrowser1();
        QVERIFY(browser);
        QVERIFY(!browser->isBrowserEngine());
        const QString listing = Protocol::mallListingUrl(base, QString(), form->state().rndcode);
#ifdef KESTROVA_LITEHTML
        // The program draws the listing itself; nothing answers, so its failure page shows.
        auto *html = qobject_cast<HtmlView *>(browser);
        QVERIFY(html);
        QCOMPARE(browser->address(), listing);
        QTRY_VERIFY(html->documentText().contains(QStringLiteral("网络连接失败")));
        QVERIFY(!browser->isLoading());
#else
        auto *link = GuiTest::child<LinkLabel>(form.get(), "WebViewLink");
        QVERIFY(link);
        QCOMPARE(link->text(), listing);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(Shell::takeOpened(), QStringList{listing});
#endif
        WebView::setModuleFile(QString());
    }
#else
private slots:
    void needsTheBrowserEngine() { QSKIP("built without Qt WebEngine (KESTROVA_WEBENGINE off)"); }
#endif
};

KESTROVA_TEST_MAIN(TestMallWithoutModule)
#include "test_mall_without_module.moc"
