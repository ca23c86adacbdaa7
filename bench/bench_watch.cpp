// One check of the watch against a loopback service with 20 pages of purchases: how many
// requests it makes when nothing changed and when the total changed, against what the list
// page needs to load the same pages (one request per page), and the longest time the event
// loop went unserved during the checks (a 1 ms timer measuring the gaps).
// Prints "watch_requests_unchanged ratio=R target=1", "watch_requests_changed ratio=R target=1"
// (goal: no more requests than the list page) and "watch_stall ratio=R target=1" (goal: 100 ms).

#include "LoopbackListener.h"
#include "StallMeter.h"

#include "core/AppConfig.h"
#include "core/Client.h"
#include "core/Watch.h"
#include "core/WatchNotice.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"
#include "service/ReplyGrammar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kPurchases = 400;  // 20 pages of 20
const double kStallGoalMs = 100;
const char *const kCode = "123456789012";

// The service on its own thread, so serving it never counts as the client's stall.
class ListServer
{
public:
    ListServer()
    {
        m_fd = ListenOnLoopback(&m_port, 16);
        m_thread = std::thread([this] { run(); });
    }
    ~ListServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int requests() const { return m_requests; }
    void setPurchases(int count) { m_purchases = count; }

private:
    std::string reply(const std::string &target)
    {
        const QUrlQuery query(QUrl(QString::fromStdString(target)));
        const auto value = [&query](const char *key) { return query.queryItemValue(QLatin1String(key)).toStdString(); };
        const std::string action = value("action");
        if (action == "gettxlist")
            return "2026-12-01 10:00:00,50.00,1|12.50";
        if (action != "getlist")
            return "0";
        const int page = std::max(1, std::atoi(value("page").c_str()));
        const int total = m_purchases;
        std::string body;
        for (int i = (page - 1) * 20; i < std::min(total, page * 20); ++i)
            body += "宝贝" + std::to_string(i) + " 蓝色双肩背包 Travel bag,5," + std::to_string(1 + i % 30) + ".50,"
                + (i % 3 == 0 ? "1" : "0") + "|";
        return body + std::to_string(total);
    }

    void run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::string buffer;
            const std::string request = ReadRequestHead(c, &buffer);
            if (!request.empty()) {
                ++m_requests;
                const size_t start = request.find(' ') + 1;
                const std::string body = reply(request.substr(start, request.find(' ', start) - start));
                const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                    + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                SendAll(c, out.data(), out.size());
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<int> m_purchases{kPurchases};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CountingNotifier : public WatchNotifier
{
public:
    void notify(const WatchNotice &) override { ++notices; }
    int notices = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    // The record (and the watch's snapshot in it) in a folder of the benchmark's own.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);

    ListServer server;
    AppConfig config = AppConfig::defaults();
    config.serviceBase = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    Client client(config);
    client.state().rndcode = QLatin1String(kCode);
    CountingNotifier notifier;
    Watch watch(client, notifier);

    // The window starts the watch when its start-up notice request goes out, so the program's
    // first call (whose transport set-up, done once a run, is no part of the watch) is made
    // before any check here too.
    {
        bool answered = false;
        client.http().FetchText(Protocol::noticeUrl(config.serviceBase), &app, [&](FetchReply reply) {
            answered = reply.ok;
            app.quit();
        });
        app.exec();
        if (!answered) {
            std::fprintf(stderr, "watch: the service did not answer\n");
            return 1;
        }
    }

    StallMeter meter;

    // One check to its end; the number of requests it made, or -1. *stall: the longest gap
    // of the 1 ms timer during it.
    qint64 longestOverall = 0;
    const auto runCheck = [&](qint64 *stall) -> int {
        const int before = server.requests();
        Watch::Outcome outcome = Watch::Outcome::Failed;
        bool ended = false;
        const auto connection = QObject::connect(&watch, &Watch::checkFinished, [&](Watch::Outcome o) {
            outcome = o;
            ended = true;
            app.quit();
        });
        QTimer::singleShot(0, &watch, [&] {
            meter.start();
            if (!watch.checkNow())
                app.quit();
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &app, &QCoreApplication::quit);
        limit.start(60000);
        app.exec();
        meter.stop();
        QObject::disconnect(connection);
        *stall = meter.longestNs();
        longestOverall = std::max(longestOverall, *stall);
        if (!ended || outcome == Watch::Outcome::Failed || outcome == Watch::Outcome::RecordFailed)
            return -1;
        return server.requests() - before;
    };

    // The first check reads every page (the baseline) and opens the click-out record.
    // (Each check is started from the event loop, so every gap the ticker sees is the loop's.)
    qint64 stalls[3] = {};
    const int baseline = runCheck(&stalls[0]);
    const int unchanged = runCheck(&stalls[1]);
    server.setPurchases(kPurchases + 1);  // one more purchase: a 21st page
    const int changed = runCheck(&stalls[2]);
    if (baseline < 0 || unchanged < 0 || changed < 0 || notifier.notices != 1) {
        std::fprintf(stderr, "watch: a check did not end as it should (%d, %d, %d requests; %d notices)\n", baseline,
                     unchanged, changed, notifier.notices);
        return 1;
    }
    // The list page loads each page with one request; the mall list (one page) and the payout
    // list (one reply) as well.
    const int pagesUnchanged = PageCount(kPurchases) + 1 + 1;
    const int pagesChanged = PageCount(kPurchases + 1) + 1 + 1;
    std::fprintf(stderr,
                 "watch: baseline %d requests; unchanged %d requests (list page: %d); total changed %d requests "
                 "(list page: %d); longest event-loop stall %.1f ms (first check, the record opened: %.1f ms; "
                 "unchanged: %.1f ms; changed: %.1f ms)\n",
                 baseline, unchanged, pagesUnchanged, changed, pagesChanged, double(longestOverall) / 1e6,
                 double(stalls[0]) / 1e6, double(stalls[1]) / 1e6, double(stalls[2]) / 1e6);
    std::printf("watch_requests_unchanged ratio=%.2f target=1\n", double(unchanged) / pagesUnchanged);
    std::printf("watch_requests_changed ratio=%.2f target=1\n", double(changed) / pagesChanged);
    std::printf("watch_stall ratio=%.2f target=1\n", double(longestOverall) / 1e6 / kStallGoalMs);
    return 0;
}
