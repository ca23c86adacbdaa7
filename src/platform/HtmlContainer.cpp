/*
 * Answers litehtml's callbacks with Qt: text is measured and painted through QPainter, and images
 * and style sheets come out of maps keyed by their resolved address. Nothing is fetched here: a
 * callback that meets a new address notes it, the owner collects the list, and setImage or
 * setStyleSheet later puts the result where the next lookup finds it. The drawing callbacks share
 * one stack of clips, which each applies between its own save and restore of the painter. The free
 * functions at the end bound a page's size and nesting, in its markup and in the built tree, and
 * rewrite one CSS shorthand.
 */
#include "platform/HtmlContainer.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>

namespace {

// A null pointer gives an empty string, so callers pass litehtml's optional strings (a base
// address, a marker's image) without checking them.
QString Text(const litehtml::tchar_t *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QColor Color(const litehtml::web_color &c)
{
    return QColor(c.red, c.green, c.blue, c.alpha);
}

QRectF Rect(const litehtml::position &pos)
{
    return QRectF(pos.x, pos.y, pos.width, pos.height);
}

// A rectangle with litehtml's corner radii, each corner elliptical.
QPainterPath RoundedPath(const QRectF &r, const litehtml::border_radiuses &rad)
{
    QPainterPath path;
    // Holds each radius between 0 and half the side it lies along, so two corners on one side
    // cannot overlap: a vertical radius of 30 on a box 40 high becomes 20.
    const auto fit = [&r](qreal v, bool x) { return std::max<qreal>(0, std::min<qreal>(v, (x ? r.width() : r.height()) / 2)); };
    const qreal tlx = fit(rad.top_left_x, true), tly = fit(rad.top_left_y, false);
    const qreal trx = fit(rad.top_right_x, true), try_ = fit(rad.top_right_y, false);
    const qreal brx = fit(rad.bottom_right_x, true), bry = fit(rad.bottom_right_y, false);
    const qreal blx = fit(rad.bottom_left_x, true), bly = fit(rad.bottom_left_y, false);
    if (tlx + tly + trx + try_ + brx + bry + blx + bly <= 0) {
        path.addRect(r);
        return path;
    }
    // Goes clockwise from the end of the top left corner. Qt counts arc angles counter-clockwise
    // from three o'clock, so each corner sweeps -90: the top right one starts at 90 (twelve
    // o'clock) and ends at 0.
    path.moveTo(r.left() + tlx, r.top());
    path.lineTo(r.right() - trx, r.top());
    if (trx > 0 && try_ > 0)
        path.arcTo(QRectF(r.right() - 2 * trx, r.top(), 2 * trx, 2 * try_), 90, -90);
    path.lineTo(r.right(), r.bottom() - bry);
    if (brx > 0 && bry > 0)
        path.arcTo(QRectF(r.right() - 2 * brx, r.bottom() - 2 * bry, 2 * brx, 2 * bry), 0, -90);
    path.lineTo(r.left() + blx, r.bottom());
    if (blx > 0 && bly > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bly, 2 * blx, 2 * bly), 270, -90);
    path.lineTo(r.left(), r.top() + tly);
    if (tlx > 0 && tly > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tlx, 2 * tly), 180, -90);
    path.closeSubpath();
    return path;
}

bool HasRadius(const litehtml::border_radiuses &r)
{
    return r.top_left_x || r.top_left_y || r.top_right_x || r.top_right_y || r.bottom_right_x || r.bottom_right_y
        || r.bottom_left_x || r.bottom_left_y;
}

bool Visible(const litehtml::border &b)
{
    // A side that fails this is not painted, and draw_borders also counts its width as 0 when it
    // shapes the neighbouring sides.
    return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden
        && b.color.alpha > 0;
}

