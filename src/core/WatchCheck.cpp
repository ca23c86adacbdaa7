/*
 * Turns a view of one client code's lists into JSON bytes and back, and compares two such views to
 * produce the notices for the buyer. Watch loads the earlier snapshot through fromBytes, fills a
 * new one from the replies, stores it with toBytes, and only then calls Changes on the pair.
 * Changes flattens the pages with Rows, matches records by key rather than by position, adds up
 * amounts in cents, and prints them with AmountText. Nothing here keeps state between calls;
 * everything a comparison needs is in its arguments.
 */
#include "core/WatchCheck.h"

#include "core/ClickoutReport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written into every snapshot and required on reading. With another number here, stored snapshots
// are refused, and Watch then takes a new baseline and tells nothing for that check.
constexpr int kSnapshotVersion = 1;

QJsonArray RecordsToJson(const QList<QStringList> &records)
{
    QJsonArray out;
    for (const QStringList &fields : records)
        out.append(QJsonArray::fromStringList(fields));
    return out;
}

// The page level is kept in the JSON, and an empty page stays as an empty array, because Watch
// reuses known pages by their index when a list's total has not changed.
QJsonArray PagesToJson(const QList<QList<QStringList>> &pages)
{
    QJsonArray out;
    for (const QList<QStringList> &page : pages)
        out.append(RecordsToJson(page));
    return out;
}

// Appends to *out as it goes, so a false return can leave records already added; callers pass a
// list they discard on failure.
bool RecordsFromJson(const QJsonValue &value, QList<QStringList> *out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &record : value.toArray()) {
        if (!record.isArray())
            return false;
        QStringList fields;
        for (const QJsonValue &field : record.toArray()) {
            // A field that is not a string refuses the whole snapshot; toString() would turn it
            // into an empty string, and the record would then no longer match its key.
            if (!field.isString())
                return false;
            fields.append(field.toString());
        }
        out->append(fields);
    }
    return true;
}

bool PagesFromJson(const QJsonValue &value, QList<QList<QStringList>> *out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &page : value.toArray()) {
        QList<QStringList> records;
        if (!RecordsFromJson(page, &records))
            return false;
        out->append(records);
    }
    return true;
}

// An amount field of a list; 0 when it is no amount (the notice still names the purchase).
qint64 Cents(const QString &text)
{
    qint64 cents = 0;
    return ClickoutReport::ParseCents(text, &cents) ? cents : 0;
}

// The mall list's status of a rebated purchase, as the purchase record reads it.
bool MallRebated(const QString &status)
{
    const QString s = status.trimmed();
    return s == QLatin1String("1") || s == QStringLiteral("已返") || s == QStringLiteral("已返利")
        || s == QStringLiteral("已返现") || s == QStringLiteral("已确认");
}

// The purchase list has no order number: a purchase is known by its name, rate and cash.
// Purchases that look alike are counted, so a second one of the same is still new.
QString PaipaiKey(const QStringList &f)
{
    // The separator keeps neighbouring fields apart: without it "a1" + "2" and "a" + "12" would
    // give the same key. The rebate state in field 3 is left out, so a purchase keeps its key when
    // it is rebated. value() gives an empty string for a field that a short record lacks.
    return f.value(0) + QChar(0x1F) + f.value(1) + QChar(0x1F) + f.value(2);
}

// A payout is known by its time and amount.
QString PayoutKey(const QStringList &f)
{
    return f.value(0) + QChar(0x1F) + f.value(1);
}

} // namespace

