#pragma once
// How the service's answers are taken apart. Each function is pure; errors are AppError with
// the run-time messages the user sees in the standard error box.

#include "base/AppError.h"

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
