/*
 * Answers the client's actions and the browser pages on top of the database. install() ties each
 * path to a handler; a handler reads its parameters through Query, asks m_db, and sends either
 * delimited plain text for the client or a page. Bad parameters travel as BadRequest to the
 * handler's own catch. Password work goes through m_hashing, and a request that gets no turn there
 * is told to come back. Purchases are recorded by POST, and confirmation is judged against a
 * cutoff computed from the current time.
 */
#include "DemoService.h"

#include "DemoPages.h"
#include "DemoPassword.h"
#include "DemoSeed.h"
#include "DemoText.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <map>
#include <stdexcept>
#include <thread>

namespace demo {

namespace {

const char *kTextType = "text/plain; charset=utf-8";
const char *kHtmlType = "text/html; charset=utf-8";

// Longest raw query value the actions accept; anything longer is junk.
constexpr std::size_t kMaxActionValueBytes = 2048;
// Feedback messages are longer and arrive percent-encoded (up to 9 bytes a character).
constexpr std::size_t kMaxFormValueBytes = 16384;
constexpr std::size_t kMaxCodeLength = 32;
// The Chars limits are compared with utf8Length() and the Bytes limits with size(), so 32 Chinese
// characters are a legal user name although they take 96 bytes.
constexpr std::size_t kMaxUsernameChars = 32;
constexpr std::size_t kMaxPasswordBytes = 256;
constexpr std::size_t kMaxMailChars = 64;
constexpr std::size_t kMaxFeedbackNameChars = 40;
constexpr std::size_t kMaxFeedbackChars = 1000;

// Thrown while parameters are read and caught in the same handler, which answers 400. The message
// is sent to the caller, so it must hold nothing internal.
struct BadRequest : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Parameters of one request. Values that the client percent-encodes are read with text(),
// values it inserts as they stand (password, mail, item address) with raw().
class Query
{
public:
    // The limit applies to values as they arrived, before decoding. It differs by handler because
    // feedback text is much longer than an action's values.
    Query(std::vector<RawParam> params, std::size_t maxValueBytes)
        : m_params(std::move(params))
        , m_maxValueBytes(maxValueBytes)
    {
    }

    // Tells an absent parameter from an empty one: absent gives no value, empty gives an empty
    // string. The length is checked here, so the other readers, which all pass through this one,
    // never decode an over-long value.
    std::optional<std::string> raw(const std::string &key) const
    {
        auto value = findParam(m_params, key);
        if (value && value->size() > m_maxValueBytes)
            throw BadRequest("parameter " + key + " is too long");
        return value;
    }

    // Refuses only an absent parameter. An empty value gets through, so handlers that need content
    // test for it themselves.
    std::string requireRaw(const std::string &key) const
    {
        auto value = raw(key);
        if (!value)
            throw BadRequest("missing parameter " + key);
        return *value;
    }

    // UTF-8 is checked after decoding, since the encoded text can be plain ASCII and still stand
    // for broken bytes: "%FF" decodes well but is no UTF-8.
    std::optional<std::string> text(const std::string &key) const
    {
        const auto value = raw(key);
        if (!value)
            return std::nullopt;
        auto decoded = percentDecode(*value);
        if (!decoded)
            throw BadRequest("malformed parameter " + key);
        if (!isValidUtf8(*decoded))
            throw BadRequest("parameter " + key + " is not UTF-8");
        return decoded;
    }

    std::string requireText(const std::string &key) const
    {
        auto value = text(key);
        if (!value)
            throw BadRequest("missing parameter " + key);
        return *value;
    }

    // The client code: letters and digits only, so that it can stand in any reply.
    std::optional<std::string> code() const
    {
        // Absent and empty differ here: no code parameter gives no value, which the mall and
        // search pages accept, while a present but empty one is refused.
        auto value = text("code");
        if (!value)
            return std::nullopt;
        if (value->empty())
            throw BadRequest("missing parameter code");
        if (value->size() > kMaxCodeLength)
            throw BadRequest("parameter code is too long");
        // Because this check admits only ASCII letters and digits, the actions can append a code
        // to a link without encoding it.
        for (const char c : *value) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!ok)
                throw BadRequest("malformed parameter code");
        }
        return value;
    }

