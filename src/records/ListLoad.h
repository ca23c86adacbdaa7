#pragma once
// One page's list loads: the loading panel over the list while a reply is awaited, the
// page's list buttons held off meanwhile (one load per press, so paging can never run past the
// last page), the network-failure box, and "the last asked-for load wins". Calls can still
// nest (a page change starts a load while another waits), so an earlier load's answer can come
// back after a later one; a superseded load drops its answer, and only the current load hides
// the panel and gives the buttons back.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class Client;

class ListLoad
{
public:
    ListLoad(Client *client, QWidget *panel, QList<QWidget *> buttons);

    enum class Outcome { Loaded, Failed, Superseded };
    struct Result
    {
        Outcome outcome;
        QString reply;  // when Loaded
    };

    // Starts a load of `address`, superseding any load still waiting. Loaded: the reply, the
    // panel hidden and the buttons back. Failed: the box shown, the panel hidden and the
    // buttons back. Superseded: a later load or supersede() took over; nothing to do.
    Result fetch(const QString &address);

    // Drops the answer of every load still waiting, hides the panel and gives the buttons back.
    void supersede();

private:
    void setBusy(bool busy);

    Client *m_client;
    QWidget *m_panel;
    QList<QPointer<QWidget>> m_buttons;
    QList<bool> m_enabledBefore;
    bool m_busy = false;
    quint64 m_generation = 0;
};