// The families a page names, in its order, quotes taken off; generic names as the system
// knows them; the program's own font behind them all.
QStringList Families(const QString &faceName, const QString &fallback)
{
    // For example "'Arial', sans-serif" with the fallback "Noto Sans" gives Arial, then Noto Sans.
    // The second name has become the fallback itself, so it is not added again at the end.
    QStringList out;
    for (QString name : faceName.split(QLatin1Char(','))) {
        name = name.trimmed();
        if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')))
            name = name.mid(1, name.size() - 2).trimmed();
        if (name.isEmpty())
            continue;
        const QString lower = name.toLower();
        // Only these two generic names are replaced; others, such as serif or monospace, go to
        // QFont as they stand.
        if (lower == QLatin1String("sans-serif") || lower == QLatin1String("system-ui"))
            name = fallback.isEmpty() ? QStringLiteral("sans-serif") : fallback;
        out << name;
    }
    if (!fallback.isEmpty() && !out.contains(fallback))
        out << fallback;
    return out;
}

} // namespace

HtmlContainer::HtmlContainer(const Screen &screen)
    : m_screen(screen)
{
}

HtmlContainer::~HtmlContainer() = default;

litehtml::context *HtmlContainer::context()
{
    // One context serves all containers, and call_once has the master style sheet parsed a single
    // time even when several threads ask for the context first.
    static litehtml::context context;
    static std::once_flag loaded;
    std::call_once(loaded, [] { context.load_master_stylesheet(masterStyleSheet()); });
    return &context;
}

QString HtmlContainer::resolve(const QString &address, const QString &base) const
{
    // Works in two steps: the base is resolved against the page's own, then the address against
    // that. With the page at /a/index.html, base css/main.css and address bg.png give
    // /a/css/bg.png. The fully encoded result is the key of m_images, m_css and m_asked, so
    // whatever is stored there must be spelled the same way.
    const QUrl relative(address.trimmed());
    const QUrl from = base.isEmpty() ? m_base : m_base.resolved(QUrl(base));
    return from.resolved(relative).toString(QUrl::FullyEncoded);
}

QStringList HtmlContainer::takeWantedImages()
{
    // Empties the list but leaves m_asked alone, so an address handed out here is not listed again
    // when the page is laid out once more.
    return std::exchange(m_wanted, QStringList());
}

void HtmlContainer::setStyleSheet(const QString &address, const QString &text)
{
    // The address must be the one import_css worked out, since that is the key it looks up. The
    // text is rewritten once here, not at each import.
    m_css.insert(address, QString::fromStdString(SpellOutFontInherit(text.toStdString())));
}

void HtmlContainer::setImage(const QString &address, const QImage &image)
{
    m_images.insert(address, image);
}

QPainter *HtmlContainer::painter(litehtml::uint_ptr hdc) const
{
    // A handle of 0 means the container's own painter, which may be null too; the drawing
    // callbacks therefore test the result before using it.
    return hdc ? reinterpret_cast<QPainter *>(hdc) : m_painter;
}

void HtmlContainer::applyClips(QPainter *p) const
{
    // Narrows the painter's clip to what all the clips in force have in common. It undoes nothing
    // itself: the caller must have called save() before and must call restore() after, or the
    // clips would stay for the next drawing.
    for (const Clip &clip : m_clips)
        p->setClipPath(clip.path, Qt::IntersectClip);
}

// The handle given to litehtml is the address of a Font that m_fonts owns. Each Font sits in its
// own unique_ptr, so the address stays good while m_fonts grows, until delete_font is called for
// it or the container goes.
litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t *faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics *fm)
{
    QFont font;
    font.setFamilies(Families(Text(faceName), m_screen.defaultFamily));
    font.setStyleHint(QFont::SansSerif);
    // Qt takes only pixel sizes above 0, while a page may well ask for font-size 0.
    font.setPixelSize(std::max(1, size));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic == litehtml::fontStyleItalic);
    font.setUnderline(decoration & litehtml::font_decoration_underline);
    font.setStrikeOut(decoration & litehtml::font_decoration_linethrough);
    font.setOverline(decoration & litehtml::font_decoration_overline);
    font.setKerning(true);
    auto f = std::make_unique<Font>(Font{font, QFontMetricsF(font), 0, {}});
    // Rounded up so that no glyph sticks out of its line: an ascent of 14.2 and a descent of 3.6
    // give 15 + 4 = 19 pixels. draw_text uses the same ascent, which keeps painting in step with
    // layout.
    f->ascent = int(std::ceil(f->metrics.ascent()));
    if (fm) {
        fm->ascent = f->ascent;
        fm->descent = int(std::ceil(f->metrics.descent()));
        fm->height = fm->ascent + fm->descent;
        fm->x_height = int(std::lround(f->metrics.xHeight()));
        // A space shows nothing by itself, but an underline or a strike-through must run on across
        // it, so litehtml is told to draw the spaces of decorated and italic text.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    m_fonts.push_back(std::move(f));
    return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
}

