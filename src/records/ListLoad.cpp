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
    const quint64 generation = ++m_generation;
    setBusy(true);
    m_client->http().FetchText(address, m_panel, [this, generation, done = std::move(done)](const FetchReply &reply) {
        Guarded([&] {
            // A later load owns the list now; its own outcome is what the user sees.
            if (generation != m_generation)
                return;
            if (!reply.ok) {
                MessageBox::warning(m_panel->window(), NetworkFailureMessage(), NetworkFailureCaption());
                // The box runs its own event loop: a load started meanwhile keeps the page busy.
                if (generation != m_generation)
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
}

void ListLoad::supersede()
{
    ++m_generation;
    setBusy(false);
}
