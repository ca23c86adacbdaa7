// The record lists' "导出…": the whole list written, not the page shown (every page of the
// PaiPai and mall lists fetched in turn behind a progress dialog, the payout list as loaded),
// in whole texts and typed columns; the file type from the chosen name or type; the dialog
// proposing the user's documents or home folder, never the working folder; and a cancel, a
// failed page, a malformed page or an unwritable file writing nothing.

#include "FakeService.h"
#include "FileSizeLimit.h"
#include "GuiTestBase.h"
#include "SheetFiles.h"
#include "TestMain.h"

#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/PlainText.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QXmlStreamReader>

using namespace GuiTest;

namespace {

const QString kXlsxFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
const QString kCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
constexpr int kTotal = 45;  // three pages: 20, 20 and 5 records

// Record i of the PaiPai list: a name longer than a list cell shows, rate, cash, flag.
QStringList paipaiRecord(int i)
{
    return {QStringLiteral("宝贝%1 ").arg(i) + QString(250, QChar(0x68C9)), QStringLiteral("%1%").arg(i % 10),
            i == 0 ? QStringLiteral("-3.00") : QStringLiteral("%1.50").arg(i), i % 2 ? "1" : "0"};
}

// Record i of the mall list: order number, time, price, rebate cash, state.
QStringList mallRecord(int i)
{
    return {QStringLiteral("2026121600012345678%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("2026-12-16 18:40:%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("59.99"),
            i == 0 ? QStringLiteral("-3.00") : QStringLiteral("1"),
            QStringLiteral("等待商家确认，") + QString(230, QChar(0x7B49))};
}

QString flagText(const QString &field)
{
    return field == "1" ? QStringLiteral("已返") : QStringLiteral("否");
}

// The rows the export of record 0 .. total - 1 holds.
QList<QStringList> expectedRows(bool mall, int total)
{
    QList<QStringList> rows;
    for (int i = 0; i < total; ++i) {
        QStringList r = mall ? mallRecord(i) : paipaiRecord(i);
        r.last() = mall ? r.last() : flagText(r.last());
        if (mall)
            r << flagText(r.at(3));
        rows << r;
    }
    return rows;
}


// The cells of the workbook's sheet, row by row; numbers marked "#" before their text. The
// entries of the package are stored, so the sheet's XML stands in the file as it is.
QList<QStringList> workbookRows(const QByteArray &xlsx)
{
    const qsizetype from = xlsx.indexOf("<worksheet");
    const qsizetype to = xlsx.indexOf("</worksheet>");
    if (!xlsx.startsWith("PK\x03\x04") || from < 0 || to < from)
        return {};
    QXmlStreamReader xml(xlsx.mid(from, to + 12 - from));
    QList<QStringList> rows;
    int column = 0;
    bool number = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            rows.append(QStringList());
        } else if (xml.name() == u"c") {
            column = 0;
            for (const QChar ch : xml.attributes().value(QLatin1String("r")))
                if (ch.isLetter())
                    column = column * 26 + (ch.unicode() - 'A' + 1);
            number = xml.attributes().value(QLatin1String("t")).isEmpty();
        } else if (xml.name() == u"v" || xml.name() == u"t") {
            QStringList &row = rows.last();
            while (row.size() < column)
                row << QString();
            row[column - 1] = (number ? "#" : "") + xml.readElementText();
        } else if (xml.name() == u"f") {
            return {{"formula"}};
        }
    }
    return xml.hasError() ? QList<QStringList>{{xml.errorString()}} : rows;
}

} // namespace

class TestExport : public GuiTestBase
{
    Q_OBJECT

    FakeService *m_service = nullptr;
    std::unique_ptr<QTemporaryDir> m_work;  // the working folder while a test runs
    std::unique_ptr<QTemporaryDir> m_out;   // where the exports go
    QString m_savedWorkingFolder;

    int m_asked = 0;
    QString m_proposed;
    QString m_filters;
    QList<int> m_pagesAsked;
    QStringList m_progressTexts;

