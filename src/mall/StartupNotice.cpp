#include "mall/StartupNotice.h"

#include "app/Unit1.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QPointer>

void ShowStartupNotice(TForm1 *form)
{
    const QPointer<TForm1> guard(form);
    QString answer;
    try {
        answer = form->http().FetchText(Protocol::noticeUrl(form->config().serviceBase));
    } catch (const FetchFailure &) {
        return;
    }
    // The window keeps running while the request waits; it may have been closed meanwhile.
    if (!guard)
        return;

    const NoticeReply notice = ParseNoticeReply(answer);
    if (!notice.present)
        return;
    MessageBox::warning(form, notice.text, QStringLiteral("提示信息"));
    // A box closed because the program was told to end opens nothing. The shell opens absolute
    // http and https addresses only; anything else stays unopened.
    if (guard && !Startup::terminationRequested())
        Shell::openUrl(notice.address);
}
