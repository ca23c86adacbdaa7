#pragma once
// What the click-out record tells the buyer: each click-out checked against the purchases the
// service lists for the client code it was made with, one purchase for one click-out, and the
// text of a claim for a missing rebate.

#include "core/AppConfig.h"
#include "core/ClickoutLog.h"
#include "service/ReplyGrammar.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace ClickoutReport {

// A purchase shows in the service's lists only after the buyer confirms receipt, which can be
// weeks after the click; a claim makes sense once a click is this old and still unmatched.
constexpr int kClaimAfterDays = 15;

// A mall purchase the service times a little before the click still counts as after it: the
// buyer's clock and the service's need not agree.
constexpr qint64 kClockSkewSecs = 15 * 60;

enum class State {
    Unchecked,        // "未核对": not checked (yet), or its list could not be read to the end
    Rebated,          // "已返": in the list and rebated
    AwaitingRebate,   // "待返利": in the list, not rebated yet
    AwaitingReceipt,  // "等待确认收货": an item not in the list, younger than kClaimAfterDays
    AwaitingMall,     // "等待商城确认": a mall offer not in the list, younger than kClaimAfterDays
    PossiblyMissed,   // "可能漏单": not in the list kClaimAfterDays after the click
    NotBought,        // "未购买": the buyer marked it so
    Unverifiable,     // "无法核对": nothing in the lists can be matched to it soundly
};
QString StateText(State state);
// A line that tells the buyer what the state means and what to do, or empty.
QString StateHint(State state);
// Whether a claim can be made for a click-out in `state`.
bool ClaimOffered(const Clickout &clickout, State state);

struct PaipaiPurchase
{
    PaipaiPurchase() = default;
    PaipaiPurchase(const QString &listedName, bool isRebated, const QString &listedRate = QString(),
                   const QString &listedCash = QString())
        : name(listedName), rebated(isRebated), rate(listedRate), cash(listedCash)
    {
    }

    QString name;
    bool rebated = false;
    // The rebate rate and cash as the list gives them ("7", "7%"; "4.20").
    QString rate;
    QString cash;
};

// A mall purchase is matched by the record the mall list gives.
using MallPurchase = MallRecord;

// The lists read for one client code. `complete` is false when a list was not read to its end
// (then only what was found counts; nothing is concluded from what was not).
struct CodeLists
{
    bool paipaiRead = false;
    bool paipaiComplete = false;
    QList<PaipaiPurchase> paipai;
    bool mallRead = false;
    bool mallComplete = false;
    QList<MallPurchase> mall;
    // The zone the service gives its purchase times in (the configuration's serviceTimeZone).
    QTimeZone serviceZone = AppConfig::defaultServiceTimeZone();
};

// Which lists a check needs: for each client code that has click-outs to check, whether its
// PaiPai list and its mall list are needed.
struct ListNeed
{
    QString code;
    bool paipai = false;
    bool mall = false;
};
QList<ListNeed> ListsNeeded(const QList<Clickout> &clickouts);

// The states of `clickouts` (in their order) against the lists of their codes. Purchases are
// matched one to one, oldest click-out first. Item click-outs match a PaiPai purchase of the
// same name (compared with compatibility forms folded and blanks made one; a name the service
// shortened with "…" matches the names it begins), one whose rebate rate and cash are the
// click-out's before any other. Mall click-outs match a mall purchase at the listed price made
// after the click (its time read in the lists' serviceZone, up to kClockSkewSecs before).
// `mallMatched`, when given, gets for each click-out (in their order) the index in its code's
// mall list of the purchase it took, or -1.
QList<State> Reconcile(const QList<Clickout> &clickouts, const QHash<QString, CodeLists> &lists,
                       const QDateTime &now, QList<qsizetype> *mallMatched = nullptr);

QList<PaipaiPurchase> PaipaiPurchases(const QList<PaipaiRecord> &records);

// The local time of a click-out as the record shows it, and with its zone for claims and
// exports ("2026-12-16 18:40:00 +08:00").
QString LocalTimeText(const QDateTime &utc);
QString LocalTimeWithZone(const QDateTime &utc);

// A plain-text claim for a missing rebate; only what is known is written. The account named is
// the one the click was made under (none when the record does not know it), whoever is
// signed in now: the client code and the account go together.
QString ClaimText(const Clickout &clickout, State state);

// An amount such as "59.99", "59.9元" or "60" in cents; false when it is not one.
bool ParseCents(const QString &text, qint64 *cents);

} // namespace ClickoutReport
