#pragma once
// The main window: the banner, the four pages, the bottom bar, the two timers, the one HTTP
// client, and the client state that every feature reads and writes.

#include "core/Client.h"

#include <QTimer>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

class HttpClient;
class QScrollArea;
class LookupPage;
class RecordsPage;
class PayoutPage;
class MallPage;
class Watch;
class TrayIcon;
class DesktopNotifier;
class RecentNotices;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(const AppConfig &config, QWidget *parent = nullptr);
    ~TForm1() override;

    Client &client() { return *m_client; }
    ClientState &state() { return m_client->state(); }
    const AppConfig &config() const { return m_client->config(); }
    HttpClient &http() { return m_client->http(); }

    // The pages. All but the first are made when first shown or asked for.
    LookupPage *lookupPage() const { return m_lookup; }
    RecordsPage *recordsPage();
    PayoutPage *payoutPage();
    MallPage *mallPage();

    // The watch, its notifier and the tray icon: made when the start-up notice is asked for
    // (null before).
    Watch *watch() const { return m_watch; }
    DesktopNotifier *notifier() const { return m_notifier; }
    TrayIcon *trayIcon() const { return m_tray; }
    // "最近通知", from the tray menu or the bar's link beside the watch's line: one window, raised
    // when open already. Null until first opened.
    void lblrecentClick();
    RecentNotices *recentNotices() const { return m_recent; }

    QTimer *Timer1() const { return m_timer1; }
    QTimer *Timer2() const { return m_timer2; }

    // The bottom bar's two forms, drawn from the core's signals. Signed in: the user name and
    // the points shown, the gift and logout links shown, login and register hidden, and the
    // settings button when asked.
    void ShowSignedInBar(const QString &userName, const QString &points, bool settingsButton);
    void ShowSignedOutBar();

    // The payout account box on the third page.
    void SetPayoutAccountText(const QString &text);

    // Runs the dispatch for the page now active, as a user's page change does.
    void PageControl1Change(int index);

    void lblloginClick();
    void lblregClick();
    void lblexitClick();
    void BitBtn1Click();
    void lblclickoutsClick();
    // The record-viewing gate: true when the buyer may see the records; otherwise says so.
    bool RecordsOpen();
    void lblwebClick();
    void lbllyClick();
    void lbljfhlClick();
    void Timer1Timer();
    void Timer2Timer();

    // The window's own size, and where a window of `wanted` size goes on a screen whose free
    // area is `available` with a frame of `frame` around it: inside the area, frame included,
    // made smaller where the area is (its content then scrolls), centred where there is room.
    static constexpr QSize kWindowSize{619, 556};
    static QRect FitWindow(const QSize &wanted, const QRect &available, const QMargins &frame);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void SaveUnattended();  // a close or session end nobody answers: failures to stderr
    void AddPage(QWidget *page);
    void FitToScreen();
    void StartWatch();
    // A click on a notice: the window up, on the page or dialog the notice speaks of.
    void ShowNoticeTarget(int kind);
    void ShowWatchText(const QString &text);
    // The lists the watch saw change are read again where a page shows them.
    void ReloadChangedLists(int lists);

    // The client outlives everything the window holds (pages, dialogs, the watch, the tray):
    // it is no child of the window, and the window's children go first (see the destructor).
    std::unique_ptr<Client> m_client;
    std::unique_ptr<Ui::TForm1> ui;
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    LookupPage *m_lookup = nullptr;
    RecordsPage *m_records = nullptr;
    PayoutPage *m_payout = nullptr;
    MallPage *m_mall = nullptr;
    QString m_payoutAccountText;  // kept for the payout page until it is made
    QScrollArea *m_scroll = nullptr;
    bool m_shown = false;
    Watch *m_watch = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    TrayIcon *m_tray = nullptr;
    RecentNotices *m_recent = nullptr;
    // The payout account the last login gave and its code, for a watch made after that login.
    QString m_loginAccount;
    QString m_loginAccountCode;
    QString m_accountGiven;  // between the login's two signals
};