void HtmlContainer::delete_font(litehtml::uint_ptr hFont)
{
    // Compares addresses only, so a null or unknown handle removes nothing. After this the handle
    // points to freed memory and must not be used again.
    auto *font = reinterpret_cast<Font *>(hFont);
    m_fonts.erase(std::remove_if(m_fonts.begin(), m_fonts.end(), [font](const auto &f) { return f.get() == font; }),
                  m_fonts.end());
}

int HtmlContainer::text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont)
{
    auto *font = reinterpret_cast<Font *>(hFont);
    if (!font)
        return 0;
    const QString word = Text(text);
    // Layout asks for the same words again and again, so each font remembers their widths. Past
    // 20000 words it stops adding and measures new ones each time, which keeps the memory bounded.
    const auto it = font->widths.constFind(word);
    if (it != font->widths.constEnd())
        return *it;
    const int width = int(std::lround(font->metrics.horizontalAdvance(word)));
    if (font->widths.size() < 20000)
        font->widths.insert(word, width);
    return width;
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position &pos)
{
    auto *font = reinterpret_cast<Font *>(hFont);
    QPainter *p = painter(hdc);
    if (!font || !p)
        return;
    p->save();
    applyClips(p);
    p->setFont(font->font);
    p->setPen(Color(color));
    // litehtml gives the top of the text's box, while drawText wants the baseline: a box at y 100
    // with an ascent of 15 is drawn at 115.
    p->drawText(QPointF(pos.x, pos.y + font->ascent), Text(text));
    p->restore();
}

int HtmlContainer::pt_to_px(int pt) const
{
    // A point is 1/72 inch: 12pt at 96 dpi is 12 * 96 / 72 = 16 pixels.
    return int(std::lround(pt * m_screen.logicalDpi / 72.0));
}

int HtmlContainer::get_default_font_size() const
{
    return 16;
}

const litehtml::tchar_t *HtmlContainer::get_default_font_name() const
{
    // Comes back through create_font, where Families puts the program's default family in its
    // place when there is one.
    return "sans-serif";
}

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker)
{
    QPainter *p = painter(hdc);
    if (!p)
        return;
    p->save();
    applyClips(p);
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = Rect(marker.pos);
    if (!marker.image.empty()) {
        const QString address = resolve(Text(marker.image.c_str()), Text(marker.baseurl));
        const QImage image = m_images.value(address);
        // A marker image that has not arrived leaves the marker blank; there is no step back to
        // the disc or the square.
        if (!image.isNull())
            drawImage(p, image, r);
    } else {
        const QColor color = Color(marker.color);
        switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            p->setPen(QPen(color, 1));
            p->setBrush(Qt::NoBrush);
            // The 1 pixel pen is centred on the outline, so half a pixel is taken off each side:
            // in a box from 0 to 8 the outline runs from 0.5 to 7.5 and the stroke stays inside.
            p->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        case litehtml::list_style_type_disc:
            p->setPen(Qt::NoPen);
            p->setBrush(color);
            p->drawEllipse(r);
            break;
        case litehtml::list_style_type_square:
            p->fillRect(r, color);
            break;
        default:
            break;  // numbered markers are drawn by litehtml as text
        }
    }
    p->restore();
}

// Only notes the address. Schemes other than http and https are passed over, an address is noted
// once however often the page uses it, and after 500 different ones no more are taken.
void HtmlContainer::load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, bool)
{
    const QString address = resolve(Text(src), Text(baseurl));
    const QUrl url(address);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    if (m_asked.contains(address) || m_asked.size() >= 500)
        return;
    m_asked.insert(address);
    m_wanted << address;
}

