#include "mall/StartupNotice.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// The notice never covers what the buyer asked for: it waits while a call of the buyer's is
// out (a lookup behind a slow line) and shows once none is; the watch's and the mall page's
// calls do not hold it. A dialog already open (the start-up login) does not hold it either.
void ShowWhenIdle(Client *client, QWidget *window, const NoticeReply &notice)
{
    const QPointer<QWidget> guard(window);
    if (client->http().buyerBusy()) {
        QTimer::singleShot(100, window, [client, window, notice] {
            Guarded([&] { ShowWhenIdle(client, window, notice); });
        });
        return;
    }
    MessageBox::warning(window, notice.text, QStringLiteral("提示信息"));
    // A box closed because the program was told to end opens nothing. The shell opens
    // absolute http and https addresses only; anything else stays unopened.
    if (guard && !Startup::terminationRequested())
        Shell::openUrl(notice.address);
}

} // namespace

void ShowStartupNotice(Client *client, QWidget *window)
{
    // The window is the call's context: the window keeps running while the request waits, and
    // one closed meanwhile takes the continuation with it.
    client->http().FetchText(Protocol::noticeUrl(client->config().serviceBase), window, [client, window](FetchReply reply) {
        Guarded([&] {
            if (!reply.ok)
                return;
            const NoticeReply notice = ParseNoticeReply(reply.text);
            if (!notice.present)
                return;
            ShowWhenIdle(client, window, notice);
        });
    });
}
