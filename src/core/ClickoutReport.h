#pragma once
// What the click-out record tells the buyer: each item click-out checked against the purchases
// the service credited, the text of a claim for a missing rebate, and the record as CSV.

#include "core/ClickoutLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class HttpClient;

namespace ClickoutReport {

enum class State { Credited, Pending, PossiblyMissed, NotAnItem };

// "已入账" when a credited purchase has the item's name, "等待确认" while the click is younger
// than 7 days, "可能漏单" after that; search and mall click-outs are not checked.
State Reconcile(const Clickout &clickout, const QSet<QString> &purchasedNames, const QDateTime &now);
QString StateText(State state);

// The names of the items in the PaiPai purchase list, page by page (at most `maxPages`), one
// request at a time through `http`. `progress(page, pages)` is called before each page and
// returns false to stop. Throws FetchFailure or AppError as the requests and replies do.
QSet<QString> PurchasedNames(HttpClient &http, const QString &serviceBase, const QString &code, int maxPages,
                             const std::function<bool(int page, int pages)> &progress);

// The local time of a click-out as the record shows it.
QString LocalTimeText(const QDateTime &utc);

// A plain-text claim for a missing rebate: time, item, item address, price, expected rebate
// and client code.
QString ClaimText(const Clickout &clickout);

// Rows as CSV: UTF-8 with a byte-order mark (spreadsheet programs then read Chinese right),
// CRLF line ends, fields quoted where they hold a comma, a quote or a line break. A field that
// a spreadsheet would take for a formula is prefixed with a quote mark.
QByteArray Csv(const QStringList &titles, const QList<QStringList> &rows);

} // namespace ClickoutReport
