// How long a page of 100,000 purchase records takes to reach the screen through the real
// loader (request to a loopback server, decoding, taking the reply apart, filling the list,
// painting the window), against decoding and splitting that same reply alone.
// Prints "records_load ratio=R target=1.0" (a list shown no slower than decoding and splitting its
// reply); details go to stderr. Smoke mode: 2,000 records, 2 rounds.

#include "app/Unit1.h"
#include "core/AppConfig.h"
#include "platform/MessageBox.h"
#include "records/RecordListModel.h"
#include "records/RecordsPage.h"
#include "service/TextUtil.h"

#include "Smoke.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kRecords = benchSize(100000, 2000);
const int kRounds = benchSize(15, 2);

QByteArray makeReply()
{
    QByteArray out;
    out.reserve(kRecords * 64);
    for (int i = 0; i < kRecords; ++i) {
        out += "宝贝" + QByteArray::number(i) + " 蓝色双肩背包 Travel bag,";
        out += QByteArray::number(1 + i % 30) + "%,";
        out += QByteArray::number(i % 97) + "." + QByteArray::number(10 + i % 90) + ",";
        out += (i % 3 == 0) ? "1" : "0";
        out += '|';
    }
    out += QByteArray::number(kRecords);
    return out;
}

// Answers every request with the same list reply.
class ListServer : public QTcpServer
{
public:
    explicit ListServer(QByteArray body) : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                auto *buffer = new QByteArray;
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    buffer->clear();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                             + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                    s->write(m_body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    QByteArray m_body;
};

qint64 splitAndDecode(const QByteArray &reply, qsizetype *sink)
{
    QElapsedTimer t;
    t.start();
    const QString text = DecodeReply(reply);
    const QStringList pieces = SplitText(text, QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        *sink += SplitText(pieces.at(i), QLatin1Char(',')).size();
    return t.nsecsElapsed();
}

// A load goes on from the event loop once its reply is in: runs the loop until the list holds
// every record again (or a minute has gone, when it never will).
void waitForList(const RecordListModel *model)
{
    QElapsedTimer t;
    t.start();
    while (model->rowCount() != kRecords && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// The quickest round: the machine is shared, and other work only ever adds time.
qint64 fastest(const std::vector<qint64> &v)
{
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Keep freed memory in the process: otherwise each round's multi-megabyte buffers go back
    // to the system and either side pays fresh page faults at random. The first load below is
    // timed on its own, faults included.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window writes its settings; keep them away from the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    MessageBox::setRecording(true);

    const QByteArray reply = makeReply();
    ListServer server(reply);

    AppConfig config = AppConfig::defaults();
    config.serviceBase = server.base();
    TForm1 form(config);
    form.Timer2()->stop();
    form.show();
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    QElapsedTimer coldTimer;
    coldTimer.start();
    pages->setCurrentIndex(1);  // the first load, on a cold heap
    RecordsPage *page = form.recordsPage();
    const RecordListModel *model = page->paipaiModel();
    waitForList(model);
    form.repaint();
    const qint64 cold = coldTimer.nsecsElapsed();
    if (model->rowCount() != kRecords || !MessageBox::shown().isEmpty()
        || model->text(kRecords - 1, 0) != QStringLiteral("宝贝%1 蓝色双肩背包 Travel bag").arg(kRecords - 1)
        || model->text(0, 3) != QStringLiteral("已返")) {
        std::fprintf(stderr, "records_load: the list did not load (%d rows)\n", page->paipaiModel()->rowCount());
        return 1;
    }

    // The longest time the window went without servicing its event loop during a load.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    bool watching = false;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (watching)
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();

    // Each side runs its rounds back to back, so both meet the memory allocator in the same
    // steady state (a reply this size is a fresh large allocation every time).
    std::vector<qint64> bases;
    qsizetype sink = 0;
    for (int round = 0; round < kRounds; ++round)
        bases.push_back(splitAndDecode(reply, &sink));

    std::vector<qint64> loads;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        sinceTick.restart();
        watching = true;
        page->LoadPaipaiList();  // empties the list, which fills again when the reply is shown
        waitForList(model);
        form.repaint();
        watching = false;
        loads.push_back(t.nsecsElapsed());
        if (page->paipaiModel()->rowCount() != kRecords)
            return 1;
    }

    const double load = double(fastest(loads));
    const double base = double(fastest(bases));
    std::fprintf(stderr, "records_load: %d records, %lld bytes; load %.1f ms (first %.1f ms), decode and split "
                         "%.1f ms, longest event-loop stall %.1f ms (%lld fields)\n",
                 kRecords, qlonglong(reply.size()), load / 1e6, double(cold) / 1e6, base / 1e6,
                 double(longestStall) / 1e6, qlonglong(sink / kRounds));
    std::printf("records_load ratio=%.2f target=1.0\n", load / base);
    return 0;
}
