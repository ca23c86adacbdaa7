#include "core/ClickoutReport.h"

#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace ClickoutReport {

namespace {

// A purchase time given by the service a little before the click still counts as after it:
// the two clocks need not agree to the minute.
constexpr qint64 kClockSkewSecs = 5 * 60;

bool IsItem(const Clickout &c)
{
    return c.kind == QLatin1String("item");
}

bool IsMall(const Clickout &c)
{
    return c.kind == QLatin1String("mall");
}

// Whether a click-out can be looked for in a list at all.
bool Checkable(const Clickout &c)
{
    if (c.notBought || c.clientCode.isEmpty())
        return false;
    qint64 cents = 0;
    return (IsItem(c) && !c.itemName.isEmpty()) || (IsMall(c) && ParseCents(c.price, &cents));
}

QDateTime ServiceTime(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-M-d H:mm:ss", "yyyy/M/d H:mm:ss", "yyyy-MM-dd HH:mm",
                               "yyyy/M/d H:mm", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime at = QDateTime::fromString(t, QLatin1String(format));
        if (at.isValid())
            return at;  // local time
    }
    return QDateTime();
}

bool MallRebated(const QString &status)
{
    const QString s = status.trimmed();
    return s == QLatin1String("1") || s == QStringLiteral("已返") || s == QStringLiteral("已返利")
        || s == QStringLiteral("已返现") || s == QStringLiteral("已确认");
}

State Unmatched(const Clickout &c, bool complete, const QDateTime &now)
{
    if (!complete)
        return State::Unchecked;
    if (c.openedAt.secsTo(now) >= qint64(kClaimAfterDays) * 24 * 3600)
        return State::PossiblyMissed;
    return IsMall(c) ? State::AwaitingMall : State::AwaitingReceipt;
}

} // namespace

QString StateText(State state)
{
    switch (state) {
    case State::Unchecked:
        return QStringLiteral("未核对");
    case State::Rebated:
        return QStringLiteral("已返");
    case State::AwaitingRebate:
        return QStringLiteral("待返利");
    case State::AwaitingReceipt:
        return QStringLiteral("等待确认收货");
    case State::AwaitingMall:
        return QStringLiteral("等待商城确认");
    case State::PossiblyMissed:
        return QStringLiteral("可能漏单");
    case State::NotBought:
        return QStringLiteral("未购买");
    case State::Unverifiable:
        return QStringLiteral("无法核对");
    }
    return QString();
}

QString StateHint(State state)
{
    switch (state) {
    case State::Unchecked:
        return QStringLiteral("还没有与服务端的购买记录核对。");
    case State::Rebated:
        return QStringLiteral("这笔购买已在购买记录中，返利已返。");
    case State::AwaitingRebate:
        return QStringLiteral("这笔购买已在购买记录中，返利尚未返还，返还后显示为“已返”。");
    case State::AwaitingReceipt:
        return QStringLiteral("购买的宝贝在确认收货后才会出现在购买记录中；点击%1天后仍未出现，可申请补单。")
            .arg(kClaimAfterDays);
    case State::AwaitingMall:
        return QStringLiteral("商城把订单告知服务端后，这笔购买才会出现在商城购买记录中；点击%1天后仍未出现，可申请补单。")
            .arg(kClaimAfterDays);
    case State::PossiblyMissed:
        return QStringLiteral("点击已超过%1天，购买记录中仍没有这笔购买：如果确实买了，可以复制申请信息申请补单。")
            .arg(kClaimAfterDays);
    case State::NotBought:
        return QStringLiteral("您已将这次点击标记为未购买。");
    case State::Unverifiable:
        return QStringLiteral("这次点击无法与购买记录逐一对应（搜索结果页，或商城记录没有可核对的价格），请自行核对。");
    }
    return QString();
}

bool ClaimOffered(const Clickout &c, State state)
{
    if (IsItem(c))
        return state == State::PossiblyMissed || state == State::AwaitingReceipt;
    if (IsMall(c))
        return state == State::PossiblyMissed || state == State::AwaitingMall || state == State::Unverifiable;
    return false;
}

