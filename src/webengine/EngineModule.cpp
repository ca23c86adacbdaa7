// The web-engine module: the mall page's browser as a real Qt WebEngine view. Built as a plugin
// (kestrova_webengine) that the program loads on first use; see platform/WebEngineModule.h.

#include "platform/WebEngineModule.h"

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace {

bool IsOpenable(const QString &address)
{
    const QString scheme = QUrl(address).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// What the page's links say of their offers: [href, shop, product, price, rebate rate, rebate].
// Run in the program's own script world, out of reach of the page's scripts.
const char *const kOfferScript = R"(
(function () {
  var out = [];
  var links = document.querySelectorAll('a[href][data-product], a[href][data-shop]');
  for (var i = 0; i < links.length && i < 5000; ++i) {
    var a = links[i], d = a.dataset;
    out.push([a.href, d.shop || '', d.product || '', d.price || '', d.rebateRate || '', d.rebate || '']);
  }
  return out;
})()
)";

// A page that reports the links the user clicks in it.
class LinkPage : public QWebEnginePage
{
public:
    LinkPage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QUrl &)> clicked)
        : QWebEnginePage(profile, parent), m_clicked(std::move(clicked))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked && isMainFrame)
            m_clicked(url);
        return true;
    }

private:
    std::function<void(const QUrl &)> m_clicked;
};

class EngineView : public QWidget
{
public:
    EngineView(QWidget *parent, std::function<void(const WebLink &)> linkFollowed,
               std::function<void(const QString &)> pageChanged)
        : QWidget(parent), m_linkFollowed(std::move(linkFollowed))
    {
        // A profile without a storage name is off the record: no cookie, cache or history files.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        auto *page = new LinkPage(m_profile, m_view, [this](const QUrl &url) { follow(url, false); });
        m_view->setPage(page);
        QObject::connect(m_view, &QWebEngineView::urlChanged, this,
                         [pageChanged = std::move(pageChanged)](const QUrl &url) {
                             pageChanged(url.toString(QUrl::FullyEncoded));
                         });

        // A link asking for a new window opens in the system browser, which takes http and
        // https only. Windows a script opens on its own, without a click, are not opened.
        QObject::connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            if (request.isUserInitiated())
                follow(request.requestedUrl(), true);
        });
        // The offers a page lists are read once it has loaded; a new load forgets them.
        QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] { m_offers.clear(); });
        QObject::connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
            if (!ok)
                return;
            const QUrl loaded = page->url();
            page->runJavaScript(QLatin1String(kOfferScript), QWebEngineScript::ApplicationWorld,
                                [this, page, loaded](const QVariant &result) {
                                    // A page going away may answer with nothing while the view is
                                    // being taken down.
                                    if (m_closing || !result.isValid() || page->url() != loaded)
                                        return;
                                    for (const QVariant &row : result.toList()) {
                                        const QStringList fields = row.toStringList();
                                        if (fields.size() == 6)
                                            m_offers.insert(fields.at(0), fields.mid(1));
                                    }
                                });
        });

        // A page that cannot be loaded shows our own Chinese page, not the engine's English one.
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        QObject::connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            // A load the user left for another (ERR_ABORTED) is no failure.
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != -3)
                showFailurePage(info.url());
        });

        // The context menu offers only what works here.
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showMenu(at); });

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }

    ~EngineView() override
    {
        m_closing = true;
        // The page must go before its profile.
        delete m_view;
    }

    void load(const QString &address) { m_view->setUrl(QUrl(address)); }

private:
    void follow(const QUrl &url, bool external)
    {
        WebLink link;
        link.address = url.toString(QUrl::FullyEncoded);
        link.from = m_view->page()->url().toString(QUrl::FullyEncoded);
        link.offer = m_offers.value(link.address);
        link.external = external;
        m_linkFollowed(link);
    }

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
                                            [this, link] { follow(link, true); });
            open->setEnabled(IsOpenable(address));
        }
        menu->popup(m_view->mapToGlobal(at));
    }

    std::function<void(const WebLink &)> m_linkFollowed;
    QHash<QString, QStringList> m_offers;  // link address -> what the page says of its offer
    bool m_closing = false;
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace

class KestrovaWebEngine : public QObject, public WebEngineModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestrovaWebEngineModule_iid)
    Q_INTERFACES(WebEngineModule)

public:
    QWidget *createView(QWidget *parent, std::function<void(const WebLink &)> linkFollowed,
                        std::function<void(const QString &)> pageChanged) override
    {
        return new EngineView(parent, std::move(linkFollowed), std::move(pageChanged));
    }

    void navigate(QWidget *view, const QString &address) override
    {
        if (auto *engine = dynamic_cast<EngineView *>(view))
            engine->load(address);
    }
};

#include "EngineModule.moc"
