#include "lookup/LookupPage.h"
#include "ui_LookupPage.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "platform/Shell.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace {

const char *const kButton1Caption = "看看能省多少钱";

// An item address starts with "http" (the box is lower-cased first); anything else, a text of
// fewer than four characters included, is a keyword search.
bool IsItemAddress(const QString &text)
{
    return text.left(4) == QLatin1String("http");
}

} // namespace

LookupPage::LookupPage(Client *client, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::LookupPage>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);
    ui->Button3->setEnabled(false);
    ui->bburl->installEventFilter(this);

    connect(ui->Button1, &QPushButton::clicked, this, &LookupPage::Button1Click);
    // The clipboard hint goes once the box is edited or looked up.
    connect(ui->bburl, &QLineEdit::textEdited, ui->lblclipboard, &QWidget::hide);
    connect(ui->Button1, &QPushButton::clicked, ui->lblclipboard, &QWidget::hide);
    connect(ui->Button3, &QPushButton::clicked, this, &LookupPage::Button3Click);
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

void LookupPage::bburlClick()
{
    ui->bburl->selectAll();
}

void LookupPage::RestoreButton1()
{
    ui->Button1->setEnabled(true);
    ui->Button1->setText(QString::fromUtf8(kButton1Caption));
}

void LookupPage::Button1Click()
{
    Guarded([this] { Lookup(); });
}

void LookupPage::Lookup()
{
    ui->bburl->setText(ui->bburl->text().toLower());
    ui->Button1->setEnabled(false);

    ClientState &state = m_client->state();
    const QString base = m_client->config().serviceBase;
    try {
        QString reply;
        if (!IsItemAddress(ui->bburl->text())) {
            ui->Button1->setText(QStringLiteral("正在从拍拍搜索宝贝…"));
            reply = m_client->http().FetchText(Protocol::searchUrl(base, ui->bburl->text(), state.rndcode));
        } else {
            ui->Button1->setText(QStringLiteral("正在取宝贝详细，请稍等…"));
            reply = m_client->http().FetchText(Protocol::shopInfoUrl(base, ui->bburl->text(), state.rndcode));
        }

        if (reply.isEmpty()) {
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

        const QStringList pieces = SplitText(reply, QLatin1Char(','));
        // What the buyer saw, kept with the click-out when the offer is bought.
        m_offer = Clickout();
        m_offer.kind = QStringLiteral("item");
        m_offer.itemAddress = ui->bburl->text();
        ui->lblname->setText(PlainText::Cut(FieldAt(pieces, 0)));
        state.rebateLink = FieldAt(pieces, 1);
        ui->lblprice->setText(PlainText::Cut(FieldAt(pieces, 2)) + QStringLiteral("元"));
        ui->lblf->setText(PlainText::Cut(FieldAt(pieces, 3)) + QStringLiteral("%"));
        ui->lbls->setText(PlainText::Cut(FieldAt(pieces, 4)) + QStringLiteral("元"));
        m_offer.itemName = FieldAt(pieces, 0);
        m_offer.price = FieldAt(pieces, 2);
        m_offer.rebateRate = FieldAt(pieces, 3);
        m_offer.rebateAmount = FieldAt(pieces, 4);
        ui->Button3->setEnabled(true);
        RestoreButton1();
    } catch (const std::exception &) {
        // A failed request and a reply too short to take apart look the same to the user.
        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
        RestoreButton1();
    }
}

void LookupPage::PickUpClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !ui->Button1->isEnabled())
        return;
    const QString text = clipboard->text().trimmed();
    // Taken once: a box the user emptied afterwards is not filled again with the same text.
    if (text.isEmpty() || text == m_pickedUp || !IsItemAddress(text.toLower())
        || text.compare(ui->bburl->text().trimmed(), Qt::CaseInsensitive) == 0)
        return;
    m_pickedUp = text;
    ui->bburl->setText(text);
    ui->lblclipboard->show();
}

void LookupPage::Button3Click()
{
    Guarded([this] {
        const QString link = m_client->state().rebateLink;
        if (!Shell::openUrl(link))
            return;
        Clickout clickout = m_offer;
        clickout.address = link.trimmed();
        m_client->recordClickout(clickout);
    });
}
