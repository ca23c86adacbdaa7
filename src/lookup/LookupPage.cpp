#include "lookup/LookupPage.h"
#include "ui_LookupPage.h"

#include "core/Client.h"
#include "platform/ClipboardReader.h"
#include "platform/ElidedLabel.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "platform/Shell.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace {

const char *const kButton1Caption = "看看能省多少钱";

// An item address starts with "http" (the box is lower-cased first); anything else, a text of
// fewer than four characters included, is a keyword search.
bool IsItemAddress(const QString &text)
{
    return text.left(4) == QLatin1String("http");
}

QString openedText()
{
    return QStringLiteral("已在浏览器中打开返利链接，请在浏览器中完成购买。");
}

} // namespace

bool IsMarketplaceItemAddress(const QString &text, const QString &serviceBase)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return false;
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.port() != -1)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    // The service's own addresses are rebate links already; taking one would look it up again.
    const QString serviceHost = QUrl(serviceBase.trimmed(), QUrl::TolerantMode).host().toLower();
    if (host.isEmpty() || host == serviceHost)
        return false;
    static const QRegularExpression itemHost(QStringLiteral("^(auction[0-9]*|item)\\.paipai\\.com$"));
    static const QRegularExpression itemPath(QStringLiteral("^/[0-9A-Za-z]+/?$"));
    return itemHost.match(host).hasMatch() && itemPath.match(url.path(QUrl::FullyEncoded)).hasMatch();
}

LookupPage::LookupPage(Client *client, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::LookupPage>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    ui->Button3->setEnabled(false);
    ui->bburl->installEventFilter(this);

    connect(ui->Button1, &QPushButton::clicked, this, &LookupPage::Button1Click);
    // While a lookup waits behind another call the button says so.
    m_queueCheck = new QTimer(this);
    m_queueCheck->setInterval(50);
    connect(m_queueCheck, &QTimer::timeout, this, &LookupPage::ShowLookupProgress);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_lookup.pending() && isVisible())
            CancelLookup();
    });
    // A purchase opened here whose click could not be kept says so where it was opened.
    connect(m_client, &Client::clickoutNotKept, this, [this](const QString &address, const QString &text) {
        if (!m_opened.isEmpty() && address == m_opened)
            ui->lblstatus->setText(text);
    });
    // A browser that failed after it was handed the link (the box says so, with the address to
    // copy) has opened nothing: the line no longer says it did.
    connect(Shell::notifier(), &ShellNotifier::browserFailed, this, [this](const QString &address) {
        if (!m_opened.isEmpty() && address == m_opened && ui->lblstatus->text() == openedText())
            ui->lblstatus->clear();
    });
    // The clipboard hint goes once the box is edited or looked up.
    connect(ui->bburl, &QLineEdit::textEdited, ui->lblclipboard, &QWidget::hide);
    connect(ui->Button1, &QPushButton::clicked, ui->lblclipboard, &QWidget::hide);
    connect(ui->Button3, &QPushButton::clicked, this, &LookupPage::Button3Click);
    // The offer belongs to the address it was looked up for: once the box shows anything else
    // (typed over, picked up), the offer and its purchase button go.
    connect(ui->bburl, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_offerShown && text != m_offerFor)
            ClearOffer();
    });
    // Enter in the box looks up as the button does, but never while a lookup runs.
    connect(ui->bburl, &QLineEdit::returnPressed, this, [this] {
        if (ui->Button1->isEnabled()) {
            ui->lblclipboard->hide();
            Button1Click();
        }
    });
}

LookupPage::~LookupPage() = default;

bool LookupPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->bburl && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // After the line edit has placed its cursor on the press, the click selects everything.
        bburlClick();
    }
    return QWidget::eventFilter(watched, event);
}

void LookupPage::FocusAddressBox()
{
    ui->bburl->setFocus(Qt::OtherFocusReason);
}

void LookupPage::bburlClick()
{
    ui->bburl->selectAll();
}

void LookupPage::RestoreButton1()
{
    ui->Button1->setEnabled(true);
    ui->Button1->setText(QString::fromUtf8(kButton1Caption));
}

