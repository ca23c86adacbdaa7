#pragma once
// How the service's answers are taken apart. Each function is pure; errors are AppError with
// the run-time messages the user sees in the standard error box.

#include "base/AppError.h"

#include <QList>
#include <QString>
#include <QStringList>

// login: points "|" payout account "^" client code. Success is told by the "|" alone.
struct LoginAnswer
{
    bool ok = false;
    QString points;
    QString payoutAccount;
    QString code;  // empty when the answer carries no usable code (keep the current one)
};
LoginAnswer ParseLoginAnswer(const QString &answer);

// getlist / getmalllist / gettxlist: records "|" ... "|" last piece.
struct ListReply
{
    QStringList records;  // every piece but the last
    QString last;         // the total or the withdrawable amount
};
ListReply ParseListReply(const QString &answer);

// Field `index` of a split record; throws ListIndexError(index).
QString FieldAt(const QStringList &fields, int index);
// The run-time error of a record that lacks field `index`: "List index out of bounds (index)".
AppError ListIndexError(int index);

// The records of the three lists, their fields split at ",". One rule for each: a record
// with fewer fields than its list has (an empty record is one empty field) is refused with
// the error of its first missing field, ListIndexError(fields.size()); fields beyond those of
// the list are never read.
void RequireFields(qsizetype count, int fields);

// getlist: a PaiPai purchase.
struct PaipaiRecord
{
    enum Field { Name, Rate, Cash, Rebated, FieldCount };
    QString name;
    QString rate;
    QString cash;
    QString rebated;  // "1" once rebated

    static PaipaiRecord parse(const QString &record);
    static PaipaiRecord fromFields(const QStringList &fields);
    QStringList fields() const;
    bool operator==(const PaipaiRecord &o) const;
};

// getmalllist: a mall purchase.
struct MallRecord
{
    enum Field { Order, Time, Price, Cash, Status, FieldCount };
    QString order;
    QString time;  // as the service gives it: local time of the service
    QString price;
    QString cash;
    QString status;

    static MallRecord parse(const QString &record);
    static MallRecord fromFields(const QStringList &fields);
    QStringList fields() const;
    bool operator==(const MallRecord &o) const;
};

// gettxlist: a payout request.
struct PayoutRecord
{
    enum Field { Time, Amount, Processed, FieldCount };
    QString time;
    QString amount;
    QString processed;  // "1" once paid out

    static PayoutRecord parse(const QString &record);
    static PayoutRecord fromFields(const QStringList &fields);
    QStringList fields() const;
    bool operator==(const PayoutRecord &o) const;
};

// ppgetshopinfo: an item's offer, "name,link,price,rate,cash". Read field by field with
// FieldAt: a short reply shows the fields before the missing one, then fails.
struct ShopInfo
{
    enum Field { Name, Link, Price, Rate, Cash, FieldCount };
};

// The three lists.
enum class ListKind { Paipai, Mall, Payouts };

// Every record of a list reply parsed as `Record` (PaipaiRecord, MallRecord, PayoutRecord);
// throws at the first short one.
template <class Record>
QList<Record> ParseRecords(const QStringList &records)
{
    QList<Record> out;
    out.reserve(records.size());
    for (const QString &record : records)
        out.append(Record::parse(record));
    return out;
}

// A decimal integer as the list total; throws "'text' is not a valid integer value".
int ParseDecimalInt(const QString &text);

// Pages of 20: 1 for 20 or fewer (0 and negatives included), otherwise rounded up.
int PageCount(int total);

// "已返" for the exact text "1", "否" for anything else.
QString FlagText(const QString &field);

// checklog: notice "|" address; no "|" means no notice.
struct NoticeReply
{
    bool present = false;
    QString text;
    QString address;
};
NoticeReply ParseNoticeReply(const QString &answer);

// True for an absolute http or https address, the only ones handed to the system browser.
bool IsWebAddress(const QString &text);