    std::string requireCode() const
    {
        auto value = code();
        if (!value)
            throw BadRequest("missing parameter code");
        return *value;
    }

private:
    std::vector<RawParam> m_params;
    std::size_t m_maxValueBytes;
};

// The parameters of a request: the form body of a POST (which must say it is one), the
// query of anything else.
std::vector<RawParam> requestParams(const httplib::Request &req, bool post)
{
    if (!post)
        return splitQuery(req.target);
    // A substring search, so that a trailing charset does not matter. A POST without the header
    // yields an empty string and is refused.
    if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == std::string::npos)
        throw BadRequest("表单格式不对");
    // Gives the body the shape of a request target, so that one splitter serves both:
    // "item=1&code=A" becomes "?item=1&code=A".
    return splitQuery("?" + req.body);
}

// After a purchase is recorded: on to the page that shows it, which records nothing.
void redirectToPurchase(httplib::Response &res, const Purchase &p, const std::string &code)
{
    // 303 makes the browser fetch the next page with GET, so reloading that page does not repeat
    // the purchase.
    res.status = 303;
    res.set_header("Location", "/bought.aspx?id=" + std::to_string(p.id) + "&code=" + percentEncode(code));
    res.set_content("", kTextType);
}

// A Host header we can safely put into an address we hand out.
bool isUsableAuthority(const std::string &host)
{
    if (host.empty() || host.size() > 255)
        return false;
    // Colon and brackets are allowed for a port and for IPv6 literals. A slash, a blank, a comma
    // or a "|" would change the link or break the reply it is placed in.
    for (const char c : host) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'
            || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

// The item id of a catalog-style item address ("http://auction1.paipai.com/<32 hex>"),
// tolerating case, blanks, "https", a trailing "/", a query and a fragment.
std::optional<std::string> itemIdFromAddress(const std::string &address)
{
    // The steps depend on their order: lowering comes before the comparisons, and the query is cut
    // before the trailing slashes, because in an address ending in "/?a=1" the slash is last only
    // after the cut.
    std::string s = asciiLower(trimmed(address));
    const auto cut = s.find_first_of("#?");
    if (cut != std::string::npos)
        s.resize(cut);
    if (s.compare(0, 8, "https://") == 0)
        s = "http://" + s.substr(8);
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    const std::string prefix = kItemAddressPrefix;
    // The exact length leaves no room for a further path segment. It is tested first, so the
    // substr below always yields 32 characters.
    if (s.size() != prefix.size() + 32 || s.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string id = s.substr(prefix.size());
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return id;
}

// The payout account as the client sends it: unencoded bytes of its code page. UTF-8 is
// taken as it is, anything else is read as GBK.
std::string payoutAccount(const std::string &raw)
{
    std::string text;
    // UTF-8 is tried first because GBK text seldom happens to be valid UTF-8. Plain ASCII is the
    // same either way.
    if (isValidUtf8(raw)) {
        text = raw;
    } else {
        auto converted = gbkToUtf8(raw);
        if (!converted)
            throw BadRequest("parameter mail is neither UTF-8 nor GBK");
        text = *converted;
    }
    // Cleaned before it is measured, so the limit applies to the text that is kept. The result may
    // be empty, which the caller has to handle.
    text = replyField(trimmed(text));
    if (utf8Length(text) > kMaxMailChars)
        throw BadRequest("parameter mail is too long");
    return text;
}

// A notice address goes out after the first "|" of the checklog reply; keep the
// separators out of it all the same.
std::string noticeAddress(const std::string &url)
{
    // Swaps each separator for its percent code, so "a|b" goes out as "a%7Cb". Other characters,
    // "%" included, are left as they are.
    std::string out;
    for (const char c : url) {
        if (c == '|')
            out += "%7C";
        else if (c == ',')
            out += "%2C";
        else if (c == '^')
            out += "%5E";
        else
            out.push_back(c);
    }
    return out;
}

// Works on bytes. The bytes of multi-byte UTF-8 characters are 0x80 or above and pass; without the
// cast they could be negative and would count as control characters.
bool hasControlCharacter(const std::string &text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

// A client code for an account whose code another account already holds: twelve random
// digits, as the client makes its own.
std::string freshClientCode()
{
    // A code can begin with zeros, so it has to stay text and must not be turned into a number.
    std::string code;
    for (int i = 0; i < 12; ++i)
        code.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return code;
}

std::size_t hashingThreads()
{
    // The library may report 0 cores when it cannot tell, and one thread is used then. More cores
    // raise the number up to four, so a machine with sixteen still gets four.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min<unsigned>(cores, 4);
}

// The default 200 also serves refusals such as a wrong password: the client reads those as text.
// 400 is kept for requests whose parameters cannot be used.
void sendText(httplib::Response &res, const std::string &body, int status = 200)
{
    res.status = status;
    res.set_content(body, kTextType);
}

void sendHtml(httplib::Response &res, const std::string &body, int status = 200)
{
    res.status = status;
    res.set_content(body, kHtmlType);
}

// Takes plain text, which messagePage() escapes, so an exception message can be passed on
// directly.
void sendBadPage(httplib::Response &res, const std::string &why, int status = 400)
{
    sendHtml(res, messagePage("Kestrova 返利网", "请求无效", why), status);
}

// Too many passwords are waiting to be hashed: the client may try again shortly.
void sendBusy(httplib::Response &res)
{
    res.set_header("Retry-After", "1");
    sendText(res, "busy", 503);
}

} // namespace

// m_authority is only the fallback for baseUrl(). m_hashing limits both how many hashes run at
// once and how many may wait, which keeps a rush of logins from claiming memory without bound,
// Argon2id being costly in it.
DemoService::DemoService(DemoDatabase &db, const DemoOptions &options, DemoPassword::Cost passwordCost)
    : m_db(db)
    , m_options(options)
    , m_authority(options.host + ":" + std::to_string(options.port))
    , m_passwords(passwordCost)
    , m_hashing(hashingThreads(), kMaxHashesWaiting, 10)
{
}

// Nothing here locks m_authority while baseUrl() reads it from the handlers, so set it before the
// server takes requests.
void DemoService::setAuthority(const std::string &authority)
{
    m_authority = authority;
}

std::string DemoService::baseUrl(const httplib::Request &req) const
{
    // The client's own Host is preferred, so that the link works under the name it used to get
    // here. A missing or unusable one falls back to the configured authority.
    const std::string host = req.get_header_value("Host");
    const char *scheme = m_options.tlsCertFile.empty() ? "http://" : "https://";
    return scheme + (isUsableAuthority(host) ? host : m_authority);
}

// With a delay of 60 seconds and a current time of 1000 the cutoff is 940. It is recomputed on
// request, so no timer has to turn purchases from pending to confirmed.
std::int64_t DemoService::confirmedBefore() const
{
    return now() - m_options.confirmAfterSeconds;
}

// The handlers capture this, so the service must outlive the server it is installed on.
void DemoService::install(httplib::Server &server)
{
    // Leaves ample room for the largest form: 1000 characters of feedback at nine encoded bytes
    // each come to about 9000 bytes.
    server.set_payload_max_length(64 * 1024);
    server.Get("/softconn.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleAction(req, res); });
    server.Get("/", [this](const httplib::Request &req, httplib::Response &res) { handleHome(req, res); });
    server.Get("/ly.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleFeedback(req, res, false); });
    server.Post("/ly.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleFeedback(req, res, true); });
    server.Get("/jfgift.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleGifts(req, res); });
    server.Get("/malllistsoft.aspx",
               [this](const httplib::Request &req, httplib::Response &res) { handleMallListing(req, res); });
    server.Get("/search.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleSearch(req, res); });
    // GET and POST share a handler, and the flag tells them apart: only the POST route records a
    // purchase, so opening or preloading a link does not.
    server.Get("/buy.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleBuy(req, res, false); });
    server.Post("/buy.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleBuy(req, res, true); });
    server.Get("/mallbuy.aspx",
               [this](const httplib::Request &req, httplib::Response &res) { handleMallBuy(req, res, false); });
    server.Post("/mallbuy.aspx",
                [this](const httplib::Request &req, httplib::Response &res) { handleMallBuy(req, res, true); });
    server.Get("/bought.aspx", [this](const httplib::Request &req, httplib::Response &res) { handleBought(req, res); });

    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // The library also calls this for error statuses set by a handler. Those already carry a
        // body, such as the 404 pages below, and it must not be overwritten.
        if (!res.body.empty())
            return;
        if (res.status == 404)
            sendText(res, "not found", 404);
        else if (res.status == 405)
            sendText(res, "method not allowed", 405);
        else
            sendText(res, "bad request", res.status);
    });
    // Catches what is not a BadRequest, for instance a failed hash. The reply is fixed, so no
    // detail of the failure reaches the client.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        sendText(res, "internal error", 500);
    });
}

// One path serves all the client's actions. Each branch returns its own reply, so reaching the end
// means the action is unknown. The reply formats are positional, so fields and separators must
// keep their order.
void DemoService::handleAction(const httplib::Request &req, httplib::Response &res)
{
    try {
        const Query q(splitQuery(req.target), kMaxActionValueBytes);
        const std::string action = q.requireText("action");

        if (action == "reg") {
            const std::string code = q.requireCode();
            const std::string username = q.requireText("username");
            const std::string password = q.requireRaw("password");
            // The name is trimmed only for this test. It is looked up and stored as received, and
            // login looks it up the same way.
            if (trimmed(username).empty() || password.empty())
                return sendText(res, "用户名和密码不能为空");
            if (utf8Length(username) > kMaxUsernameChars)
                return sendText(res, "用户名太长");
            if (hasControlCharacter(username))
                return sendText(res, "用户名含有不允许的字符");
            // The password stays the raw bytes of the query. Login reads it with requireRaw() too;
            // decoding it in one place alone would make the hashes disagree for a password that
            // contains "%".
            if (password.size() > kMaxPasswordBytes)
                return sendText(res, "密码太长");
            // Spares the cost of a hash for a name already taken. Two registrations can still pass
            // this point together, so the result of createAccount() is checked as well.
            if (m_db.findAccount(username))
                return sendText(res, "用户名已存在");
            const auto hash = m_hashing.run([&] { return m_passwords.hash(password); });
            if (!hash)
                return sendBusy(res);
            // The client logs in next and adopts the code that answer carries.
            if (!m_db.createAccount(username, *hash, code, now(), freshClientCode))
                return sendText(res, "用户名已存在");
            // "0" reports success; the other replies of this action are messages to show.
            return sendText(res, "0");
        }
        if (action == "login") {
            // Required but not used: the reply carries the code stored with the account, which may
            // differ from the one sent.
            q.requireCode();
            const std::string username = q.requireText("username");
            const std::string password = q.requireRaw("password");
            // An unknown name is not answered here. That would be quicker than a real check and so
            // tell which names exist; the pool job below does equal work for it.
            const auto account = m_db.findAccount(username);
            // Checked, and an outdated stored form replaced, in one turn on the hashing pool.
            const auto check = m_hashing.run([&] {
                if (!account)
                    return m_passwords.verifyNobody(password);
                const auto result = m_passwords.verify(password, account->passwordHash);
                // This is the moment to renew the form, since the plain password is needed for it
                // and has just been found right.
                if (result == DemoPassword::Check::RightButOutdated)
                    m_db.replacePasswordHash(username, account->passwordHash, m_passwords.hash(password));
                return result;
            });
            if (!check)
                return sendBusy(res);
            // Has to precede the reply below. A missing account always ends as Wrong, so account
            // holds a value whenever that line is reached.
            if (*check == DemoPassword::Check::Wrong)
                return sendText(res, "用户名或密码错误");
            // For 10 points, mail "m" and code "A1" the reply is "10|m^A1".
            return sendText(res, std::to_string(account->points) + "|" + replyField(account->mail) + "^" + account->code);
        }
        if (action == "ppgetshopinfo") {
            // The address arrives unencoded in the client's code page; only catalog
            // addresses (plain ASCII) can match, anything else simply earns no rebate.
            const std::string address = q.requireRaw("urlstr");
            const std::string code = q.requireCode();
            auto id = itemIdFromAddress(address);
            // The address is tried as it came first, and decoded only if it holds a "%". Failed
            // decoding is no error; it just leaves no id.
            if (!id && address.find('%') != std::string::npos) {
                if (const auto decoded = percentDecode(address))
                    id = itemIdFromAddress(*decoded);
            }
            const auto item = id ? m_db.findItem(*id) : std::nullopt;
            // An empty reply with status 200 means that there is no rebate for this address, which
            // is an ordinary answer.
            if (!item)
                return sendText(res, "");
            const std::string link = baseUrl(req) + "/buy.aspx?item=" + item->id + "&code=" + code;
            const std::int64_t saving = rebateCents(item->priceCents, item->rebatePercent);
            // Five fields: name, buy link, price, percentage and saving. Commas separate them, so
            // the name goes through replyField() first.
            return sendText(res, replyField(item->name) + "," + link + "," + formatCents(item->priceCents) + ","
                                     + std::to_string(item->rebatePercent) + "," + formatCents(saving));
        }
        if (action == "ppgetsearchurl") {
            const std::string keywords = q.requireText("urlstr");
            const std::string code = q.requireCode();
            // The keywords were decoded and trimmed, so they are encoded afresh for the link; the
            // code needs no encoding.
            return sendText(res, baseUrl(req) + "/search.aspx?q=" + percentEncode(trimmed(keywords)) + "&code=" + code);
        }
        if (action == "getlist" || action == "getmalllist") {
            const std::string code = q.requireCode();
            const auto page = parsePageNumber(q.requireText("page"), kMaxPage);
            if (!page)
                throw BadRequest("malformed parameter page");
            // Both lists share the query and paging and differ in the row: five fields for the
            // mall, four for items. Every row ends in "|" and the total follows the last one, so
            // without rows the reply is the total alone.
            const bool mall = action == "getmalllist";
            const PurchasePage list = m_db.purchases(code, mall ? PurchaseKind::Mall : PurchaseKind::PaiPai, *page,
                                                     kPageSize, confirmedBefore());
            std::string body;
            for (const auto &p : list.rows) {
                if (mall) {
                    body += replyField(p.orderNumber) + "," + formatLocalTime(p.createdAt) + ","
                        + formatCents(p.priceCents) + "," + formatCents(p.cashCents) + ","
                        + (p.confirmed ? "已确认" : "待确认") + "|";
                } else {
                    body += replyField(p.name) + "," + std::to_string(p.rebatePercent) + ","
                        + formatCents(p.cashCents) + "," + (p.confirmed ? "1" : "0") + "|";
                }
            }
            return sendText(res, body + std::to_string(list.total));
        }
        if (action == "gettxlist") {
            const std::string code = q.requireCode();
            // Taken once, so that the payouts and the withdrawable sum are judged at the same
            // moment even if a second passes between the two calls.
            const std::int64_t cutoff = confirmedBefore();
            std::string body;
            for (const auto &r : m_db.payouts(code, cutoff)) {
                body += formatLocalTime(r.createdAt) + "," + formatCents(r.amountCents) + "," + (r.paid ? "1" : "0")
                    + "|";
            }
            // The amount stands after the last "|", in the place the total has in the purchase
            // lists.
            return sendText(res, body + formatWithdrawable(m_db.withdrawableCents(code, cutoff)));
        }
        if (action == "pptixian" || action == "editmail") {
            const std::string mail = payoutAccount(q.requireRaw("mail"));
            const std::string code = q.requireCode();
            // Tested after cleaning, so an account of blanks alone is refused too, for both
            // actions.
            if (mail.empty())
                return sendText(res, "请填写财付通帐号");
            if (action == "pptixian")
                m_db.requestPayout(code, mail, now(), confirmedBefore());
            else
                m_db.setMail(code, mail);
            return sendText(res, "ok");
        }
        if (action == "checklog") {
            // A bare "0" means no notice. Otherwise the text comes first and its address follows
            // the first "|".
            if (!m_options.hasNotice)
                return sendText(res, "0");
            return sendText(res, replyField(m_options.notice) + "|" + noticeAddress(m_options.noticeUrl));
        }
        throw BadRequest("unknown action");
    } catch (const BadRequest &e) {
        sendText(res, e.what(), 400);
    }
}

void DemoService::handleHome(const httplib::Request &, httplib::Response &res)
{
    sendHtml(res, homePage(m_db.items(), m_options.confirmAfterSeconds));
}

void DemoService::handleFeedback(const httplib::Request &req, httplib::Response &res, bool post)
{
    try {
        const Query q(requestParams(req, post), kMaxFormValueBytes);
        const auto content = q.text("content");
        // The presence of content decides whether a message is being sent. Without it a GET shows
        // the page and a POST is refused.
        if (!content) {
            if (post)
                throw BadRequest("缺少留言内容");
            const auto sent = q.text("sent");
            return sendHtml(res, feedbackPage(m_db.recentMessages(20), sent && *sent == "1", std::string()));
        }
        const std::string name = trimmed(q.text("name").value_or(std::string()));
        const std::string text = trimmed(*content);
        std::string error;
        // The first failing test decides the message. Control characters are refused in the name
        // only, since the content may have several lines.
        if (text.empty())
            error = "请填写留言内容。";
        else if (utf8Length(text) > kMaxFeedbackChars)
            error = "留言太长了，请不要超过 1000 个字。";
        else if (utf8Length(name) > kMaxFeedbackNameChars || hasControlCharacter(name))
            error = "称呼太长或含有不允许的字符。";
        // Nothing has been stored at this point; the page comes back with the reason and status
        // 400.
        if (!error.empty())
            return sendHtml(res, feedbackPage(m_db.recentMessages(20), false, error), 400);
        m_db.addMessage(name, text, now());
        // Redirects so that a reload does not post the message again; sent=1 makes the next page
        // say thanks.
        res.status = 303;
        res.set_header("Location", "/ly.aspx?sent=1");
        res.set_content("", kTextType);
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

void DemoService::handleGifts(const httplib::Request &, httplib::Response &res)
{
    sendHtml(res, giftPage(m_db.gifts()));
}

void DemoService::handleMallListing(const httplib::Request &req, httplib::Response &res)
{
    try {
        const Query q(splitQuery(req.target), kMaxActionValueBytes);
        // An absent kind and an empty one both mean all categories. The navigation link sends the
        // empty one.
        const std::string kindText = q.text("kind").value_or(std::string());
        const std::string code = q.code().value_or(std::string());
        std::optional<int> kind;
        if (!kindText.empty()) {
            // Two tests are needed: the text must be a number within the bound, and that number
            // must be a known category. Either failure gives the same 404.
            const auto number = parsePageNumber(kindText, 1000);
            if (!number || !categoryCaption(*number))
                return sendBadPage(res, "没有这个商城分类。", 404);
            kind = *number;
        }
        const auto offers = m_db.offers(kind);
        std::vector<MallCategoryView> views;
        // Walks the seed table rather than the offers, so categories keep their fixed order and
        // one without offers still gets a view, which the page fills with a note.
        for (std::size_t i = 0; i < kSeedCategoryCount; ++i) {
            const auto &c = kSeedCategories[i];
            if (kind && *kind != c.kind)
                continue;
            MallCategoryView view{c.kind, c.caption, {}};
            for (const auto &o : offers) {
                if (o.kind == c.kind)
                    view.offers.push_back(o);
            }
            views.push_back(std::move(view));
        }
        sendHtml(res, mallListingPage(views, kind, code));
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

void DemoService::handleSearch(const httplib::Request &req, httplib::Response &res)
{
    try {
        const Query q(splitQuery(req.target), kMaxActionValueBytes);
        const std::string keywords = trimmed(q.text("q").value_or(std::string()));
        const std::string code = q.code().value_or(std::string());
        std::vector<std::string> terms;
        std::size_t start = 0;
        // Splits at blanks and skips empty pieces: "a  b" gives "a" and "b", because the second
        // blank is found right at start. Setting start one past the end also finishes the loop
        // after the last word.
        while (start < keywords.size()) {
            auto end = keywords.find(' ', start);
            if (end == std::string::npos)
                end = keywords.size();
            if (end > start)
                terms.push_back(asciiLower(keywords.substr(start, end - start)));
            start = end + 1;
        }
        std::vector<CatalogItem> hits;
        for (const auto &item : m_db.items()) {
            const std::string name = asciiLower(item.name);
            // Every term has to occur in the name, in any order. With no terms this stays true, so
            // an empty search lists the whole catalog.
            bool all = true;
            for (const auto &t : terms)
                all = all && name.find(t) != std::string::npos;
            if (all)
                hits.push_back(item);
        }
        sendHtml(res, searchPage(keywords, hits, code));
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

void DemoService::handleBuy(const httplib::Request &req, httplib::Response &res, bool post)
{
    try {
        const Query q(requestParams(req, post), kMaxActionValueBytes);
        // Ids are lower-case in the catalog, so a link typed in capitals still finds its item.
        const std::string id = asciiLower(q.requireText("item"));
        const std::string code = q.requireCode();
        const auto item = m_db.findItem(id);
        if (!item)
            return sendBadPage(res, "没有这件宝贝。", 404);
        // Both methods run the same checks up to here, so a confirmation page is not shown for an
        // item whose POST would then be unknown.
        if (!post)
            return sendHtml(res, buyConfirmPage(*item, code));
        redirectToPurchase(res, m_db.recordPaipaiPurchase(code, *item, now()), code);
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

void DemoService::handleMallBuy(const httplib::Request &req, httplib::Response &res, bool post)
{
    try {
        const Query q(requestParams(req, post), kMaxActionValueBytes);
        // Serves as a bounded number parser here. Text that is no number ends in the same 404 as
        // an offer that does not exist.
        const auto offerId = parsePageNumber(q.requireText("offer"), 100000000);
        const std::string code = q.requireCode();
        const auto offer = offerId ? m_db.findOffer(*offerId) : std::nullopt;
        if (!offer)
            return sendBadPage(res, "没有这个商城商品。", 404);
        if (!post)
            return sendHtml(res, mallBuyConfirmPage(*offer, code));
        redirectToPurchase(res, m_db.recordMallPurchase(code, *offer, now()), code);
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

// Shows a purchase without changing anything, so it can be reloaded freely. The cutoff is computed
// anew each time.
void DemoService::handleBought(const httplib::Request &req, httplib::Response &res)
{
    try {
        const Query q(splitQuery(req.target), kMaxActionValueBytes);
        const auto id = parsePageNumber(q.requireText("id"), 999999999);
        const std::string code = q.requireCode();
        // Handed to findPurchase() and read again afterwards to choose between the mall and the
        // item wording; it has a value even if nothing is found.
        PurchaseKind kind = PurchaseKind::PaiPai;
        // Another code's purchase is as unknown as one that was never made.
        const auto purchase = id ? m_db.findPurchase(code, *id, confirmedBefore(), kind) : std::nullopt;
        if (!purchase)
            return sendBadPage(res, "没有这笔购买。", 404);
        sendHtml(res, purchaseRecordedPage(*purchase, kind == PurchaseKind::Mall, m_options.confirmAfterSeconds));
    } catch (const BadRequest &e) {
        sendBadPage(res, e.what());
    }
}

} // namespace demo