    QTreeView *view(const char *name) const { return child<QTreeView>(form(), name); }

    // The one box after an export that wrote `name` (in the output folder): where it went.
    void checkWrittenBox(const QString &name)
    {
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Information);
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].owner.data(), form());
        QCOMPARE(boxes[0].text, "已导出到：" + QDir::toNativeSeparators(m_out->filePath(name)));
    }
    QProgressDialog *progress() const { return form()->findChild<QProgressDialog *>("ExportProgress"); }

    // The save dialog answered with `path` (relative to the output folder) and `filter`.
    void answerWith(const QString &path, const QString &filter = QString())
    {
        const QString answer = path.isEmpty() ? QString() : m_out->filePath(path);
        FileChooser::setAnswerHook([this, answer, filter](const QString &proposed, const QString &filters) {
            ++m_asked;
            m_proposed = proposed;
            m_filters = filters;
            return FileChooser::Choice(answer, filter);
        });
    }

    // Both purchase lists served page by page from kTotal records; `onPage` may change what a
    // page gets before it is answered.
    void serveLists(std::function<void(const QString &action, int page)> onPage = {})
    {
        connect(m_service, &FakeService::requestReceived, this, [this, onPage](const FakeService::Request &r) {
            const bool mall = r.action == "getmalllist";
            if (!mall && r.action != "getlist")
                return;
            const int page = r.value("page").toInt();
            QStringList pieces;
            for (int i = (page - 1) * 20; i < std::min(page * 20, kTotal); ++i)
                pieces << (mall ? mallRecord(i) : paipaiRecord(i)).join(',');
            pieces << QString::number(kTotal);
            m_service->setReply(r.action, pieces.join('|'));
            if (QProgressDialog *p = progress()) {
                m_pagesAsked << page;
                m_progressTexts << p->labelText();
            }
            if (onPage)
                onPage(r.action, page);
        });
    }

    void openRecordsPage(bool mall)
    {
        openPage(1);
        if (mall) {
            QTest::mouseClick(child<QPushButton>(form(), "btnseemall"), Qt::LeftButton);
            settle();
        }
        QCOMPARE(view(mall ? "ListView3" : "ListView1")->model()->rowCount(), 20);
        QVERIFY(MessageBox::takeShown().isEmpty());
        m_service->clearRequests();
    }

    void exportFrom(QTreeView *list)
    {
        emit list->customContextMenuRequested(QPoint(5, 5));
        auto *menu = list->findChild<QMenu *>("ExportMenu");
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("导出…"));
        menu->actions().first()->trigger();
        menu->close();
        // The pages of a list are fetched after the action returns.
        settle();
    }

    QStringList filesWritten() const { return QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden); }

    QByteArray readFile(const QString &name) const
    {
        QFile file(m_out->filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Nothing written, and the progress dialog gone.
    void checkNothingWritten()
    {
        QCOMPARE(filesWritten(), QStringList());
        QVERIFY(!progress());
    }

private slots:
    void init()
    {
        startRecording();
        writeSettings({});
        m_asked = 0;
        m_proposed.clear();
        m_filters.clear();
        m_pagesAsked.clear();
        m_progressTexts.clear();
        m_out = std::make_unique<QTemporaryDir>();
        // A working folder of its own, so a dialog starting there is told apart from the home
        // folder the tests run with.
        m_work = std::make_unique<QTemporaryDir>();
        m_savedWorkingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work->path()));
        m_service = new FakeService(this);
        m_service->setEmptyLists();
        m_form = makeForm(m_service->base());
    }

    void cleanup()
    {
        FileChooser::setAnswerHook({});
        MessageBox::setOnShow({});
        m_form.reset();
        delete m_service;
        m_service = nullptr;
        QDir::setCurrent(m_savedWorkingFolder);
        m_work.reset();
        m_out.reset();
    }

    // Every page of the list, one after the other, in whole texts; the type from the name's
    // extension, else from the chosen type (its extension then added).
    void wholeList_data()
    {
        QTest::addColumn<bool>("mall");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::newRow("paipai, workbook") << false << "records.xlsx" << kXlsxFilter << "records.xlsx";
        QTest::newRow("paipai, csv") << false << "records.csv" << kCsvFilter << "records.csv";
        QTest::newRow("mall, workbook") << true << "records.xlsx" << kXlsxFilter << "records.xlsx";
        QTest::newRow("mall, csv") << true << "records.csv" << kCsvFilter << "records.csv";
        QTest::newRow("no extension, csv type") << false << "records" << kCsvFilter << "records.csv";
        QTest::newRow("no extension, first type") << true << "records" << QString() << "records.xlsx";
        QTest::newRow("extension over type") << false << "records.XLSX" << kCsvFilter << "records.XLSX";
        QTest::newRow("csv extension over type") << true << "records.csv" << kXlsxFilter << "records.csv";
        QTest::newRow("other extension") << false << "records.2026" << kCsvFilter << "records.2026.csv";
    }

    void wholeList()
    {
        QFETCH(bool, mall);
        QFETCH(QString, answer);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        serveLists();
        openRecordsPage(mall);
        QTreeView *list = view(mall ? "ListView3" : "ListView1");
        // The list cell shows a cut text; the export writes it whole.
        const int longColumn = mall ? 4 : 0;
        QVERIFY(list->model()->index(0, longColumn).data().toString().size() <= PlainText::kLabelLimit);
        answerWith(answer, filter);

        exportFrom(list);

        QCOMPARE(m_asked, 1);
        QCOMPARE(m_filters, kXlsxFilter + ";;" + kCsvFilter);
        QCOMPARE(QFileInfo(m_proposed).fileName(), mall ? QString("商城购买记录.xlsx") : QString("拍拍购买记录.xlsx"));
        QCOMPARE(m_pagesAsked, (QList<int>{1, 2, 3}));
        QCOMPARE(m_service->count(mall ? "getmalllist" : "getlist"), 3);
        QCOMPARE(m_service->count(mall ? "getlist" : "getmalllist"), 0);
        QCOMPARE(m_progressTexts, (QStringList{"正在导出：第1页，共3页…", "正在导出：第2页，共3页…", "正在导出：第3页，共3页…"}));
        // Only the box that says where the file went.
        checkWrittenBox(written);
        QCOMPARE(filesWritten(), QStringList{written});
        QVERIFY(!progress());
        // The list on display is left as it was.
        QCOMPARE(list->model()->rowCount(), 20);

        const QStringList titles = mall ? QStringList{"订单编号", "购买时间", "价格", "返现金额", "状态", "是否已返"}
                                        : QStringList{"宝贝名称", "可返比例", "可返现金", "是否已返"};
        const QList<QStringList> rows = expectedRows(mall, kTotal);
        QVERIFY(rows.first().at(longColumn).size() > PlainText::kLabelLimit);
        const QByteArray bytes = readFile(written);
        if (written.endsWith(".csv")) {
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            // Amounts are numbers: "-3.00" is no formula to guard against.
            QCOMPARE(SheetFiles::parseCsv(QString::fromUtf8(bytes.mid(3))), QList<QStringList>{titles} + rows);
        } else {
            // Identifiers and names as text, amounts as numbers.
            const QList<int> numberColumns = mall ? QList<int>{2, 3} : QList<int>{2};
            QList<QStringList> cells;
            for (QStringList row : rows) {
                for (int c : numberColumns)
                    row[c].prepend('#');
                cells << row;
            }
            QCOMPARE(workbookRows(bytes), QList<QStringList>{titles} + cells);
        }
    }

    // The dialog starts in the user's documents, or in the home folder where there are none:
    // never in the working folder. A cancelled dialog asks for no page and writes nothing.
    void proposedFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("documents folder") << true;
        QTest::newRow("home folder") << false;
    }

    void proposedFolder()
    {
        QFETCH(bool, documents);
        const QString documentsPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        bool made = false;
        if (documents) {
            QVERIFY(!documentsPath.isEmpty());
            made = !QDir(documentsPath).exists();
            QVERIFY(QDir().mkpath(documentsPath));
        } else if (!documentsPath.isEmpty() && QDir(documentsPath).exists()) {
            QSKIP("this system's documents folder is there already");
        }
        const auto removeMade = qScopeGuard([&] {
            if (made)
                QDir().rmdir(documentsPath);
        });
        serveLists();
        openRecordsPage(false);
        answerWith(QString());

        exportFrom(view("ListView1"));

        QCOMPARE(m_asked, 1);
        const QString folder = QFileInfo(m_proposed).absolutePath();
        QCOMPARE(folder, QDir(documents ? documentsPath : QDir::homePath()).absolutePath());
        QVERIFY(folder != QDir::currentPath());
        QCOMPARE(m_service->count("getlist"), 0);
        checkNothingWritten();
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Cancel in the progress dialog while a page is on its way, the last one too, by its 取消
    // button or by the dialog told to: no further page, nothing written, no box.
    void cancelWhileFetching_data()
    {
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<bool>("button");
        QTest::newRow("page 2 of 3") << 2 << false;
        QTest::newRow("last page") << 3 << false;
        QTest::newRow("page 2 of 3, 取消 pressed") << 2 << true;
    }

    void cancelWhileFetching()
    {
        QFETCH(int, cancelled);
        QFETCH(bool, button);
        bool shownWhenCancelled = false;
        serveLists([this, cancelled, button, &shownWhenCancelled](const QString &, int page) {
            if (page == cancelled && progress()) {
                shownWhenCancelled = progress()->isVisible();
                if (button)
                    QTest::mouseClick(progress()->findChild<QPushButton *>(), Qt::LeftButton);
                else
                    progress()->cancel();
            }
        });
        openRecordsPage(false);
        answerWith("records.xlsx");

        exportFrom(view("ListView1"));

        QVERIFY(shownWhenCancelled);
        QCOMPARE(m_pagesAsked, (cancelled == 2 ? QList<int>{1, 2} : QList<int>{1, 2, 3}));
        QTRY_VERIFY(!progress());
        checkNothingWritten();
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // A page that fails: the network-failure box over the window (the progress dialog gone by
    // then), no further page, nothing written.
    void failedPage()
    {
        serveLists([this](const QString &action, int page) { m_service->setStatus(action, page == 2 ? 500 : 200); });
        openRecordsPage(true);
        answerWith("records.xlsx");
        bool progressShownWithBox = true;
        MessageBox::setOnShow([&](const MessageBox::Shown &) { progressShownWithBox = progress() && progress()->isVisible(); });

        exportFrom(view("ListView3"));

        QCOMPARE(m_pagesAsked, (QList<int>{1, 2}));
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].text, QString("网络连接失败，请检查网络连接是否正常。"));
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].owner.data(), form());
        QVERIFY(!progressShownWithBox);
        checkNothingWritten();
    }

    // A page with a record cut short: the run-time error, nothing written.
    void malformedPage()
    {
        serveLists([this](const QString &action, int page) {
            if (page == 2)
                m_service->setReply(action, "a,1%,0.10,1|b,2%,0.20|45");
        });
        openRecordsPage(false);
        answerWith("records.csv");

        exportFrom(view("ListView1"));

        QCOMPARE(m_pagesAsked, (QList<int>{1, 2}));
        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Stop);
        QCOMPARE(boxes[0].text, QString("List index out of bounds (3)"));
        checkNothingWritten();
    }

    // The payout list arrives whole: the rows loaded are written, with no further request.
    void payoutList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("workbook") << "payouts.xlsx";
        QTest::newRow("csv") << "payouts.csv";
    }

    void payoutList()
    {
        QFETCH(QString, answer);
        const QString longTime = QStringLiteral("2026-12-16 18:40:00 ") + QString(220, QChar(0x65F6));
        m_service->setReply("gettxlist", longTime + ",-3.00,1|2026-12-01 09:00:00,120.50,0|0012345,7,1|88.00");
        openPage(2);
        QTreeView *list = view("ListView2");
        QCOMPARE(list->model()->rowCount(), 3);
        m_service->clearRequests();
        answerWith(answer);

        exportFrom(list);

        QCOMPARE(QFileInfo(m_proposed).fileName(), QString("提现记录.xlsx"));
        QVERIFY(m_service->requests().isEmpty());
        checkWrittenBox(answer);
        QCOMPARE(filesWritten(), QStringList{answer});
        const QStringList titles{"申请时间", "提现金额", "处理状态"};
        const QByteArray bytes = readFile(answer);
        if (answer.endsWith(".csv")) {
            QCOMPARE(SheetFiles::parseCsv(QString::fromUtf8(bytes.mid(3))),
                     (QList<QStringList>{titles, {longTime, "-3.00", "已返"}, {"2026-12-01 09:00:00", "120.50", "否"},
                                         {"0012345", "7", "已返"}}));
        } else {
            QCOMPARE(workbookRows(bytes),
                     (QList<QStringList>{titles, {longTime, "#-3.00", "已返"}, {"2026-12-01 09:00:00", "#120.50", "否"},
                                         {"0012345", "#7", "已返"}}));
        }
    }

    // A file that cannot be written: the box with the path, nothing left behind.
    void unwritableFile()
    {
        m_service->setReply("gettxlist", "2026-12-01 09:00:00,120.50,0|88.00");
        openPage(2);
        answerWith("no such folder/payouts.xlsx");

        exportFrom(view("ListView2"));

        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QVERIFY2(boxes[0].text.startsWith("无法保存文件：" + QDir::toNativeSeparators(m_out->filePath("no such folder/payouts.xlsx"))),
                 qPrintable(boxes[0].text));
        checkNothingWritten();
    }
    // The disk fills up during the export (a file size limit stands in for it): the box says
    // the file was not written whole, a file of that name keeps every byte, no partial or
    // temporary file is left, and the export does not count as done.
    void diskFullDuringTheExport_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("workbook over an earlier export") << "payouts.xlsx" << true;
        QTest::newRow("new csv") << "payouts.csv" << false;
    }

    void diskFullDuringTheExport()
    {
#ifndef Q_OS_UNIX
        QSKIP("a file size limit is POSIX only");
#else
        QFETCH(QString, answer);
        QFETCH(bool, oldFile);
        // Some 200 kB in either form, well past the limit.
        QStringList records;
        for (int i = 0; i < 5000; ++i)
            records << QStringLiteral("2026-12-%1 09:00:00,%2.50,%3").arg(1 + i % 28).arg(i).arg(i % 2);
        m_service->setReply("gettxlist", records.join('|') + "|88.00");
        openPage(2);
        QCOMPARE(view("ListView2")->model()->rowCount(), 5000);
        const QByteArray old = QByteArray("PK\x03\x04 a complete earlier export").repeated(500);
        if (oldFile) {
            QFile f(m_out->filePath(answer));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        answerWith(answer);

        {
            FileSizeLimit limit(61440);
            QVERIFY(limit.active());
            exportFrom(view("ListView2"));
        }

        const auto boxes = MessageBox::takeShown();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(boxes[0].caption, QString("提示信息"));
        QCOMPARE(boxes[0].owner.data(), form());
        QCOMPARE(boxes[0].text, "无法保存文件：" + QDir::toNativeSeparators(m_out->filePath(answer))
                                    + "\n写入文件时出错，文件没有写完。请换一个位置后再导出。\n"
                                    + (oldFile ? "原有的文件没有改动。" : "没有留下不完整的文件。"));
        QCOMPARE(filesWritten(), oldFile ? QStringList{answer} : QStringList());
        if (oldFile)
            QVERIFY(readFile(answer) == old);

        // With room again the same export writes the whole list.
        exportFrom(view("ListView2"));
        checkWrittenBox(answer);
        QCOMPARE(filesWritten(), QStringList{answer});
        QVERIFY(readFile(answer).size() > 61440);
#endif
    }
};

KESTROVA_TEST_MAIN(TestExport)
#include "test_export.moc"
