#include "app/Unit1.h"
#include "ui_Unit1.h"

#include "account/AccountFlow.h"
#include "app/RecentNotices.h"
#include "core/SettingsStore.h"
#include "core/Watch.h"
#include "core/WatchCheck.h"
#include "lookup/LookupPage.h"
#include "mall/MallPage.h"
#include "mall/StartupNotice.h"
#include "platform/DesktopNotifier.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/Startup.h"
#include "platform/TrayIcon.h"
#include "records/ClickoutDialog.h"
#include "records/PayoutPage.h"
#include "records/RecordsPage.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#if defined(Q_OS_WIN) && QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

TForm1::TForm1(const AppConfig &config, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_client(std::make_unique<Client>(config)),
      ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    PlainText::Apply(this);
    // The banner at the screen's scale: the twice-as-large picture only where it is needed.
    const bool twice = devicePixelRatioF() > 1.0;
    QPixmap banner(twice ? QStringLiteral(":/banner@2x.png") : QStringLiteral(":/banner.png"));
    banner.setDevicePixelRatio(twice ? 2.0 : 1.0);
    ui->Image1->setPixmap(banner);

    // The window's content sits in a scroll area: on a screen too small for it at the chosen
    // scale, the window is made to fit the screen and the content scrolls.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("WindowContent"));
    for (QWidget *part : {static_cast<QWidget *>(ui->Image1), static_cast<QWidget *>(ui->PageControl1), ui->bottomBar}) {
        part->setParent(content);
        part->show();
    }
    content->setFixedSize(kWindowSize);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("WindowScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(content);
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_scroll);
    setFixedSize(kWindowSize);

    // The first page now; the others when they are first shown or asked for, so that start-up
    // builds and lays out only what the buyer sees.
    m_lookup = new LookupPage(m_client.get(), ui->TabSheet1);
    ui->TabSheet1->layout()->addWidget(m_lookup);

    // The bar and the payout box follow the account.
    connect(m_client.get(), &Client::signedIn, this, &TForm1::ShowSignedInBar);
    connect(m_client.get(), &Client::signedOut, this, &TForm1::ShowSignedOutBar);
    // With the records behind the login, a logout leaves them for the first page (the record
    // pages and the purchase-check dialog empty themselves).
    connect(m_client.get(), &Client::signedOut, this, [this] {
        if (m_client->state().loginsee == QLatin1String("1"))
            ui->PageControl1->setCurrentIndex(0);
    });
    connect(m_client.get(), &Client::payoutAccountChanged, this, &TForm1::SetPayoutAccountText);
    // The account a login gave, for the watch's payout notices; kept for a watch made later (the
    // automatic login usually comes before it). A login gives the account first, then takes the
    // account's code.
    connect(m_client.get(), &Client::payoutAccountChanged, this, [this](const QString &account) { m_accountGiven = account; });
    connect(m_client.get(), &Client::signedIn, this, [this] {
        m_loginAccount = m_accountGiven;
        m_loginAccountCode = m_client->state().rndcode;
        if (m_watch)
            m_watch->setLoginAccount(m_loginAccountCode, m_loginAccount);
    });

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(500);
    m_timer1->setSingleShot(true);
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(2000);
    m_timer2->setSingleShot(true);

    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(ui->lbllogin, &LinkLabel::clicked, this, &TForm1::lblloginClick);
    connect(ui->lblreg, &LinkLabel::clicked, this, &TForm1::lblregClick);
    connect(ui->lblexit, &LinkLabel::clicked, this, &TForm1::lblexitClick);
    connect(ui->lblweb, &LinkLabel::clicked, this, &TForm1::lblwebClick);
    connect(ui->lblly, &LinkLabel::clicked, this, &TForm1::lbllyClick);
    connect(ui->lbljfhl, &LinkLabel::clicked, this, &TForm1::lbljfhlClick);
    connect(ui->BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ui->lblclickouts, &LinkLabel::clicked, this, &TForm1::lblclickoutsClick);
    connect(ui->lblrecent, &LinkLabel::clicked, this, &TForm1::lblrecentClick);
    // Told after the handler that opened the link has returned, never inside a browser's event.
    connect(m_client.get(), &Client::clickoutNotice, this, [this](const QString &text) {
        Guarded([this, &text] { MessageBox::warning(this, text, QStringLiteral("提示信息")); });
    }, Qt::QueuedConnection);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(m_timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    FitToScreen();

#if defined(Q_OS_WIN) && QT_CONFIG(sessionmanager)
    // Windows ends the program with the session without closing its windows: the settings are
    // written when the session asks to end. (Wine has no session end to try this on.)
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { SaveUnattended(); });
#endif

    // The notice timer is armed with the window, so it also fires while a start-up dialog shows.
    m_timer2->start();
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The watch reads the client as long as it lives: it goes first. Then every other child
    // (the pages, open dialogs, the tray), each of which may use the client as it goes; the
    // client itself goes last, with the members.
    delete m_watch;
    m_watch = nullptr;
    while (!children().isEmpty())
        delete children().constFirst();
}

