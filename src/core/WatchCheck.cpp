/*
 * Turns two views of one client code's lists into notices, and turns such a view into bytes and
 * back. Changes joins the pages into rows, matches the rows by key, sums the amounts in cents and
 * words the result only at the end, while FirstCheck needs a single view and tells the due claims
 * alone. ListsChanged answers the coarser question of which lists differ at all, notice or not.
 * Nothing is remembered between calls: what counts as new depends only on the earlier snapshot
 * passed in, so that snapshot must be the one last told from.
 */
#include "core/WatchCheck.h"

#include "core/ClickoutReport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written by toBytes and required by fromBytes, so raising it makes every snapshot kept so far
// unreadable.
constexpr int kSnapshotVersion = 1;

// Each record becomes an array of strings in the order fields() gives; RecordsFromJson hands them
// to fromFields in that same order, so the two must agree.
template <class Record>
QJsonArray RecordsToJson(const QList<Record> &records)
{
    QJsonArray out;
    for (const Record &record : records)
        out.append(QJsonArray::fromStringList(record.fields()));
    return out;
}

// Pages stay nested instead of being joined, because snapshots are compared page by page and the
// boundaries have to survive being kept.
template <class Record>
QJsonArray PagesToJson(const QList<QList<Record>> &pages)
{
    QJsonArray out;
    for (const QList<Record> &page : pages)
        out.append(RecordsToJson(page));
    return out;
}

// A record kept is read by the rule of a record received: a short one makes the snapshot unread.
template <class Record>
bool RecordsFromJson(const QJsonValue &value, QList<Record> *out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &record : value.toArray()) {
        if (!record.isArray())
            return false;
        QStringList fields;
        for (const QJsonValue &field : record.toArray()) {
            if (!field.isString())
                return false;
            fields.append(field.toString());
        }
        // Checked before fromFields sees the list. Extra fields pass, missing ones do not.
        if (fields.size() < Record::FieldCount)
            return false;
        // Records already appended stay in *out when a later one is refused, so a caller must
        // discard the list on false, as fromBytes does with its local snapshot.
        out->append(Record::fromFields(fields));
    }
    return true;
}

template <class Record>
bool PagesFromJson(const QJsonValue &value, QList<QList<Record>> *out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &page : value.toArray()) {
        QList<Record> records;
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
    // The whole trimmed text must match; any other status, an empty one included, counts as not
    // yet rebated.
    return s == QLatin1String("1") || s == QStringLiteral("已返") || s == QStringLiteral("已返利")
        || s == QStringLiteral("已返现") || s == QStringLiteral("已确认");
}

// The purchase list has no order number: a purchase is known by its name, rate and cash.
// Purchases that look alike are counted, so a second one of the same is still new.
QString PaipaiKey(const PaipaiRecord &r)
{
    // The separator keeps neighbouring fields apart: without it a rate "1" with cash "23" and a
    // rate "12" with cash "3" would give one key. The rebated flag is left out on purpose of
    // matching, so a purchase keeps its key when its rebate is paid.
    return r.name + QChar(0x1F) + r.rate + QChar(0x1F) + r.cash;
}

// A payout is known by its time and amount.
QString PayoutKey(const PayoutRecord &r)
{
    // The processed flag is not part of the key, so a payout is still recognised once it goes from
    // waiting to processed.
    return r.time + QChar(0x1F) + r.amount;
}

// The names a notice lists: all of them up to kNamedAtMost, else the count and the first.
QString NewPurchaseText(const QStringList &names, qint64 cents)
{
    if (names.size() <= WatchCheck::kNamedAtMost) {
        return QStringLiteral("新的返利订单：%1，可返 %2 元")
            .arg(names.join(QStringLiteral("、")), WatchCheck::AmountText(cents));
    }
    // All values go in with one arg() call, which replaces the markers in a single pass; with
    // chained calls a purchase name containing "%3" would be taken for a marker. The count is made
    // a string because this form takes strings only.
    return QStringLiteral("%1 笔新返利订单，可返 %2 元（%3 等）")
        .arg(QString::number(names.size()), WatchCheck::AmountText(cents), names.first());
}

// Shared by Changes and FirstCheck. The names arrive already chosen; the number of days only
// appears in the text and is not tested here.
QList<WatchNotice> ClaimNotices(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    const QString days = QString::number(ClickoutReport::kClaimAfterDays);
    const QString text = names.size() <= WatchCheck::kNamedAtMost
        ? QStringLiteral("%1 点击已%2天仍未出现在购买记录中，可申请补单").arg(names.join(QStringLiteral("、")), days)
        : QStringLiteral("%1 次点击已%2天仍未出现在购买记录中（%3 等），可申请补单")
              .arg(QString::number(names.size()), days, names.first());
    return {{WatchNotice::Kind::ClaimDue, text}};
}

} // namespace

