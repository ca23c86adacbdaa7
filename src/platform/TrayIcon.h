#pragma once
// The program's icon in the desktop's tray, where the desktop has one: the program's picture,
// the tooltip "Kestrova", and a menu to open the window, check now, see the recent notices, or
// quit. A click on the
// icon opens the window. The window owns it; it never keeps the program running on its own
// (the tray is not a window, so closing the last window still ends the program).
//
// Use: `auto *tray = new TrayIcon(window);` connect the four signals, and hand
// tray->systemTrayIcon() to DesktopNotifier for its balloons.

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject
{
    Q_OBJECT

public:
    // Shows the icon at once when the desktop has a tray.
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the icon is in the tray (false where the desktop has none).
    bool isShown() const;
    // Always made; only visible when shown. For DesktopNotifier's balloons.
    QSystemTrayIcon *systemTrayIcon() const { return m_icon; }
    // The icon's context menu (objects "trayOpen", "trayCheck", "trayRecent", "trayQuit").
    QMenu *menu() const { return m_menu.get(); }

signals:
    void openRequested();
    void checkRequested();
    void recentRequested();
    void quitRequested();

private:
    // A QMenu takes only a widget as parent: this object owns it itself.
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};
