#include "platform/WebView.h"

#include "platform/HandlerGuard.h"
#include "platform/LinkLabel.h"
#include "platform/Shell.h"

#include <QLabel>
#include <QVBoxLayout>

#ifdef KESTROVA_WEBENGINE
#include <QMenu>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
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

        // A page that cannot be loaded shows our own Chinese page, not the engine's English one.
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            // A load the user left for another (ERR_ABORTED) is no failure.
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != -3)
                showFailurePage(info.url());
        });

        // The context menu offers only what works here.
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showMenu(at); });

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
    void showFailurePage(const QUrl &failed)
    {
        const QString retry = failed.toString(QUrl::FullyEncoded).toHtmlEscaped();
        m_view->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>网络连接失败</title></head>"
                                       "<body style=\"font-family:sans-serif;font-size:14px;text-align:center;padding-top:80px\">"
                                       "<p>网络连接失败，请检查网络连接是否正常。</p><p><a id=\"retry\" href=\"%1\">重试</a></p>"
                                       "</body></html>")
                            .arg(retry));
    }

    void showMenu(const QPoint &at)
    {
        QWebEnginePage *page = m_view->page();
        const QWebEngineContextMenuRequest *request = m_view->lastContextMenuRequest();
        auto *menu = new QMenu(m_view);
        menu->setObjectName(QStringLiteral("WebViewMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const auto add = [menu, page](const QString &text, QWebEnginePage::WebAction action) {
            QAction *a = menu->addAction(text, page, [page, action] { page->triggerAction(action); });
            a->setEnabled(page->action(action)->isEnabled());
        };
        add(QStringLiteral("后退"), QWebEnginePage::Back);
        add(QStringLiteral("前进"), QWebEnginePage::Forward);
        add(QStringLiteral("刷新"), QWebEnginePage::Reload);
        if (request && !request->selectedText().isEmpty()) {
            menu->addSeparator();
            add(QStringLiteral("复制"), QWebEnginePage::Copy);
        }
        const QUrl link = request ? request->linkUrl() : QUrl();
        if (link.isValid() && !link.isEmpty()) {
            menu->addSeparator();
            add(QStringLiteral("复制链接地址"), QWebEnginePage::CopyLinkToClipboard);
            const QString address = link.toString(QUrl::FullyEncoded);
            QAction *open = menu->addAction(QStringLiteral("在浏览器中打开链接"), menu,
                                            [address] { Guarded([&address] { Shell::openUrl(address); }); });
            open->setEnabled(IsOpenable(address));
        }
        menu->popup(m_view->mapToGlobal(at));
    }

    static bool IsOpenable(const QString &address)
    {
        const QString scheme = QUrl(address).scheme();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https");
    }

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
