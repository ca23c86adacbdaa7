#include "records/RecordsPage.h"
#include "ui_RecordsPage.h"

#include "core/Client.h"
#include "platform/HandlerGuard.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"
#include "records/Export.h"
#include "records/ListLoad.h"
#include "records/RecordListModel.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"
#include "service/TextUtil.h"

#include <QPointer>
#include <QProgressDialog>

#include <algorithm>
#include <limits>

namespace {
QString seeMallCaption() { return QStringLiteral("查看商城宝贝"); }
QString seePaipaiCaption() { return QStringLiteral("查看拍拍宝贝"); }
QString loadFailedText() { return QStringLiteral("读取失败，请点击“刷新列表”重试"); }
}

namespace {
using Column = RecordListModel::Column;
}

RecordsPage::RecordsPage(Client *client, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::RecordsPage>()), m_client(client)
{
    ui->setupUi(this);
    PlainText::Apply(this);

    m_paipaiModel = new RecordListModel(
        {QStringLiteral("宝贝名称"), QStringLiteral("可返比例"), QStringLiteral("可返现金"), QStringLiteral("是否已返")},
        {{PaipaiRecord::Name}, Column::Number(PaipaiRecord::Rate), Column::Number(PaipaiRecord::Cash),
         {PaipaiRecord::Rebated, true}},
        PaipaiRecord::FieldCount, this);
    // The mall record names no rebated state of its own; the last column reads the rebate
    // cash field, "已返" only for the exact text "1".
    m_mallModel = new RecordListModel({QStringLiteral("订单编号"), QStringLiteral("购买时间"), QStringLiteral("价格"),
                                       QStringLiteral("返现金额"), QStringLiteral("状态"), QStringLiteral("是否已返")},
                                      {{MallRecord::Order},
                                       {MallRecord::Time},
                                       Column::Number(MallRecord::Price),
                                       Column::Number(MallRecord::Cash),
                                       {MallRecord::Status},
                                       {MallRecord::Cash, true}},
                                      MallRecord::FieldCount, this);
    RecordListModel::showInView(ui->ListView1, m_paipaiModel, {340, 80, 80, 60});
    Export::AddExportMenu(ui->ListView1, QStringLiteral("拍拍购买记录"),
                          [this](Export::TableDone done) { wholeList(List::Paipai, std::move(done)); });
    RecordListModel::showInView(ui->ListView3, m_mallModel, {100, 120, 80, 80, 100, 60});
    Export::AddExportMenu(ui->ListView3, QStringLiteral("商城购买记录"),
                          [this](Export::TableDone done) { wholeList(List::Mall, std::move(done)); });
    m_load = std::make_unique<ListLoad>(m_client, ui->Panel1,
                                        QList<QWidget *>{ui->btnprev, ui->btnnext, ui->btnrefresh, ui->btnseemall});
    ui->Panel1->raise();
    m_pageInfoBeforeLoad = ui->lblpageinfo->text();
    // With the records behind the login, the last buyer's lists go with the logout.
    connect(m_client, &Client::signedOut, this, [this] {
        if (m_client->state().loginsee == QLatin1String("1"))
            EmptyLists();
    });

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
    const bool paipai = list == List::Paipai;
    (paipai ? m_paipaiModel : m_mallModel)->clear();
    const QString &base = m_client->config().serviceBase;
    const QString &code = m_client->state().rndcode;
    m_load->fetch(paipai ? Protocol::purchaseListUrl(base, code, m_paipai.page)
                         : Protocol::mallPurchaseListUrl(base, code, m_mall.page),
                  [this, list](const ListLoad::Result &result) {
                      if (result.outcome == ListLoad::Outcome::Loaded) {
                          // Again when the list has shrunk below the page asked for: the page
                          // number has moved to the last page there is, and from there it can
                          // only move down, so this ends.
                          if (!showReply(list, result.reply))
                              load(list);
                          return;
                      }
                      // No total the service did not send: the label says the list could not be read.
                      ui->lblpageinfo->setText(loadFailedText());
                      const Position &now = position(list);
                      setPagingButtons(now.page, now.pageCount);
                  });
}

