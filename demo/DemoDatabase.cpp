/*
 * Keeps the demo shop's accounts, catalogue, purchases, payouts and messages in one SQLite
 * connection, creating and seeding the tables when it is opened. The connection has no lock of its
 * own, so the methods called from outside take m_mutex, and changes that need several statements
 * also run in a Transaction. Purchases are stored under a code; once they are old enough by a time
 * limit the caller passes, requestPayout gathers the unpaid ones into one payout and marks them.
 * SQLite errors are thrown as std::runtime_error, while a single row that is not found comes back
 * as an empty optional.
 */
#include "DemoDatabase.h"

#include "DemoSeed.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <ctime>
#include <stdexcept>

namespace demo {

namespace {

// Copies the connection's latest message into the exception, so it has to run before another call
// on the same connection replaces that message. A null db means that not even the handle could be
// allocated.
[[noreturn]] void fail(sqlite3 *db, const std::string &what)
{
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement, finalised on scope exit. Bind indexes start at 1.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        // When this throws, the destructor does not run, but a failed prepare leaves m_stmt null,
        // so nothing leaks.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // Two copies would finalise the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const std::string &value)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so callers may bind temporaries that
        // are gone before the statement runs.
        check(sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement &bindNull(int index)
    {
        check(sqlite3_bind_null(m_stmt, index));
        return *this;
    }

    // True while a row is available.
    bool step()
    {
        // Anything but a row or the end throws, for example a lock that another connection held
        // longer than the busy timeout.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db, "step");
    }
    // Runs a statement that returns no rows; returns the SQLite result code.
    int run()
    {
        const int rc = sqlite3_step(m_stmt);
        // A row counts as a failure here too, so this suits INSERT and UPDATE but not SELECT.
        if (rc != SQLITE_DONE)
            fail(m_db, "run");
        return rc;
    }

    std::string text(int column) const
    {
        // Columns count from 0, unlike binds. The text is fetched before its size, because
        // fetching may convert the value and change the number of bytes. NULL becomes an empty
        // string.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(m_db, "bind");
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Commits on commit(), rolls back otherwise.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db)
        : m_db(db)
    {
        // IMMEDIATE takes the write lock at the start, so what is read inside the transaction
        // still holds when it writes, even if another process uses the same file.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db, "begin");
    }
    ~Transaction()
    {
        // Also reached by an early return, an exception or a failed COMMIT, since m_done is set
        // only after success. The result is ignored because a destructor must not throw.
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(m_db, "commit");
        m_done = true;
    }

private:
    sqlite3 *m_db;
    bool m_done = false;
};

// These names must match the CHECK on purchases.kind and the literals that the two record methods
// pass.
const char *kindName(PurchaseKind kind)
{
    return kind == PurchaseKind::PaiPai ? "paipai" : "mall";
}

// Expects the columns in the order id, order_no, name, price_cents, rebate_percent, cash_cents,
// created_at; a query may add more behind them, as findPurchase does.
Purchase readPurchase(const Statement &s, std::int64_t confirmedBefore)
{
    Purchase p;
    p.id = s.integer(0);
    p.orderNumber = s.text(1);
    p.name = s.text(2);
    p.priceCents = s.integer(3);
    p.rebatePercent = static_cast<int>(s.integer(4));
    p.cashCents = s.integer(5);
    p.createdAt = s.integer(6);
    // Not stored but worked out on each read: with a limit of 100, a purchase made at 100 is
    // confirmed and one made at 101 is not.
    p.confirmed = p.createdAt <= confirmedBefore;
    return p;
}

} // namespace

std::int64_t rebateCents(std::int64_t priceCents, int percent)
{
    // Rounds half a cent up in whole numbers: 1990 at 5 % is 99.5 and gives 100, 1989 is 99.45 and
    // gives 99. This holds for prices that are not negative.
    return (priceCents * percent + 50) / 100;
}

DemoDatabase::DemoDatabase(const std::string &path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that must be closed, and the message belongs
        // to that handle, so it is copied first.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    try {
        // Waits up to five seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 5000);
        // SQLite keeps this setting per connection, so it is needed at every open for the
        // payout_id reference to be enforced.
        exec("PRAGMA foreign_keys = ON");
        createSchema();
        seedOnce();
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

DemoDatabase::~DemoDatabase()
{
    // sqlite3_close refuses while statements are open; here every Statement ends with the method
    // that made it.
    sqlite3_close(m_db);
}

void DemoDatabase::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, sql);
}

// Runs at every start and leaves existing tables as they are, so a column changed here does not
// reach a database that was created before.
void DemoDatabase::createSchema()
{
    exec("CREATE TABLE IF NOT EXISTS meta ("
         " key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS accounts ("
         " id INTEGER PRIMARY KEY,"
         " username TEXT NOT NULL UNIQUE,"
         " password_hash TEXT NOT NULL,"
         " code TEXT NOT NULL,"
         " mail TEXT NOT NULL DEFAULT '',"
         " points INTEGER NOT NULL,"
         " created_at INTEGER NOT NULL)");
    // Not a unique index: only the check in createAccount keeps two accounts from sharing a code.
    exec("CREATE INDEX IF NOT EXISTS accounts_code ON accounts(code)");
    exec("CREATE TABLE IF NOT EXISTS items ("
         " id TEXT PRIMARY KEY,"
         " name TEXT NOT NULL,"
         " price_cents INTEGER NOT NULL,"
         " rebate_percent INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS mall_offers ("
         " id INTEGER PRIMARY KEY,"
         " kind INTEGER NOT NULL,"
         " mall TEXT NOT NULL,"
         " title TEXT NOT NULL,"
         " price_cents INTEGER NOT NULL,"
         " rebate_percent INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS payouts ("
         " id INTEGER PRIMARY KEY,"
         " code TEXT NOT NULL,"
         " mail TEXT NOT NULL,"
         " amount_cents INTEGER NOT NULL,"
         " created_at INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS payouts_code ON payouts(code, created_at)");
    // Name, price and percentage are copied from the item or offer, so a purchase keeps its terms
    // if the catalogue changes. A NULL payout_id means that the rebate has not been claimed yet.
    exec("CREATE TABLE IF NOT EXISTS purchases ("
         " id INTEGER PRIMARY KEY,"
         " code TEXT NOT NULL,"
         " kind TEXT NOT NULL CHECK (kind IN ('paipai', 'mall')),"
         " order_no TEXT NOT NULL,"
         " name TEXT NOT NULL,"
         " price_cents INTEGER NOT NULL,"
         " rebate_percent INTEGER NOT NULL,"
         " cash_cents INTEGER NOT NULL,"
         " created_at INTEGER NOT NULL,"
         " payout_id INTEGER REFERENCES payouts(id))");
    // The column order fits purchases(), which filters by code and kind and sorts by time.
    exec("CREATE INDEX IF NOT EXISTS purchases_code ON purchases(code, kind, created_at)");
    exec("CREATE TABLE IF NOT EXISTS messages ("
         " id INTEGER PRIMARY KEY,"
         " name TEXT NOT NULL,"
         " content TEXT NOT NULL,"
         " created_at INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS gifts ("
         " id INTEGER PRIMARY KEY,"
         " name TEXT NOT NULL,"
         " points INTEGER NOT NULL)");
    exec("INSERT OR IGNORE INTO meta(key, value) VALUES ('schema_version', '1')");
}

void DemoDatabase::seedOnce()
{
    // The test for the marker and the inserts share one transaction, so two processes opening a
    // new file cannot both seed it, and a failure halfway leaves neither rows nor marker.
    Transaction tx(m_db);
    {
        Statement s(m_db, "SELECT value FROM meta WHERE key = 'seeded'");
        if (s.step())
            return;
    }
    for (std::size_t i = 0; i < kSeedItemCount; ++i) {
        const auto &it = kSeedItems[i];
        Statement s(m_db, "INSERT INTO items(id, name, price_cents, rebate_percent) VALUES (?, ?, ?, ?)");
        s.bind(1, std::string(it.id)).bind(2, std::string(it.name)).bind(3, std::int64_t(it.priceCents))
            .bind(4, std::int64_t(it.rebatePercent)).run();
    }
    // The ids follow the order of the array, and offers() sorts by id, so the seed order is also
    // the order of display.
    for (std::size_t i = 0; i < kSeedOfferCount; ++i) {
        const auto &o = kSeedOffers[i];
        Statement s(m_db, "INSERT INTO mall_offers(kind, mall, title, price_cents, rebate_percent)"
                          " VALUES (?, ?, ?, ?, ?)");
        s.bind(1, std::int64_t(o.kind)).bind(2, std::string(o.mall)).bind(3, std::string(o.title))
            .bind(4, std::int64_t(o.priceCents)).bind(5, std::int64_t(o.rebatePercent)).run();
    }
    for (std::size_t i = 0; i < kSeedGiftCount; ++i) {
        Statement s(m_db, "INSERT INTO gifts(name, points) VALUES (?, ?)");
        s.bind(1, std::string(kSeedGifts[i].name)).bind(2, std::int64_t(kSeedGifts[i].points)).run();
    }
    Statement(m_db, "INSERT INTO meta(key, value) VALUES ('seeded', '1')").run();
    tx.commit();
}

// The caller must already hold m_mutex. The short form looks at accounts only; the long one also
// finds codes that merely have purchases or payouts.
bool DemoDatabase::codeInUse(const std::string &code, bool byAccountsOnly)
{
    Statement s(m_db, byAccountsOnly ? "SELECT 1 FROM accounts WHERE code = ?1"
                                     : "SELECT 1 FROM accounts WHERE code = ?1"
                                       " UNION ALL SELECT 1 FROM purchases WHERE code = ?1"
                                       " UNION ALL SELECT 1 FROM payouts WHERE code = ?1 LIMIT 1");
    s.bind(1, code);
    return s.step();
}

// An empty result means that the username is taken. Otherwise the caller must use the returned
// code, which can differ from the one it asked for.
std::optional<std::string> DemoDatabase::createAccount(const std::string &username, const std::string &passwordHash,
                                                       const std::string &code, std::int64_t now,
                                                       const std::function<std::string()> &freshCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Transaction tx(m_db);
    {
        Statement s(m_db, "SELECT 1 FROM accounts WHERE username = ?");
        s.bind(1, username);
        if (s.step())
            return std::nullopt;
    }
    // Purchases under a code belong to whoever holds it: a second account must never share
    // the rebates of the first.
    std::string granted = code;
    // The requested code is refused only if an account holds it, so someone who bought under it
    // before registering keeps those rebates. A drawn code must be free of purchases and payouts
    // too, or the new account would inherit a stranger's. freshCode runs with the mutex held, so
    // it must not call back into this class.
    while (codeInUse(granted, granted == code))
        granted = freshCode();
    Statement(m_db, "INSERT INTO accounts(username, password_hash, code, points, created_at) VALUES (?, ?, ?, ?, ?)")
        .bind(1, username).bind(2, passwordHash).bind(3, granted).bind(4, std::int64_t(kStartingPoints)).bind(5, now)
        .run();
    tx.commit();
    return granted;
}

std::optional<Account> DemoDatabase::findAccount(const std::string &username)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(m_db, "SELECT username, password_hash, code, mail, points FROM accounts WHERE username = ?");
    s.bind(1, username);
    if (!s.step())
        return std::nullopt;
    // The column numbers follow the SELECT list above, not the table, so the two have to change
    // together.
    Account a;
    a.username = s.text(0);
    a.passwordHash = s.text(1);
    a.code = s.text(2);
    a.mail = s.text(3);
    a.points = static_cast<int>(s.integer(4));
    return a;
}

