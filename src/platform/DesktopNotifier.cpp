#include "platform/DesktopNotifier.h"

#include <QSystemTrayIcon>

#if defined(Q_OS_UNIX) && defined(KESTROVA_HAVE_DBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#define KESTROVA_NOTIFY_OVER_DBUS 1
#endif

namespace {

const QString kTitle = QStringLiteral("Kestrova");

#ifdef KESTROVA_NOTIFY_OVER_DBUS
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// A service that takes longer than this to answer is treated as absent: the notice goes to the
// tray or the bar instead of waiting for the bus's own limit of 25 seconds.
constexpr int kServiceAnswerMs = 5000;
#endif

}  // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *tray, QObject *parent)
    : WatchNotifier(parent)
{
    setTrayIcon(tray);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::setTrayIcon(QSystemTrayIcon *tray)
{
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    m_trayShown = false;
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::onTrayMessageClicked);
}

void DesktopNotifier::notify(const WatchNotice &notice)
{
    if (sendToService(notice))
        return;
    showWithoutService(notice);
}

void DesktopNotifier::showWithoutService(const WatchNotice &notice)
{
    // The tray icon is only made visible where the desktop has a tray (TrayIcon).
    if (m_tray && m_tray->isVisible()) {
        m_trayKind = notice.kind;
        m_trayShown = true;
        m_tray->showMessage(kTitle, notice.text, QSystemTrayIcon::Information);
        emit delivered(Route::Tray, notice.kind);
        return;
    }
    emit fallbackText(notice.text);
    emit delivered(Route::Bar, notice.kind);
}

void DesktopNotifier::onTrayMessageClicked()
{
    if (m_trayShown)
        emit activated(m_trayKind);
}

#ifdef KESTROVA_NOTIFY_OVER_DBUS

bool DesktopNotifier::sendToService(const WatchNotice &notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (!m_listening) {
        // Any sender: naming the service would make Qt ask the bus for its owner, and wait.
        // The ids this program was given pick out its own notices.
        bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        m_listening = true;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Kestrova")                                       // app_name
         << uint(0)                                                          // replaces_id
         << QStringLiteral("kestrova")                                       // app_icon
         << kTitle                                                           // summary
         << notice.text                                                      // body
         << QStringList{kDefaultAction, QStringLiteral("打开 Kestrova")}     // actions
         << QVariantMap()                                                    // hints
         << int(-1);                                                         // expire_timeout
    // A name without an owner, or a service that fails, answers with an error: then the tray
    // or the bar takes the notice.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kServiceAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) { onServiceReplied(w, notice); });
    return true;
}

void DesktopNotifier::onServiceReplied(QDBusPendingCallWatcher *watcher, const WatchNotice &notice)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        showWithoutService(notice);
        return;
    }
    m_kinds.insert(reply.value(), notice.kind);
    emit delivered(Route::Service, notice.kind);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_kinds.constFind(id);
    if (it == m_kinds.constEnd() || actionKey != kDefaultAction)
        return;
    emit activated(it.value());
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    m_kinds.remove(id);
}

#else

// Without Qt D-Bus (Windows): no notification service, the tray or the bar take every notice.
bool DesktopNotifier::sendToService(const WatchNotice &)
{
    return false;
}

void DesktopNotifier::onServiceReplied(QDBusPendingCallWatcher *, const WatchNotice &) {}
void DesktopNotifier::onActionInvoked(uint, const QString &) {}
void DesktopNotifier::onNotificationClosed(uint, uint) {}

#endif
