// The web-engine module: the mall page's browser as a real Qt WebEngine view. Built as a plugin
// (kestrova_webengine) that the program loads on first use; see platform/WebEngineModule.h.

#include "platform/FailurePage.h"
#include "platform/WebEngineModule.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QTimer>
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

#include <optional>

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

// A page that reports every navigation of its main frame (a link clicked, a redirect, a
// reload, back or forward, an address given), so that a link the user followed can be told
// from the loads that come after it.
class LinkPage : public QWebEnginePage
{
public:
    using Navigated = std::function<void(const QUrl &, NavigationType)>;

    LinkPage(QWebEngineProfile *profile, QObject *parent, Navigated navigated)
        : QWebEnginePage(profile, parent), m_navigated(std::move(navigated))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame)
            m_navigated(url, type);
        return true;
    }

private:
    Navigated m_navigated;
};

// How long a loading page has to answer when asked whether it still does, and how often it is
// asked: five times within the limit, at most once a second. A page busy in a script that never
// ends answers nothing; one that waits for a slow line answers at once (the question goes to
// the document on display).
constexpr int kAnswerLimitMs = 5000;
constexpr int kProbeEveryMsAtMost = 1000;

int ProbeEveryMs(int answerLimitMs)
{
    return qBound(20, answerLimitMs / 5, kProbeEveryMsAtMost);
}

class EngineView : public QWidget
{
public:
    EngineView(QWidget *parent, WebViewHooks hooks)
        : QWidget(parent), m_hooks(std::move(hooks))
    {
        // A profile without a storage name is off the record: no cookie, cache or history files.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

        m_view = new QWebEngineView(this);
        m_view->setObjectName(QStringLiteral("WebEngineView"));
        m_view->setPage(makePage());
        QObject::connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
            m_hooks.pageChanged(url.toString(QUrl::FullyEncoded));
        });

        m_probeTimer.setInterval(ProbeEveryMs(m_answerLimitMs));
        QObject::connect(&m_probeTimer, &QTimer::timeout, this, [this] { probe(); });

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
        m_probeTimer.stop();
        // The page must go before its profile.
        delete m_view;
    }

    void load(const QString &address)
    {
        ++m_navigations;
        m_opening.reset();
        m_unopened.reset();
        m_target = QUrl(address);
        m_view->setUrl(m_target);
    }

    void setAnswerLimit(int ms)
    {
        m_answerLimitMs = ms > 0 ? ms : kAnswerLimitMs;
        m_probeTimer.setInterval(ProbeEveryMs(m_answerLimitMs));
    }