// One export of a whole list under way: the pages read in turn behind the progress dialog.
struct RecordsPage::ListExport
{
    QPointer<QProgressDialog> progress;
    Sheet::Table table;
    ListHandle reading;
    bool ended = false;
    Export::TableDone done;

    // Ends the export once: the reading stops, the progress dialog goes, and `done` gets the
    // whole table, or nothing (cancelled, or a page that failed).
    void end(Sheet::Table whole)
    {
        if (close(false))
            done(std::move(whole));
    }
    void endEmpty(bool fromDialogSignal = false)
    {
        if (close(fromDialogSignal))
            done(std::nullopt);
    }

private:
    // False when the export had already ended.
    bool close(bool fromDialogSignal)
    {
        if (ended)
            return false;
        ended = true;
        reading.cancel();
        if (progress) {
            progress->hide();
            // Never deleted inside its own signal.
            if (fromDialogSignal)
                progress->deleteLater();
            else
                delete progress.data();
        }
        return true;
    }
};

void RecordsPage::wholeList(List list, Export::TableDone done)
{
    using Sheet::CellType;
    const bool paipai = list == List::Paipai;
    const RecordListModel *model = paipai ? m_paipaiModel : m_mallModel;
    const QList<CellType> types = paipai ? QList<CellType>{CellType::Text, CellType::Number, CellType::Number, CellType::Text}
                                         : QList<CellType>{CellType::Text, CellType::Text, CellType::Number,
                                                           CellType::Number, CellType::Text, CellType::Text};
    auto job = std::make_shared<ListExport>();
    job->done = std::move(done);
    const QStringList titles = model->titles();
    for (qsizetype c = 0; c < titles.size(); ++c)
        job->table.columns.append({titles.at(c), types.value(c, CellType::Text)});

    auto *progress = new QProgressDialog(window());
    job->progress = progress;
    progress->setObjectName(QStringLiteral("ExportProgress"));
    progress->setWindowTitle(QStringLiteral("导出"));
    progress->setCancelButtonText(QStringLiteral("取消"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoReset(false);
    // Cancelled while a page is on its way: the export ends at once, and the page is dropped.
    connect(progress, &QProgressDialog::canceled, this, [job] { job->endEmpty(true); });

    // The list as it stands now: a login meanwhile does not mix another code's pages in. Every
    // page is read, the pages as the service last reported them until a page tells.
    ListReader::Options options;
    options.kind = paipai ? ListKind::Paipai : ListKind::Mall;
    options.base = m_client->config().serviceBase;
    options.code = m_client->state().rndcode;
    options.maxPages = std::numeric_limits<int>::max();
    options.expectedPages = position(list).pageCount;
    options.progress = [job](int page, int pages) {
        QProgressDialog *dialog = job->progress;
        dialog->setRange(0, pages);
        dialog->setLabelText(QStringLiteral("正在导出：第%1页，共%2页…").arg(page).arg(pages));
        // A modal progress dialog takes the events waiting here: a cancel among them ends the export.
        dialog->setValue(page - 1);
        if (!job->ended && dialog->wasCanceled())
            job->endEmpty();
        return !job->ended;
    };
    options.done = [this, job, model](ListReader::Result read) {
        Guarded([&] { exportRead(job, model, read); });
    };
    job->reading = ListReader::read(m_client->http(), this, std::move(options));
}

void RecordsPage::exportRead(const std::shared_ptr<ListExport> &job, const RecordListModel *model,
                             const ListReader::Result &read)
{
    if (job->ended)
        return;
    if (!job->progress || job->progress->wasCanceled()) {
        job->endEmpty();
        return;
    }
    if (read.requestFailed) {
        job->progress->hide();
        MessageBox::warning(window(), NetworkFailureMessage(), NetworkFailureCaption());
        job->endEmpty();
        return;
    }
    // A malformed page ends the export with nothing written before the error shows.
    if (read.failed) {
        job->endEmpty();
        throw AppError(read.error);
    }
    for (const PaipaiRecord &r : read.paipai)
        job->table.rows.append(model->rowOf(r.fields()));
    for (const MallRecord &r : read.mall)
        job->table.rows.append(model->rowOf(r.fields()));
    job->end(std::move(job->table));
}

void RecordsPage::setPagingButtons(int page, int pageCount)
{
    // Paging never leaves the pages the service last reported.
    ui->btnprev->setEnabled(page > 1);
    ui->btnnext->setEnabled(page < pageCount);
}

bool RecordsPage::showReply(List list, const QString &reply)
{
    RecordListModel *model = list == List::Paipai ? m_paipaiModel : m_mallModel;
    Position &here = position(list);
    int &page = here.page;
    int &pageCount = here.pageCount;

    int total;
    try {
        const QString last = model->setRowsFromReply(reply);
        m_loaded = true;
        total = ParseDecimalInt(last);
    } catch (const AppError &) {
        // A malformed reply, a bad record or a bad total alike, still leaves paging within the
        // pages last reported: the buttons as they stood before this load may belong to
        // another page.
        setPagingButtons(page, pageCount);
        throw;
    }

    pageCount = PageCount(total);
    here.total = total;
    // A page the list no longer has is never shown: the last page there is is loaded instead.
    const int pageThere = std::clamp(page, 1, pageCount);
    if (pageThere != page) {
        page = pageThere;
        return false;
    }
    ui->lblpageinfo->setText(QStringLiteral("共%1条记录，第%2页，共%3页").arg(total).arg(page).arg(pageCount));
    setPagingButtons(page, pageCount);
    return true;
}

bool RecordsPage::paipaiOnDisplay() const
{
    return ui->btnseemall->text() == seeMallCaption();
}

void RecordsPage::btnprevClick()
{
    Guarded([this] {
        if (paipaiOnDisplay()) {
            m_paipai.page -= 1;
            LoadPaipaiList();
        } else {
            m_mall.page -= 1;
            LoadMallList();
        }
    });
}

void RecordsPage::btnnextClick()
{
    Guarded([this] {
        if (paipaiOnDisplay()) {
            m_paipai.page += 1;
            LoadPaipaiList();
        } else {
            m_mall.page += 1;
            LoadMallList();
        }
    });
}

void RecordsPage::btnrefreshClick()
{
    Guarded([this] { Reload(); });
}

void RecordsPage::LoadFirstPages()
{
    m_paipai.page = 1;
    m_mall.page = 1;
    LoadPaipaiList();
}

void RecordsPage::EmptyLists()
{
    m_load->supersede();
    m_paipaiModel->clear();
    m_mallModel->clear();
    m_paipai = Position();
    m_mall = Position();
    m_loaded = false;
    showListView(List::Paipai);
    ui->lblpageinfo->setText(m_pageInfoBeforeLoad);
    setPagingButtons(0, 0);
}

void RecordsPage::Reload()
{
    if (paipaiOnDisplay()) {
        m_paipai.page = 1;
        LoadPaipaiList();
    } else {
        m_mall.page = 1;
        LoadMallList();
    }
}

void RecordsPage::ReloadShownPage(bool paipai)
{
    if (paipai != paipaiOnDisplay())
        return;
    if (paipai)
        LoadPaipaiList();
    else
        LoadMallList();
}

void RecordsPage::showListView(List list)
{
    const bool paipai = list == List::Paipai;
    ui->ListView3->setVisible(!paipai);
    ui->ListView1->setVisible(paipai);
    ui->Label11->setVisible(paipai);
    ui->Label7->setVisible(!paipai);
    ui->btnseemall->setText(paipai ? seeMallCaption() : seePaipaiCaption());
}

void RecordsPage::btnseemallClick()
{
    Guarded([this] {
        if (paipaiOnDisplay()) {
            showListView(List::Mall);
            LoadMallList();
        } else {
            showListView(List::Paipai);
            LoadPaipaiList();
        }
    });
}
