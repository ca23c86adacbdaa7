#include "records/RecordsPage.h"
#include "ui_RecordsPage.h"

#include "app/Unit1.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "records/ListLoad.h"
#include "records/RecordListModel.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

namespace {
QString seeMallCaption() { return QStringLiteral("查看商城宝贝"); }
QString seePaipaiCaption() { return QStringLiteral("查看拍拍宝贝"); }
}

RecordsPage::RecordsPage(TForm1 *form, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::RecordsPage>()), m_form(form)
{
    ui->setupUi(this);

    m_paipaiModel = new RecordListModel(
        {QStringLiteral("宝贝名称"), QStringLiteral("可返比例"), QStringLiteral("可返现金"), QStringLiteral("是否已返")},
        {{0}, {1}, {2}, {3, true}}, this);
    // The mall record names no rebated state of its own; the last column reads the rebate
    // cash field, "已返" only for the exact text "1".
    m_mallModel = new RecordListModel({QStringLiteral("订单编号"), QStringLiteral("购买时间"), QStringLiteral("价格"),
                                       QStringLiteral("返现金额"), QStringLiteral("状态"), QStringLiteral("是否已返")},
                                      {{0}, {1}, {2}, {3}, {4}, {3, true}}, this);
    RecordListModel::showInView(ui->ListView1, m_paipaiModel, {340, 80, 80, 60});
    RecordListModel::showInView(ui->ListView3, m_mallModel, {100, 120, 80, 80, 100, 60});
    m_load = std::make_unique<ListLoad>(m_form, ui->Panel1);
    ui->Panel1->raise();

    connect(ui->btnprev, &QPushButton::clicked, this, &RecordsPage::btnprevClick);
    connect(ui->btnnext, &QPushButton::clicked, this, &RecordsPage::btnnextClick);
    connect(ui->btnrefresh, &QPushButton::clicked, this, &RecordsPage::btnrefreshClick);
    connect(ui->btnseemall, &QPushButton::clicked, this, &RecordsPage::btnseemallClick);
}

RecordsPage::~RecordsPage() = default;

void RecordsPage::LoadPaipaiList()
{
    load(List::Paipai);
}

void RecordsPage::LoadMallList()
{
    load(List::Mall);
}

void RecordsPage::load(List list)
{
    const ClientState &state = m_form->state();
    (list == List::Paipai ? m_paipaiModel : m_mallModel)->clear();
    const QString &base = m_form->config().serviceBase;
    const std::optional<QString> reply
        = m_load->fetch(list == List::Paipai ? Protocol::purchaseListUrl(base, state.rndcode, state.paipaiPage)
                                             : Protocol::mallPurchaseListUrl(base, state.rndcode, state.mallPage));
    if (reply)
        showReply(list, *reply);
}

void RecordsPage::showReply(List list, const QString &reply)
{
    ClientState &state = m_form->state();
    RecordListModel *model = list == List::Paipai ? m_paipaiModel : m_mallModel;

    const QString last = model->setRowsFromReply(reply);
    state.recordsLoaded = true;

    const int total = ParseDecimalInt(last);
    const int pageCount = PageCount(total);
    int page;
    if (list == List::Paipai) {
        state.paipaiTotal = total;
        state.paipaiPageCount = pageCount;
        page = state.paipaiPage;
    } else {
        state.mallTotal = total;
        state.mallPageCount = pageCount;
        page = state.mallPage;
    }
    ui->lblpageinfo->setText(QStringLiteral("共%1条记录，第%2页，共%3页").arg(total).arg(page).arg(pageCount));

    bool prev;
    bool next;
    if (pageCount == 1) {
        prev = false;
        next = false;
    } else if (page == 1) {
        prev = false;
        next = true;
    } else if (page == pageCount) {
        prev = true;
        next = false;
    } else {
        prev = true;
        next = true;
    }
    ui->btnprev->setEnabled(prev);
    ui->btnnext->setEnabled(next);
}

bool RecordsPage::paipaiOnDisplay() const
{
    return ui->btnseemall->text() == seeMallCaption();
}

void RecordsPage::btnprevClick()
{
    Guarded([this] {
        ClientState &state = m_form->state();
        if (paipaiOnDisplay()) {
            state.paipaiPage -= 1;
            LoadPaipaiList();
        } else {
            state.mallPage -= 1;
            LoadMallList();
        }
    });
}

void RecordsPage::btnnextClick()
{
    Guarded([this] {
        ClientState &state = m_form->state();
        if (paipaiOnDisplay()) {
            state.paipaiPage += 1;
            LoadPaipaiList();
        } else {
            state.mallPage += 1;
            LoadMallList();
        }
    });
}

void RecordsPage::btnrefreshClick()
{
    Guarded([this] {
        ClientState &state = m_form->state();
        if (paipaiOnDisplay()) {
            state.paipaiPage = 1;
            LoadPaipaiList();
        } else {
            state.mallPage = 1;
            LoadMallList();
        }
    });
}

void RecordsPage::btnseemallClick()
{
    Guarded([this] {
        if (paipaiOnDisplay()) {
            ui->ListView3->show();
            ui->ListView1->hide();
            ui->Label11->hide();
            ui->Label7->show();
            ui->btnseemall->setText(seePaipaiCaption());
            LoadMallList();
        } else {
            ui->ListView3->hide();
            ui->ListView1->show();
            ui->Label11->show();
            ui->Label7->hide();
            ui->btnseemall->setText(seeMallCaption());
            LoadPaipaiList();
        }
    });
}
