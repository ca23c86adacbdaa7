/*
 * Turns data handed in by the request handlers into complete HTML documents. Each public function
 * appends fragments to a local string and passes it to page(), which adds the shared head, styles
 * and navigation bar. Nothing here keeps state, reads the database or records anything. Buying
 * runs across several pages: a listing or search row links to a confirmation page, the form on
 * that page POSTs, and the page for the recorded purchase follows. Text values are escaped where
 * they are inserted, while numbers and literals go in as they are.
 */
#include "DemoPages.h"

#include "DemoSeed.h"
#include "DemoText.h"

#include <utility>

namespace demo {

namespace {

// Pasted unescaped into the style element by page(), so a page needs no second request for its
// styles. The text must never contain a closing style tag. The class names are shared with the
// builders below: renaming num, kv, box or msg here means changing the markup there too.
const char *kStyle =
    "body{margin:0;font:13px/1.5 \"Microsoft YaHei\",\"WenQuanYi Micro Hei\",sans-serif;color:#333;"
    "background:#f6f7f9}"
    ".top{background:#d9472b;color:#fff;padding:5px 10px}"
    ".top a{color:#fff;text-decoration:none;margin-right:12px}"
    ".top b{margin-right:16px}"
    ".main{max-width:760px;margin:0 auto;padding:6px 10px 12px}"
    "h1{font-size:16px;margin:6px 0}"
    "h2{font-size:14px;margin:12px 0 4px;color:#d9472b}"
    "p{margin:4px 0}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{border-bottom:1px solid #e4e4e4;padding:3px 6px;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0;font-weight:normal;color:#666}"
    ".num{text-align:right;white-space:nowrap}"
    ".btn{display:inline-block;background:#d9472b;color:#fff;padding:1px 8px;border-radius:3px;"
    "text-decoration:none;white-space:nowrap;border:0;font:inherit;cursor:pointer}"
    ".note{color:#888;font-size:12px}"
    ".box{background:#fff;border:1px solid #e4e4e4;padding:6px 10px;margin:8px 0}"
    ".ok{color:#2a8a2a}.err{color:#c00}"
    "input[type=text],textarea{width:100%;box-sizing:border-box;font:inherit;padding:3px}"
    "code{font-size:12px;word-break:break-all}"
    ".cats a{display:inline-block;margin:0 6px 2px 0}"
    ".cats a.on{font-weight:bold;color:#d9472b}"
    ".kv th{width:80px}"
    "form.search input[type=text]{width:75%}"
    ".msg{white-space:pre-wrap;word-break:break-all}";

// Escapes the title but inserts body as it stands, because body is markup. Callers must have
// escaped the values inside it already; escaping here would show the tags as text.
std::string page(const std::string &title, const std::string &body)
{
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    out += "<title>" + htmlEscape(title) + "</title><style>";
    out += kStyle;
    // The mall link has an empty kind, which the listing handler takes as all categories. It
    // carries no client code, so the listing it opens shows the hint that purchases cannot be
    // credited.
    out += "</style></head><body><div class=\"top\"><b>Kestrova 返利</b>"
           "<a href=\"/\">首页</a><a href=\"/malllistsoft.aspx?kind=\">商城返利</a>"
           "<a href=\"/jfgift.aspx\">积分换礼</a><a href=\"/ly.aspx\">问题反馈</a></div>"
           "<div class=\"main\">";
    out += body;
    out += "</div></body></html>\n";
    return out;
}

// "立即确认" or "N 分钟后确认": when a purchase turns from pending to confirmed.
std::string confirmText(std::int64_t seconds)
{
    // Has to come before the unit tests: 0 is divisible by 86400 and would otherwise read as "0
    // 天".
    if (seconds <= 0)
        return "立即确认";
    std::string n;
    // Takes the largest unit that divides the delay exactly, so the text is never rounded. 7200
    // gives "2 小时", 90000 is no whole number of days and gives "25 小时", and 90 gives "90 秒".
    if (seconds % 86400 == 0)
        n = std::to_string(seconds / 86400) + " 天";
    else if (seconds % 3600 == 0)
        n = std::to_string(seconds / 3600) + " 小时";
    else if (seconds % 60 == 0)
        n = std::to_string(seconds / 60) + " 分钟";
    else
        n = std::to_string(seconds) + " 秒";
    // This is the middle of a sentence: callers put "购买" before it and the clause about the
    // withdrawable amount after it.
    return "先是“待确认”，" + n + "后确认";
}

// Encodes for a query string only. The "&" between the parameters is still bare, so the result
// needs htmlEscape() before it goes into an attribute, as searchPage() does.
std::string buyLink(const std::string &itemId, const std::string &code)
{
    return "/buy.aspx?item=" + percentEncode(itemId) + "&code=" + percentEncode(code);
}

// Goes through rebateCents(), as the ppgetshopinfo action does, so that a page and the client show
// the same amount for the same price and percentage.
std::string rebateText(std::int64_t priceCents, int percent)
{
    return formatCents(rebateCents(priceCents, percent));
}

// One hidden input of the confirmation form. The name is written out unescaped and so must be a
// literal; the value is escaped by confirmPage().
struct FormField
{
    const char *name;
    std::string value;
};

// The confirmation page of a rebate link: rows of what is bought (heading and escaped text),
// then the form that POSTs the fields to action.
std::string confirmPage(const std::vector<std::pair<const char *, std::string>> &rows, std::int64_t priceCents,
                        int rebatePercent, const char *action, const std::vector<FormField> &fields)
{
    std::string b;
    b += "<h1>确认购买</h1><div class=\"box\"><table class=\"kv\">";
    // The heading of a row goes in raw and must be a literal; the second half is plain text and is
    // escaped here, so callers must not escape it first.
    for (const auto &row : rows)
        b += "<tr><th>" + std::string(row.first) + "</th><td>" + htmlEscape(row.second) + "</td></tr>";
    b += "<tr><th>价格</th><td>" + formatCents(priceCents) + " 元</td></tr>";
    b += "<tr><th>返利</th><td>" + std::to_string(rebatePercent) + "%，" + rebateText(priceCents, rebatePercent)
        + " 元</td></tr></table></div>";
    // The action is also inserted raw; the callers below pass fixed paths. The form type is the
    // one requestParams() insists on, and a POST declared as anything else is refused.
    b += "<form class=\"box\" method=\"post\" action=\"" + std::string(action)
        + "\" enctype=\"application/x-www-form-urlencoded\">";
    // Price and rebate are shown but not sent back. The handler looks the item or offer up again
    // by its id, so what is recorded does not depend on what the form contains.
    for (const auto &f : fields)
        b += "<input type=\"hidden\" name=\"" + std::string(f.name) + "\" value=\"" + htmlEscape(f.value) + "\">";
    b += "<p><button class=\"btn\" type=\"submit\">确认购买</button></p>"
         "<p class=\"note\">这是演示服务：点“确认购买”才会在您的客户端编号下记一笔购买，"
         "只打开这个页面不算购买；不会真的下单。</p></form>";
    return page("Kestrova 返利购买", b);
}

} // namespace

// An empty item list still gives the instructions and the table heading, just without rows.
std::string homePage(const std::vector<CatalogItem> &items, std::int64_t confirmAfterSeconds)
{
    std::string b;
    b += "<h1>Kestrova 演示返利服务</h1>"
         "<p>这是 Kestrova 返利客户端的本地演示服务：拍拍宝贝查询返利、返利链接购买、购买记录、"
         "提取返款和商城返利都在本机运行，不连接任何真实网站，也不会产生真实的交易。</p>";
    b += "<h2>返利是怎么来的</h2><ol>"
         "<li>在客户端粘贴拍拍宝贝地址（或输入关键词），点“看看能省多少钱”。</li>"
         "<li>点“点击使用返款链接购买”，在打开的返利页面上点“确认购买”，购买就记在您的客户端编号下"
         "（只打开链接不算购买）。</li>"
         "<li>购买";
    // The delay is the same setting from which the service derives its confirmation cutoff, so the
    // instructions follow the configuration.
    b += confirmText(confirmAfterSeconds);
    b += "，返利计入可提款金额。</li>"
         "<li>在“提取返款现金到财付通”页申请提款，款项打入您的财付通帐号。</li>"
         "<li>注册并登录后，换一台电脑也能看到同样的返利记录。</li></ol>";
    b += "<h2>演示宝贝</h2><p class=\"note\">把下面的地址粘贴到客户端即可查询返利。</p>"
         "<table><tr><th>宝贝</th><th class=\"num\">价格</th><th class=\"num\">返利</th></tr>";
    for (const auto &it : items) {
        // Prefix plus id is the exact form that itemIdFromAddress() recognises, so an address
        // copied from this table can be looked up.
        b += "<tr><td>" + htmlEscape(it.name) + "<br><code>" + htmlEscape(kItemAddressPrefix + it.id)
            + "</code></td><td class=\"num\">" + formatCents(it.priceCents) + " 元</td><td class=\"num\">"
            + std::to_string(it.rebatePercent) + "%</td></tr>";
    }
    b += "</table>";
    return page("Kestrova 返利网", b);
}

// The two notices are independent of each other, but the handler sets at most one: justSent after
// the redirect that follows a stored message, error when a message was turned down.
std::string feedbackPage(const std::vector<FeedbackMessage> &messages, bool justSent, const std::string &error)
{
    std::string b;
    b += "<h1>问题反馈</h1>";
    if (justSent)
        b += "<p class=\"ok\">谢谢！您的留言已经收到。</p>";
    if (!error.empty())
        b += "<p class=\"err\">" + htmlEscape(error) + "</p>";
    // The maxlength values match the service's limits of 40 and 1000 characters. They only help
    // the person typing; the handler checks again, since a request need not come from this form.
    b += "<form class=\"box\" method=\"post\" action=\"/ly.aspx\">"
         "<p>称呼（可不填）<input type=\"text\" name=\"name\" maxlength=\"40\"></p>"
         "<p>留言内容<textarea name=\"content\" rows=\"4\" maxlength=\"1000\" required></textarea></p>"
         "<p><button class=\"btn\" type=\"submit\">提交留言</button></p></form>";
    b += "<h2>最近的留言</h2>";
    if (messages.empty())
        b += "<p class=\"note\">还没有留言。</p>";
    for (const auto &m : messages) {
        // A message stored without a name is shown as "匿名". The msg class keeps the line breaks of
        // the content, which HTML would otherwise fold into blanks.
        b += "<div class=\"box\"><p class=\"note\">" + htmlEscape(m.name.empty() ? std::string("匿名") : m.name)
            + " · " + htmlEscape(formatLocalTime(m.createdAt)) + "</p><p class=\"msg\">" + htmlEscape(m.content) + "</p></div>";
    }
    return page("Kestrova 问题反馈", b);
}

std::string giftPage(const std::vector<Gift> &gifts)
{
    std::string b;
    b += "<h1>积分换礼</h1><p>注册即送 10 积分。登录客户端后，底部会显示您当前的积分。"
         "积分够了就可以换下面的礼品（演示服务只展示礼品，不会真的寄出）。</p>";
    b += "<table><tr><th>礼品</th><th class=\"num\">所需积分</th></tr>";
    for (const auto &g : gifts)
        b += "<tr><td>" + htmlEscape(g.name) + "</td><td class=\"num\">" + std::to_string(g.points) + "</td></tr>";
    b += "</table>";
    return page("Kestrova 积分换礼", b);
}

// Two sources feed this page: the blocks come from categories, which may hold just the chosen one,
// while the link row is built from the seed table, so the other categories stay reachable.
std::string mallListingPage(const std::vector<MallCategoryView> &categories, const std::optional<int> &kind,
                            const std::string &code)
{
    std::string b;
    // Percent-encoded once here for the query, then HTML-escaped at each use because of the
    // leading "&". Both layers are needed, in this order.
    const std::string codeParam = "&code=" + percentEncode(code);
    b += "<p class=\"cats\"><a href=\"/malllistsoft.aspx?kind=" + htmlEscape(codeParam) + "\""
        + (kind ? "" : " class=\"on\"") + ">全部</a>";
    for (std::size_t i = 0; i < kSeedCategoryCount; ++i) {
        const auto &c = kSeedCategories[i];
        // An empty kind must be tested before it is read; in that case the "全部" link is the
        // highlighted one.
        const bool on = kind && *kind == c.kind;
        b += "<a href=\"/malllistsoft.aspx?kind=" + std::to_string(c.kind) + htmlEscape(codeParam) + "\""
            + (on ? " class=\"on\"" : "") + ">" + htmlEscape(c.caption) + "</a>";
    }
    b += "</p>";
    if (code.empty())
        b += "<p class=\"err\">没有客户端编号，购买不能记入返利。请从 Kestrova 客户端打开本页。</p>";
    for (const auto &cat : categories) {
        b += "<h2>" + htmlEscape(cat.caption) + "</h2>";
        // A category without offers keeps its heading and gets a note instead of an empty table.
        if (cat.offers.empty()) {
            b += "<p class=\"note\">这个分类暂时没有商城。</p>";
            continue;
        }
        b += "<table><tr><th>商城 / 商品</th><th class=\"num\">价格</th><th class=\"num\">返利</th><th></th></tr>";
        for (const auto &o : cat.offers) {
            // The link holds the offer id and the client code, nothing about the price. The data
            // attributes repeat the visible cells through the same formatting calls, so the two
            // cannot differ.
            b += "<tr><td>" + htmlEscape(o.mall) + "：" + htmlEscape(o.title) + "</td><td class=\"num\">"
                + formatCents(o.priceCents) + " 元</td><td class=\"num\">" + std::to_string(o.rebatePercent)
                + "%（" + rebateText(o.priceCents, o.rebatePercent) + " 元）</td><td class=\"num\">"
                + "<a class=\"btn\" href=\"/mallbuy.aspx?offer=" + std::to_string(o.id) + htmlEscape(codeParam)
                // What the buyer sees in this row, for the client to keep with its record.
                + "\" data-shop=\"" + htmlEscape(o.mall) + "\" data-product=\"" + htmlEscape(o.title)
                + "\" data-price=\"" + formatCents(o.priceCents) + "\" data-rebate-rate=\""
                + std::to_string(o.rebatePercent) + "\" data-rebate=\"" + rebateText(o.priceCents, o.rebatePercent)
                + "\">去购买</a></td></tr>";
        }
        b += "</table>";
    }
    return page(kMallListingTitle, b);
}

// Draws the hits in the order given and does no matching itself. Empty keywords mean that no
// filter was applied, so the line above the table speaks of all items instead of a count.
std::string searchPage(const std::string &keywords, const std::vector<CatalogItem> &hits, const std::string &code)
{
    std::string b;
    // The hidden field carries the client code into the next search; without it the results of a
    // second search would lose their buy links.
    b += "<h1>宝贝搜索</h1><form class=\"box search\" method=\"get\" action=\"/search.aspx\">"
         "<input type=\"text\" name=\"q\" value=\"" + htmlEscape(keywords) + "\">"
         "<input type=\"hidden\" name=\"code\" value=\"" + htmlEscape(code) + "\">"
         " <button class=\"btn\" type=\"submit\">搜索</button></form>";
    if (keywords.empty())
        b += "<p class=\"note\">全部演示宝贝：</p>";
    else
        b += "<p class=\"note\">“" + htmlEscape(keywords) + "”的搜索结果：" + std::to_string(hits.size()) + " 件</p>";
    if (hits.empty()) {
        b += "<p>没有找到可以返利的宝贝，换个关键词试试。</p>";
    } else {
        b += "<table><tr><th>宝贝</th><th class=\"num\">价格</th><th class=\"num\">可返</th><th></th></tr>";
        for (const auto &it : hits) {
            b += "<tr><td>" + htmlEscape(it.name) + "</td><td class=\"num\">" + formatCents(it.priceCents)
                + " 元</td><td class=\"num\">" + std::to_string(it.rebatePercent) + "%（"
                + rebateText(it.priceCents, it.rebatePercent) + " 元）</td><td class=\"num\">";
            // The purchase handler refuses a request without a code, so a row without one gets a
            // note rather than a link that must fail.
            if (code.empty())
                b += "<span class=\"note\">无客户端编号</span>";
            else
                b += "<a class=\"btn\" href=\"" + htmlEscape(buyLink(it.id, code)) + "\">返利购买</a>";
            b += "</td></tr>";
        }
        b += "</table>";
    }
    return page("Kestrova 宝贝搜索", b);
}

// The field names have to be the parameters handleBuy() reads, "item" and "code", and the action
// has to be its path.
std::string buyConfirmPage(const CatalogItem &item, const std::string &code)
{
    return confirmPage({{"宝贝", item.name}}, item.priceCents, item.rebatePercent, "/buy.aspx",
                       {{"item", item.id}, {"code", code}});
}

// Like buyConfirmPage(), but with two descriptive rows and the numeric offer id, which is written
// in decimal for handleMallBuy() to parse back.
std::string mallBuyConfirmPage(const MallOffer &offer, const std::string &code)
{
    return confirmPage({{"商城", offer.mall}, {"商品", offer.title}}, offer.priceCents, offer.rebatePercent,
                       "/mallbuy.aspx", {{"offer", std::to_string(offer.id)}, {"code", code}});
}

// Shows a stored purchase; mall merely switches the wording and the hint about where the client
// lists it.
std::string purchaseRecordedPage(const Purchase &purchase, bool mall, std::int64_t confirmAfterSeconds)
{
    std::string b;
    b += "<h1 class=\"ok\">购买已记录</h1><div class=\"box\"><table class=\"kv\">";
    b += "<tr><th>" + std::string(mall ? "商品" : "宝贝") + "</th><td>" + htmlEscape(purchase.name) + "</td></tr>";
    b += "<tr><th>订单编号</th><td>" + htmlEscape(purchase.orderNumber) + "</td></tr>";
    b += "<tr><th>价格</th><td>" + formatCents(purchase.priceCents) + " 元</td></tr>";
    // The amount is the one stored with the purchase, not worked out again from price and
    // percentage as on the pages before it.
    b += "<tr><th>返利</th><td>" + std::to_string(purchase.rebatePercent) + "%，" + formatCents(purchase.cashCents)
        + " 元</td></tr>";
    b += "<tr><th>状态</th><td>" + std::string(purchase.confirmed ? "已确认" : "待确认") + "</td></tr>";
    b += "</table></div><p>这是演示服务：没有真的下单。这笔购买已经记在您的客户端编号下，"
         "可以在客户端的“查看已购买的返款宝贝”页"
        + std::string(mall ? "点“查看商城宝贝”" : "") + "看到；";
    // Describes the configured delay in general; whether this purchase has passed it is told by
    // the status row above.
    b += "购买" + confirmText(confirmAfterSeconds) + "，返利计入可提款金额。</p>";
    return page("Kestrova 返利购买", b);
}

// Takes plain text for all three arguments. Markup in heading or text would be shown literally,
// and the title is escaped in page().
std::string messagePage(const std::string &title, const std::string &heading, const std::string &text)
{
    return page(title, "<h1>" + htmlEscape(heading) + "</h1><p>" + htmlEscape(text) + "</p>");
}

} // namespace demo
