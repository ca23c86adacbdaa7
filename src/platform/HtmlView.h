#pragma once
// The mall page's view where the browser engine is missing (every Windows build, a build
// without WebEngine, a module that cannot be loaded): the service's pages drawn by the program
// itself with litehtml (platform/HtmlContainer.h). No scripts, no forms.
//
// The page, its images and its style sheets come through the program's own HttpClient, as
// watch calls (after the buyer's), bounded in size and time as every reply; a new navigation
// cancels the calls of the one before. The page is parsed and first laid out on a worker
// thread, so the window keeps working while a large page is prepared; a resize lays it out
// again there, once the size has settled. Markup nesting deeper than the layout can take is
// cut off. Images are decoded on worker threads and drawn at the screen's pixel ratio; an
// image that fails draws nothing.
//
// A link carrying the offer of a listing row (data-shop, data-product, data-price,
// data-rebate-rate, data-rebate), or leading away from the host of the page shown, opens in
// the system browser; other links of that host (categories, paging) load in the view and are
// reported once their page has loaded. Only http and https links are followed.

#include "platform/WebView.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class HttpClient;
class QImage;
class QThread;
struct HtmlPage;
namespace litehtml {
class element;
}

class HtmlView : public WebView
{
    Q_OBJECT
public:
    HtmlView(QWidget *parent, HttpClient *http);
    ~HtmlView() override;

    // Test seams.
    // Where the boxes of the elements matching a CSS selector are on the view now (widget
    // coordinates, scrolled as shown); empty while no page is shown.
    QList<QRect> boxes(const QString &selector) const;
    // The text of the page shown (all of it, laid out or not); empty while none is.
    QString documentText() const;
    // The laid-out page's size; empty while none is shown.
    QSize documentSize() const;
    // Whether a worker is parsing or laying out a page of this view at this moment.
    bool preparing() const;
    // The vertical scroll position.
    int scrollY() const;
    // Called on the thread that decoded an image, with its address and whether it decoded.
    static void setImageDecodedHook(std::function<void(const QString &address, QThread *thread, bool ok)> hook);

protected:
    void load(const QString &address) override;

private:
    void startLoad(const QString &address);
    void failed(const QString &address);
    void showFailure(const QString &address);
    void prepare(std::string html, const QString &address, bool failure);
    void prepared(const std::shared_ptr<HtmlPage> &page, quint64 generation, bool ok);
    void fetchStyleSheets(const QStringList &addresses, const std::shared_ptr<HtmlPage> &page);
    void fetchImages();
    void imageDecoded(const QString &address, const QImage &image, quint64 generation);
    void scheduleRelayout(int delayMs);
    void layOutAgain();
    void laidOut(const std::shared_ptr<HtmlPage> &page, quint64 generation);
    void updateScrollBars();
    void followClick(const QString &href, const std::shared_ptr<litehtml::element> &element);

    struct Private;
    class Area;
    std::unique_ptr<Private> d;
};