void HtmlContainer::get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl,
                                   litehtml::size &sz)
{
    // An image that is still missing or could not be decoded counts as 0 by 0, so a layout made
    // before setImage does not know its natural size.
    const QImage image = m_images.value(resolve(Text(src), Text(baseurl)));
    sz.width = image.isNull() ? 0 : image.width();
    sz.height = image.isNull() ? 0 : image.height();
}

void HtmlContainer::drawImage(QPainter *p, const QImage &image, const QRectF &target) const
{
    // Scaled from the decoded pixels straight to the device's: crisp at any device pixel ratio.
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(target, image);
}

void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg)
{
    QPainter *p = painter(hdc);
    if (!p)
        return;
    p->save();
    applyClips(p);
    const QRectF box = Rect(bg.clip_box);
    if (HasRadius(bg.border_radius)) {
        p->setRenderHint(QPainter::Antialiasing);
        // The corners are those of the border box, though the fill covers clip_box: the colour
        // must follow the outer curve that draw_borders uses, or it would show outside the rounded
        // border.
        p->setClipPath(RoundedPath(Rect(bg.border_box), bg.border_radius), Qt::IntersectClip);
    }
    if (bg.color.alpha > 0 && bg.image.empty())
        p->fillRect(box, Color(bg.color));
    if (!bg.image.empty()) {
        if (bg.color.alpha > 0)
            p->fillRect(box, Color(bg.color));
        const QImage image = m_images.value(resolve(Text(bg.image.c_str()), Text(bg.baseurl.c_str())));
        const qreal w = bg.image_size.width, h = bg.image_size.height;
        // Both sizes are divided by and stepped by below, so a zero would break the tile
        // arithmetic.
        if (!image.isNull() && w > 0 && h > 0) {
            // Repeated tiles start before the box's edge and run past its far side; this cuts off
            // what lies outside.
            p->setClipRect(box, Qt::IntersectClip);
            const QRectF first(bg.position_x, bg.position_y, w, h);
            const bool repeatX = bg.repeat == litehtml::background_repeat_repeat
                || bg.repeat == litehtml::background_repeat_repeat_x;
            const bool repeatY = bg.repeat == litehtml::background_repeat_repeat
                || bg.repeat == litehtml::background_repeat_repeat_y;
            // Moves the start back or forward by whole tiles to the last one that begins at or
            // before the box's edge. With the edge at 0, x0 at 25 and a width of 10, ceil(2.5) *
            // 10 = 30 is taken off and drawing starts at -5.
            qreal x0 = first.x(), y0 = first.y();
            if (repeatX)
                x0 -= std::ceil((x0 - box.left()) / w) * w;
            if (repeatY)
                y0 -= std::ceil((y0 - box.top()) / h) * h;
            // At most so many tiles: a 1-pixel image repeated over a long page is still drawn.
            int tiles = 0;
            // An axis that does not repeat gets the limit start + 1, which lets exactly one step
            // through, as tiles are at least 1 pixel wide and high.
            for (qreal y = y0; y < (repeatY ? box.bottom() : y0 + 1) && tiles < 4000; y += h) {
                for (qreal x = x0; x < (repeatX ? box.right() : x0 + 1) && tiles < 4000; x += w, ++tiles)
                    drawImage(p, image, QRectF(x, y, w, h));
            }
        }
    }
    p->restore();
}