void LookupPage::ShowLookupProgress()
{
    if (!m_lookup.pending()) {
        m_queueCheck->stop();
        return;
    }
    const QString text = m_client->http().waitsBehindAnother(m_lookup) ? QStringLiteral("排队中…") : m_lookupCaption;
    if (ui->Button1->text() != text)
        ui->Button1->setText(text);
}

void LookupPage::CancelLookup()
{
    m_lookup.cancel();
    m_lookup = FetchHandle();
    m_queueCheck->stop();
    const QList<ElidedLabel *> labels = {ui->lblname, ui->lblprice, ui->lblf, ui->lbls};
    for (qsizetype i = 0; i < labels.size(); ++i)
        labels[i]->setText(m_before.labels.value(i));
    m_offer = m_before.offer;
    m_rebateLink = m_before.rebateLink;
    m_offerFor = m_before.offerFor;
    m_offerShown = m_before.offerShown;
    m_placed = m_before.placed;
    m_opened = m_before.opened;
    ui->lblstatus->setText(m_before.status);
    ui->Button3->setEnabled(m_before.buyable);
    RestoreButton1();
}

void LookupPage::ClearOffer()
{
    m_offerShown = false;
    m_offerFor.clear();
    m_offer = Clickout();
    m_rebateLink.clear();
    for (ElidedLabel *label : {ui->lblname, ui->lblprice, ui->lblf, ui->lbls})
        label->clear();
    ui->Button3->setEnabled(false);
}

void LookupPage::Button1Click()
{
    Guarded([this] { Lookup(); });
}

void LookupPage::Lookup()
{
    m_before.offer = m_offer;
    m_before.rebateLink = m_rebateLink;
    m_before.offerFor = m_offerFor;
    m_before.offerShown = m_offerShown;
    m_before.placed = m_placed;
    m_before.opened = m_opened;
    m_before.status = ui->lblstatus->text();
    m_before.buyable = ui->Button3->isEnabled();
    m_before.labels.clear();
    for (ElidedLabel *label : {ui->lblname, ui->lblprice, ui->lblf, ui->lbls})
        m_before.labels.append(label->text());
    const QString lowered = ui->bburl->text().toLower();
    // Set only when it changes: setText() drops the box's undo history.
    if (lowered != ui->bburl->text())
        ui->bburl->setText(lowered);
    ui->Button1->setEnabled(false);
    // The status line speaks of the purchase opened before this lookup.
    ui->lblstatus->clear();
    m_opened.clear();

    const ClientState &state = m_client->state();
    const QString base = m_client->config().serviceBase;
    const QString sent = ui->bburl->text();
    try {
        QString address;
        if (!IsItemAddress(sent)) {
            // A search leaves no item on the page, so no offer either.
            ClearOffer();
            ui->Button1->setText(QStringLiteral("正在从拍拍搜索宝贝…"));
            address = Protocol::searchUrl(base, sent, state.rndcode);
        } else {
            m_placed = sent;
            ui->Button1->setText(QStringLiteral("正在取宝贝详细，请稍等…"));
            address = Protocol::shopInfoUrl(base, sent, state.rndcode);
        }
        // The page is the call's context: gone with its window, it takes the continuation along.
        m_lookupCaption = ui->Button1->text();
        m_lookup = m_client->http().FetchText(address, this, [this, sent](FetchReply reply) {
            m_lookup = FetchHandle();
            m_queueCheck->stop();
            Guarded([&] { LookupAnswered(sent, reply); });
        });
        ShowLookupProgress();
        m_queueCheck->start();
    } catch (const std::exception &) {
        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
        RestoreButton1();
    }
}

