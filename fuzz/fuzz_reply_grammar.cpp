// Every reply grammar on any answer: none may crash, and each must take the answer apart
// without losing or inventing text (the pieces put back together give the answer), find
// its separators where they are, and fail only with its own run-time errors. The first input
// byte chooses how the rest becomes text: as FetchText decodes a reply, or as any UTF-8 text.

#include "base/AppError.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void login(const QString &answer)
{
    const LoginAnswer a = ParseLoginAnswer(answer);
    const qsizetype bar = answer.indexOf(QLatin1Char('|'));
    check(a.ok == (bar >= 0));
    if (!a.ok) {
        check(a.points.isEmpty() && a.payoutAccount.isEmpty() && a.code.isEmpty());
        return;
    }
    check(a.points == answer.left(bar));
    const qsizetype caret = answer.indexOf(QLatin1Char('^'));
    if (caret > bar)
        check(a.points + QLatin1Char('|') + a.payoutAccount + QLatin1Char('^') + a.code == answer);
    else
        check(a.code.isEmpty());
}

void list(const QString &answer)
{
    const ListReply r = ParseListReply(answer);
    check(r.records.size() == answer.count(QLatin1Char('|')));
    check(QStringList(r.records + QStringList{r.last}).join(QLatin1Char('|')) == answer);
    for (const QString &record : r.records) {
        const QStringList fields = SplitText(record, QLatin1Char(','));
        check(fields.join(QLatin1Char(',')) == record);
        for (int i = -1; i <= fields.size(); ++i) {
            bool thrown = false;
            try {
                check(FieldAt(fields, i) == fields.at(i));
            } catch (const AppError &) {
                thrown = true;
            }
            check(thrown == (i < 0 || i >= fields.size()));
        }
        for (const QString &field : fields)
            check((FlagText(field) == QStringLiteral("已返")) == (field == QLatin1String("1")));
    }
    try {
        const int total = ParseDecimalInt(r.last);
        bool ok = false;
        check(r.last.toLongLong(&ok, 10) == total && ok);
        const int pages = PageCount(total);
        check(pages >= 1);
        check(total <= 20 ? pages == 1 : (qint64(pages) * 20 >= total && qint64(pages - 1) * 20 < total));
    } catch (const AppError &error) {
        check(error.message() == QStringLiteral("'%1' is not a valid integer value").arg(r.last));
    }
}

void notice(const QString &answer)
{
    const NoticeReply n = ParseNoticeReply(answer);
    check(n.present == answer.contains(QLatin1Char('|')));
    if (n.present) {
        check(n.text + QLatin1Char('|') + n.address == answer);
        check(!n.text.contains(QLatin1Char('|')));
    }
    // Only an address that names the scheme can be one for the system browser.
    check(!IsWebAddress(n.address) || n.address.contains(QLatin1String("http"), Qt::CaseInsensitive));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView data(reinterpret_cast<const char *>(bytes + 1), qsizetype(size - 1));
    const QString answer = bytes[0] & 1 ? DecodeReply(data) : QString::fromUtf8(data);
    login(answer);
    list(answer);
    notice(answer);
    return 0;
}
