#include "records/ListLoad.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "service/HttpClient.h"
#include "service/TextUtil.h"

ListLoad::ListLoad(Client *client, QWidget *panel, QList<QWidget *> buttons)
    : m_client(client), m_panel(panel)
{
    for (QWidget *button : buttons)
        m_buttons.append(button);
}

void ListLoad::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_enabledBefore.clear();
        for (const QPointer<QWidget> &button : m_buttons) {
            m_enabledBefore.append(button && button->isEnabled());
            if (button)
                button->setEnabled(false);
        }
        m_panel->show();
        m_panel->raise();
    } else {
        for (qsizetype i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons.at(i))
                m_buttons.at(i)->setEnabled(m_enabledBefore.value(i));
        }
        m_panel->hide();
    }
}

void ListLoad::fetch(const QString &address, Done done)
{
    // The page shown again while its load waits asks nothing more: that load answers.
    if (m_busy && address == m_address)
        return;
    m_address = address;
    // A load superseded has been asked for and is still sent and read, but its answer is
    // nobody's: a later load owns the list now, and its own outcome is what the user sees.
    m_call.drop();
    setBusy(true);
    auto call = std::make_shared<FetchHandle>();
    *call = m_client->http().FetchText(address, m_panel, [this, call, done = std::move(done)](const FetchReply &reply) {
        Guarded([&] {
            if (!reply.ok) {
                MessageBox::warning(m_panel->window(), NetworkFailureMessage(), NetworkFailureCaption());
                // The box runs its own event loop: a load started (or dropped) meanwhile owns
                // the page.
                if (!m_call.sameCall(*call))
                    return;
                setBusy(false);
                done({Outcome::Failed, QString()});
                return;
            }
            // Ended before the reply is taken apart: a load that ends in any way, a malformed
            // reply included, leaves no panel over the list.
            setBusy(false);
            done({Outcome::Loaded, reply.text});
        });
    });
    m_call = *call;
}

void ListLoad::supersede()
{
    m_call.drop();
    m_call = FetchHandle();
    setBusy(false);
}
