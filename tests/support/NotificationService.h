#pragma once
// A desktop notification service for tests (org.freedesktop.Notifications, the calls a client
// makes): it owns the name on the session bus over a connection of its own, so the client's
// calls really cross the bus, records every Notify call, answers with increasing ids, and can
// send ActionInvoked as a click on a notice would. It can also answer every Notify with an
// error, as a broken service does. Run it on a private bus (dbus-run-session), never on the
// desktop's own.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class NotificationService : public QObject
{
    Q_OBJECT

public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;  // the id the service answered with (0 for an error answer)
    };

    explicit NotificationService(QObject *parent = nullptr);
    ~NotificationService() override;

    // Connects to the session bus and takes the name. False, with the reason in lastError(),
    // when there is no session bus or the name is already owned.
    bool start();
    // Gives up the name and leaves the bus: calls then find no owner.
    void stop();
    QString lastError() const { return m_error; }

    // Answer every Notify with org.freedesktop.DBus.Error.Failed instead of an id.
    void setFailing(bool failing) { m_failing = failing; }
    // What GetCapabilities answers (default "actions", "body": plain text bodies).
    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }

    QList<Call> calls() const { return m_calls; }
    QStringList bodies() const;

    // Sends ActionInvoked(id, actionKey), as a service does when the user clicks a notice...
    void invokeAction(uint id, const QString &actionKey = QStringLiteral("default"));
    // ...and then NotificationClosed(id, reason) (2: dismissed by the user).
    void closeNotice(uint id, uint reason = 2);
    // The same ActionInvoked signal sent by another program on the bus (not the service).
    void invokeActionAsAnotherProgram(uint id, const QString &actionKey = QStringLiteral("default"));

signals:
    // After each Notify call was answered (id 0: answered with an error).
    void notified(uint id, const QString &body);

private:
    friend class NotificationServiceAdaptor;
    uint record(Call call);

    class NotificationServiceAdaptor *m_adaptor = nullptr;
    QString m_connectionName;
    bool m_started = false;
    bool m_failing = false;
    QStringList m_capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    uint m_nextId = 1;
    QList<Call> m_calls;
    QString m_error;
};
