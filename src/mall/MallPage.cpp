/*
 * Fills a tab strip from one fixed table, loads the chosen category's listing into an embedded
 * browser, and records offers the user follows out of that listing. A tab choice passes through
 * TabControl1Change to ShowMallCategory, which sets the strip and navigates. The browser is made
 * on first navigation, and its signals drive the loading panel and BrowserLinkFollowed. Strip
 * index and table index are the same number throughout, so tabs and rows must keep one order.
 */
#include "mall/MallPage.h"
#include "ui_MallPage.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/WebView.h"
#include "service/Protocol.h"
#include "service/RequestWriter.h"

#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>

#include <iterator>

namespace {

struct Category
{
    const char *caption;  // UTF-8
    const char *kind;     // the service's category number; empty: all categories
};

// In tab order. The kind codes are the service's numbers, not tab positions.
constexpr Category kCategories[] = {
    {"全部", ""},
    {"综合百货", "4"},
    {"服装/服饰", "5"},
    {"团购返利", "2"},
    {"化妆品/美容", "25"},
    {"家居/电器", "10"},
    {"母婴/幼儿", "1"},
    {"图书/音像", "3"},
    {"办公用品", "6"},
    {"箱包/鞋类/配饰", "9"},
    {"女性/内衣", "11"},
    {"礼品/鲜花", "12"},
    {"健身/体育/运动", "14"},
    {"成人用品", "17"},
    {"汽车用品", "18"},
    {"餐饮/饮料", "19"},
    {"机票/酒店", "21"},
    {"电视购物", "22"},
    {"手机/数码", "23"},
    {"医药/保健", "24"},
    {"珠宝首饰", "26"},
};

// Taken from the table, so a new row extends the tabs and the range checks together; 21 rows give
// indexes 0 to 20.
constexpr int kCategoryCount = int(std::size(kCategories));

} // namespace

MallPage::MallPage(Client *client, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::MallPage>()), m_client(client)
{
    ui->setupUi(this);
    for (const Category &c : kCategories)
        ui->TabControl1->addTab(QString::fromUtf8(c.caption));
    // Every choice of a category loads it, the one already shown included (a reload).
    connect(ui->TabControl1, &FlatTabStrip::tabChosen, this, &MallPage::TabControl1Change);

    // As the lists' loading panels: raised, in the middle of what it stands for.
    m_loadingPanel = new QLabel(QStringLiteral("正在加载…"), ui->WebBrowserHost);
    m_loadingPanel->setObjectName(QStringLiteral("MallLoading"));
    m_loadingPanel->setAutoFillBackground(true);
    m_loadingPanel->setFrameShape(QFrame::Panel);
    m_loadingPanel->setFrameShadow(QFrame::Raised);
    m_loadingPanel->setAlignment(Qt::AlignCenter);
    m_loadingPanel->resize(320, 56);
    m_loadingPanel->hide();
    // The panel is in no layout, so the host's resizes are watched to keep it centred.
    ui->WebBrowserHost->installEventFilter(this);
}

// Defined here because the unique_ptr needs the complete Ui::MallPage, which the header only
// declares.
MallPage::~MallPage() = default;

int MallPage::CategoryCount()
{
    return kCategoryCount;
}

// Index 3 gives "2", for example. An index out of range gives an empty string, which equals the
// kind of the first tab, so callers must check the range themselves.
QString MallPage::CategoryKind(int index)
{
    if (index < 0 || index >= kCategoryCount)
        return QString();
    return QString::fromLatin1(kCategories[index].kind);
}

