#include "service/ReplyGrammar.h"

#include "base/AppError.h"
#include "service/TextUtil.h"

#include <QUrl>

#include <climits>

LoginAnswer ParseLoginAnswer(const QString &answer)
{
    LoginAnswer a;
    const int p = answer.indexOf(QLatin1Char('|'));
    if (p < 0)
        return a;
    a.ok = true;
    a.points = answer.left(p);
    const int q = answer.indexOf(QLatin1Char('^'));
    // For "12|acct^k7" p is 2 and q is 7, so the account is the 4 characters from index 3 and the
    // code is "k7".
    if (q > p) {
        a.payoutAccount = answer.mid(p + 1, q - p - 1);
        a.code = answer.mid(q + 1);
    } else {
        // Outside the grammar: no "^" after the "|". The account is the rest of the answer;
        // no code is adopted, so the client keeps a code the service issued or start-up made.
        a.payoutAccount = q < 0 ? answer.mid(p + 1) : QString();
    }
    return a;
}

ListReply ParseListReply(const QString &answer)
{
    ListReply r;
    r.records = SplitText(answer, QLatin1Char('|'));
    // takeLast needs a list that is not empty, so this relies on SplitText giving at least one
    // piece. "a|b|37" leaves the records "a" and "b" and the last piece "37".
    r.last = r.records.takeLast();
    return r;
}

QString FieldAt(const QStringList &fields, int index)
{
    if (index < 0 || index >= fields.size())
        throw ListIndexError(index);
    return fields.at(index);
}

AppError ListIndexError(int index)
{
    return AppError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void RequireFields(qsizetype count, int fields)
{
    if (count < fields)
        throw ListIndexError(int(count));
}

PaipaiRecord PaipaiRecord::parse(const QString &record)
{
    return fromFields(SplitText(record, QLatin1Char(',')));
}

PaipaiRecord PaipaiRecord::fromFields(const QStringList &f)
{
    RequireFields(f.size(), FieldCount);
    return {f.at(Name), f.at(Rate), f.at(Cash), f.at(Rebated)};
}

QStringList PaipaiRecord::fields() const
{
    return {name, rate, cash, rebated};
}

bool PaipaiRecord::operator==(const PaipaiRecord &o) const
{
    return fields() == o.fields();
}

MallRecord MallRecord::parse(const QString &record)
{
    return fromFields(SplitText(record, QLatin1Char(',')));
}

MallRecord MallRecord::fromFields(const QStringList &f)
{
    RequireFields(f.size(), FieldCount);
    return {f.at(Order), f.at(Time), f.at(Price), f.at(Cash), f.at(Status)};
}

QStringList MallRecord::fields() const
{
    return {order, time, price, cash, status};
}

bool MallRecord::operator==(const MallRecord &o) const
{
    return fields() == o.fields();
}

PayoutRecord PayoutRecord::parse(const QString &record)
{
    return fromFields(SplitText(record, QLatin1Char(',')));
}

PayoutRecord PayoutRecord::fromFields(const QStringList &f)
{
    RequireFields(f.size(), FieldCount);
    return {f.at(Time), f.at(Amount), f.at(Processed)};
}

QStringList PayoutRecord::fields() const
{
    return {time, amount, processed};
}

bool PayoutRecord::operator==(const PayoutRecord &o) const
{
    return fields() == o.fields();
}

int ParseDecimalInt(const QString &text)
{
    // An optional sign followed by ASCII decimal digits, within the signed 32-bit range.
    int i = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    // Stays false for an empty text or a lone sign. The digits are checked here because toLongLong
    // alone would also accept blanks around the number.
    bool plain = i < text.size();
    for (; i < text.size() && plain; ++i)
        plain = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    bool ok = false;
    const qlonglong v = plain ? text.toLongLong(&ok, 10) : 0;
    if (!ok || v < INT_MIN || v > INT_MAX)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return int(v);
}

int PageCount(int total)
{
    if (total <= 20)
        return 1;
    // Adding 19 rounds up: 40 gives 59 / 20 = 2 and 41 gives 60 / 20 = 3. The sum is 64 bits wide
    // because it could overflow an int near INT_MAX.
    return int((qint64(total) + 19) / 20);
}

QString FlagText(const QString &field)
{
    return field == QLatin1String("1") ? QStringLiteral("已返") : QStringLiteral("否");
}

NoticeReply ParseNoticeReply(const QString &answer)
{
    NoticeReply n;
    // Only the first "|" separates; a later one stays in the address.
    const int p = answer.indexOf(QLatin1Char('|'));
    if (p < 0)
        return n;
    n.present = true;
    n.text = answer.left(p);
    n.address = answer.mid(p + 1);
    return n;
}

bool IsWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
