#include "records/ListLoad.h"

#include "core/Client.h"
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

ListLoad::Result ListLoad::fetch(const QString &address)
{
    const quint64 generation = ++m_generation;
    setBusy(true);
    try {
        QString reply = m_client->http().FetchTextNested(address);
        if (generation != m_generation)
            return {Outcome::Superseded, QString()};
        // Ended before the reply is taken apart: a load that ends in any way, a malformed
        // reply included, leaves no panel over the list.
        setBusy(false);
        return {Outcome::Loaded, reply};
    } catch (const std::exception &) {
        // A later load owns the list now; its own outcome is what the user sees.
        if (generation != m_generation)
            return {Outcome::Superseded, QString()};
        MessageBox::warning(m_panel->window(), NetworkFailureMessage(), NetworkFailureCaption());
        // The box runs its own event loop: a load started meanwhile keeps the page busy.
        if (generation != m_generation)
            return {Outcome::Superseded, QString()};
        setBusy(false);
        return {Outcome::Failed, QString()};
    }
}

void ListLoad::supersede()
{
    ++m_generation;
    setBusy(false);
}
