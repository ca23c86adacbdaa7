#pragma once
// The fourth page: the 21 category tabs and, below them, the embedded browser showing the
// service's mall listing for the chosen category. The browser is heavy, so it is made the
// first time the page shows something; until then start-up and memory do not pay for it. While
// a page loads, "正在加载…" stands over the browser, which shows nothing until the page draws.

#include <QString>
#include <QWidget>

#include <memory>

class Client;
class QLabel;
class WebView;

namespace Ui {
class MallPage;
}

class MallPage : public QWidget
{
    Q_OBJECT
public:
    explicit MallPage(Client *client, QWidget *parent = nullptr);
    ~MallPage() override;

    // Shows the listing of one category (kind code, or empty for all categories) in the
    // embedded browser, with the strip on that category.
    void ShowMallCategory(const QString &kind);

    // The user chose a category tab (the one shown too: it loads again).
    void TabControl1Change(int index);

    // The number of category tabs and the kind code each sends (empty: all categories).
    static int CategoryCount();
    static QString CategoryKind(int index);

    // The embedded browser; null until the page first needed it.
    WebView *WebBrowser1() const { return m_browser; }

    // The user followed a link in the embedded browser and it was opened (its page loaded, or
    // the system browser took it). A link followed from the service's listing to anything but
    // the service's own pages is an offer opened for a purchase: kept in the click-out record
    // with what the listing says of the offer.
    void BrowserLinkFollowed(const QString &address, const QString &from, const QStringList &offer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WebView *browser();
    void placeLoadingPanel();

    std::unique_ptr<Ui::MallPage> ui;
    Client *m_client;
    WebView *m_browser = nullptr;
    // "正在加载…" over the browser while a page loads: the view is blank until the page draws.
    QLabel *m_loadingPanel = nullptr;
};
