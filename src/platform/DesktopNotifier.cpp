#include "platform/DesktopNotifier.h"

#include <QScopeGuard>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <utility>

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

// Windows keeps 255 characters of a balloon's text and Qt cuts the rest: the lines are fitted
// into that, the short ones whole and the long ones sharing what is left, each cut with "…", so
// every notice of the check keeps its start in view.
constexpr int kBalloonChars = 255;

QString BalloonText(const QList<WatchNotice> &notices)
{
    QStringList lines;
    for (const WatchNotice &n : notices)
        lines << n.text;
    QList<int> shortestFirst(lines.size());
    std::iota(shortestFirst.begin(), shortestFirst.end(), 0);
    std::stable_sort(shortestFirst.begin(), shortestFirst.end(),
                     [&lines](int a, int b) { return lines.at(a).size() < lines.at(b).size(); });
    qsizetype room = kBalloonChars - (lines.size() - 1);  // the line breaks take one each
    qsizetype left = lines.size();
    for (int i : shortestFirst) {
        QString &line = lines[i];
        const qsizetype share = room / left--;
        if (line.size() > share) {
            qsizetype keep = qMax<qsizetype>(share - 1, 0);
            if (keep > 0 && line.at(keep - 1).isHighSurrogate())
                --keep;  // never half a character
            line = line.left(keep) + QChar(0x2026);
        }
        room -= line.size();
    }
    return lines.join(QLatin1Char('\n'));
}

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
        // The watch tells a check's notices one after another in one go: they are shown once
        // all are in, as each balloon would replace the one before.
        m_trayWaiting.append(notice);
        postTrayBalloon();
        return;
    }
    emit fallbackText(notice.text);
    emit delivered(Route::Bar, notice.kind);
}

void DesktopNotifier::postTrayBalloon()
{
    if (m_trayPosted)
        return;
    m_trayPosted = true;
    QTimer::singleShot(0, this, &DesktopNotifier::showTrayBalloon);
}

void DesktopNotifier::showTrayBalloon()
{
    m_trayPosted = false;
    // A notice the service has still to answer for may come to the tray too: it joins these.
    if (m_notifying > 0 || m_trayWaiting.isEmpty())
        return;
    const QList<WatchNotice> notices = std::exchange(m_trayWaiting, {});
    if (!m_tray || !m_tray->isVisible()) {
        for (const WatchNotice &n : notices)
            showWithoutService(n);
        return;
    }
    // One bubble names every kind at once; turns of their own would need to know when a balloon
    // has gone, which the tray never says, and a click could then be taken for the wrong one.
    // A click leads where the first line leads: the watch tells the newest orders first, and
    // "最近通知" leads to each of the others.
    m_trayKind = notices.first().kind;
    m_trayShown = true;
    const QString text = BalloonText(notices);
    m_tray->showMessage(kTitle, text, QSystemTrayIcon::Information);
    emit trayMessageShown(text);
    for (const WatchNotice &n : notices)
        emit delivered(Route::Tray, n.kind);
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

    m_waiting.append(notice);
    if (m_capabilities == Capabilities::Unknown) {
        m_capabilities = Capabilities::Asking;
        const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kServiceAnswerMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::onCapabilities);
    } else if (m_capabilities == Capabilities::Known) {
        const QList<WatchNotice> ready = std::exchange(m_waiting, {});
        for (const WatchNotice &n : ready)
            send(n);
    }
    return true;
}

void DesktopNotifier::onCapabilities(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    const QList<WatchNotice> waiting = std::exchange(m_waiting, {});
    if (reply.isError()) {
        // No service now: asked again with the next notice, as one may have started by then.
        m_capabilities = Capabilities::Unknown;
        for (const WatchNotice &n : waiting)
            showWithoutService(n);
        return;
    }
    m_capabilities = Capabilities::Known;
    for (const WatchNotice &n : waiting)
        send(n);
}

void DesktopNotifier::send(const WatchNotice &notice)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Kestrova")                                       // app_name
         << uint(0)                                                          // replaces_id
         << QStringLiteral("kestrova")                                       // app_icon
         << kTitle                                                           // summary
         << notice.text.toHtmlEscaped()                                      // body, as markup
         << QStringList{kDefaultAction, QStringLiteral("打开 Kestrova")}     // actions
         << QVariantMap()                                                    // hints
         << int(-1);                                                         // expire_timeout
    // A name without an owner, or a service that fails, answers with an error: then the tray
    // or the bar takes the notice.
    ++m_notifying;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kServiceAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) { onServiceReplied(w, notice); });
}

void DesktopNotifier::onServiceReplied(QDBusPendingCallWatcher *watcher, const WatchNotice &notice)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    const auto answered = qScopeGuard([this] {
        // Clicks kept for ids still on their way belong to nobody once every call is answered;
        // the notices the service refused are shown in the tray now.
        if (--m_notifying == 0) {
            m_earlyClicks.clear();
            if (!m_trayWaiting.isEmpty())
                postTrayBalloon();
        }
    });
    if (reply.isError()) {
        // The service may have gone: its capabilities are asked again next time.
        m_capabilities = Capabilities::Unknown;
        showWithoutService(notice);
        return;
    }
    const uint id = reply.value();
    const QString sender = reply.reply().service();
    m_kinds.insert(id, Shown{notice.kind, sender});
    emit delivered(Route::Service, notice.kind);
    if (m_earlyClicks.contains(id) && m_earlyClicks.take(id) == sender)
        emit activated(notice.kind);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != kDefaultAction || !calledFromDBus())
        return;
    const auto it = m_kinds.constFind(id);
    if (it == m_kinds.constEnd()) {
        // Perhaps a notice whose id is still on its way here; a few are remembered.
        if (m_notifying > 0 && m_earlyClicks.size() < 16)
            m_earlyClicks.insert(id, message().service());
        return;
    }
    // Only from the service that showed the notice: any program on the bus can send the signal.
    if (message().service() == it->sender)
        emit activated(it->kind);
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    const auto it = m_kinds.constFind(id);
    if (it != m_kinds.constEnd() && calledFromDBus() && message().service() == it->sender)
        m_kinds.remove(id);
}

#else

// Without Qt D-Bus (Windows): no notification service, the tray or the bar take every notice.
bool DesktopNotifier::sendToService(const WatchNotice &)
{
    return false;
}

void DesktopNotifier::send(const WatchNotice &) {}
void DesktopNotifier::onCapabilities(QDBusPendingCallWatcher *) {}
void DesktopNotifier::onServiceReplied(QDBusPendingCallWatcher *, const WatchNotice &) {}
void DesktopNotifier::onActionInvoked(uint, const QString &) {}
void DesktopNotifier::onNotificationClosed(uint, uint) {}

#endif