void TForm1::FormCreate()
{
    bool loaded = true;
    try {
        m_client->loadSettings();
    } catch (const SettingsRestarted &e) {
        // New settings were begun; the rest of this step is skipped as after any failed load.
        loaded = false;
        MessageBox::warning(nullptr, e.message(), QStringLiteral("Kestrova"));
    } catch (const AppError &e) {
        loaded = false;
        ShowStandardError(e.message());
    }

    // After a failed load the rest of this step is skipped: the payout box too, so it never
    // shows a value that was not read.
    const ClientState &state = m_client->state();
    if (loaded) {
        if (state.autologin == QLatin1String("1"))
            m_timer1->start();
        if (state.loginsee == QLatin1String("1") && state.autologin.isEmpty())
            AccountFlow::OpenLoginDialog(m_client.get(), this);
        SetPayoutAccountText(state.alipay);
    }
}

QRect TForm1::FitWindow(const QSize &wanted, const QRect &available, const QMargins &frame)
{
    // The frame (title bar, borders) must be on the screen too, so the window can be moved.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    const QSize size = wanted.boundedTo(room);
    const QSize outer = size.grownBy(frame);
    QPoint frameTopLeft = available.center() - QPoint(outer.width() / 2, outer.height() / 2);
    frameTopLeft.setX(qBound(available.left(), frameTopLeft.x(), available.right() + 1 - outer.width()));
    frameTopLeft.setY(qBound(available.top(), frameTopLeft.y(), available.bottom() + 1 - outer.height()));
    return QRect(frameTopLeft + QPoint(frame.left(), frame.top()), size);
}

void TForm1::FitToScreen()
{
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    // Before the window is first shown its frame is not known: the title bar is taken from
    // the style; afterwards the real frame counts.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull())
        frame = QMargins(4, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4, 4, 4);
    const QRect fitted = FitWindow(kWindowSize, shown->availableGeometry(), frame);
    // Scroll bars only where the window had to be made smaller than its content.
    const Qt::ScrollBarPolicy bars = fitted.size() == kWindowSize ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_scroll->setHorizontalScrollBarPolicy(bars);
    m_scroll->setVerticalScrollBarPolicy(bars);
    setFixedSize(fitted.size());
    move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Now that the frame is known, fit again; typing right after the start goes into the
    // address box.
    QTimer::singleShot(0, this, [this] {
        FitToScreen();
        m_lookup->FocusAddressBox();
    });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (Startup::terminationRequested())
        SaveUnattended();
    else
        Guarded([this] { FormClose(); });
    event->accept();
}

void TForm1::SaveUnattended()
{
    // Told to end from outside: nobody may be there to answer the error box.
    try {
        FormClose();
    } catch (const AppError &e) {
        Startup::ReportUnsavedSettings(QStringLiteral("%1 (%2)").arg(e.message(), SettingsStore::location()));
    }
}

void TForm1::FormClose()
{
    m_client->saveSettings();
}

void TForm1::ShowSignedInBar(const QString &userName, const QString &points, bool settingsButton)
{
    ui->lbluserinfo->setText(QStringLiteral("用户名：") + PlainText::Cut(userName));
    ui->lbljf->setText(QStringLiteral("积分：") + PlainText::Cut(points));
    ui->lbluserinfo->show();
    ui->lbljf->show();
    ui->lbljfhl->show();
    ui->lblexit->show();
    ui->lblreg->hide();
    ui->lbllogin->hide();
    if (settingsButton)
        ui->BitBtn1->show();
}

void TForm1::ShowSignedOutBar()
{
    ui->lbluserinfo->hide();
    ui->lbljf->hide();
    ui->lbljfhl->hide();
    ui->lblexit->hide();
    ui->lblreg->show();
    ui->lbllogin->show();
    ui->BitBtn1->hide();
}