QByteArray WatchSnapshot::toBytes() const
{
    QJsonObject missedJson;
    // JSON object keys are strings, so the row ids are written in decimal and parsed back by
    // fromBytes.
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
    // A missing or non-numeric version reads as 0 and is refused as well.
    if (o.value(QStringLiteral("version")).toInt() != kSnapshotVersion)
        return false;
    // Filled apart from *out, which is assigned only after every part has been read.
    WatchSnapshot s;
    // A missing total reads as 0 and a missing withdrawable amount as empty text; unlike a
    // malformed list, neither refuses the snapshot.
    s.paipaiTotal = o.value(QStringLiteral("paipaiTotal")).toInt();
    s.mallTotal = o.value(QStringLiteral("mallTotal")).toInt();
    s.withdrawable = o.value(QStringLiteral("withdrawable")).toString();
    if (!PagesFromJson(o.value(QStringLiteral("paipai")), &s.paipaiPages)
        || !PagesFromJson(o.value(QStringLiteral("mall")), &s.mallPages)
        || !RecordsFromJson(o.value(QStringLiteral("payouts")), &s.payouts))
        return false;
    const QJsonObject missedJson = o.value(QStringLiteral("missed")).toObject();
    for (auto it = missedJson.begin(); it != missedJson.end(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        // One key that is no number refuses the whole snapshot.
        if (!ok)
            return false;
        s.missed.insert(id, it.value().toString());
    }
    *out = s;
    return true;
}

bool WatchSnapshot::operator==(const WatchSnapshot &o) const
{
    // Amounts are compared as the text received, so "12.5" and "12.50" count as different here
    // even though they are the same number of cents.
    return paipaiTotal == o.paipaiTotal && paipaiPages == o.paipaiPages && mallTotal == o.mallTotal
        && mallPages == o.mallPages && payouts == o.payouts && withdrawable == o.withdrawable && missed == o.missed;
}

namespace WatchCheck {

QString AmountText(qint64 cents)
{
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    const qint64 v = qAbs(cents);
    if (v % 100 == 0)
        return sign + QString::number(v / 100);
    // The remainder is padded to two digits: 1205 gives "12.05". The sign is put in front
    // separately, since -50 has 0 whole yuan and would otherwise lose it, giving "0.50" instead of
    // "-0.50".
    return sign + QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
}

QString ClickoutName(const Clickout &c)
{
    // Only mall offers get the shop added; for other kinds the item name is returned as it is,
    // untrimmed.
    if (c.kind != QLatin1String("mall"))
        return c.itemName;
    const QString product = c.itemName.trimmed();
    const QString shop = c.shop.trimmed();
    if (!product.isEmpty() && !shop.isEmpty())
        return product + QStringLiteral("（") + shop + QStringLiteral("）");
    return product.isEmpty() ? shop : product;
}

QList<WatchNotice> Changes(const WatchSnapshot &before, const WatchSnapshot &after, const QString &payoutAccount,
                           const QHash<QString, QString> &mallOrderNames)
{
    QStringList newNames;
    qint64 newCents = 0;
    bool rebated = false;
    qint64 rebatedCents = 0;

    // Purchase list: how many more of each purchase, and how many more of them rebated.
    {
        // Both counts are "now minus before" per key. With one unrebated purchase before and two
        // alike now, one of them rebated, more is 2 - 1 = 1 and moreRebated is 1 - 0 = 1: one new
        // purchase and one rebate. A purchase that left the list gives a count below zero and
        // tells nothing.
        QHash<QString, int> more;
        QHash<QString, int> moreRebated;
        const QList<PaipaiRecord> was = Rows(before.paipaiPages);
        const QList<PaipaiRecord> now = Rows(after.paipaiPages);
        for (const PaipaiRecord &f : now) {
            ++more[PaipaiKey(f)];
            if (f.rebated == QLatin1String("1"))
                ++moreRebated[PaipaiKey(f)];
        }
        for (const PaipaiRecord &f : was) {
            --more[PaipaiKey(f)];
            if (f.rebated == QLatin1String("1"))
                --moreRebated[PaipaiKey(f)];
        }
        for (const PaipaiRecord &f : now) {
            const QString key = PaipaiKey(f);
            // Rows with the same key have the same name and cash, so it does not matter which of
            // them uses up the count. A purchase that arrives already rebated adds to both
            // notices.
            if (more.value(key) > 0) {
                --more[key];
                newNames << f.name;
                newCents += Cents(f.cash);
            }
            if (f.rebated == QLatin1String("1") && moreRebated.value(key) > 0) {
                --moreRebated[key];
                rebated = true;
                rebatedCents += Cents(f.cash);
            }
        }
    }

    // Mall list: by order number.
    {
        QHash<QString, bool> wasRebated;
        for (const MallRecord &f : Rows(before.mallPages))
            wasRebated.insert(f.order, MallRebated(f.status));
        for (const MallRecord &f : Rows(after.mallPages)) {
            const auto it = wasRebated.constFind(f.order);
            if (it == wasRebated.cend()) {
                const QString name = mallOrderNames.value(f.order);
                newNames << (name.isEmpty() ? QStringLiteral("商城订单") + f.order : name);
                newCents += Cents(f.cash);
            }
            // The end test must come first, as *it may not be read for an order the earlier view
            // lacks. Such an order counts as rebated now if its status already says so.
            if (MallRebated(f.status) && (it == wasRebated.cend() || !*it)) {
                rebated = true;
                rebatedCents += Cents(f.cash);
            }
        }
    }

    // The withdrawable amount.
    qint64 wasWithdrawable = 0;
    qint64 nowWithdrawable = 0;
    const bool wasKnown = ClickoutReport::ParseCents(before.withdrawable, &wasWithdrawable);
    const bool nowKnown = ClickoutReport::ParseCents(after.withdrawable, &nowWithdrawable);
    // Stays 0 unless both amounts can be read; otherwise an unreadable earlier amount would make
    // the whole balance look like growth. It is negative when the balance fell, for instance after
    // a payout was taken from it.
    const qint64 growth = wasKnown && nowKnown ? nowWithdrawable - wasWithdrawable : 0;

    // Payouts newly processed.
    qint64 paidCents = 0;
    bool paid = false;
    {
        // Counted like the purchases, but over processed payouts only: one that was waiting before
        // counts 0 then and 1 now, so it is told when it turns processed.
        QHash<QString, int> moreProcessed;
        for (const PayoutRecord &f : after.payouts) {
            if (f.processed == QLatin1String("1"))
                ++moreProcessed[PayoutKey(f)];
        }
        for (const PayoutRecord &f : before.payouts) {
            if (f.processed == QLatin1String("1"))
                --moreProcessed[PayoutKey(f)];
        }
        for (const PayoutRecord &f : after.payouts) {
            const QString key = PayoutKey(f);
            if (f.processed == QLatin1String("1") && moreProcessed.value(key) > 0) {
                --moreProcessed[key];
                paid = true;
                paidCents += Cents(f.amount);
            }
        }
    }

    QStringList claimNames;
    for (auto it = after.missed.cbegin(); it != after.missed.cend(); ++it) {
        // Compared by row id, not by name, so two click-outs on the same item are told separately.
        // The map runs in ascending id order, which makes the lowest new id the one named first.
        if (!before.missed.contains(it.key()))
            claimNames << it.value();
    }

    QList<WatchNotice> notices;
    if (!newNames.isEmpty())
        notices.append({WatchNotice::Kind::NewPurchase, NewPurchaseText(newNames, newCents)});
    // Either sign is enough: a row turned rebated, or a larger balance. Growth is preferred as the
    // sum, so 10.00 to 12.50 tells +2.50; if the balance fell from 20 to 3 while a row of 3 yuan
    // was rebated, growth is -1700 and the row's 3 is told.
    if (rebated || growth > 0) {
        // An amount that cannot be read is shown as the service gave it.
        const QString current = nowKnown ? AmountText(nowWithdrawable) : after.withdrawable.trimmed();
        notices.append({WatchNotice::Kind::Rebated,
                        QStringLiteral("返利已到账：+%1 元，当前可提款 %2 元")
                            .arg(AmountText(growth > 0 ? growth : rebatedCents), current)});
    }
    if (paid) {
        const QString account = payoutAccount.trimmed();
        notices.append({WatchNotice::Kind::PayoutProcessed,
                        account.isEmpty()
                            ? QStringLiteral("提款已处理：%1 元已打入您的财付通帐号").arg(AmountText(paidCents))
                            : QStringLiteral("提款已处理：%1 元已打入财付通帐号 %2").arg(AmountText(paidCents), account)});
    }
    notices.append(ClaimNotices(claimNames));
    return notices;
}

QList<WatchNotice> FirstCheck(const WatchSnapshot &after)
{
    return ClaimNotices(after.missed.values());
}

// Also reports changes that give no notice, such as a row gone or a smaller balance. The flags add
// up: mall and payouts together give 2 + 4 = 6. Click-outs due for a claim belong to none of these
// lists and are not compared.
int ListsChanged(const WatchSnapshot &before, const WatchSnapshot &after)
{
    int changed = 0;
    if (before.paipaiTotal != after.paipaiTotal || before.paipaiPages != after.paipaiPages)
        changed |= PaipaiChanged;
    if (before.mallTotal != after.mallTotal || before.mallPages != after.mallPages)
        changed |= MallChanged;
    if (before.payouts != after.payouts || before.withdrawable != after.withdrawable)
        changed |= PayoutsChanged;
    return changed;
}

} // namespace WatchCheck
