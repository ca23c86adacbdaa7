/*
 * Shows web pages in a scroll area, fetched over HTTP and drawn by litehtml. A navigation fetches
 * the markup, parses and lays it out on a worker, does so again if style sheets were missing, and
 * then replaces the page shown; images follow and cause further layouts. A page belongs to one
 * thread at a time: for a new layout the window's thread gives up its pointer and paints a frozen
 * picture until the worker is done. Answers carry the generation they were asked for and are
 * dropped once a newer navigation has begun.
 */
#include "platform/HtmlView.h"

#include "platform/FailurePage.h"
#include "platform/HandlerGuard.h"
#include "platform/HtmlContainer.h"
#include "service/HttpClient.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <optional>

namespace {

// Markup past this is not parsed (a page of the service is a few hundred kilobytes at most);
// elements nested deeper than this are cut off (see LimitMarkup), and a tree the parser made
// deeper still is not shown.
constexpr std::size_t kMaxMarkupBytes = 2 * 1024 * 1024;
constexpr int kMaxNesting = 256;
constexpr int kMaxTreeDepth = 256;
constexpr int kMaxNestedTables = 6;
// The worker's stack: litehtml builds, lays out and takes its tree down by recursion, the tree
// the parser made before it is pruned included (2 MiB of markup nests some 100,000 deep at
// most); reserved, and only used as deep as a page goes.
constexpr uint kLayoutStackBytes = 512u * 1024 * 1024;
// An image larger than this (in pixels a side) is decoded scaled down.
constexpr int kMaxImageSide = 4096;
constexpr int kRelayoutDelayMs = 120;

// Shared by all views. It is called on a pool thread right after decoding and read there without a
// lock, so it has to be set while no image is being decoded.
std::function<void(const QString &, QThread *, bool)> g_imageDecoded;

// Built at the first call and never deleted. Up to four pages are parsed or laid out side by side.
// A task whose navigation is out of date still runs to its end, as nothing here cancels one.
QThreadPool *LayoutPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setStackSize(kLayoutStackBytes);
        p->setMaxThreadCount(4);
        // Work still under way ends before the application (and its fonts) goes.
        qAddPostRoutine([] { LayoutPool()->waitForDone(); });
        return p;
    }();
    return pool;
}

