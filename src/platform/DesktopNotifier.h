#pragma once
// The watch's notices on the desktop. On Linux they go to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), asynchronously: the window never waits
// for it. Where there is no such service (and always on Windows) they go to the tray icon's
// balloon, and where there is no tray either, to the window's bottom bar (fallbackText).
// A click on a notice or on its balloon comes back as activated(kind). A balloon replaces the
// one on screen, so the notices of one check share one balloon, a line each, and a click on it
// leads where its first line leads.
//
// Use: give it the tray icon when there is one (TrayIcon::systemTrayIcon()), connect
// activated() and fallbackText(), and hand it to the watch as its WatchNotifier.

#include "core/WatchNotice.h"

#include <QHash>
#include <QList>
#include <QPointer>

#if defined(Q_OS_UNIX) && defined(KESTROVA_HAVE_DBUS)
#include <QDBusContext>
#define KESTROVA_DESKTOP_NOTIFIER_DBUS_BASE , protected QDBusContext
#else
#define KESTROVA_DESKTOP_NOTIFIER_DBUS_BASE
#endif

class QDBusPendingCallWatcher;
class QSystemTrayIcon;

// QDBusContext tells the service's signals' sender: only the service that gave a notice its
// id may report a click on it.
class DesktopNotifier : public WatchNotifier KESTROVA_DESKTOP_NOTIFIER_DBUS_BASE
{
    Q_OBJECT

public:
    // `tray`: shows the balloons while it is visible; may be null (no tray on this desktop).
    explicit DesktopNotifier(QSystemTrayIcon *tray = nullptr, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    void setTrayIcon(QSystemTrayIcon *tray);

    void notify(const WatchNotice &notice) override;

    // Where a notice ended up.
    enum class Route { Service, Tray, Bar };
    Q_ENUM(Route)

signals:
    // Each notice is reported once, when it has been handed over: for the notification service
    // when the service has answered, so tests and logs see where it went.
    void delivered(DesktopNotifier::Route route, WatchNotice::Kind kind);
    // The text of each tray balloon as it is shown, for the same readers.
    void trayMessageShown(const QString &text);

private:
    // Without the notification service: the tray's balloon when there is a tray, else the bar.
    void showWithoutService(const WatchNotice &notice);
    void onTrayMessageClicked();
    // The notices held for the tray, in one balloon at the next turn of the event loop.
    void postTrayBalloon();
    void showTrayBalloon();

    // The notification service's side (Linux builds with Qt D-Bus only).
    bool sendToService(const WatchNotice &notice);
    void send(const WatchNotice &notice);
    void onCapabilities(QDBusPendingCallWatcher *watcher);
    void onServiceReplied(QDBusPendingCallWatcher *watcher, const WatchNotice &notice);

private slots:
    // The service's signals, sent for every notice of every program on the desktop.
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    bool m_listening = false;
    // What the service can do, asked once before the first notice: it also tells whether a
    // service is there. Whether it reads the body as markup it cannot tell: some services
    // (dunst) read markup without listing "body-markup", so the body is always escaped.
    enum class Capabilities { Unknown, Asking, Known };
    Capabilities m_capabilities = Capabilities::Unknown;
    QList<WatchNotice> m_waiting;  // notices held while the capabilities are asked for
    // This program's notices still on screen: their kinds, and the service (its unique bus
    // name) that gave each its id.
    struct Shown
    {
        WatchNotice::Kind kind;
        QString sender;
    };
    QHash<uint, Shown> m_kinds;
    // Clicks that came before the service's answer with their id had been taken in (the bus
    // hands signals and answers over on separate paths): matched when the answer comes.
    QHash<uint, QString> m_earlyClicks;
    int m_notifying = 0;  // Notify calls not yet answered

    QPointer<QSystemTrayIcon> m_tray;
    // Notices for the tray until the check has told them all (the end of this turn of the event
    // loop, and every Notify call answered).
    QList<WatchNotice> m_trayWaiting;
    bool m_trayPosted = false;
    // The kind the last balloon leads to: the tray says only that "the message" was clicked.
    WatchNotice::Kind m_trayKind = WatchNotice::Kind::NewPurchase;
    bool m_trayShown = false;
};
