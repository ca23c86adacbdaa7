/*
 * Plays the desktop's notification service on the session bus. start() exports the adaptor object
 * and then claims the well-known name; each Notify call goes through the adaptor to record(),
 * which stores it and queues notified(). invokeAction() and closeNotice() send signals to clients
 * over the same named connection, so they need start() to have succeeded, while
 * invokeActionAsAnotherProgram() opens a connection of its own. stop() undoes start() and may be
 * called repeatedly.
 */
#include "NotificationService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

// The object on the bus: its scriptable slots are the service's methods.
class NotificationServiceAdaptor : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServiceAdaptor(NotificationService *owner)
        : QObject(owner)
        , m_owner(owner)
    {
    }

public slots:
    // The argument types form the D-Bus signature susssasa{sv}i that callers use, so changing one
    // makes their calls miss this slot.
    Q_SCRIPTABLE uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                             const QString &summary, const QString &body, const QStringList &actions,
                             const QVariantMap &hints, int expire_timeout)
    {
        NotificationService::Call call{app_name, replaces_id, app_icon, summary, body, actions, hints,
                                       expire_timeout, 0};
        // A refused call is still stored, with id 0, so tests can see it. sendErrorReply answers
        // for the slot, and the returned 0 is not sent.
        if (m_owner->m_failing) {
            m_owner->record(call);
            sendErrorReply(QDBusError::Failed, QStringLiteral("the test service refuses notices"));
            return 0;
        }
        return m_owner->record(call);
    }

    // Accepted with no effect: m_calls keeps the notice and no NotificationClosed goes out;
    // closeNotice() sends that.
    Q_SCRIPTABLE void CloseNotification(uint) {}

    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        return m_owner->m_capabilities;
    }

    // Qt sends the return value first and then the reference parameters, so the client gets four
    // strings: name, vendor, version, specVersion.
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Kestrova tests");
        version = QStringLiteral("1.0");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("kestrova-test-notifications");
    }

private:
    NotificationService *m_owner;
};

NotificationService::NotificationService(QObject *parent)
    : QObject(parent)
    , m_adaptor(new NotificationServiceAdaptor(this))
{
    // connectToBus hands back an existing connection when the name is in use, so each instance
    // needs its own name, or one's stop() would cut off another.
    static int serial = 0;
    m_connectionName = QStringLiteral("kestrova-test-notifications-%1").arg(++serial);
}

NotificationService::~NotificationService()
{
    stop();
}

bool NotificationService::start()
{
    if (m_started)
        return true;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    // Exported before the name is claimed, so a client that sees the owner finds the object
    // already there.
    if (!bus.registerObject(kPath, m_adaptor, QDBusConnection::ExportScriptableSlots)) {
        m_error = QStringLiteral("cannot register the object: %1").arg(bus.lastError().message());
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    // Not queued and not replacing: a name someone else owns is refused, never taken over.
    const auto reply = bus.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_error = QStringLiteral("the name %1 is taken").arg(kService);
        bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    m_started = true;
    return true;
}

void NotificationService::stop()
{
    if (!m_started)
        return;
    m_started = false;
    QDBusConnection bus(m_connectionName);
    bus.interface()->unregisterService(kService);
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QStringList NotificationService::bodies() const
{
    QStringList list;
    for (const Call &call : m_calls)
        list << call.body;
    return list;
}

// Ids start at 1 and a refused call uses none up: accepted, refused, accepted gives 1, 0, 2.
// replacesId is only stored; the call still gets a new id.
uint NotificationService::record(Call call)
{
    if (!m_failing)
        call.id = m_nextId++;
    m_calls << call;
    // Queued: the answer goes out when the slot returns, and a click sent on notified() must
    // reach the client after the id it refers to.
    QMetaObject::invokeMethod(this, [this, id = call.id, body = call.body] { emit notified(id, body); },
                              Qt::QueuedConnection);
    return call.id;
}

void NotificationService::invokeAction(uint id, const QString &actionKey)
{
    QDBusConnection bus(m_connectionName);
    QDBusMessage invoked = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    invoked << id << actionKey;
    bus.send(invoked);
}

void NotificationService::invokeActionAsAnotherProgram(uint id, const QString &actionKey)
{
    // A second connection has its own unique bus name, so a client that checks the sender can tell
    // this signal from the service's.
    const QString name = m_connectionName + QStringLiteral("-other");
    {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QDBusMessage invoked = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        invoked << id << actionKey;
        other.send(invoked);
        other.interface()->isServiceRegistered(kService);  // a round trip: the signal is out
    }
    // The block above has already ended the local copy, other, so it does not keep the connection
    // open past this line.
    QDBusConnection::disconnectFromBus(name);
}

void NotificationService::closeNotice(uint id, uint reason)
{
    QDBusConnection bus(m_connectionName);
    QDBusMessage closed = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    closed << id << reason;
    bus.send(closed);
}

#include "NotificationService.moc"
