#include "core/ClickoutReport.h"

#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <utility>

namespace ClickoutReport {

namespace {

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

// A time as the service writes it, read in the service's zone (never the buyer's): date and
// time of day are read apart, so that no zone of this computer comes into it.
QDateTime ServiceTime(const QString &text, const QTimeZone &zone)
{
    struct Format
    {
        const char *date;
        QChar separator;
        const char *time;
    };
    static const Format formats[] = {{"yyyy-MM-dd", u' ', "HH:mm:ss"}, {"yyyy-M-d", u' ', "H:mm:ss"},
                                     {"yyyy/M/d", u' ', "H:mm:ss"},    {"yyyy-MM-dd", u' ', "HH:mm"},
                                     {"yyyy/M/d", u' ', "H:mm"},       {"yyyy-MM-dd", u'T', "HH:mm:ss"}};
    const QString t = text.trimmed();
    for (const Format &f : formats) {
        const qsizetype at = t.indexOf(f.separator);
        if (at < 0)
            continue;
        const QDate date = QDate::fromString(t.left(at), QLatin1String(f.date));
        const QTime time = QTime::fromString(t.mid(at + 1), QLatin1String(f.time));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, zone);
    }
    return QDateTime();
}

// A name as purchases are matched by: compatibility forms folded (full-width letters and digits
// as ASCII, "…" as "..."), each run of white space one blank, none at the ends.
QString FoldedName(const QString &name)
{
    return name.normalized(QString::NormalizationForm_KC).simplified();
}

// The part of a folded listed name before the "..." the service shortened it with, or empty
// when it was not shortened ("…" is "..." once folded).
QString ShortenedPart(const QString &folded)
{
    static const QLatin1String ellipsis("...");
    return folded.endsWith(ellipsis) ? folded.chopped(ellipsis.size()).trimmed() : QString();
}

// A rebate rate as the list and the click-out give it: "7", "7%" and " 7 % " are one rate.
QString RateText(const QString &rate)
{
    QString r = rate.trimmed();
    if (r.endsWith(QLatin1Char('%')))
        r.chop(1);
    return r.trimmed();
}

// What pairs a purchase with its click-out before age does: the rebate rate and the rebate in
// cents; empty when either is missing.
QString RebateTerms(const QString &rate, const QString &cash)
{
    const QString r = RateText(rate);
    qint64 cents = 0;
    if (r.isEmpty() || !ParseCents(cash, &cents))
        return QString();
    return r + QLatin1Char('|') + QString::number(cents);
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

namespace {

// The PaiPai purchases of one code still free, found by the folded names of click-outs. A list
// may hold tens of thousands of purchases: each name is folded once, whole names are looked up
// in hashes, and only names the service shortened are looked for by the part they begin with
// (one lookup for each length such parts have).
class FreePaipai
{
public:
    FreePaipai() = default;
    explicit FreePaipai(const QList<PaipaiPurchase> &purchases)
    {
        m_rebated.reserve(purchases.size());
        m_terms.reserve(purchases.size());
        for (const PaipaiPurchase &p : purchases) {
            m_rebated.append(p.rebated);
            m_terms.append(RebateTerms(p.rate, p.cash));
        }
        m_taken.fill(false, purchases.size());
        // Rebated ones first: the older a purchase, the likelier its rebate is paid.
        QList<qsizetype> order(purchases.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [this](qsizetype a, qsizetype b) { return m_rebated.at(a) && !m_rebated.at(b); });
        for (const qsizetype k : order) {
            const QString name = FoldedName(purchases.at(k).name);
            const QString part = ShortenedPart(name);
            if (!part.isEmpty()) {
                m_byPart[part].append(k);
                if (!m_partSizes.contains(part.size()))
                    m_partSizes.append(part.size());
                continue;
            }
            m_byName[name].append(k);
            if (!m_terms.at(k).isEmpty())
                m_byNameAndTerms[name + QChar(0) + m_terms.at(k)].append(k);
        }
        // The longer the part, the closer the name.
        std::sort(m_partSizes.begin(), m_partSizes.end(), std::greater<qsizetype>());
    }

    // Takes a free purchase of this name with these rebate terms: the whole name first, then a
    // shortened one. -1 when there is none.
    qsizetype takeWithTerms(const QString &name, const QString &terms)
    {
        if (terms.isEmpty())
            return -1;
        const qsizetype k = takeFirst(m_byNameAndTerms, name + QChar(0) + terms);
        return k >= 0 ? k : takeShortened(name, terms);
    }

    // Takes any free purchase of this name: the whole name first, then a shortened one.
    qsizetype take(const QString &name)
    {
        const qsizetype k = takeFirst(m_byName, name);
        return k >= 0 ? k : takeShortened(name, QString());
    }

    bool rebated(qsizetype k) const { return m_rebated.at(k); }

private:
    qsizetype takeFirst(QHash<QString, QList<qsizetype>> &lists, const QString &key)
    {
        const auto it = lists.find(key);
        if (it == lists.end())
            return -1;
        while (!it->isEmpty()) {
            const qsizetype k = it->takeFirst();
            if (!m_taken.at(k)) {
                m_taken[k] = true;
                return k;
            }
        }
        return -1;
    }

    // A free shortened purchase whose part begins `name`, with these terms unless empty.
    qsizetype takeShortened(const QString &name, const QString &terms)
    {
        for (const qsizetype size : std::as_const(m_partSizes)) {
            if (size > name.size())
                continue;
            const auto it = m_byPart.find(name.left(size));
            if (it == m_byPart.end())
                continue;
            QList<qsizetype> &list = *it;
            while (!list.isEmpty() && m_taken.at(list.first()))
                list.removeFirst();
            for (const qsizetype k : std::as_const(list)) {
                if (!m_taken.at(k) && (terms.isEmpty() || m_terms.at(k) == terms)) {
                    m_taken[k] = true;
                    return k;
                }
            }
        }
        return -1;
    }

    QList<bool> m_rebated;
    QList<QString> m_terms;                                // RebateTerms of each purchase
    QList<bool> m_taken;
    QHash<QString, QList<qsizetype>> m_byName;             // whole folded name -> purchases
    QHash<QString, QList<qsizetype>> m_byNameAndTerms;     // name, NUL, terms -> purchases
    QHash<QString, QList<qsizetype>> m_byPart;             // part before "..." -> purchases
    QList<qsizetype> m_partSizes;                          // the sizes of those parts, longest first
};

} // namespace

QList<State> Reconcile(const QList<Clickout> &clickouts, const QHash<QString, CodeLists> &lists, const QDateTime &now,
                       QList<qsizetype> *mallMatched)
{
    QList<State> states(clickouts.size(), State::Unchecked);
    if (mallMatched)
        *mallMatched = QList<qsizetype>(clickouts.size(), -1);
    // Oldest click-out first: each takes the first purchase left that fits it.
    QList<qsizetype> order(clickouts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&clickouts](qsizetype a, qsizetype b) {
        const Clickout &x = clickouts.at(a), &y = clickouts.at(b);
        return x.openedAt != y.openedAt ? x.openedAt < y.openedAt : x.id < y.id;
    });

    // Purchases still free, per code: PaiPai purchases by name, mall purchases by time.
    struct Free
    {
        FreePaipai paipai;
        QList<MallPurchase> mall;            // with a time, oldest first
        QList<qsizetype> mallIndex;          // each one's index in its list
        QList<QDateTime> mallTimes;
        QList<qint64> mallCents;
        QList<bool> mallTaken;
        QList<qint64> mallUntimedCents;      // purchases whose time cannot be read
    };
    QHash<QString, Free> free;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        Free &f = free[it.key()];
        f.paipai = FreePaipai(it->paipai);
        // Each time read once: a list may hold thousands of purchases.
        QList<std::pair<QDateTime, qsizetype>> timed;
        timed.reserve(it->mall.size());
        for (qsizetype k = 0; k < it->mall.size(); ++k)
            timed.append({ServiceTime(it->mall.at(k).time, it->serviceZone), k});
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
            f.mallIndex.append(k);
            f.mallTimes.append(at);
            f.mallCents.append(cents);
            f.mallTaken.append(false);
        }
    }

    // Item click-outs whose rebate terms no purchase of their name has, with their folded
    // names: they take what is left by age once every click-out has had its exact pair.
    struct ByAge
    {
        qsizetype index;
        QString name;
        bool complete;  // its list read to the end
    };
    QList<ByAge> byAge;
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
            QString name = FoldedName(c.itemName);
            const qsizetype k = f.paipai.takeWithTerms(name, RebateTerms(c.rebateRate, c.rebateAmount));
            if (k >= 0)
                states[i] = f.paipai.rebated(k) ? State::Rebated : State::AwaitingRebate;
            else
                byAge.append({i, std::move(name), listIt->paipaiComplete});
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
            if (mallMatched)
                (*mallMatched)[i] = f.mallIndex.at(k);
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
    for (const ByAge &a : std::as_const(byAge)) {
        const Clickout &c = clickouts.at(a.index);
        FreePaipai &f = free[c.clientCode].paipai;
        const qsizetype k = f.take(a.name);
        if (k >= 0)
            states[a.index] = f.rebated(k) ? State::Rebated : State::AwaitingRebate;
        else
            states[a.index] = Unmatched(c, a.complete, now);
    }
    return states;
}

QList<PaipaiPurchase> PaipaiPurchases(const QList<PaipaiRecord> &records)
{
    QList<PaipaiPurchase> out;
    for (const PaipaiRecord &r : records)
        out.append(PaipaiPurchase{r.name, r.rebated == QLatin1String("1"), r.rate, r.cash});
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