RecordsPage *TForm1::recordsPage()
{
    if (!m_records) {
        m_records = new RecordsPage(m_client.get(), ui->TabSheet2);
        AddPage(m_records);
    }
    return m_records;
}

PayoutPage *TForm1::payoutPage()
{
    if (!m_payout) {
        m_payout = new PayoutPage(m_client.get(), ui->TabSheet3);
        AddPage(m_payout);
        m_payout->SetAccountText(m_payoutAccountText);
    }
    return m_payout;
}

MallPage *TForm1::mallPage()
{
    if (!m_mall) {
        m_mall = new MallPage(m_client.get(), ui->TabSheet5);
        AddPage(m_mall);
    }
    return m_mall;
}

void TForm1::AddPage(QWidget *page)
{
    // Into its tab's layout, shown with the tab.
    page->parentWidget()->layout()->addWidget(page);
    page->show();
}

void TForm1::SetPayoutAccountText(const QString &text)
{
    m_payoutAccountText = text;
    if (m_payout)
        m_payout->SetAccountText(text);
}

void TForm1::PageControl1Change(int index)
{
    Guarded([this, index] {
        // The page's content is made before anything else, as if it had always been there.
        if (index == 1)
            recordsPage();
        else if (index == 2)
            payoutPage();
        else if (index == 3)
            mallPage();
        // Gate: with "login to view" on, only the first page is open to a signed-out user.
        if (index != 0 && !RecordsOpen()) {
            const QSignalBlocker block(ui->PageControl1);
            ui->PageControl1->setCurrentIndex(0);
            return;
        }
        if (index == 1 && !recordsPage()->loaded()) {
            recordsPage()->LoadFirstPages();
        } else if (index == 2 && !payoutPage()->loaded()) {
            payoutPage()->LoadWithdrawalList();
        }
        if (index == 3)
            mallPage()->ShowMallCategory(QString());
    });
}

void TForm1::lblloginClick()
{
    Guarded([this] { AccountFlow::OpenLoginDialog(m_client.get(), this); });
}

void TForm1::lblregClick()
{
    Guarded([this] { AccountFlow::OpenRegDialog(m_client.get(), this); });
}

void TForm1::lblexitClick()
{
    Guarded([this] { m_client->logout(); });
}

void TForm1::BitBtn1Click()
{
    Guarded([this] { AccountFlow::OpenSetupDialog(m_client.get(), this); });
}

bool TForm1::RecordsOpen()
{
    if (m_client->state().loginsee != QLatin1String("1") || m_client->state().loggedIn)
        return true;
    MessageBox::warning(nullptr, QStringLiteral("登录后才可以查看！"), QStringLiteral("提示信息"));
    return false;
}

void TForm1::lblclickoutsClick()
{
    Guarded([this] {
        // The record is the buyer's purchases: the same gate as the record pages.
        if (!RecordsOpen())
            return;
        // Made anew each time, owned by the main window, released when closed.
        QPointer<ClickoutDialog> dialog = new ClickoutDialog(m_client.get(), this);
        dialog->exec();
        delete dialog.data();
    });
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_client->config().clipboardPickup)
        Guarded([this] { m_lookup->PickUpClipboard(); });
}

void TForm1::lblwebClick()
{
    Guarded([this] { Shell::openUrl(Protocol::sitePageUrl(m_client->config().serviceBase)); });
}

void TForm1::lbllyClick()
{
    Guarded([this] { Shell::openUrl(Protocol::feedbackPageUrl(m_client->config().serviceBase)); });
}

void TForm1::lbljfhlClick()
{
    Guarded([this] { Shell::openUrl(Protocol::giftPageUrl(m_client->config().serviceBase)); });
}

void TForm1::Timer1Timer()
{
    m_timer1->stop();
    // Starts the call and returns; the login is applied when its answer comes, before the
    // answer of any call queued after it (the start-up notice).
    // The bar says the login is on its way until its answer sets the bar (or a failure puts
    // the signed-out bar back).
    ui->lbllogin->hide();
    ui->lblreg->hide();
    ui->lbluserinfo->setText(QStringLiteral("正在自动登录…"));
    ui->lbluserinfo->show();
    Guarded([this] {
        try {
            m_client->autoLogin([this](bool signedIn) {
                if (!signedIn)
                    ShowSignedOutBar();
            });
        } catch (...) {
            ShowSignedOutBar();
            throw;
        }
    });
}