// Replaces the hash only if it is still the one the caller read. If two calls both start from A,
// the first stores B; the second no longer finds A, changes nothing and returns false.
bool DemoDatabase::replacePasswordHash(const std::string &username, const std::string &oldHash,
                                       const std::string &newHash)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement(m_db, "UPDATE accounts SET password_hash = ? WHERE username = ? AND password_hash = ?")
        .bind(1, newHash).bind(2, username).bind(3, oldHash).run();
    // Counts the rows of the latest UPDATE; the lock keeps another thread's write from coming in
    // between.
    return sqlite3_changes(m_db) == 1;
}

// A code without an account changes nothing and raises no error.
void DemoDatabase::setMail(const std::string &code, const std::string &mail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement(m_db, "UPDATE accounts SET mail = ? WHERE code = ?").bind(1, mail).bind(2, code).run();
}

std::optional<CatalogItem> DemoDatabase::findItem(const std::string &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(m_db, "SELECT id, name, price_cents, rebate_percent FROM items WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return CatalogItem{s.text(0), s.text(1), s.integer(2), static_cast<int>(s.integer(3))};
}

std::vector<CatalogItem> DemoDatabase::items()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CatalogItem> out;
    // The id is text, so rowid is what keeps the order of insertion.
    Statement s(m_db, "SELECT id, name, price_cents, rebate_percent FROM items ORDER BY rowid");
    while (s.step())
        out.push_back(CatalogItem{s.text(0), s.text(1), s.integer(2), static_cast<int>(s.integer(3))});
    return out;
}

