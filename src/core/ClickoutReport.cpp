#include "core/ClickoutReport.h"

#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

namespace ClickoutReport {

State Reconcile(const Clickout &clickout, const QSet<QString> &purchasedNames, const QDateTime &now)
{
    if (clickout.kind != QLatin1String("item"))
        return State::NotAnItem;
    if (!clickout.itemName.isEmpty() && purchasedNames.contains(clickout.itemName))
        return State::Credited;
    return clickout.openedAt.secsTo(now) < 7 * 24 * 3600 ? State::Pending : State::PossiblyMissed;
}

QString StateText(State state)
{
    switch (state) {
    case State::Credited:
        return QStringLiteral("已入账");
    case State::Pending:
        return QStringLiteral("等待确认");
    case State::PossiblyMissed:
        return QStringLiteral("可能漏单");
    case State::NotAnItem:
        break;
    }
    return QString();
}

QSet<QString> PurchasedNames(HttpClient &http, const QString &serviceBase, const QString &code, int maxPages,
                             const std::function<bool(int page, int pages)> &progress)
{
    QSet<QString> names;
    int pages = 1;
    for (int page = 1; page <= pages && page <= maxPages; ++page) {
        if (progress && !progress(page, qMin(pages, maxPages)))
            break;
        const ListReply reply = ParseListReply(http.FetchText(Protocol::purchaseListUrl(serviceBase, code, page)));
        for (const QString &record : reply.records)
            names.insert(FieldAt(SplitText(record, QLatin1Char(',')), 0));
        pages = PageCount(ParseDecimalInt(reply.last));
    }
    return names;
}

QString LocalTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ClaimText(const Clickout &c)
{
    QStringList lines;
    lines << QStringLiteral("返利漏单申请")
          << QStringLiteral("点击时间：%1（UTC %2）").arg(LocalTimeText(c.openedAt), c.openedAt.toUTC().toString(Qt::ISODate))
          << QStringLiteral("宝贝名称：%1").arg(c.itemName)
          << QStringLiteral("宝贝地址：%1").arg(c.itemAddress)
          << QStringLiteral("宝贝价格：%1元").arg(c.price)
          << QStringLiteral("预计返利：%1元（%2%）").arg(c.rebateAmount, c.rebateRate)
          << QStringLiteral("返利链接：%1").arg(c.address)
          << QStringLiteral("客户端编号：%1").arg(c.clientCode);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

namespace {
QString CsvField(QString field)
{
    // A leading =, +, - or @ would be run as a formula by a spreadsheet program.
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.at(0)))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}
} // namespace

QByteArray Csv(const QStringList &titles, const QList<QStringList> &rows)
{
    QString text;
    const auto line = [&text](const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields)
            out << CsvField(f);
        text += out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(titles);
    for (const QStringList &row : rows)
        line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace ClickoutReport
