#pragma once
// What litehtml needs to lay out and draw a page on a QPainter (HtmlView): fonts from the
// system's through QFont (so Chinese text finds a font that has it), text, backgrounds, borders
// with rounded corners, list markers, images and clipping.
//
// One container serves one document. It is made on the window's thread with what it needs to
// know of the screen, may then be used by one other thread at a time (the page is parsed and
// first laid out on a worker), and needs nothing from any widget: QFont and QFontMetricsF are
// reentrant, each thread resolving its own font engines. Images and style sheets are never
// fetched from here: what the page asks for is collected (takeWantedImages, missingStyleSheets)
// and handed in once fetched (setImage, setStyleSheet).

#include <litehtml.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class QPainter;

class HtmlContainer : public litehtml::document_container
{
public:
    // What the container knows of where the page is shown, taken on the window's thread.
    struct Screen
    {
        QSize viewport;          // the view's area for the page, in logical pixels
        QSize screen;            // the whole screen's, in logical pixels
        qreal logicalDpi = 96;   // for pt_to_px and the media feature "resolution"
        QString defaultFamily;   // the program's font, behind every family a page names
    };

    explicit HtmlContainer(const Screen &screen);
    ~HtmlContainer();

    // The shared parsing context with the default style sheet loaded.
    static litehtml::context *context();
    static const char *masterStyleSheet();

    // The address relative links of the page are resolved against: the page's own (after any
    // redirects), or its <base>.
    void setPageAddress(const QString &address) { m_base = QUrl(address); }
    QUrl baseUrl() const { return m_base; }
    QString resolve(const QString &address, const QString &base = QString()) const;

    void setViewport(const QSize &viewport) { m_screen.viewport = viewport; }
    void setPainter(QPainter *painter) { m_painter = painter; }

    // Images: what the page asked for since the last call (absolute addresses), and the
    // decoded ones; an image that never comes (or failed: a null image) draws nothing.
    QStringList takeWantedImages();
    void setImage(const QString &address, const QImage &image);
    bool hasImage(const QString &address) const { return m_images.contains(address); }

    // Style sheets (<link rel=stylesheet>, @import): asked for while the page is parsed; the
    // page is parsed again once they are here (a failed one as empty text).
    QStringList missingStyleSheets() const { return m_missingCss; }
    void setStyleSheet(const QString &address, const QString &text);
    void clearMissingStyleSheets() { m_missingCss.clear(); }

    // The link clicked last (its href as written, and the element), for the view to act on.
    struct Click
    {
        QString href;
        litehtml::element::ptr element;
    };
    Click takeClick() { return std::exchange(m_click, Click()); }
    // The cursor the page asks for where the mouse is ("pointer" over links).
    QString cursor() const { return m_cursor; }

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t *faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics *fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position &pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t *get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker) override;
    void load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, litehtml::size &sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders, const litehtml::position &draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t *caption) override;
    void set_base_url(const litehtml::tchar_t *base_url) override;
    void link(const std::shared_ptr<litehtml::document> &doc, const litehtml::element::ptr &el) override;
    void on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr &el) override;
    void set_cursor(const litehtml::tchar_t *cursor) override;
    void transform_text(litehtml::tstring &text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl) override;
    void set_clip(const litehtml::position &pos, const litehtml::border_radiuses &bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position &client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *tag_name,
                                                      const litehtml::string_map &attributes,
                                                      const std::shared_ptr<litehtml::document> &doc) override;
    void get_media_features(litehtml::media_features &media) const override;
    void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override;

private:
    struct Font
    {
        QFont font;
        QFontMetricsF metrics;
        int ascent = 0;
        QHash<QString, int> widths;  // words measured already
    };

    QPainter *painter(litehtml::uint_ptr hdc) const;
    // Applies the clips litehtml has set (overflow: hidden) to the painter.
    void applyClips(QPainter *p) const;
    void drawImage(QPainter *p, const QImage &image, const QRectF &target) const;

    Screen m_screen;
    QUrl m_base;
    QPainter *m_painter = nullptr;
    std::vector<std::unique_ptr<Font>> m_fonts;
    QHash<QString, QImage> m_images;  // decoded, by absolute address; null: failed
    QSet<QString> m_asked;            // images asked for once already
    QStringList m_wanted;
    QHash<QString, QString> m_css;    // style sheets fetched, by absolute address
    QStringList m_missingCss;
    struct Clip
    {
        QPainterPath path;
    };
    std::vector<Clip> m_clips;
    Click m_click;
    QString m_cursor;
};

// Cuts markup the parser and the layout cannot take safely: past `maxBytes` (at a tag's
// start), and from where elements written inside each other would nest deeper than
// `maxDepth` (litehtml builds and walks its tree by recursion: a page of 100,000 nested <div>
// would overflow the stack), or where more than 64 formatting elements or tables are open
// (the parser opens those again in every block that follows). Tags are counted as written,
// script and style text included.
std::string LimitMarkup(const std::string &html, std::size_t maxBytes, int maxDepth);

// litehtml 0.6 reads the shorthand "font: inherit" as the initial font (16 px); what a page
// means is its parent's: the shorthand is written out as each of its properties inheriting.
std::string SpellOutFontInherit(std::string css);

// What the parser made deeper than that still (formatting elements it opens again, tables a
// misplaced end tag leaves open) is taken out before the layout: elements deeper than
// `maxDepth`, and tables inside more than `maxTables` others (each table lays out its cells
// several times, so nested tables cost exponential time). Walked without recursion; returns
// how many subtrees went.
int PruneElements(const litehtml::element::ptr &root, int maxDepth, int maxTables);
