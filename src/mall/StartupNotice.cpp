#include "mall/StartupNotice.h"

#include "core/Client.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QPointer>
#include <QWidget>

void ShowStartupNotice(Client *client, QWidget *window)
{
    const QPointer<QWidget> guard(window);
    QString answer;
    try {
        answer = client->http().FetchTextNested(Protocol::noticeUrl(client->config().serviceBase));
    } catch (const FetchFailure &) {
        return;
    }
    // The window keeps running while the request waits; it may have been closed meanwhile.
    if (!guard)
        return;

    const NoticeReply notice = ParseNoticeReply(answer);
    if (!notice.present)
        return;
    MessageBox::warning(window, notice.text, QStringLiteral("提示信息"));
    // A box closed because the program was told to end opens nothing. The shell opens absolute
    // http and https addresses only; anything else stays unopened.
    if (guard && !Startup::terminationRequested())
        Shell::openUrl(notice.address);
}