void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders,
                                 const litehtml::position &draw_pos, bool)
{
    QPainter *p = painter(hdc);
    if (!p)
        return;
    const litehtml::border *sides[] = {&borders.top, &borders.right, &borders.bottom, &borders.left};
    if (std::none_of(std::begin(sides), std::end(sides), [](const litehtml::border *b) { return Visible(*b); }))
        return;
    p->save();
    applyClips(p);
    const QRectF r = Rect(draw_pos);
    // At least one side is visible by now, so when all four match in width, style and colour, all
    // four are visible and one shape can stand for them.
    const bool same = std::all_of(std::begin(sides), std::end(sides), [&borders](const litehtml::border *b) {
        return b->width == borders.top.width && b->style == borders.top.style && Color(b->color) == Color(borders.top.color);
    });
    if (same && HasRadius(borders.radius)) {
        // A uniform border with rounded corners: the ring between the two outlines.
        p->setRenderHint(QPainter::Antialiasing);
        const qreal w = borders.top.width;
        litehtml::border_radiuses inner = borders.radius;
        // The inner curve is tighter by the border's width: a radius of 10 inside a border of 3
        // becomes 7. It stops at 0, where the inner corner is square.
        for (int *v : {&inner.top_left_x, &inner.top_left_y, &inner.top_right_x, &inner.top_right_y,
                       &inner.bottom_right_x, &inner.bottom_right_y, &inner.bottom_left_x, &inner.bottom_left_y})
            *v = std::max(0, *v - int(w));
        QPainterPath ring = RoundedPath(r, borders.radius);
        ring.addPath(RoundedPath(r.adjusted(w, w, -w, -w), inner));
        // The inner outline lies within the outer one, so its area is enclosed twice, and the
        // odd-even rule leaves it unfilled.
        ring.setFillRule(Qt::OddEvenFill);
        p->fillPath(ring, Color(borders.top.color));
        p->restore();
        return;
    }
    // Each side a trapezoid, meeting its neighbours on the diagonals.
    const qreal t = Visible(borders.top) ? borders.top.width : 0;
    // A side that is not drawn counts as 0 wide, so its neighbours end square at that corner,
    // without a slanted cut.
    const qreal rt = Visible(borders.right) ? borders.right.width : 0;
    const qreal b = Visible(borders.bottom) ? borders.bottom.width : 0;
    const qreal l = Visible(borders.left) ? borders.left.width : 0;
    // Solid sides fill the trapezoid. Dotted and dashed ones are a pen stroke as wide as the
    // border, so they need the line through its middle instead.
    const auto side = [p](const litehtml::border &border, const QPolygonF &shape, const QLineF &middle) {
        if (!Visible(border))
            return;
        const QColor color = Color(border.color);
        if (border.style == litehtml::border_style_dotted || border.style == litehtml::border_style_dashed) {
            QPen pen(color, border.width, border.style == litehtml::border_style_dotted ? Qt::DotLine : Qt::DashLine,
                     Qt::FlatCap);
            p->setPen(pen);
            p->drawLine(middle);
            return;
        }
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        p->drawPolygon(shape);
    };
    // In a box 100 wide with a top border of 4, a left one of 2 and none on the right, the top
    // piece has the corners (0,0), (100,0), (100,4) and (2,4); the left piece shares the edge from
    // (0,0) to (2,4).
    side(borders.top, QPolygonF({r.topLeft(), r.topRight(), {r.right() - rt, r.top() + t}, {r.left() + l, r.top() + t}}),
         QLineF(r.left(), r.top() + t / 2, r.right(), r.top() + t / 2));
    side(borders.right,
         QPolygonF({r.topRight(), r.bottomRight(), {r.right() - rt, r.bottom() - b}, {r.right() - rt, r.top() + t}}),
         QLineF(r.right() - rt / 2, r.top(), r.right() - rt / 2, r.bottom()));
    side(borders.bottom,
         QPolygonF({r.bottomLeft(), r.bottomRight(), {r.right() - rt, r.bottom() - b}, {r.left() + l, r.bottom() - b}}),
         QLineF(r.left(), r.bottom() - b / 2, r.right(), r.bottom() - b / 2));
    side(borders.left, QPolygonF({r.topLeft(), r.bottomLeft(), {r.left() + l, r.bottom() - b}, {r.left() + l, r.top() + t}}),
         QLineF(r.left() + l / 2, r.top(), r.left() + l / 2, r.bottom()));
    p->restore();
}

void HtmlContainer::set_caption(const litehtml::tchar_t *)
{
}