std::vector<MallOffer> DemoDatabase::offers(std::optional<int> kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<MallOffer> out;
    // One statement serves both cases: with NULL bound the first condition holds for every row,
    // with 2 bound only offers of kind 2 remain.
    Statement s(m_db, "SELECT id, kind, mall, title, price_cents, rebate_percent FROM mall_offers"
                      " WHERE ?1 IS NULL OR kind = ?1 ORDER BY id");
    if (kind)
        s.bind(1, std::int64_t(*kind));
    else
        s.bindNull(1);
    while (s.step()) {
        out.push_back(MallOffer{s.integer(0), static_cast<int>(s.integer(1)), s.text(2), s.text(3),
                                s.integer(4), static_cast<int>(s.integer(5))});
    }
    return out;
}

std::optional<MallOffer> DemoDatabase::findOffer(std::int64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(m_db, "SELECT id, kind, mall, title, price_cents, rebate_percent FROM mall_offers WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return MallOffer{s.integer(0), static_cast<int>(s.integer(1)), s.text(2), s.text(3), s.integer(4),
                     static_cast<int>(s.integer(5))};
}

std::vector<Gift> DemoDatabase::gifts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Gift> out;
    // Cheapest first; the id settles ties, so the order stays the same between calls.
    Statement s(m_db, "SELECT name, points FROM gifts ORDER BY points, id");
    while (s.step())
        out.push_back(Gift{s.text(0), static_cast<int>(s.integer(1))});
    return out;
}

