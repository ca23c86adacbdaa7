#include "platform/WebView.h"

#include "platform/HandlerGuard.h"
#ifdef KESTROVA_LITEHTML
#include "platform/HtmlView.h"
#endif
#include "platform/LinkLabel.h"
#include "platform/Shell.h"

#include <QLabel>
#include <QVBoxLayout>

#ifdef KESTROVA_WEBENGINE
#include <QCoreApplication>
#include <QDir>
#include <QOpenGLContext>
#include <QPluginLoader>

#include "platform/WebEngineModule.h"

QT_BEGIN_NAMESPACE
// Exported by Qt GUI (the setter behind QOpenGLContext::globalShareContext()); Qt WebEngine
// sets it the same way when it is started after the application object.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE
#endif

namespace {

bool g_recording = false;
bool g_htmlViewWanted = false;
QStringList g_navigated;
int g_answerLimitMs = 0;

// The address as a link that opens in the system browser.
class LinkWebView : public WebView
{
public:
    explicit LinkWebView(QWidget *parent)
        : WebView(parent), m_link(new LinkLabel(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        auto *hint = new QLabel(QStringLiteral("点击下面的地址，在浏览器中查看商城宝贝："), this);
        hint->setObjectName(QStringLiteral("WebViewHint"));
        m_link->setObjectName(QStringLiteral("WebViewLink"));
        m_link->setTextFormat(Qt::PlainText);
        m_link->setWordWrap(true);
        layout->addWidget(hint);
        layout->addWidget(m_link);
        layout->addStretch(1);
        connect(m_link, &LinkLabel::clicked, this, [this] { Guarded([this] { Shell::openUrl(address()); }); });
    }

protected:
    void load(const QString &address) override { m_link->setText(address); }

private:
    LinkLabel *m_link;
};

#ifdef KESTROVA_WEBENGINE
QString g_moduleFile;
bool g_moduleTried = false;
WebEngineModule *g_module = nullptr;

// The browser engine shares its OpenGL resources with Qt's through the global share context.
// Qt makes that context at start-up when Qt::AA_ShareOpenGLContexts is set before the
// application object, which loads the whole OpenGL stack (Mesa with LLVM under X) into every
// run. Made here, just before the module, the cost falls on the first mall page only. The
// attribute itself is not set now: Qt only warns that it comes too late, and the engine shares
// through the context alone.
void prepareSharedOpenGL()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // Kept even when it cannot be created (no OpenGL here, e.g. the offscreen platform), as Qt
    // keeps its own: the engine reads its format, finds no OpenGL and draws in software.
    auto *context = new QOpenGLContext(qApp);
    context->create();
    qt_gl_set_global_share_context(context);
}

QStringList moduleCandidates()
{
    if (!g_moduleFile.isEmpty())
        return {g_moduleFile};
    const QDir exe(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral("kestrova_webengine");
    // Installed: the module folder relative to the program's; in the build tree (and on
    // Windows): beside the program.
    return {exe.filePath(QStringLiteral(KESTROVA_MODULE_DIR_FROM_BINDIR "/") + name), exe.filePath(name)};
}

// Loaded once, on first use, and kept for the rest of the run. Null when the module is missing
// or cannot be loaded; the reason goes to the log.
WebEngineModule *engineModule()
{
    if (g_moduleTried)
        return g_module;
    g_moduleTried = true;
    prepareSharedOpenGL();
    QStringList errors;
    for (const QString &file : moduleCandidates()) {
        auto *loader = new QPluginLoader(file, qApp);
        if (QObject *instance = loader->instance()) {
            g_module = qobject_cast<WebEngineModule *>(instance);
            if (g_module)
                return g_module;
            errors << file + QStringLiteral(": not the Kestrova web-engine module");
        } else {
            errors << loader->errorString();
        }
        delete loader;
    }
#ifdef KESTROVA_LITEHTML
    const char *const instead = "draws its listing itself";
#else
    const char *const instead = "offers its listing as a link";
#endif
    qWarning("Kestrova: the web engine cannot be loaded, the mall page %s:\n%s", instead,
             qPrintable(errors.join(QLatin1Char('\n'))));
    return nullptr;
}

// The browser engine from the module.
class EngineWebView : public WebView
{
public:
    EngineWebView(QWidget *parent, WebEngineModule *module)
        : WebView(parent), m_module(module)
    {
        // A link the user opens in a new window goes to the system browser.
        WebViewHooks hooks;
        hooks.linkFollowed = [this](const WebLink &link) {
            Guarded([this, &link] {
                if (link.external)
                    openOutside(link.address, link.from, link.offer);
                else
                    emit linkFollowed(link.address, link.from, link.offer);
            });
        };
        hooks.pageChanged = [this](const QString &address) { emit pageChanged(address); };
        hooks.loadingChanged = [this](bool loading) { setLoading(loading); };
        m_view = module->createView(this, std::move(hooks));
        module->setAnswerLimit(m_view, g_answerLimitMs);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }

    bool isBrowserEngine() const override { return true; }

protected:
    void load(const QString &address) override { m_module->navigate(m_view, address); }

private:
    WebEngineModule *m_module;
    QWidget *m_view;
};
#endif

} // namespace

WebView::WebView(QWidget *parent)
    : QWidget(parent)
{
}

WebView *WebView::create(QWidget *parent, HttpClient *http)
{
#ifdef KESTROVA_LITEHTML
    if (g_htmlViewWanted && http)
        return new HtmlView(parent, http);
#endif
    if (!g_recording && !g_htmlViewWanted) {
#ifdef KESTROVA_WEBENGINE
        if (WebEngineModule *module = engineModule())
            return new EngineWebView(parent, module);
#endif
#ifdef KESTROVA_LITEHTML
        if (http)
            return new HtmlView(parent, http);
#endif
    }
    Q_UNUSED(http);
    return new LinkWebView(parent);
}

void WebView::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void WebView::navigate(const QString &address)
{
    m_address = address;
    if (g_recording)
        g_navigated.append(address);
    load(address);
}

bool WebView::engineBuiltIn()
{
#ifdef KESTROVA_WEBENGINE
    return true;
#else
    return false;
#endif
}

bool WebView::htmlViewBuiltIn()
{
#ifdef KESTROVA_LITEHTML
    return true;
#else
    return false;
#endif
}

void WebView::setModuleFile(const QString &file)
{
#ifdef KESTROVA_WEBENGINE
    g_moduleFile = file;
    if (!g_module)
        g_moduleTried = false;  // a module that could not be loaded may be found there
#else
    Q_UNUSED(file);
#endif
}

void WebView::openOutside(const QString &address, const QString &from, const QStringList &offer)
{
    if (Shell::openUrl(address))
        emit linkFollowed(address, from, offer);
}

void WebView::setAnswerLimit(int ms)
{
    g_answerLimitMs = ms;
}

void WebView::setHtmlViewWanted(bool on)
{
    g_htmlViewWanted = on;
}

void WebView::setRecording(bool on)
{
    g_recording = on;
    g_navigated.clear();
}

QStringList WebView::takeNavigated()
{
    QStringList out;
    out.swap(g_navigated);
    return out;
}

const QStringList &WebView::navigated()
{
    return g_navigated;
}