QList<ListNeed> ListsNeeded(const QList<Clickout> &clickouts)
{
    QList<ListNeed> needs;
    for (const Clickout &c : clickouts) {
        if (!Checkable(c))
            continue;
        auto it = std::find_if(needs.begin(), needs.end(), [&c](const ListNeed &n) { return n.code == c.clientCode; });
        if (it == needs.end()) {
            needs.append(ListNeed{c.clientCode, false, false});
            it = needs.end() - 1;
        }
        (IsItem(c) ? it->paipai : it->mall) = true;
    }
    return needs;
}

QList<State> Reconcile(const QList<Clickout> &clickouts, const QHash<QString, CodeLists> &lists, const QDateTime &now)
{
    QList<State> states(clickouts.size(), State::Unchecked);
    // Oldest click-out first: each takes the first purchase left that fits it.
    QList<qsizetype> order(clickouts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&clickouts](qsizetype a, qsizetype b) {
        const Clickout &x = clickouts.at(a), &y = clickouts.at(b);
        return x.openedAt != y.openedAt ? x.openedAt < y.openedAt : x.id < y.id;
    });

    // Purchases still free, per code: PaiPai purchases by name (rebated ones first: the older
    // a purchase, the likelier its rebate is paid), mall purchases by time.
    struct Free
    {
        QHash<QString, QList<bool>> paipai;  // name -> rebated flags
        QList<MallPurchase> mall;            // with a time, oldest first
        QList<QDateTime> mallTimes;
        QList<qint64> mallCents;
        QList<bool> mallTaken;
        QList<qint64> mallUntimedCents;      // purchases whose time cannot be read
    };
    QHash<QString, Free> free;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        Free &f = free[it.key()];
        for (const PaipaiPurchase &p : it->paipai)
            f.paipai[p.name].append(p.rebated);
        for (auto &flags : f.paipai)
            std::stable_sort(flags.begin(), flags.end(), [](bool a, bool b) { return a && !b; });
        // Each time read once: a list may hold thousands of purchases.
        QList<std::pair<QDateTime, qsizetype>> timed;
        timed.reserve(it->mall.size());
        for (qsizetype k = 0; k < it->mall.size(); ++k)
            timed.append({ServiceTime(it->mall.at(k).time), k});
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[at, k] : timed) {
            const MallPurchase &p = it->mall.at(k);
            qint64 cents = -1;
            ParseCents(p.price, &cents);
            if (!at.isValid()) {
                f.mallUntimedCents.append(cents);
                continue;
            }
            f.mall.append(p);
            f.mallTimes.append(at);
            f.mallCents.append(cents);
            f.mallTaken.append(false);
        }
    }

    for (const qsizetype i : order) {
        const Clickout &c = clickouts.at(i);
        if (c.notBought) {
            states[i] = State::NotBought;
            continue;
        }
        if (!IsItem(c) && !IsMall(c)) {
            states[i] = State::Unverifiable;
            continue;
        }
        if (!Checkable(c)) {
            states[i] = State::Unverifiable;
            continue;
        }
        const auto listIt = lists.constFind(c.clientCode);
        if (listIt == lists.cend())
            continue;  // its code's lists were not read
        Free &f = free[c.clientCode];
        if (IsItem(c)) {
            if (!listIt->paipaiRead)
                continue;
            QList<bool> &flags = f.paipai[c.itemName];
            if (!flags.isEmpty()) {
                states[i] = flags.takeFirst() ? State::Rebated : State::AwaitingRebate;
                continue;
            }
            states[i] = Unmatched(c, listIt->paipaiComplete, now);
            continue;
        }
        if (!listIt->mallRead)
            continue;
        qint64 price = 0;
        ParseCents(c.price, &price);
        const QDateTime after = c.openedAt.addSecs(-kClockSkewSecs);
        bool matched = false;
        for (qsizetype k = 0; k < f.mall.size(); ++k) {
            if (f.mallTaken.at(k) || f.mallCents.at(k) != price || f.mallTimes.at(k) < after)
                continue;
            f.mallTaken[k] = true;
            states[i] = MallRebated(f.mall.at(k).status) ? State::Rebated : State::AwaitingRebate;
            matched = true;
            break;
        }
        if (matched)
            continue;
        // A purchase at this price whose time cannot be read might be this one.
        if (f.mallUntimedCents.contains(price)) {
            states[i] = State::Unverifiable;
            continue;
        }
        states[i] = Unmatched(c, listIt->mallComplete, now);
    }
    return states;
}

