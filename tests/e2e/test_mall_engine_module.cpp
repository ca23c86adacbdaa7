// The mall page's browser comes from the web-engine module, loaded the first time the page
// shows a listing: until then the program has loaded no WebEngine, Quick, QML or OpenGL
// library, so a buyer who never opens the page never pays for them; then the listing loads in
// the real engine. This program, like the client, links none of the engine (test_mall_webengine
// links it for its checks, which starts the engine's set-up with the application object), so it
// takes the client's own path: OpenGL sharing prepared late, the module found beside the program.
// Run it on the xcb platform under Xvfb to cover the OpenGL stack too.

#include "DemoProcess.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "mall/MallPage.h"
#include "platform/WebView.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

#ifdef KESTROVA_WEBENGINE
// What the engine brings along; none of it belongs to a start without the mall page.
const QStringList kEngineLibraries = {
    QStringLiteral("kestrova_webengine"), QStringLiteral("libQt6WebEngineCore"), QStringLiteral("libQt6WebEngineWidgets"),
    QStringLiteral("libQt6Quick"),        QStringLiteral("libQt6Qml"),           QStringLiteral("libGLX_mesa"),
    QStringLiteral("swrast_dri"),         QStringLiteral("libLLVM"),
};

// The engine libraries this process has mapped (Linux; elsewhere none are seen).
QStringList loadedEngineLibraries()
{
#ifndef Q_OS_LINUX
    return {};
#endif
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    const QString text = QString::fromLocal8Bit(maps.readAll());
    QStringList out;
    for (const QString &lib : kEngineLibraries) {
        if (text.contains(QLatin1Char('/') + lib))
            out << lib;
    }
    return out;
}

// How many colours the screen shows where `view` is: one for a view that draws nothing.
int distinctColours(QWidget *window, QWidget *view)
{
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QRect area(view->mapTo(window, QPoint(0, 0)) * shot.devicePixelRatio(), view->size() * shot.devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y));
    }
    return int(colours.size());
}

#endif
} // namespace

class TestMallEngineModule : public QObject
{
    Q_OBJECT

#ifdef KESTROVA_WEBENGINE
private:
    DemoProcess m_demo;

private slots:
    void initTestCase()
    {
#ifndef KESTROVA_DEMO_SERVICE
        QSKIP("the demo service is not built");
#else
        QVERIFY(!m_demo.start(QStringLiteral(KESTROVA_DEMO_SERVICE)).isEmpty());
#endif
    }

    void engineLoadsOnFirstUse()
    {
        // Loading late must not make Qt or the engine complain about the order of set-up.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must be set before|initialized from a plugin|cannot be loaded")));
        GuiTest::writeSettings({});
        GuiTest::startRecording();
        WebView::setRecording(false);

        auto form = GuiTest::makeForm(m_demo.base());
        QTest::qWait(300);
        auto *pages = GuiTest::child<QTabWidget>(form.get(), "PageControl1");
        QVERIFY2(loadedEngineLibraries().isEmpty(), qPrintable(loadedEngineLibraries().join(u' ')));

        pages->setCurrentIndex(3);
        QVERIFY(form->mallPage()->WebBrowser1()->isBrowserEngine());
        QWidget *view = form->findChild<QWidget *>(QStringLiteral("WebEngineView"));
        QVERIFY(view);
        QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 120000);
        QCOMPARE(loaded.first().at(0).toBool(), true);
        QCOMPARE(view->property("title").toString(), QStringLiteral("Kestrova 商城返利"));
        QVERIFY(view->property("url").toString().startsWith(m_demo.base() + "/malllistsoft.aspx?kind=&code="));
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // On a real display the page is drawn: the engine's frames reach the window.
            QTRY_VERIFY_WITH_TIMEOUT(distinctColours(form.get(), view) > 50, 20000);
        }
        const QStringList now = loadedEngineLibraries();
#ifdef Q_OS_LINUX
        QVERIFY2(now.contains(QStringLiteral("kestrova_webengine")) && now.contains(QStringLiteral("libQt6WebEngineCore")),
                 qPrintable(now.join(u' ')));
#endif
    }
#else
private slots:
    void needsTheBrowserEngine() { QSKIP("built without Qt WebEngine (KESTROVA_WEBENGINE off)"); }
#endif
};

KESTROVA_TEST_MAIN(TestMallEngineModule)
#include "test_mall_engine_module.moc"
