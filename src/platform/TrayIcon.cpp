/*
 * Puts an icon with a context menu in the desktop's tray and turns the user's clicks into signals;
 * it carries out none of the actions itself. The constructor builds the menu from one table,
 * attaches it to the icon, and shows the icon only where a tray exists.
 */
#include "platform/TrayIcon.h"

#include "platform/AppIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(AppIcon(), this))
{
    m_icon->setToolTip(QStringLiteral("Kestrova"));

    const struct
    {
        const char *objectName;
        QString text;
        void (TrayIcon::*signal)();
    } entries[] = {
        {"trayOpen", QStringLiteral("打开 Kestrova"), &TrayIcon::openRequested},
        {"trayCheck", QStringLiteral("立即检查"), &TrayIcon::checkRequested},
        {"trayRecent", QStringLiteral("最近通知"), &TrayIcon::recentRequested},
        {"trayQuit", QStringLiteral("退出"), &TrayIcon::quitRequested},
    };
    for (const auto &entry : entries) {
        QAction *action = m_menu->addAction(entry.text);
        action->setObjectName(QString::fromLatin1(entry.objectName));
        connect(action, &QAction::triggered, this, entry.signal);
    }
    m_icon->setContextMenu(m_menu.get());

    // A plain click on the icon opens the window; the menu's own click (Context) shows the menu.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit openRequested();
    });

    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

// As a child of this object the icon would otherwise be deleted by the QObject destructor, which
// runs after m_menu is destroyed, so it would outlive the menu it uses.
TrayIcon::~TrayIcon()
{
    // The icon goes before its menu.
    delete m_icon;
    m_icon = nullptr;
}

bool TrayIcon::isShown() const
{
    return m_icon->isVisible();
}