void LookupPage::LookupAnswered(const QString &sent, const FetchReply &answer)
{
    try {
        if (!answer.ok)
            throw FetchFailure(answer.error);
        const QString &reply = answer.text;

        if (reply.isEmpty()) {
            // No rebate for what the box shows: an earlier offer must not stay as if it did.
            ClearOffer();
            MessageBox::information(nullptr, QStringLiteral("该宝贝不支持返款，您还可输入宝贝关键字直接查找"),
                                    QStringLiteral("该宝贝不支持返款"));
            RestoreButton1();
            return;
        }

        // The user may have edited the box while the request ran; its text now decides.
        if (!IsItemAddress(ui->bburl->text())) {
            RestoreButton1();
            // The search-results page; anything but http/https is refused.
            if (Shell::openUrl(reply)) {
                Clickout clickout;
                clickout.kind = QStringLiteral("search");
                clickout.address = reply.trimmed();
                m_client->recordClickout(clickout);
            }
            return;
        }

        // An offer for an address the box no longer shows would be bought for the wrong item.
        if (ui->bburl->text() != sent) {
            RestoreButton1();
            return;
        }

        const QStringList pieces = SplitText(reply, QLatin1Char(','));
        // A new offer replaces the old one whole; one that breaks off part way leaves no
        // purchase button.
        ClearOffer();
        m_offerShown = true;
        m_offerFor = sent;
        // What the buyer saw, kept with the click-out when the offer is bought.
        m_offer.kind = QStringLiteral("item");
        m_offer.itemAddress = sent;
        ui->lblname->setText(PlainText::Cut(FieldAt(pieces, ShopInfo::Name)));
        m_rebateLink = FieldAt(pieces, ShopInfo::Link);
        ui->lblprice->setText(PlainText::Cut(FieldAt(pieces, ShopInfo::Price)) + QStringLiteral("元"));
        ui->lblf->setText(PlainText::Cut(FieldAt(pieces, ShopInfo::Rate)) + QStringLiteral("%"));
        ui->lbls->setText(PlainText::Cut(FieldAt(pieces, ShopInfo::Cash)) + QStringLiteral("元"));
        m_offer.itemName = FieldAt(pieces, ShopInfo::Name);
        m_offer.price = FieldAt(pieces, ShopInfo::Price);
        m_offer.rebateRate = FieldAt(pieces, ShopInfo::Rate);
        m_offer.rebateAmount = FieldAt(pieces, ShopInfo::Cash);
        ui->Button3->setEnabled(true);
        RestoreButton1();
    } catch (const std::exception &) {
        // A failed request and a reply too short to take apart look the same to the user.
        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
        RestoreButton1();
    }
}

ClipboardReader *LookupPage::clipboardReader()
{
    if (!m_clipboard) {
        m_clipboard = new ClipboardReader(this);
        connect(m_clipboard, &ClipboardReader::textRead, this,
                [this](const QString &text) { Guarded([&] { TakeClipboardText(text); }); });
    }
    return m_clipboard;
}

bool LookupPage::PickUpClipboard()
{
    // The box is the lookup's while one runs; the clipboard is left for the next activation.
    if (!ui->Button1->isEnabled())
        return false;
    return clipboardReader()->readIfChanged();
}

void LookupPage::TakeClipboardText(const QString &clipboardText)
{
    // A lookup started while the text was on its way: it is read again at the next activation.
    if (!ui->Button1->isEnabled()) {
        m_clipboard->forget();
        return;
    }
    const QString text = clipboardText.trimmed();
    const QString box = ui->bburl->text();
    // Taken once: a box the user emptied afterwards is not filled again with the same text.
    if (text == m_pickedUp || !IsMarketplaceItemAddress(text, m_client->config().serviceBase)
        || text.compare(box.trimmed(), Qt::CaseInsensitive) == 0)
        return;
    // Never over the buyer's own typing.
    if (!box.isEmpty() && box != m_placed)
        return;
    m_pickedUp = text;
    m_placed = text;
    // Replaced as an edit of the box's own, so that Ctrl+Z brings the earlier text back.
    ui->bburl->selectAll();
    ui->bburl->insert(text);
    ui->lblclipboard->show();
    // The buyer came back to look it up: Enter does it from here. Only where the box is seen; a
    // box on a page not shown would take the keys unseen.
    if (ui->bburl->isVisible())
        FocusAddressBox();
}

void LookupPage::Button3Click()
{
    Guarded([this] {
        const QString link = m_rebateLink;
        if (!Shell::openUrl(link))
            return;
        ui->lblstatus->setText(openedText());
        Clickout clickout = m_offer;
        clickout.address = link.trimmed();
        m_opened = clickout.address;
        m_client->recordClickout(clickout);
    });
}
