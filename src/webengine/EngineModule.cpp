// The web-engine module: the mall page's browser as a real Qt WebEngine view. Built as a plugin
// (kestrova_webengine) that the program loads on first use; see platform/WebEngineModule.h.

#include "platform/WebEngineModule.h"

#include <QMenu>
#include <QObject>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace {

bool IsOpenable(const QString &address)
{
    const QString scheme = QUrl(address).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

class EngineView : public QWidget
{
public:
    EngineView(QWidget *parent, std::function<void(const QString &)> openExternally,
               std::function<void(const QString &)> pageChanged)
        : QWidget(parent), m_openExternally(std::move(openExternally))
    {
        // A profile without a storage name is off the record: no cookie, cache or history files.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        auto *page = new QWebEnginePage(m_profile, m_view);
        m_view->setPage(page);
        QObject::connect(m_view, &QWebEngineView::urlChanged, this,
                         [pageChanged = std::move(pageChanged)](const QUrl &url) {
                             pageChanged(url.toString(QUrl::FullyEncoded));
                         });

        // A link asking for a new window opens in the system browser, which takes http and
        // https only. Windows a script opens on its own, without a click, are not opened.
        QObject::connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            if (request.isUserInitiated())
                m_openExternally(request.requestedUrl().toString(QUrl::FullyEncoded));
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
        // The page must go before its profile.
        delete m_view;
    }

    void load(const QString &address) { m_view->setUrl(QUrl(address)); }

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
                                            [this, address] { m_openExternally(address); });
            open->setEnabled(IsOpenable(address));
        }
        menu->popup(m_view->mapToGlobal(at));
    }

    std::function<void(const QString &)> m_openExternally;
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
    QWidget *createView(QWidget *parent, std::function<void(const QString &)> openExternally,
                        std::function<void(const QString &)> pageChanged) override
    {
        return new EngineView(parent, std::move(openExternally), std::move(pageChanged));
    }

    void navigate(QWidget *view, const QString &address) override
    {
        if (auto *engine = dynamic_cast<EngineView *>(view))
            engine->load(address);
    }
};

#include "EngineModule.moc"