void HtmlContainer::set_base_url(const litehtml::tchar_t *base_url)
{
    const QString base = Text(base_url).trimmed();
    // Resolved against the base already set, so a page may give a relative one. An empty value
    // keeps the old base.
    if (!base.isEmpty())
        m_base = m_base.resolved(QUrl(base));
}

void HtmlContainer::link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &)
{
    // Style sheets come through import_css; nothing else of <link> is followed.
}

void HtmlContainer::on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr &el)
{
    // Only remembers the click; nothing is loaded from inside litehtml's callback. The address is
    // kept as the page wrote it, not resolved, and a later click replaces an earlier one.
    m_click = Click{Text(url), el};
}

void HtmlContainer::set_cursor(const litehtml::tchar_t *cursor)
{
    m_cursor = Text(cursor);
}

void HtmlContainer::transform_text(litehtml::tstring &text, litehtml::text_transform tt)
{
    QString s = QString::fromStdString(text);
    switch (tt) {
    case litehtml::text_transform_uppercase:
        s = s.toUpper();
        break;
    case litehtml::text_transform_lowercase:
        s = s.toLower();
        break;
    case litehtml::text_transform_capitalize:
        // Changes the first character alone and leaves the rest of the given text as it was.
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        break;
    default:
        return;
    }
    text = s.toStdString();
}

void HtmlContainer::import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl)
{
    const QString address = resolve(QString::fromStdString(url), QString::fromStdString(baseurl));
    const QUrl parsed(address);
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
        return;
    // From here on the sheet's own address is the base, because relative addresses inside a sheet
    // count from the sheet and not from the page. It is set even when the sheet's text is not
    // there yet.
    baseurl = address.toStdString();
    const auto it = m_css.constFind(address);
    if (it != m_css.constEnd()) {
        text = it->toStdString();
        return;
    }
    // At most so many style sheets of one page.
    if (!m_missingCss.contains(address) && m_missingCss.size() + m_css.size() < 16)
        m_missingCss << address;
}

void HtmlContainer::set_clip(const litehtml::position &pos, const litehtml::border_radiuses &bdr_radius,
                             bool valid_x, bool valid_y)
{
    QRectF r = Rect(pos);
    // An axis that is not valid has no limit. It is stretched far beyond any page size so that the
    // clip can still be an ordinary path.
    constexpr qreal far = 1e7;
    if (!valid_x)
        r.setLeft(-far), r.setRight(far);
    if (!valid_y)
        r.setTop(-far), r.setBottom(far);
    // Stays in force for every drawing callback until the matching del_clip takes it off, so the
    // two calls must come in pairs, the innermost clip first to go.
    m_clips.push_back(Clip{RoundedPath(r, bdr_radius)});
}

void HtmlContainer::del_clip()
{
    if (!m_clips.empty())
        m_clips.pop_back();
}

void HtmlContainer::get_client_rect(litehtml::position &client) const
{
    client = litehtml::position(0, 0, m_screen.viewport.width(), m_screen.viewport.height());
}

std::shared_ptr<litehtml::element> HtmlContainer::create_element(const litehtml::tchar_t *,
                                                                 const litehtml::string_map &,
                                                                 const std::shared_ptr<litehtml::document> &)
{
    // Null leaves the making of the element to litehtml itself for every tag.
    return nullptr;
}

void HtmlContainer::get_media_features(litehtml::media_features &media) const
{
    media.type = litehtml::media_type_screen;
    // Width and height are the viewport's, so a page's width rules follow the view's size; the
    // device values describe the whole screen.
    media.width = m_screen.viewport.width();
    media.height = m_screen.viewport.height();
    media.device_width = m_screen.screen.width();
    media.device_height = m_screen.screen.height();
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = int(std::lround(m_screen.logicalDpi));
}

void HtmlContainer::get_language(litehtml::tstring &language, litehtml::tstring &culture) const
{
    language = "zh";
    culture = "zh-CN";
}