Purchase DemoDatabase::recordPaipaiPurchase(const std::string &code, const CatalogItem &item, std::int64_t now)
{
    return recordPurchase(code, "paipai", item.name, item.priceCents, item.rebatePercent, now,
                          [](std::int64_t id, std::int64_t) {
                              char order[40];
                              // Id 42 gives "PP00000042"; an id of more than eight digits is
                              // printed in full.
                              std::snprintf(order, sizeof order, "PP%08lld", static_cast<long long>(id));
                              return std::string(order);
                          });
}

Purchase DemoDatabase::recordMallPurchase(const std::string &code, const MallOffer &offer, std::int64_t now)
{
    return recordPurchase(code, "mall", offer.mall + " " + offer.title, offer.priceCents, offer.rebatePercent, now,
                          [](std::int64_t id, std::int64_t when) {
                              const std::time_t t = static_cast<std::time_t>(when);
                              std::tm tm{};
                              // Uses the time zone of the process, so the date in the order number
                              // is the local day. The _r form writes to its own tm instead of a
                              // shared one.
                              localtime_r(&t, &tm);
                              char order[48];
                              // tm_year counts from 1900 and tm_mon from 0. Id 1234567 bought on 5
                              // March 2024 gives "KM20240305234567", with only the last six digits
                              // of the id.
                              std::snprintf(order, sizeof order, "KM%04d%02d%02d%06lld", tm.tm_year + 1900,
                                            tm.tm_mon + 1, tm.tm_mday, static_cast<long long>(id % 1000000));
                              return std::string(order);
                          });
}

