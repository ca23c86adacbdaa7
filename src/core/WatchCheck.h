#pragma once
// What the watch saw of one client code's lists, and what changed between two such views.
// Pure: the scheduler (core/Watch) reads the lists and keeps the snapshot; this part only
// compares, so every rule can be checked with a table of before/after replies.

#include "core/ClickoutLog.h"
#include "core/WatchNotice.h"
#include "service/ReplyGrammar.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct WatchSnapshot
{
    // The purchase list ("getlist") and the mall list ("getmalllist"): the total the service
    // gave and the pages as last known.
    int paipaiTotal = 0;
    QList<QList<PaipaiRecord>> paipaiPages;
    int mallTotal = 0;
    QList<QList<MallRecord>> mallPages;
    // The payout list ("gettxlist"): its records and the withdrawable amount as given.
    QList<PayoutRecord> payouts;
    QString withdrawable;
    // Click-outs of this code that were "可能漏单", by row id, with the text a notice names
    // them by.
    QMap<qint64, QString> missed;

    QByteArray toBytes() const;
    // False (and *out untouched) when `bytes` is no snapshot this version wrote.
    static bool fromBytes(const QByteArray &bytes, WatchSnapshot *out);

    bool operator==(const WatchSnapshot &other) const;
};

namespace WatchCheck {

// An amount in cents as the notices print it: whole yuan without decimals ("3"), otherwise
// with two ("12.50").
QString AmountText(qint64 cents);

// How a claim notice names a click-out: the item's name; for a mall offer its product with
// the mall in brackets ("电水壶（乐购商城）"), or whichever of the two is known.
QString ClickoutName(const Clickout &clickout);

// The records of a paged list, pages joined in order.
template <class Record>
QList<Record> Rows(const QList<QList<Record>> &pages)
{
    QList<Record> out;
    for (const QList<Record> &page : pages)
        out.append(page);
    return out;
}

// A notice names at most this many purchases or click-outs; more are counted, the first named.
// Three short names still fit the two or three lines a desktop bubble shows; a longer list
// runs off it.
constexpr int kNamedAtMost = 3;

// What changed from `before` to `after`, at most one notice per kind, in the order
// NewPurchase, Rebated, PayoutProcessed, ClaimDue. `payoutAccount` is named in the notice of
// a processed payout: the account the service gave; empty when it gave none (then the notice
// names no account). `mallOrderNames` names new mall orders by order number (the shop and
// product of the click-out the purchase check pairs them with); an order without one is named
// by its number.
QList<WatchNotice> Changes(const WatchSnapshot &before, const WatchSnapshot &after, const QString &payoutAccount,
                           const QHash<QString, QString> &mallOrderNames = {});

// What the first check of a code tells: only the click-outs already due for a claim (every
// other change needs a view to compare with). Later checks tell a click-out only when it is
// newly due, so each is told once.
QList<WatchNotice> FirstCheck(const WatchSnapshot &after);

// Which lists differ between two views.
enum ListChange { PaipaiChanged = 1, MallChanged = 2, PayoutsChanged = 4 };
int ListsChanged(const WatchSnapshot &before, const WatchSnapshot &after);

} // namespace WatchCheck