QList<PaipaiPurchase> PaipaiPurchases(const QList<PaipaiRecord> &records)
{
    QList<PaipaiPurchase> out;
    for (const PaipaiRecord &r : records)
        out.append(PaipaiPurchase{r.name, r.rebated == QLatin1String("1")});
    return out;
}

QString LocalTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString LocalTimeWithZone(const QDateTime &utc)
{
    const QDateTime local = utc.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral(" %1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ClaimText(const Clickout &c, State state)
{
    QStringList lines;
    const auto add = [&lines](const QString &label, const QString &value, const QString &unit = QString()) {
        if (!value.trimmed().isEmpty())
            lines << label + QStringLiteral("：") + value.trimmed() + unit;
    };
    lines << QStringLiteral("返利漏单申请");
    add(QStringLiteral("核对状态"), StateText(state));
    add(QStringLiteral("点击时间"), LocalTimeWithZone(c.openedAt));
    if (IsMall(c)) {
        add(QStringLiteral("商城"), c.shop);
        add(QStringLiteral("商品"), c.itemName);
        add(QStringLiteral("商品地址"), c.address);
    } else {
        add(QStringLiteral("宝贝名称"), c.itemName);
        add(QStringLiteral("宝贝地址"), c.itemAddress);
    }
    add(QStringLiteral("价格"), c.price, QStringLiteral("元"));
    if (!c.rebateAmount.trimmed().isEmpty()) {
        add(QStringLiteral("预计返利"), c.rebateAmount,
            QStringLiteral("元")
                + (c.rebateRate.trimmed().isEmpty() ? QString() : QStringLiteral("（%1%）").arg(c.rebateRate.trimmed())));
    } else {
        add(QStringLiteral("返利比例"), c.rebateRate, QStringLiteral("%"));
    }
    add(QStringLiteral("订单编号"), c.orderNumber);
    add(QStringLiteral("实付金额"), c.amountPaid, QStringLiteral("元"));
    add(QStringLiteral("购买时间"), c.purchasedAt);
    if (IsItem(c))
        add(QStringLiteral("返利链接"), c.address);
    add(QStringLiteral("客户端编号"), c.clientCode);
    add(QStringLiteral("帐号"), c.accountName);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool ParseCents(const QString &text, qint64 *cents)
{
    // 1 to 12 digits, then "." and 1 or 2 digits, then blanks and "元", each optional. Read by
    // hand rather than by a regular expression: this runs on the record's reader thread.
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    QStringView t = QStringView(text).trimmed();
    if (t.endsWith(u'元')) {
        t.chop(1);
        while (!t.isEmpty() && isBlank(t.back()))
            t.chop(1);
    }
    qsizetype i = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    if (i < 1 || i > 12)
        return false;
    qint64 value = t.left(i).toLongLong() * 100;
    if (i < t.size()) {
        const QStringView fraction = t.mid(i + 1);
        if (t[i] != u'.' || fraction.isEmpty() || fraction.size() > 2 || !isDigit(fraction[0])
            || (fraction.size() == 2 && !isDigit(fraction[1])))
            return false;
        value += fraction.size() == 2 ? fraction.toInt() : fraction.toInt() * 10;
    }
    *cents = value;
    return true;
}

} // namespace ClickoutReport