// Returns the longest beginning of the markup that stays within the limits. It walks the tags with
// a simple stack and builds no tree, so its cost is bounded before the real parser runs. The
// result may leave elements open, which an HTML parser closes by itself at the end.
std::string LimitMarkup(const std::string &html, std::size_t maxBytes, int maxDepth)
{
    // Elements that never hold others, and those a start tag of the same name closes.
    static const QSet<QByteArray> kVoid = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                            "meta", "param", "source", "track", "wbr", "keygen", "basefont",
                                            "frame", "isindex"};
    // Elements the parser keeps open (formatting elements it opens again in every new block,
    // tables another element's end tag cannot close) until their own end tag: so many of them
    // make it build a tree that grows with the square of the markup.
    static const QSet<QByteArray> kKeptOpen = {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                                               "strike", "strong", "tt", "u", "table"};
    // Counts all the kept-open elements together, whatever their names: 64 may be open at once,
    // and the next one ends the page.
    constexpr int kMaxKeptOpen = 64;
    static const QSet<QByteArray> kSelfClosing = {"p", "li", "dt", "dd", "option", "tr", "td", "th", "thead",
                                                  "tbody", "tfoot"};
    // A cut at the byte limit moves back to the last "<", so it splits neither a tag nor a UTF-8
    // character: "<p>abc<b>def" with a limit of 8 becomes "<p>abc".
    std::size_t end = std::min(html.size(), maxBytes);
    if (end < html.size()) {
        const std::size_t tag = html.rfind('<', end);
        if (tag != std::string::npos)
            end = tag;
    }
    std::vector<QByteArray> open;
    QHash<QByteArray, int> keptOpen;
    int keptOpenTotal = 0;
    std::size_t i = 0;
    const auto lowerName = [&html, end](std::size_t from, std::size_t *to) {
        QByteArray name;
        std::size_t k = from;
        while (k < end && (std::isalnum(static_cast<unsigned char>(html[k])) || html[k] == '-' || html[k] == ':')) {
            // Only 32 characters are kept, but the scan goes on to the name's real end, so a huge
            // name takes no memory and is still stepped over whole.
            if (name.size() < 32)
                name.append(char(std::tolower(static_cast<unsigned char>(html[k]))));
            ++k;
        }
        *to = k;
        return name;
    };
    while (i < end) {
        const std::size_t lt = html.find('<', i);
        if (lt == std::string::npos || lt >= end)
            break;
        i = lt + 1;
        // Tags inside a comment must not count as open. A comment that never closes takes up the
        // rest of the markup.
        if (html.compare(lt, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", lt + 4);
            i = close == std::string::npos ? end : close + 3;
            continue;
        }
        const bool closing = i < end && html[i] == '/';
        if (closing)
            ++i;
        std::size_t after = i;
        const QByteArray name = lowerName(i, &after);
        // Passes over what is no element, such as a doctype or the "<" in "a < b"; the scan goes
        // on right behind it.
        if (name.isEmpty() || !std::isalpha(static_cast<unsigned char>(name[0])))
            continue;
        // The tag's end, outside quoted attribute values.
        std::size_t k = after;
        char quote = 0;
        for (; k < end; ++k) {
            const char c = html[k];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        const bool selfClosed = k > after && k < end && html[k - 1] == '/';
        i = k < end ? k + 1 : end;
        if (closing) {
            // Counted apart from the stack because the parser does so in effect: in
            // "<div><b></div>" the end tag takes both names off the stack, yet b still counts as
            // kept open until its own "</b>".
            if (keptOpen.value(name) > 0) {
                --keptOpen[name];
                --keptOpenTotal;
            }
            // Closes the nearest open element of that name and all within it: with div, p, b open,
            // "</p>" leaves only div. An end tag that matches nothing changes nothing.
            // next(it).base() is the forward iterator to the very element found.
            const auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
            continue;
        }
        if (kVoid.contains(name) || selfClosed)
            continue;
        // Without this a long list of "<li>" without end tags would look like ever deeper nesting
        // and be cut, though its items are siblings.
        if (kSelfClosing.contains(name) && !open.empty() && open.back() == name)
            open.pop_back();
        if (kKeptOpen.contains(name)) {
            ++keptOpen[name];
            ++keptOpenTotal;
        }
        open.push_back(name);
        // Tested after the push, so exactly maxDepth levels pass: with a maximum of 3, the fourth
        // nested "<div>" is where the page ends.
        if (int(open.size()) > maxDepth || keptOpenTotal > kMaxKeptOpen) {
            // The page ends before the element that nests too deep.
            end = lt;
            break;
        }
    }
    return html.substr(0, end);
}

// Replaces "font: inherit" by the separate font properties, each set to inherit, and leaves other
// uses of "font" untouched. The list has no closing semicolon, so the one, or the brace, that
// followed the old value now ends the last property.
std::string SpellOutFontInherit(std::string css)
{
    static const std::string kLonghands =
        "font-style:inherit;font-variant:inherit;font-weight:inherit;font-size:inherit;line-height:inherit;"
        "font-family:inherit";
    std::size_t at = 0;
    while ((at = css.find("font", at)) != std::string::npos) {
        // "font" as a property of its own (not the end of another name), then ":", "inherit".
        const bool own = at == 0 || !(std::isalnum(static_cast<unsigned char>(css[at - 1])) || css[at - 1] == '-');
        std::size_t k = at + 4;
        while (k < css.size() && (css[k] == ' ' || css[k] == '\t'))
            ++k;
        if (own && k < css.size() && css[k] == ':') {
            ++k;
            while (k < css.size() && (css[k] == ' ' || css[k] == '\t'))
                ++k;
            if (css.size() - k >= 7 && std::equal(css.begin() + std::ptrdiff_t(k), css.begin() + std::ptrdiff_t(k + 7),
                                                 "inherit", [](char a, char b) {
                                                     return std::tolower(static_cast<unsigned char>(a)) == b;
                                                 })) {
                const std::size_t end = k + 7;
                // The word must end here too, so a longer word that merely starts with "inherit"
                // is not replaced.
                if (end == css.size() || !(std::isalnum(static_cast<unsigned char>(css[end])) || css[end] == '-')) {
                    css.replace(at, end - at, kLonghands);
                    // Steps over the inserted text, which holds "font" several times itself and
                    // needs no second look.
                    at += kLonghands.size();
                    continue;
                }
            }
        }
        // Reached by names such as "font-size" or "my-font" and by other values: the search goes
        // on behind this "font".
        at += 4;
    }
    return css;
}

// Cuts the elements that lie too deep, or inside too many nested tables, out of a built tree. The
// walk keeps its own stack instead of recursing, so a very deep tree cannot exhaust the call
// stack. The root is depth 1 and is never removed. The result counts the cut branches, not the
// elements inside them.
int PruneElements(const litehtml::element::ptr &root, int maxDepth, int maxTables)
{
    if (!root)
        return 0;
    struct Node
    {
        litehtml::element::ptr el;
        int depth;
        int tables;
    };
    int removed = 0;
    std::vector<std::pair<litehtml::element::ptr, litehtml::element::ptr>> cut;  // parent, child
    std::vector<Node> stack{{root, 1, 0}};
    while (!stack.empty()) {
        // Taken out of the vector first, since the push_back below may move its storage.
        Node node = std::move(stack.back());
        stack.pop_back();
        const int n = int(node.el->get_children_count());
        for (int c = 0; c < n; ++c) {
            litehtml::element::ptr child = node.el->get_child(c);
            const char *tag = child->get_tagName();
            // Counts the tables on the way down from the root, so tables side by side do not add
            // up; only one inside another does.
            const int tables = node.tables + (tag && std::strcmp(tag, "table") == 0 ? 1 : 0);
            // A cut child is not walked further: its descendants go with it. With maxDepth 3, the
            // root's grandchildren stay and their children are cut.
            if (node.depth + 1 > maxDepth || tables > maxTables)
                cut.emplace_back(node.el, std::move(child));
            else
                stack.push_back({std::move(child), node.depth + 1, tables});
        }
    }
    // Removal waits until the walk is over, because taking a child out during the loop would shift
    // the indexes it still has to visit. The pairs hold shared pointers, so both elements stay
    // alive until then.
    for (auto &[parent, child] : cut) {
        parent->removeChild(child);
        ++removed;
    }
    return removed;
}
