#include "platform/WebView.h"

#include "platform/HandlerGuard.h"
#include "platform/LinkLabel.h"
#include "platform/Shell.h"

#include <QLabel>
#include <QVBoxLayout>

#ifdef KESTROVA_WEBENGINE
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace {

bool g_recording = false;
QStringList g_navigated;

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
class EngineWebView : public WebView
{
public:
    explicit EngineWebView(QWidget *parent)
        : WebView(parent)
    {
        // A profile without a storage name is off the record: no cookie, cache or history files.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        auto *page = new QWebEnginePage(m_profile, m_view);
        m_view->setPage(page);

        // A link asking for a new window opens in the system browser, which takes http and
        // https only. Windows a script opens on its own, without a click, are not opened.
        connect(page, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest &request) {
            if (!request.isUserInitiated())
                return;
            const QString url = request.requestedUrl().toString(QUrl::FullyEncoded);
            Guarded([&url] { Shell::openUrl(url); });
        });

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }

    ~EngineWebView() override
    {
        // The page must go before its profile.
        delete m_view;
    }

    bool isBrowserEngine() const override { return true; }

protected:
    void load(const QString &address) override { m_view->setUrl(QUrl(address)); }

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
};
#endif

} // namespace

WebView::WebView(QWidget *parent)
    : QWidget(parent)
{
}

WebView *WebView::create(QWidget *parent)
{
#ifdef KESTROVA_WEBENGINE
    if (!g_recording)
        return new EngineWebView(parent);
#endif
    return new LinkWebView(parent);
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
