#include "records/ListLoad.h"

#include "app/Unit1.h"
#include "platform/MessageBox.h"
#include "service/HttpClient.h"
#include "service/TextUtil.h"

ListLoad::ListLoad(TForm1 *form, QWidget *panel)
    : m_form(form), m_panel(panel)
{
}

std::optional<QString> ListLoad::fetch(const QString &address)
{
    const quint64 generation = ++m_generation;
    m_panel->show();
    m_panel->raise();
    try {
        QString reply = m_form->http().FetchText(address);
        if (generation != m_generation)
            return std::nullopt;
        // Hidden before the reply is taken apart: a load that ends in any way, a malformed
        // reply included, leaves no panel over the list.
        m_panel->hide();
        return reply;
    } catch (const std::exception &) {
        // A later load owns the list now; its own outcome is what the user sees.
        if (generation != m_generation)
            return std::nullopt;
        MessageBox::warning(m_form, NetworkFailureMessage(), NetworkFailureCaption());
        // The box runs its own event loop: a load started meanwhile keeps its panel.
        if (generation == m_generation)
            m_panel->hide();
        return std::nullopt;
    }
}

void ListLoad::supersede()
{
    ++m_generation;
    m_panel->hide();
}
