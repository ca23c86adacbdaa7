#pragma once

// The demo service's SQLite store: accounts, the catalog, purchases, payout requests,
// feedback messages and gifts. One connection, serialised by a mutex, since the HTTP server
// calls in from several threads. Every statement binds its values.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace demo {

struct Account
{
    std::string username;
    std::string passwordHash;
    std::string code;
    std::string mail;
    int points = 0;
};

struct CatalogItem
{
    std::string id;
    std::string name;
    std::int64_t priceCents = 0;
    int rebatePercent = 0;
};

struct MallOffer
{
    std::int64_t id = 0;
    int kind = 0;
    std::string mall;
    std::string title;
    std::int64_t priceCents = 0;
    int rebatePercent = 0;
};

enum class PurchaseKind { PaiPai, Mall };

struct Purchase
{
    std::int64_t id = 0;
    std::string orderNumber;
    std::string name;
    std::int64_t priceCents = 0;
    int rebatePercent = 0;
    std::int64_t cashCents = 0;
    std::int64_t createdAt = 0;
    bool confirmed = false;
};

struct PurchasePage
{
    std::vector<Purchase> rows;
    std::int64_t total = 0;
};

struct PayoutRequest
{
    std::int64_t createdAt = 0;
    std::int64_t amountCents = 0;
    bool paid = false;
};

struct FeedbackMessage
{
    std::string name;
    std::string content;
    std::int64_t createdAt = 0;
};

struct Gift
{
    std::string name;
    int points = 0;
};

// The rebate a purchase earns: price times rate, rounded to the nearest cent.
std::int64_t rebateCents(std::int64_t priceCents, int percent);

class DemoDatabase
{
public:
    static constexpr int kStartingPoints = 10;

    // Opens (creating when needed) the database at path, ":memory:" included, creates the
    // schema and inserts the seed data once. Throws std::runtime_error on failure.
    explicit DemoDatabase(const std::string &path);
    ~DemoDatabase();
    DemoDatabase(const DemoDatabase &) = delete;
    DemoDatabase &operator=(const DemoDatabase &) = delete;

    // Creates the account under the client code it asked for, unless another account
    // already holds that code: then under a fresh code from freshCode() that nothing in the
    // database uses yet. Returns the code the account got; nothing when the user name is taken.
    std::optional<std::string> createAccount(const std::string &username, const std::string &passwordHash,
                                             const std::string &code, std::int64_t now,
                                             const std::function<std::string()> &freshCode);
    std::optional<Account> findAccount(const std::string &username);
    // Stores a new password hash for the account, provided it still holds oldHash.
    bool replacePasswordHash(const std::string &username, const std::string &oldHash, const std::string &newHash);
    // Sets the payout account of every account that carries the code.
    void setMail(const std::string &code, const std::string &mail);

    std::optional<CatalogItem> findItem(const std::string &id);
    std::vector<CatalogItem> items();
    std::vector<MallOffer> offers(std::optional<int> kind);
    std::optional<MallOffer> findOffer(std::int64_t id);
    std::vector<Gift> gifts();

    // Records a purchase for the code and returns it as stored.
    Purchase recordPaipaiPurchase(const std::string &code, const CatalogItem &item, std::int64_t now);
    Purchase recordMallPurchase(const std::string &code, const MallOffer &offer, std::int64_t now);

    // The purchase with this id, provided it was made under the code (nothing otherwise);
    // kind receives whether it is a marketplace or a mall purchase.
    std::optional<Purchase> findPurchase(const std::string &code, std::int64_t id, std::int64_t confirmedBefore,
                                         PurchaseKind &kind);

    // Purchases of one kind for the code, newest first. A purchase counts as confirmed once
    // it was made at or before confirmedBefore.
    PurchasePage purchases(const std::string &code, PurchaseKind kind, int page, int pageSize,
                           std::int64_t confirmedBefore);

    // Confirmed rebates of the code not yet requested.
    std::int64_t withdrawableCents(const std::string &code, std::int64_t confirmedBefore);
    // Payout requests of the code, newest first; a request counts as paid once made at or
    // before paidBefore.
    std::vector<PayoutRequest> payouts(const std::string &code, std::int64_t paidBefore);
    // Files a payout request of the whole withdrawable amount; returns the amount (0: none filed).
    std::int64_t requestPayout(const std::string &code, const std::string &mail, std::int64_t now,
                               std::int64_t confirmedBefore);

    void addMessage(const std::string &name, const std::string &content, std::int64_t now);
    std::vector<FeedbackMessage> recentMessages(int limit);

private:
    void exec(const char *sql);
    bool codeInUse(const std::string &code, bool byAccountsOnly);
    void createSchema();
    void seedOnce();
    Purchase recordPurchase(const std::string &code, const char *kind, const std::string &name,
                            std::int64_t priceCents, int rebatePercent, std::int64_t now,
                            const std::function<std::string(std::int64_t, std::int64_t)> &orderNumber);

    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace demo
