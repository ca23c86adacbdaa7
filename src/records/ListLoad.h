#pragma once
// One page's list loads: the loading panel over the list while a reply is awaited, the
// page's list buttons held off meanwhile (one load per press, so paging can never run past the
// last page), the network-failure box, and "the last asked-for load wins". A load returns at
// once and its outcome is handed to a continuation when the reply comes; a load of another
// address started while one waits supersedes it, and a superseded load's answer is dropped:
// only the current load hides the panel, gives the buttons back and reaches its continuation.

#include "service/HttpClient.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Client;

class ListLoad
{
public:
    ListLoad(Client *client, QWidget *panel, QList<QWidget *> buttons);

    enum class Outcome { Loaded, Failed };
    struct Result
    {
        Outcome outcome;
        QString reply;  // when Loaded
    };
    using Done = std::function<void(const Result &result)>;

    // Starts a load of `address`, superseding any load still waiting, and returns; while a
    // load of the same address waits, nothing more is asked and its `done` stays. When the
    // load ends while it is still the current one, the panel is hidden and the buttons are
    // back before `done` runs: Loaded with the reply, or Failed after the network-failure box.
    // `done` runs inside the handler guard, so a malformed reply it throws on shows the
    // standard error box. Nothing runs once the panel (the page) is gone.
    void fetch(const QString &address, Done done);

    // Drops the answer of every load still waiting, hides the panel and gives the buttons back.
    void supersede();
    // The current load's call: pending() while it waits; a load asked for later is another call.
    FetchHandle current() const { return m_call; }

private:
    void setBusy(bool busy);

    Client *m_client;
    QWidget *m_panel;
    QList<QPointer<QWidget>> m_buttons;
    QList<bool> m_enabledBefore;
    bool m_busy = false;
    QString m_address;  // of the current load
    FetchHandle m_call;  // the current load's call
};