WebView *MallPage::browser()
{
    if (!m_browser) {
        m_browser = WebView::create(ui->WebBrowserHost, &m_client->http());
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        // Connected before the caller navigates, so the first load already shows the panel.
        connect(m_browser, &WebView::linkFollowed, this,
                [this](const QString &address, const QString &from, const QStringList &offer) {
                    Guarded([&] { BrowserLinkFollowed(address, from, offer); });
                });
        connect(m_browser, &WebView::loadingChanged, this, [this](bool loading) {
            m_loadingPanel->setVisible(loading);
            if (loading) {
                placeLoadingPanel();
                // The browser is created after the panel and would otherwise be stacked above it.
                m_loadingPanel->raise();
            }
        });
        ui->WebBrowserHost->layout()->addWidget(m_browser);
        m_browser->show();
    }
    return m_browser;
}

void MallPage::placeLoadingPanel()
{
    // In host coordinates: an 800 by 600 host has its centre at (399, 299), which puts the 320 by
    // 56 panel at (240, 272).
    QRect area = m_loadingPanel->rect();
    area.moveCenter(ui->WebBrowserHost->rect().center());
    m_loadingPanel->move(area.topLeft());
}

bool MallPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->WebBrowserHost && event->type() == QEvent::Resize)
        placeLoadingPanel();
    return QWidget::eventFilter(watched, event);
}

// Kind "10" selects index 5. A kind missing from the table leaves the strip as it was but is still
// navigated to.
void MallPage::ShowMallCategory(const QString &kind)
{
    // The strip shows the category the listing is for.
    for (int i = 0; i < kCategoryCount; ++i) {
        if (CategoryKind(i) == kind) {
            const QSignalBlocker quiet(ui->TabControl1);
            ui->TabControl1->setCurrentIndex(i);
            break;
        }
    }
    browser()->navigate(Protocol::mallListingUrl(m_client->config().serviceBase, kind, m_client->state().rndcode));
}

// Each check that fails returns early, so nothing is recorded unless both addresses parse and the
// source is the listing.
void MallPage::BrowserLinkFollowed(const QString &address, const QString &from, const QStringList &offer)
{
    const QString base = m_client->config().serviceBase;
    RequestTarget service;
    if (!RequestWriter::parseAddress(base, &service))
        return;
    const auto onService = [&service](const RequestTarget &page) {
        return page.tls == service.tls && page.port == service.port
            && page.host.compare(service.host, Qt::CaseInsensitive) == 0;
    };
    // Whether `at` is one of the service's own pages.
    const auto isPage = [&onService](const RequestTarget &at, const QString &own) {
        RequestTarget target;
        // Only the path is compared, so the listing built with an empty kind stands for every
        // category as long as kinds do not alter the path.
        return onService(at) && RequestWriter::parseAddress(own, &target) && at.path == target.path;
    };
    RequestTarget source, target;
    // Only offers followed from the listing are purchases; the browser's own pages (an error
    // page, about:blank) and anything that is no web address are none.
    if (!RequestWriter::parseAddress(from, &source)
        || !isPage(source, Protocol::mallListingUrl(base, QString(), QString()))
        || !RequestWriter::parseAddress(address, &target))
        return;
    // Other paths on the service's host still count as offers.
    if (isPage(target, Protocol::mallListingUrl(base, QString(), QString())) || isPage(target, Protocol::sitePageUrl(base))
        || isPage(target, Protocol::feedbackPageUrl(base)) || isPage(target, Protocol::giftPageUrl(base)))
        return;
    Clickout clickout;
    clickout.kind = QStringLiteral("mall");
    clickout.address = address;
    // value() yields an empty string past the end, so a short list leaves the later fields empty.
    clickout.shop = offer.value(0).trimmed();
    clickout.itemName = offer.value(1).trimmed();
    clickout.price = offer.value(2).trimmed();
    clickout.rebateRate = offer.value(3).trimmed();
    clickout.rebateAmount = offer.value(4).trimmed();
    m_client->recordClickout(clickout);
}

void MallPage::TabControl1Change(int index)
{
    Guarded([this, index] {
        // Without this check a bad index would become an empty kind and load all categories.
        if (index < 0 || index >= kCategoryCount)
            return;
        ShowMallCategory(CategoryKind(index));
    });
}