// Inserts the row with an empty order number to learn its id, then fills the number in. Both steps
// are in one transaction, so no other connection sees the empty number. orderNumber runs with the
// mutex held and must not call back into this class.
Purchase DemoDatabase::recordPurchase(const std::string &code, const char *kind, const std::string &name,
                                      std::int64_t priceCents, int rebatePercent, std::int64_t now,
                                      const std::function<std::string(std::int64_t, std::int64_t)> &orderNumber)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Transaction tx(m_db);
    Purchase p;
    p.name = name;
    p.priceCents = priceCents;
    p.rebatePercent = rebatePercent;
    // Fixed at the time of purchase and stored; later sums add this value and do not work it out
    // again.
    p.cashCents = rebateCents(priceCents, rebatePercent);
    p.createdAt = now;
    Statement s(m_db, "INSERT INTO purchases(code, kind, order_no, name, price_cents, rebate_percent,"
                      " cash_cents, created_at) VALUES (?, ?, '', ?, ?, ?, ?, ?)");
    s.bind(1, code).bind(2, std::string(kind)).bind(3, p.name).bind(4, p.priceCents)
        .bind(5, std::int64_t(p.rebatePercent)).bind(6, p.cashCents).bind(7, now).run();
    // Belongs to the INSERT above because the mutex keeps other inserts off this connection.
    p.id = sqlite3_last_insert_rowid(m_db);
    // The order number is made from the row's own id.
    p.orderNumber = orderNumber(p.id, now);
    Statement(m_db, "UPDATE purchases SET order_no = ? WHERE id = ?").bind(1, p.orderNumber).bind(2, p.id).run();
    tx.commit();
    return p;
}

// Id and code must both match, so a purchase made under another code is reported as not found.
// kind is an output and stays untouched in that case.
std::optional<Purchase> DemoDatabase::findPurchase(const std::string &code, std::int64_t id,
                                                   std::int64_t confirmedBefore, PurchaseKind &kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(m_db, "SELECT id, order_no, name, price_cents, rebate_percent, cash_cents, created_at, kind"
                      " FROM purchases WHERE id = ? AND code = ?");
    s.bind(1, id).bind(2, code);
    if (!s.step())
        return std::nullopt;
    kind = s.text(7) == kindName(PurchaseKind::Mall) ? PurchaseKind::Mall : PurchaseKind::PaiPai;
    return readPurchase(s, confirmedBefore);
}

// Pages count from 1: page 3 with 20 a page skips 40 rows and returns rows 41 to 60. The total
// covers all pages, and a page past the end has no rows but still carries it.
PurchasePage DemoDatabase::purchases(const std::string &code, PurchaseKind kind, int page, int pageSize,
                                     std::int64_t confirmedBefore)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PurchasePage out;
    {
        Statement s(m_db, "SELECT COUNT(*) FROM purchases WHERE code = ? AND kind = ?");
        s.bind(1, code).bind(2, std::string(kindName(kind)));
        if (s.step())
            out.total = s.integer(0);
    }
    // Purchases made in the same second are ordered by id; without that, a row could appear on two
    // pages or on none.
    Statement s(m_db, "SELECT id, order_no, name, price_cents, rebate_percent, cash_cents, created_at"
                      " FROM purchases WHERE code = ? AND kind = ?"
                      " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    s.bind(1, code).bind(2, std::string(kindName(kind))).bind(3, std::int64_t(pageSize))
        .bind(4, std::int64_t(page - 1) * pageSize);
    while (s.step())
        out.rows.push_back(readPurchase(s, confirmedBefore));
    return out;
}