private:
    // A page of the view with everything the view needs from it; made again when a page has
    // to be dropped.
    QWebEnginePage *makePage()
    {
        auto *page = new LinkPage(m_profile, m_view, [this](const QUrl &url, QWebEnginePage::NavigationType type) {
            if (type == QWebEnginePage::NavigationTypeRedirect) {
                // The link being opened leads on: its page may come from here.
                if (m_opening)
                    m_opening->addresses.append(url);
                return;
            }
            if (type == QWebEnginePage::NavigationTypeLinkClicked)
                ++m_navigations;  // the user left the page for another: no failure of the one left
            // Our failure page going up is none of the buyer's.
            if (!IsOpenable(url.toString()))
                return;
            // "重试" on the failure page of a link that did not open is that link followed
            // again, from the page it was on.
            std::optional<Opening> retried;
            if (type == QWebEnginePage::NavigationTypeLinkClicked && m_unopened && m_unopened->addresses.contains(url)
                && !IsOpenable(m_view->page()->url().toString()))
                retried = Opening{m_unopened->link, {url}};
            // Any other navigation (another link, a reload, back or forward, an address) is not
            // the opening of a link still on its way: that one was not opened. A page come back
            // to is no link followed anew.
            m_opening.reset();
            m_unopened.reset();
            if (type == QWebEnginePage::NavigationTypeLinkClicked)
                m_opening = retried ? retried : Opening{link(url, false), {url}};
        });

        // A link asking for a new window opens in the system browser, which takes http and
        // https only. Windows a script opens on its own, without a click, are not opened.
        QObject::connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            if (request.isUserInitiated())
                followOutside(request.requestedUrl());
        });
        QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] {
            // The offers a page lists are read once it has loaded; a new load forgets them.
            m_offers.clear();
            setLoading(true);
        });
        QObject::connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
            setLoading(false);
            if (!ok)
                return;
            const QUrl loaded = page->url();
            page->runJavaScript(QLatin1String(kOfferScript), QWebEngineScript::ApplicationWorld,
                                [this, page, loaded](const QVariant &result) {
                                    // A page going away may answer with nothing while the view is
                                    // being taken down.
                                    if (m_closing || !result.isValid() || m_view->page() != page || page->url() != loaded)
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
            // A link counts as followed once its page (or the last of its redirects) has
            // loaded; a load of it that failed or was stopped leaves it unopened.
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && m_opening
                && m_opening->addresses.contains(info.url())) {
                const Opening opening = *m_opening;
                m_opening.reset();
                if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                    m_hooks.linkFollowed(opening.link);
                else
                    m_unopened = opening;
            }
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                ++m_navigations;
                // Our failure page is no address to go back to.
                if (IsOpenable(info.url().toString()))
                    m_target = info.url();
                return;
            }
            const bool stopped = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus
                || (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() == kAborted);
            if (!stopped) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    showFailurePage(info.url());
                return;
            }
            // Stopped (ERR_ABORTED): a load the user left for another is no failure, the other
            // page comes; a load stopped and followed by none leaves the failure page, not a
            // half page or a blank one. Which of the two is known once the event that stopped
            // it has been handled.
            const quint64 navigation = m_navigations;
            const QUrl failed = IsOpenable(info.url().toString()) ? info.url() : m_target;
            QTimer::singleShot(0, this, [this, navigation, failed] {
                if (!m_closing && navigation == m_navigations && !m_view->page()->isLoading())
                    showFailurePage(failed);
            });
        });

        // A render process that ended (crashed, killed) leaves a page that shows nothing.
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                         [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status == QWebEnginePage::NormalTerminationStatus)
                                 return;
                             QTimer::singleShot(0, this, [this, page] {
                                 if (!m_closing && m_view->page() == page)
                                     showFailurePage(m_target);
                             });
                         });
        return page;
    }

    void setLoading(bool loading)
    {
        if (loading) {
            // A new load is watched from its start.
            if (!m_probeTimer.isActive()) {
                m_probeOpen = false;
                m_probeTimer.start();
            }
        } else {
            m_probeTimer.stop();
            m_probeOpen = false;
        }
        if (m_hooks.loadingChanged)
            m_hooks.loadingChanged(loading);
    }

    // While a page loads: is it still answering? A question unanswered past the limit means
    // its render process is stuck (a script that never ends): every later page of the same
    // site would go to that process and never be shown, so the page is dropped.
    void probe()
    {
        if (m_probeOpen) {
            if (m_probeAsked.elapsed() >= m_answerLimitMs)
                dropPage();
            return;
        }
        m_probeOpen = true;
        m_probeAsked.start();
        const quint64 probe = ++m_probes;
        QWebEnginePage *page = m_view->page();
        page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [this, page, probe](const QVariant &) {
            if (!m_closing && m_view->page() == page && probe == m_probes)
                m_probeOpen = false;
        });
    }

    // The page that stopped answering goes, and with it its render process (the engine ends a
    // process no page uses); a fresh page shows the failure page of what was being loaded, and
    // the next address loads there.
    void dropPage()
    {
        qWarning("Kestrova: the page %s stopped answering; it is closed", qPrintable(m_target.toString()));
        m_probeTimer.stop();
        m_probeOpen = false;
        ++m_probes;
        m_offers.clear();
        m_opening.reset();
        m_unopened.reset();
        QWebEnginePage *stuck = m_view->page();
        m_view->setPage(makePage());
        delete stuck;
        showFailurePage(m_target);
    }

    // A link on the page on display, with what the page says of its offer.
    WebLink link(const QUrl &url, bool external) const
    {
        WebLink link;
        link.address = url.toString(QUrl::FullyEncoded);
        link.from = m_view->page()->url().toString(QUrl::FullyEncoded);
        link.offer = m_offers.value(link.address);
        link.external = external;
        return link;
    }

    // A link for the system browser: the program opens it, at once.
    void followOutside(const QUrl &url)
    {
        m_hooks.linkFollowed(link(url, true));
    }

    void showFailurePage(const QUrl &failed)
    {
        m_view->setHtml(FailurePageHtml(failed.toString(QUrl::FullyEncoded)));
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
                                            [this, link] { followOutside(link); });
            open->setEnabled(IsOpenable(address));
        }
        menu->popup(m_view->mapToGlobal(at));
    }

    static constexpr int kAborted = -3;  // net::ERR_ABORTED

    // A link the user followed in the view, until its page has loaded or it was given up.
    struct Opening
    {
        WebLink link;
        QList<QUrl> addresses;  // the link's address and those it redirected to
    };

    WebViewHooks m_hooks;
    QHash<QString, QStringList> m_offers;  // link address -> what the page says of its offer
    bool m_closing = false;
    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    std::optional<Opening> m_opening;
    std::optional<Opening> m_unopened;  // the link whose load failed last, while its failure page shows
    QUrl m_target;              // the address being loaded, or last loaded
    quint64 m_navigations = 0;  // loads started, by the program, the user or the page
    QTimer m_probeTimer;
    QElapsedTimer m_probeAsked;
    bool m_probeOpen = false;   // a question to the page is unanswered
    quint64 m_probes = 0;       // answers to older questions are ignored
    int m_answerLimitMs = kAnswerLimitMs;
};

} // namespace

class KestrovaWebEngine : public QObject, public WebEngineModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestrovaWebEngineModule_iid)
    Q_INTERFACES(WebEngineModule)

public:
    QWidget *createView(QWidget *parent, WebViewHooks hooks) override
    {
        return new EngineView(parent, std::move(hooks));
    }

    void navigate(QWidget *view, const QString &address) override
    {
        if (auto *engine = dynamic_cast<EngineView *>(view))
            engine->load(address);
    }

    void setAnswerLimit(QWidget *view, int ms) override
    {
        if (auto *engine = dynamic_cast<EngineView *>(view))
            engine->setAnswerLimit(ms);
    }
};

#include "EngineModule.moc"