QByteArray WatchSnapshot::toBytes() const
{
    QJsonObject missedJson;
    // JSON object keys are strings, so the row ids are written in decimal; fromBytes parses them
    // back.
    for (auto it = missed.cbegin(); it != missed.cend(); ++it)
        missedJson.insert(QString::number(it.key()), it.value());
    const QJsonObject o{{QStringLiteral("version"), kSnapshotVersion},
                        {QStringLiteral("paipaiTotal"), paipaiTotal},
                        {QStringLiteral("paipai"), PagesToJson(paipaiPages)},
                        {QStringLiteral("mallTotal"), mallTotal},
                        {QStringLiteral("mall"), PagesToJson(mallPages)},
                        {QStringLiteral("payouts"), RecordsToJson(payouts)},
                        {QStringLiteral("withdrawable"), withdrawable},
                        {QStringLiteral("missed"), missedJson}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool WatchSnapshot::fromBytes(const QByteArray &bytes, WatchSnapshot *out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // A missing or non-numeric version reads as 0 and is refused too.
    if (o.value(QStringLiteral("version")).toInt() != kSnapshotVersion)
        return false;
    // Filled apart and copied to *out only at the end, so a refusal halfway leaves the caller's
    // snapshot as it was.
    WatchSnapshot s;
    s.paipaiTotal = o.value(QStringLiteral("paipaiTotal")).toInt();
    s.mallTotal = o.value(QStringLiteral("mallTotal")).toInt();
    s.withdrawable = o.value(QStringLiteral("withdrawable")).toString();
    // A missing list is not an array and fails here, whereas a missing total reads as 0 and a
    // missing "missed" object as no entries.
    if (!PagesFromJson(o.value(QStringLiteral("paipai")), &s.paipaiPages)
        || !PagesFromJson(o.value(QStringLiteral("mall")), &s.mallPages)
        || !RecordsFromJson(o.value(QStringLiteral("payouts")), &s.payouts))
        return false;
    const QJsonObject missedJson = o.value(QStringLiteral("missed")).toObject();
    for (auto it = missedJson.begin(); it != missedJson.end(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        if (!ok)
            return false;
        s.missed.insert(id, it.value().toString());
    }
    *out = s;
    return true;
}

// A field added to the snapshot has to be added here, in toBytes and in fromBytes alike, or it is
// lost on storing or ignored in comparing.
bool WatchSnapshot::operator==(const WatchSnapshot &o) const
{
    return paipaiTotal == o.paipaiTotal && paipaiPages == o.paipaiPages && mallTotal == o.mallTotal
        && mallPages == o.mallPages && payouts == o.payouts && withdrawable == o.withdrawable && missed == o.missed;
}

namespace WatchCheck {

QString AmountText(qint64 cents)
{
    // The sign is taken apart from the digits because -5 / 100 is 0 and would lose it: -5 gives
    // "-0.05".
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    const qint64 v = qAbs(cents);
    if (v % 100 == 0)
        return sign + QString::number(v / 100);
    // The cents are padded to two digits: 1205 gives "12.05", not "12.5".
    return sign + QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
}

QString ClickoutName(const Clickout &c)
{
    if (c.kind != QLatin1String("mall"))
        return c.itemName;
    const QString product = c.itemName.trimmed();
    const QString shop = c.shop.trimmed();
    if (!product.isEmpty() && !shop.isEmpty())
        return product + QStringLiteral("（") + shop + QStringLiteral("）");
    // With both names blank the result is empty.
    return product.isEmpty() ? shop : product;
}

QList<QStringList> Rows(const QList<QList<QStringList>> &pages)
{
    QList<QStringList> out;
    for (const QList<QStringList> &page : pages)
        out.append(page);
    return out;
}

// Everything in `after` that `before` lacks counts as new, so an empty `before` would announce the
// whole history; Watch calls this only when it has read an earlier snapshot.
QList<WatchNotice> Changes(const WatchSnapshot &before, const WatchSnapshot &after, const QString &payoutAccount)
{
    QStringList newNames;
    qint64 newCents = 0;
    bool rebated = false;
    qint64 rebatedCents = 0;

    // Purchase list: how many more of each purchase, and how many more of them rebated.
    {
        // Signed counts per key, now minus before. One unrebated purchase before, and two alike
        // now with one of them rebated, give 1 in both maps: one new purchase and one rebate. A
        // purchase that has gone gives a negative count and no notice.
        QHash<QString, int> more;
        QHash<QString, int> moreRebated;
        const QList<QStringList> was = Rows(before.paipaiPages);
        const QList<QStringList> now = Rows(after.paipaiPages);
        for (const QStringList &f : now) {
            ++more[PaipaiKey(f)];
            if (f.value(3) == QLatin1String("1"))
                ++moreRebated[PaipaiKey(f)];
        }
        for (const QStringList &f : was) {
            --more[PaipaiKey(f)];
            if (f.value(3) == QLatin1String("1"))
                --moreRebated[PaipaiKey(f)];
        }
        // Each surplus is used up as it is reported, so a key with a count of 1 is told once even
        // when several records share it.
        for (const QStringList &f : now) {
            const QString key = PaipaiKey(f);
            if (more.value(key) > 0) {
                --more[key];
                newNames << f.value(0);
                newCents += Cents(f.value(2));
            }
            if (f.value(3) == QLatin1String("1") && moreRebated.value(key) > 0) {
                --moreRebated[key];
                rebated = true;
                rebatedCents += Cents(f.value(2));
            }
        }
    }

    // Mall list: by order number.
    {
        QHash<QString, bool> wasRebated;
        for (const QStringList &f : Rows(before.mallPages))
            wasRebated.insert(f.value(0), MallRebated(f.value(4)));
        for (const QStringList &f : Rows(after.mallPages)) {
            const auto it = wasRebated.constFind(f.value(0));
            if (it == wasRebated.cend()) {
                newNames << QStringLiteral("商城订单") + f.value(0);
                newCents += Cents(f.value(3));
            }
            // An order seen for the first time already rebated is counted both as new and as
            // rebated. The end check comes first because *it must not be read at the end.
            if (MallRebated(f.value(4)) && (it == wasRebated.cend() || !*it)) {
                rebated = true;
                rebatedCents += Cents(f.value(3));
            }
        }
    }

    // The withdrawable amount.
    qint64 wasWithdrawable = 0;
    qint64 nowWithdrawable = 0;
    const bool wasKnown = ClickoutReport::ParseCents(before.withdrawable, &wasWithdrawable);
    const bool nowKnown = ClickoutReport::ParseCents(after.withdrawable, &nowWithdrawable);
    // Stays 0 unless both amounts parse, so an unreadable one is never taken for a rise from or a
    // fall to nothing.
    const qint64 growth = wasKnown && nowKnown ? nowWithdrawable - wasWithdrawable : 0;

    // Payouts newly processed.
    qint64 paidCents = 0;
    bool paid = false;
    {
        // Counts only processed payouts. One that was pending before and is processed now gives 1
        // and is told; one processed in both gives 0.
        QHash<QString, int> moreProcessed;
        for (const QStringList &f : after.payouts) {
            if (f.value(2) == QLatin1String("1"))
                ++moreProcessed[PayoutKey(f)];
        }
        for (const QStringList &f : before.payouts) {
            if (f.value(2) == QLatin1String("1"))
                --moreProcessed[PayoutKey(f)];
        }
        for (const QStringList &f : after.payouts) {
            const QString key = PayoutKey(f);
            if (f.value(2) == QLatin1String("1") && moreProcessed.value(key) > 0) {
                --moreProcessed[key];
                paid = true;
                paidCents += Cents(f.value(1));
            }
        }
    }

    QStringList claimNames;
    for (auto it = after.missed.cbegin(); it != after.missed.cend(); ++it) {
        // Compared by row id alone, so a changed name does not bring the notice up again.
        if (!before.missed.contains(it.key()))
            claimNames << it.value();
    }

    QList<WatchNotice> notices;
    if (!newNames.isEmpty()) {
        // Both texts go into one arg() call, which does not look for place markers in what it
        // inserts; a "%2" inside an item name stays as it is.
        notices.append({WatchNotice::Kind::NewPurchase,
                        QStringLiteral("新的返利订单：%1，可返 %2 元").arg(newNames.join(QStringLiteral("、")),
                                                                          AmountText(newCents))});
    }
    // A rise of the withdrawable amount is enough by itself, even when no listed purchase changed
    // state. The rise is then the sum shown: from 1000 to 1550 cents gives "+5.50". When it did
    // not rise, as when a payout of 1000 outweighs a rebate of 300, the rebated purchases' own sum
    // is shown, "+3".
    if (rebated || growth > 0) {
        const QString current = nowKnown ? AmountText(nowWithdrawable) : after.withdrawable.trimmed();
        notices.append({WatchNotice::Kind::Rebated,
                        QStringLiteral("返利已到账：+%1 元，当前可提款 %2 元")
                            .arg(AmountText(growth > 0 ? growth : rebatedCents), current)});
    }
    if (paid) {
        notices.append({WatchNotice::Kind::PayoutProcessed,
                        QStringLiteral("提款已处理：%1 元已打入财付通帐号 %2").arg(AmountText(paidCents), payoutAccount)});
    }
    if (!claimNames.isEmpty()) {
        notices.append({WatchNotice::Kind::ClaimDue,
                        QStringLiteral("%1 点击已%2天仍未出现在购买记录中，可申请补单")
                            .arg(claimNames.join(QStringLiteral("、")),
                                 QString::number(ClickoutReport::kClaimAfterDays))});
    }
    return notices;
}

} // namespace WatchCheck