std::int64_t DemoDatabase::withdrawableCents(const std::string &code, std::int64_t confirmedBefore)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adds both kinds of purchase; COALESCE is needed because SUM over no rows is NULL. The
    // conditions must stay the same as in requestPayout, or the amount shown would differ from the
    // amount paid out.
    Statement s(m_db, "SELECT COALESCE(SUM(cash_cents), 0) FROM purchases"
                      " WHERE code = ? AND payout_id IS NULL AND created_at <= ?");
    s.bind(1, code).bind(2, confirmedBefore);
    return s.step() ? s.integer(0) : 0;
}

std::vector<PayoutRequest> DemoDatabase::payouts(const std::string &code, std::int64_t paidBefore)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<PayoutRequest> out;
    Statement s(m_db, "SELECT created_at, amount_cents FROM payouts WHERE code = ?"
                      " ORDER BY created_at DESC, id DESC");
    s.bind(1, code);
    while (s.step()) {
        PayoutRequest r;
        r.createdAt = s.integer(0);
        r.amountCents = s.integer(1);
        // Worked out from the age of the request, in the same way as confirmed for purchases; no
        // payment is recorded.
        r.paid = r.createdAt <= paidBefore;
        out.push_back(r);
    }
    return out;
}

// Turns all confirmed, unclaimed purchases of a code into one payout and returns its amount. With
// 120 and 80 cents inside the limit and 50 after it, the payout is 200 and the 50 waits for a
// later request. A second request at once finds nothing left and returns 0.
std::int64_t DemoDatabase::requestPayout(const std::string &code, const std::string &mail, std::int64_t now,
                                         std::int64_t confirmedBefore)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Transaction tx(m_db);
    std::int64_t amount = 0;
    {
        Statement s(m_db, "SELECT COALESCE(SUM(cash_cents), 0) FROM purchases"
                          " WHERE code = ? AND payout_id IS NULL AND created_at <= ?");
        s.bind(1, code).bind(2, confirmedBefore);
        if (s.step())
            amount = s.integer(0);
    }
    // Leaves before any write, so the rollback has nothing to undo and no empty payout is stored.
    if (amount <= 0)
        return 0;
    Statement(m_db, "INSERT INTO payouts(code, mail, amount_cents, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, code).bind(2, mail).bind(3, amount).bind(4, now).run();
    const std::int64_t payoutId = sqlite3_last_insert_rowid(m_db);
    // Repeats the conditions of the sum, so exactly the purchases that were added up are marked.
    // The transaction keeps that set unchanged between the two statements.
    Statement(m_db, "UPDATE purchases SET payout_id = ? WHERE code = ? AND payout_id IS NULL AND created_at <= ?")
        .bind(1, payoutId).bind(2, code).bind(3, confirmedBefore).run();
    tx.commit();
    return amount;
}

void DemoDatabase::addMessage(const std::string &name, const std::string &content, std::int64_t now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement(m_db, "INSERT INTO messages(name, content, created_at) VALUES (?, ?, ?)")
        .bind(1, name).bind(2, content).bind(3, now).run();
}

std::vector<FeedbackMessage> DemoDatabase::recentMessages(int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FeedbackMessage> out;
    // The highest ids are the newest messages, so the result runs from newest to oldest. SQLite
    // reads a negative limit as no limit.
    Statement s(m_db, "SELECT name, content, created_at FROM messages ORDER BY id DESC LIMIT ?");
    s.bind(1, std::int64_t(limit));
    while (s.step())
        out.push_back(FeedbackMessage{s.text(0), s.text(1), s.integer(2)});
    return out;
}

} // namespace demo
