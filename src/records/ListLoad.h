#pragma once
// One page's list loads: the loading panel over the list while a reply is awaited, the
// network-failure box, and "the last asked-for load wins". Calls nest (a button pressed while
// a load waits starts its own), so an earlier load's answer can come back after a later one;
// a superseded load drops its answer, and only the current load hides the panel.

#include <QString>

#include <optional>

class TForm1;
class QWidget;

class ListLoad
{
public:
    ListLoad(TForm1 *form, QWidget *panel);

    // Starts a load of `address`, superseding any load still waiting. Returns the reply (the
    // panel hidden) while this load is still the current one; nothing when it failed (box
    // shown, panel hidden) or a later load or supersede() took over.
    std::optional<QString> fetch(const QString &address);

    // Drops the answer of every load still waiting and hides the panel.
    void supersede();

private:
    TForm1 *m_form;
    QWidget *m_panel;
    quint64 m_generation = 0;
};