bool IsOpenable(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Compares the hosts without regard to case, and the ports, with the scheme's usual one where none
// is written. An https address without a port counts as 443 and equals one that writes 443; the
// same host over http counts as 80 and differs, so followClick sends that link outside.
bool SameHost(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The size is asked for before any pixels are decoded: an image of 8192 by 2048 is brought down to
// 4096 by 1024, keeping its shape. Where the format gives no size, the image is decoded as it is.
// Bytes that are no image end in a null QImage.
QImage DecodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
        reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

// One page: its container and the document drawn with it (the document goes first: it hands
// its fonts back to the container).
struct HtmlPage
{
    // Has to stay above doc: members are destroyed in reverse order, which is what lets the
    // document go first.
    std::unique_ptr<HtmlContainer> container;
    litehtml::document::ptr doc;
    std::string source;  // the markup, kept until the page is shown (parsed again with its style sheets)
    QString address;     // the page's own, after redirects
    bool failure = false;
    int width = 0;       // laid out for
};

// A link followed in the view, until its page has loaded (or failed).
struct HtmlOpening
{
    QString address;
    QString from;
    QStringList offer;
};

class HtmlView::Area : public QAbstractScrollArea
{
public:
    Area(HtmlView *view)
        : QAbstractScrollArea(view), m_view(view)
    {
        setFrameShape(QFrame::NoFrame);
        // Always shown, so the viewport's width does not depend on the document's height. If the
        // bar came and went, a page growing past the view would narrow it and call for another
        // layout.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, moves arrive only while a button is held, and hover styles and the
        // link cursor would not follow the mouse.
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    HtmlView *m_view;
};

struct HtmlView::Private
{
    HttpClient *http = nullptr;
    Area *area = nullptr;
    std::shared_ptr<HtmlPage> page;        // shown; null while none is (or while it is laid out)
    quint64 generation = 0;                // navigations: older answers are dropped
    bool preparing = false;                // a page (or the page shown) is on a worker
    std::shared_ptr<std::atomic<int>> working = std::make_shared<std::atomic<int>>(0);  // workers busy now
    QPixmap frozen;                        // what was shown, drawn while the page is laid out again
    FetchHandle pageCall;
    QList<FetchHandle> calls;              // the page's images and style sheets
    QHash<QString, QString> css;           // style sheets of the navigation, fetched
    bool cssFetched = false;
    QHash<QString, QImage> images;         // decoded, waiting for the page to be back
    std::optional<HtmlOpening> opening;    // a link followed in the view, its page on the way
    std::optional<HtmlOpening> unopened;   // the link whose page failed, while its failure page shows
    QTimer relayout;
    bool relayoutAgain = false;
    QPoint pressedAt;
};

HtmlView::HtmlView(QWidget *parent, HttpClient *http)
    : WebView(parent), d(std::make_unique<Private>())
{
    d->http = http;
    d->area = new Area(this);
    d->area->setObjectName(QStringLiteral("HtmlViewArea"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->area);
    setFocusProxy(d->area);
    d->relayout.setSingleShot(true);
    d->relayout.setInterval(kRelayoutDelayMs);
    connect(&d->relayout, &QTimer::timeout, this, [this] { Guarded([this] { layOutAgain(); }); });
}

HtmlView::~HtmlView()
{
    // Requests are cancelled, but workers are not waited for: they share ownership of the page and
    // the counter, and their result is dropped once the QPointer to the view is null.
    for (FetchHandle &call : d->calls)
        call.cancel();
    d->pageCall.cancel();
}

void HtmlView::setImageDecodedHook(std::function<void(const QString &, QThread *, bool)> hook)
{
    g_imageDecoded = std::move(hook);
}

// Forgets any link under way, so the page loaded here emits no linkFollowed. followClick calls
// startLoad directly to keep the link it has just stored.
void HtmlView::load(const QString &address)
{
    d->opening.reset();
    d->unopened.reset();
    startLoad(address);
}

// Starts one navigation. The generation goes up first, so an answer or a worker's result of the
// one before is dropped even if cancelling comes too late. The page shown stays in place until
// prepared has its successor.
void HtmlView::startLoad(const QString &address)
{
    // Whatever the navigation before still waits for is of no use now.
    ++d->generation;
    d->pageCall.cancel();
    for (FetchHandle &call : d->calls)
        call.cancel();
    d->calls.clear();
    d->css.clear();
    d->cssFetched = false;
    d->images.clear();
    d->relayout.stop();
    d->relayoutAgain = false;
    setLoading(true);
    if (!d->http || !IsOpenable(QUrl(address))) {
        showFailure(address);
        return;
    }
    const quint64 generation = d->generation;
    d->pageCall = d->http->FetchText(
        address, this,
        [this, generation, address](FetchReply reply) {
            Guarded([&] {
                if (generation != d->generation)
                    return;
                if (!reply.ok) {
                    failed(address);
                    return;
                }
                prepare(reply.text.toStdString(), reply.address.isEmpty() ? address : reply.address, false);
            });
        },
        FetchPriority::Watch);
}

void HtmlView::showFailure(const QString &address)
{
    d->css.clear();
    d->cssFetched = true;
    prepare(FailurePageHtml(address).toStdString(), address, true);
}

namespace {

HtmlContainer::Screen ScreenOf(const QWidget *view, const QWidget *viewport)
{
    HtmlContainer::Screen s;
    s.viewport = viewport->size();
    if (const QScreen *screen = view->screen()) {
        s.screen = screen->size();
        s.logicalDpi = screen->logicalDotsPerInchY();
    }
    s.defaultFamily = QApplication::font().family();
    return s;
}

} // namespace

// Makes a new page with a container of its own and hands both to a worker; the result comes back
// through prepared. It runs a second time from fetchStyleSheets, when d->css holds the fetched
// text, so the container has the sheets before the parser asks for them.
void HtmlView::prepare(std::string html, const QString &address, bool failure)
{
    auto page = std::make_shared<HtmlPage>();
    page->container = std::make_unique<HtmlContainer>(ScreenOf(this, d->area->viewport()));
    page->container->setPageAddress(address);
    for (auto it = d->css.cbegin(); it != d->css.cend(); ++it)
        page->container->setStyleSheet(it.key(), it.value());
    page->address = address;
    page->failure = failure;
    page->width = std::max(1, d->area->viewport()->width());
    d->preparing = true;
    const quint64 generation = d->generation;
    // The worker only carries this pointer along. It is tested back on the window's thread, the
    // one that destroys the view, so the view cannot go between the test and the call.
    const QPointer<HtmlView> view(this);
    LayoutPool()->start([view, page, html = std::move(html), generation, working = d->working]() mutable {
        ++*working;
        bool ok = true;
        try {
            page->source = SpellOutFontInherit(LimitMarkup(html, kMaxMarkupBytes, kMaxNesting));
            // The uncut markup is given up before the tree is built; page->source holds the cut
            // text, also for a second parse.
            html = std::string();
            page->doc = litehtml::document::createFromUTF8(page->source.c_str(), page->container.get(),
                                                           HtmlContainer::context());
            if (!page->doc || !page->doc->root()) {
                ok = false;
            } else {
                PruneElements(page->doc->root(), kMaxTreeDepth, kMaxNestedTables);
                page->doc->render(page->width);
            }
        } catch (const std::exception &) {
            ok = false;  // out of memory on a page too large
        }
        if (!ok)
            page->doc.reset();  // taken down here, on the worker's deep stack
        --*working;
        QMetaObject::invokeMethod(qApp, [view, page, generation, ok] {
            if (view)
                Guarded([&] { view->prepared(page, generation, ok); });
        }, Qt::QueuedConnection);
    });
}

// Takes over the finished page on the window's thread. A stale result returns before touching
// preparing, which by then speaks for a newer navigation.
void HtmlView::prepared(const std::shared_ptr<HtmlPage> &page, quint64 generation, bool ok)
{
    if (generation != d->generation)
        return;
    d->preparing = false;
    if (!ok) {
        // Only an ordinary page goes on to failed. A failure page that cannot be drawn ends the
        // loading here, or the two would call each other endlessly.
        if (page->failure) {
            // Not even the failure page: nothing is shown.
            d->page.reset();
            d->area->viewport()->update();
            setLoading(false);
        } else {
            qWarning("Kestrova: the page %s cannot be drawn", qPrintable(page->address));
            failed(page->address);
        }
        return;
    }
    // Style sheets the page links to are fetched, and the page parsed again with them.
    const QStringList missing = page->container->missingStyleSheets();
    // One round of style sheets for each navigation: the flag is set before the requests, so the
    // second parse is shown even if it names more. The return comes before the source is cleared,
    // since the second parse reads it.
    if (!missing.isEmpty() && !d->cssFetched) {
        d->cssFetched = true;
        fetchStyleSheets(missing, page);
        return;
    }
    page->source = std::string();
    d->page = page;
    // paintEvent prefers the frozen picture to the page, so it is cleared for the new page to
    // appear.
    d->frozen = QPixmap();
    d->area->verticalScrollBar()->setValue(0);
    d->area->horizontalScrollBar()->setValue(0);
    updateScrollBars();
    d->area->viewport()->update();
    setLoading(false);
    if (page->failure) {
        return;
    }
    emit pageChanged(page->address);
    if (d->opening) {
        // Copied and reset before the signal, so a slot that starts a navigation finds no link
        // still under way.
        const HtmlOpening opening = *d->opening;
        d->opening.reset();
        emit linkFollowed(opening.address, opening.from, opening.offer);
    }
    fetchImages();
}

// Moving the link to unopened keeps prepared from reporting it as followed. A retry moves it back
// to opening, and a retry that fails brings it here again.
void HtmlView::failed(const QString &address)
{
    // The link on its way did not open; "重试" on the failure page follows it again.
    d->unopened = d->opening;
    d->opening.reset();
    showFailure(address);
}

void HtmlView::fetchStyleSheets(const QStringList &addresses, const std::shared_ptr<HtmlPage> &page)
{
    const quint64 generation = d->generation;
    // Starts at the full number, so only the last answer brings it to zero: three sheets count 2,
    // 1, 0, and the third answer starts the second parse. Failed requests count as well.
    auto left = std::make_shared<int>(int(addresses.size()));
    for (const QString &address : addresses) {
        d->calls << d->http->FetchBytes(
            address, this,
            [this, generation, address, left, page](FetchReply reply) {
                Guarded([&] {
                    if (generation != d->generation)
                        return;
                    d->css.insert(address, reply.ok ? QString::fromUtf8(reply.bytes) : QString());
                    if (--*left == 0)
                        prepare(page->source, page->address, page->failure);
                });
            },
            FetchPriority::Watch);
    }
}

// Called after each layout; takeWantedImages gives what was asked for since the last call, so only
// new images are requested. The bytes are decoded on a pool thread, and a queued call brings the
// image to imageDecoded.
void HtmlView::fetchImages()
{
    if (!d->page)
        return;
    const quint64 generation = d->generation;
    for (const QString &address : d->page->container->takeWantedImages()) {
        d->calls << d->http->FetchBytes(
            address, this,
            [this, generation, address](FetchReply reply) {
                if (generation != d->generation)
                    return;
                if (!reply.ok) {
                    Guarded([&] { imageDecoded(address, QImage(), generation); });
                    return;
                }
                const QPointer<HtmlView> view(this);
                QThreadPool::globalInstance()->start([view, address, generation, bytes = std::move(reply.bytes)] {
                    const QImage image = DecodeImage(bytes);
                    if (g_imageDecoded)
                        g_imageDecoded(address, QThread::currentThread(), !image.isNull());
                    QMetaObject::invokeMethod(qApp, [view, address, generation, image] {
                        if (view)
                            Guarded([&] { view->imageDecoded(address, image, generation); });
                    }, Qt::QueuedConnection);
                });
            },
            FetchPriority::Watch);
    }
}

void HtmlView::imageDecoded(const QString &address, const QImage &image, quint64 generation)
{
    if (generation != d->generation)
        return;
    // Kept here and not handed to the container, which a worker may be using. layOutAgain passes
    // them on, the null ones of failed images included.
    d->images.insert(address, image);
    // An image that failed changes nothing: it keeps drawing nothing.
    if (!image.isNull())
        scheduleRelayout(0);
}

// A negative delay means the usual 120 ms. Each start sets the timer back: resizes at 0, 50 and
// 100 ms give one layout at 220 ms. With 0 the layout still waits for the event loop, so images
// that arrive close together can share it.
void HtmlView::scheduleRelayout(int delayMs)
{
    d->relayout.start(delayMs < 0 ? kRelayoutDelayMs : delayMs);
}

void HtmlView::layOutAgain()
{
    if (!d->page)
        return;
    if (d->preparing) {
        d->relayoutAgain = true;
        return;
    }
    const std::shared_ptr<HtmlPage> page = d->page;
    // The container may be changed here because no worker has the page yet; once the task is
    // started it is the worker's.
    for (auto it = d->images.cbegin(); it != d->images.cend(); ++it)
        page->container->setImage(it.key(), it.value());
    d->images.clear();
    page->container->setViewport(d->area->viewport()->size());
    page->width = std::max(1, d->area->viewport()->width());
    // Drawn as it was until it is back.
    d->frozen = d->area->viewport()->grab();
    // Comes after the grab, which paints through d->page. While it is null, the paint, mouse and
    // resize handlers leave the container to the worker.
    d->page.reset();
    d->preparing = true;
    const quint64 generation = d->generation;
    const QPointer<HtmlView> view(this);
    LayoutPool()->start([view, page, generation, working = d->working] {
        ++*working;
        // The viewport may have crossed a limit in a media query, so the styles are settled before
        // the render.
        page->doc->media_changed();
        page->doc->render(page->width);
        --*working;
        QMetaObject::invokeMethod(qApp, [view, page, generation] {
            if (view)
                Guarded([&] { view->laidOut(page, generation); });
        }, Qt::QueuedConnection);
    });
}

void HtmlView::laidOut(const std::shared_ptr<HtmlPage> &page, quint64 generation)
{
    if (generation != d->generation)
        return;
    d->preparing = false;
    d->page = page;
    d->frozen = QPixmap();
    updateScrollBars();
    d->area->viewport()->update();
    fetchImages();
    // A resize or an image that came while the page was away led to no layout, since d->page was
    // null. The waiting images and the width are checked here to catch up.
    if (d->relayoutAgain || !d->images.isEmpty() || page->width != std::max(1, d->area->viewport()->width())) {
        d->relayoutAgain = false;
        scheduleRelayout(0);
    }
}

void HtmlView::updateScrollBars()
{
    const QSize doc = documentSize();
    const QSize view = d->area->viewport()->size();
    QScrollBar *v = d->area->verticalScrollBar();
    // A document 3000 px high in a view of 800 scrolls from 0 to 2200; one shorter than the view
    // gets 0 and not a negative end.
    v->setRange(0, std::max(0, doc.height() - view.height()));
    v->setPageStep(view.height());
    v->setSingleStep(40);
    QScrollBar *h = d->area->horizontalScrollBar();
    h->setRange(0, std::max(0, doc.width() - view.width()));
    h->setPageStep(view.width());
    h->setSingleStep(40);
}

// Decides where a click leads. On the failure page it is a retry inside the view; a link that
// carries an offer, or points to another host or port, goes to openOutside; the rest load here.
void HtmlView::followClick(const QString &href, const litehtml::element::ptr &element)
{
    if (!d->page || href.trimmed().isEmpty())
        return;
    const QUrl target(d->page->container->resolve(href));
    if (!IsOpenable(target))
        return;
    const QString address = target.toString(QUrl::FullyEncoded);
    const QUrl shown(d->page->address);
    if (d->page->failure) {
        // "重试": the page again, as the link that failed if one did.
        std::optional<HtmlOpening> retried = d->unopened;
        d->unopened.reset();
        d->opening = retried;
        startLoad(address);
        return;
    }
    QStringList offer;
    // Either attribute marks an offer. All five are then read, absent ones as empty text, so each
    // value keeps its place: a link with data-shop alone gives the shop and four empty strings.
    if (element && (element->get_attr("data-shop") || element->get_attr("data-product"))) {
        for (const char *name : {"data-shop", "data-product", "data-price", "data-rebate-rate", "data-rebate"})
            offer << QString::fromUtf8(element->get_attr(name, ""));
    }
    if (!offer.isEmpty() || !SameHost(target, shown)) {
        openOutside(address, d->page->address, offer);
        return;
    }
    d->unopened.reset();
    d->opening = HtmlOpening{address, d->page->address, offer};
    startLoad(address);
}

// Gives the places of matching elements in the view's own coordinates, those scrolled out of sight
// included. With the page scrolled down by 300, an element at 350 in the document lies at 50 in
// the viewport, whose offset in the view is then added.
QList<QRect> HtmlView::boxes(const QString &selector) const
{
    QList<QRect> out;
    if (!d->page || !d->page->doc || !d->page->doc->root())
        return out;
    const int dx = d->area->horizontalScrollBar()->value(), dy = d->area->verticalScrollBar()->value();
    for (const auto &el : d->page->doc->root()->select_all(selector.toStdString())) {
        litehtml::position p = el->get_placement();
        if (el->get_display() == litehtml::display_inline) {
            // An inline element is its line boxes, placed in the block that holds it.
            litehtml::position::vector lines;
            el->get_inline_boxes(lines);
            litehtml::element::ptr block = el->parent();
            while (block && block->get_display() == litehtml::display_inline)
                block = block->parent();
            if (lines.empty() || !block)
                continue;
            const litehtml::position origin = block->get_placement();
            // Line boxes are relative to the block, so its origin is added: a box at x 10 in a
            // block at 8 lies at 18. An element spread over several lines is represented by its
            // first.
            p = lines.front();
            p.x += origin.x;
            p.y += origin.y;
        }
        out << QRect(p.x - dx, p.y - dy, p.width, p.height).translated(d->area->viewport()->mapTo(this, QPoint()));
    }
    return out;
}

QString HtmlView::documentText() const
{
    if (!d->page || !d->page->doc || !d->page->doc->root())
        return QString();
    litehtml::tstring text;
    d->page->doc->root()->get_text(text);
    return QString::fromStdString(text);
}

QSize HtmlView::documentSize() const
{
    if (!d->page || !d->page->doc)
        return QSize();
    return QSize(d->page->doc->width(), d->page->doc->height());
}

// Tells whether a worker is inside a task right now, stale ones included. d->preparing is another
// matter: it holds until the result has been taken over on the window's thread.
bool HtmlView::preparing() const
{
    return *d->working > 0;
}

int HtmlView::scrollY() const
{
    return d->area->verticalScrollBar()->value();
}

void HtmlView::Area::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect clip = event->rect();
    HtmlView::Private *d = m_view->d.get();
    // Tested before the page, which is null during a layout. The picture was taken of the viewport
    // as scrolled, so it goes to 0, 0 without an offset.
    if (!d->frozen.isNull()) {
        p.fillRect(clip, Qt::white);
        p.drawPixmap(0, 0, d->frozen);
        return;
    }
    if (!d->page || !d->page->doc) {
        p.fillRect(clip, Qt::white);
        return;
    }
    // The page's own background reaches past its end, as a browser's canvas.
    p.fillRect(clip, Qt::white);
    p.setRenderHint(QPainter::TextAntialiasing);
    d->page->container->setPainter(&p);
    const litehtml::position area(clip.x(), clip.y(), clip.width(), clip.height());
    // The scroll position becomes a negative origin: scrolled down by 300, the document's top is
    // drawn at y -300.
    d->page->doc->draw(reinterpret_cast<litehtml::uint_ptr>(&p), -horizontalScrollBar()->value(),
                       -verticalScrollBar()->value(), &area);
    // The painter is local to this event, so the container must not keep its address.
    d->page->container->setPainter(nullptr);
}

void HtmlView::Area::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    HtmlView::Private *d = m_view->d.get();
    m_view->updateScrollBars();
    // A change of height alone only moves the scroll ranges; lines break anew with the width, so
    // that is what asks for a layout.
    if (d->page && d->page->width != std::max(1, viewport()->width()))
        m_view->scheduleRelayout(-1);
}

void HtmlView::Area::keyPressEvent(QKeyEvent *event)
{
    // The arrows and the page keys are the scroll area's own; a page also scrolls by Space
    // (Shift+Space back), Home and End, as in a browser.
    QScrollBar *v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Space:
        v->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                 : QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        v->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        v->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HtmlView::Area::mouseMoveEvent(QMouseEvent *event)
{
    HtmlView::Private *d = m_view->d.get();
    if (!d->page || !d->page->doc)
        return;
    const QPoint at = event->position().toPoint();
    litehtml::position::vector redraw;
    // litehtml takes the point twice, in the document and in the viewport: at y 50 with the page
    // scrolled by 300 it gets 350 and 50. The rectangles in redraw are not used; the whole
    // viewport is repainted.
    if (d->page->doc->on_mouse_over(at.x() + horizontalScrollBar()->value(), at.y() + verticalScrollBar()->value(),
                                    at.x(), at.y(), redraw))
        viewport()->update();
    viewport()->setCursor(d->page->container->cursor() == QLatin1String("pointer") ? Qt::PointingHandCursor
                                                                                    : Qt::ArrowCursor);
}

void HtmlView::Area::mousePressEvent(QMouseEvent *event)
{
    HtmlView::Private *d = m_view->d.get();
    // Done before the tests, so a click gives the view the keyboard even while no page is there.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !d->page || !d->page->doc)
        return;
    const QPoint at = event->position().toPoint();
    litehtml::position::vector redraw;
    if (d->page->doc->on_lbutton_down(at.x() + horizontalScrollBar()->value(), at.y() + verticalScrollBar()->value(),
                                      at.x(), at.y(), redraw))
        viewport()->update();
}

void HtmlView::Area::mouseReleaseEvent(QMouseEvent *event)
{
    HtmlView::Private *d = m_view->d.get();
    if (event->button() != Qt::LeftButton || !d->page || !d->page->doc)
        return;
    const QPoint at = event->position().toPoint();
    litehtml::position::vector redraw;
    // Throws away a click left from earlier, so the one read below can only come from this
    // release.
    d->page->container->takeClick();
    if (d->page->doc->on_lbutton_up(at.x() + horizontalScrollBar()->value(), at.y() + verticalScrollBar()->value(),
                                    at.x(), at.y(), redraw))
        viewport()->update();
    const HtmlContainer::Click click = d->page->container->takeClick();
    if (!click.href.isEmpty()) {
        HtmlView *view = m_view;
        Guarded([&] { view->followClick(click.href, click.element); });
    }
}

void HtmlView::Area::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    HtmlView::Private *d = m_view->d.get();
    if (!d->page || !d->page->doc)
        return;
    litehtml::position::vector redraw;
    // Ends the hover state of the element last under the mouse, since no further move event would
    // do it.
    if (d->page->doc->on_mouse_leave(redraw))
        viewport()->update();
}