void TForm1::Timer2Timer()
{
    m_timer2->stop();
    Guarded([this] { ShowStartupNotice(m_client.get(), this); });
    Guarded([this] { StartWatch(); });
}

void TForm1::StartWatch()
{
    if (m_watch)
        return;
    // Made now rather than with the window: the start shows the window sooner, and the tray
    // and the desktop's notification service are only needed from here on.
    m_tray = new TrayIcon(this);
    m_notifier = new DesktopNotifier(m_tray->systemTrayIcon(), this);
    m_watch = new Watch(*m_client, *m_notifier, this);
    if (!m_loginAccountCode.isEmpty())
        m_watch->setLoginAccount(m_loginAccountCode, m_loginAccount);
    connect(m_tray, &TrayIcon::openRequested, this, [this] { SingleInstance::BringToFront(this); });
    connect(m_tray, &TrayIcon::checkRequested, this, [this] {
        Guarded([this] {
            // With the lists behind the login, the gate says so as the pages do.
            if (m_watch->listsRefused())
                RecordsOpen();
            else if (m_watch->enabled())
                m_watch->checkNow();
        });
    });
    // As the window's close button: the settings are written and the program ends.
    connect(m_tray, &TrayIcon::quitRequested, this, &QWidget::close, Qt::QueuedConnection);
    connect(m_notifier, &WatchNotifier::activated, this,
            [this](WatchNotice::Kind kind) { Guarded([this, kind] { ShowNoticeTarget(int(kind)); }); });
    connect(m_notifier, &WatchNotifier::fallbackText, this, &TForm1::ShowWatchText);
    connect(m_watch, &Watch::statusText, this, &TForm1::ShowWatchText);
    connect(m_watch, &Watch::listsChanged, this,
            [this](int lists) { Guarded([this, lists] { ReloadChangedLists(lists); }); });
    connect(m_tray, &TrayIcon::recentRequested, this, &TForm1::lblrecentClick);
    ui->lblrecent->setVisible(m_watch->enabled());
    m_watch->start();
}

void TForm1::lblrecentClick()
{
    Guarded([this] {
        if (!m_watch)
            return;
        if (!m_recent) {
            m_recent = new RecentNotices(m_watch->history(), this);
            m_recent->setWindowFlag(Qt::Window);
            connect(m_recent, &RecentNotices::opened, this,
                    [this](WatchNotice::Kind kind) { Guarded([this, kind] { ShowNoticeTarget(int(kind)); }); });
        }
        m_recent->show();
        SingleInstance::BringToFront(m_recent);
    });
}

void TForm1::ReloadChangedLists(int lists)
{
    // Only lists already read: a page not loaded yet reads them when first shown. Each page
    // reads again the list it has on display, at the page the buyer is on.
    if (m_records && m_records->loaded()) {
        if (lists & WatchCheck::PaipaiChanged)
            m_records->ReloadShownPage(true);
        if (lists & WatchCheck::MallChanged)
            m_records->ReloadShownPage(false);
    }
    if (m_payout && m_payout->loaded() && (lists & WatchCheck::PayoutsChanged))
        m_payout->LoadWithdrawalList();
}

void TForm1::ShowWatchText(const QString &text)
{
    ui->lblwatch->setText(PlainText::Cut(text));
}

void TForm1::ShowNoticeTarget(int kind)
{
    SingleInstance::BringToFront(this);
    // A box or dialog the buyer has open keeps the front; the notice leads nowhere under it.
    if (QApplication::activeModalWidget())
        return;
    switch (WatchNotice::Kind(kind)) {
    case WatchNotice::Kind::NewPurchase:
    case WatchNotice::Kind::Rebated:
    case WatchNotice::Kind::PayoutProcessed: {
        const int index = WatchNotice::Kind(kind) == WatchNotice::Kind::PayoutProcessed ? 2 : 1;
        // A page not made yet has loaded nothing.
        const bool loaded = index == 1 ? m_records && m_records->loaded() : m_payout && m_payout->loaded();
        // Shown the way a tab press shows it (the gate and the first load included); a list
        // already read is read again, as what the notice speaks of is new since.
        ui->PageControl1->setCurrentIndex(index);
        if (ui->PageControl1->currentIndex() == index && loaded) {
            if (index == 1)
                recordsPage()->Reload();
            else
                payoutPage()->LoadWithdrawalList();
        }
        break;
    }
    case WatchNotice::Kind::ClaimDue:
        lblclickoutsClick();
        break;
    }
}
