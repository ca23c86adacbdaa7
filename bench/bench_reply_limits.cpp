// What one large reply costs the client, measured through FetchText against a loopback server:
//  - reply_peak_memory: the peak resident memory the call adds, as a ratio to the reply body's
//    size, for a 48 MiB list of records (Chinese names, ASCII figures); each measurement runs in
//    a fresh process (this program again with --child), with the peak reset before the call;
//  - reply_peak_memory_ascii: the same for a body of ASCII only, whose text alone takes two
//    bytes per byte (QString holds UTF-16);
//  - tiny_chunks_gap: the longest gap between the ticks of a 10 ms timer while a reply of
//    10 million one-byte chunks arrives at once, as a ratio to the tick;
//  - cookie_flood_gap: the same while a call follows 14 redirects that set 1,000 cookies each.
// Prints "NAME ratio=R target=T" lines; details go to stderr. Linux only (/proc). Smoke mode:
// 1 MiB bodies, 100,000 chunks, 100 cookies a redirect.

#include "service/HttpClient.h"
#include "FetchCall.h"

#include "LoopbackListener.h"
#include "Smoke.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const size_t BodyBytes = benchSize<size_t>(48u * 1024 * 1024, 1024 * 1024);
constexpr int TickMs = 10;

// Answers the requests on the first connection with the replies in turn, as fast as the
// client takes them, then closes.
class OneShotServer
{
public:
    explicit OneShotServer(std::string reply) : OneShotServer(std::vector<std::string>{std::move(reply)}) {}
    explicit OneShotServer(std::vector<std::string> replies) : m_replies(std::move(replies))
    {
        m_fd = ListenOnLoopback(&m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~OneShotServer()
    {
        m_thread.join();
        ::close(m_fd);
    }
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/softconn.aspx?action=getlist&code=1&page=1").arg(m_port);
    }

private:
    void run()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        std::string buffer;
        for (const std::string &reply : m_replies) {
            ReadRequestHead(c, &buffer);
            SendAll(c, reply.data(), reply.size());
        }
        ::close(c);
    }

    std::vector<std::string> m_replies;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

std::string lengthReply(const std::string &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One call in this (fresh) process; prints "<peak added, bytes> <body bytes> <text length>".
int child(const QString &kind)
{
    std::string reply;
    size_t bodySize = 0;
    {
        std::string body;
        body.reserve(BodyBytes + 128);
        for (int i = 0; body.size() < BodyBytes; ++i) {
            if (kind == QLatin1String("ascii"))
                body += "2024-05-01 12:00," + std::to_string(100000 + i) + ",128.00,6.40," + std::to_string(i % 2) + "|";
            else
                body += "2024-05-01 12:00,夏季新款连衣裙女装,128.00,6.40," + std::to_string(i % 2) + "|";
        }
        bodySize = body.size();
        reply = lengthReply(body);
    }
    OneShotServer server(std::move(reply));
    HttpClient client;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    const qint64 before = statusKb("VmRSS:");
    const QString text = fetchText(client, server.address());
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%lld %zu %lld\n", (peak - before) * 1024LL, bodySize, static_cast<long long>(text.size()));
    return text.isEmpty() ? 1 : 0;
}

double peakRatio(const QString &program, const QString &kind)
{
    QProcess p;
    p.start(program, {QStringLiteral("--child"), kind});
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 3)
        return -1;
    const double added = f[0].toDouble(), body = f[1].toDouble();
    std::fprintf(stderr, "%s: body %.1f MiB, text %lld characters, peak added %.1f MiB (%.2f x the body)\n",
                 qPrintable(kind), body / 1048576, f[2].toLongLong(), added / 1048576, added / body);
    return added / body;
}

// The longest gap between ticks while one call to the server runs; also its length in
// characters and its time in seconds.
double longestGap(QCoreApplication &app, const OneShotServer &server, qsizetype *length, double *seconds)
{
    HttpClient client;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    Clock::time_point last{};
    double longestMs = 0;
    bool measuring = false;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const auto now = Clock::now();
        if (measuring && last != Clock::time_point{})
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    const auto start = Clock::now();
    QTimer::singleShot(0, &app, [&] {
        ticker.start(TickMs);
        measuring = true;
        *length = fetchText(client, server.address()).size();
        QTimer::singleShot(10 * TickMs, &app, [&] {
            measuring = false;
            app.quit();
        });
    });
    app.exec();
    *seconds = std::chrono::duration<double>(Clock::now() - start).count() - 0.001 * 10 * TickMs;
    return longestMs;
}

double tinyChunksGap(QCoreApplication &app)
{
    const int Chunks = benchSize(10 * 1000 * 1000, 100 * 1000);
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    reply.reserve(size_t(Chunks) * 6 + 64);
    for (int i = 0; i < Chunks; ++i)
        reply += "1\r\nx\r\n";
    reply += "0\r\n\r\n";
    OneShotServer server(std::move(reply));
    qsizetype length = 0;
    double seconds = 0;
    const double gap = longestGap(app, server, &length, &seconds);
    std::fprintf(stderr, "tiny chunks: %d one-byte chunks, text %lld characters in %.2f s, longest gap %.1f ms\n",
                 Chunks, static_cast<long long>(length), seconds, gap);
    return length == Chunks ? gap / TickMs : -1;
}

double cookieFloodGap(QCoreApplication &app)
{
    const int cookies = benchSize(1000, 100);
    std::vector<std::string> replies;
    for (int r = 1; r <= 14; ++r) {
        std::string reply = "HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(r) + "\r\n";
        for (int i = 0; i < cookies; ++i)
            reply += "Set-Cookie: c" + std::to_string(r) + "_" + std::to_string(i) + "=value; path=/\r\n";
        replies.push_back(reply + "Content-Length: 0\r\n\r\n");
    }
    replies.push_back(lengthReply("done"));
    OneShotServer server(std::move(replies));
    qsizetype length = 0;
    double seconds = 0;
    const double gap = longestGap(app, server, &length, &seconds);
    std::fprintf(stderr, "cookie flood: 14 redirects setting %d cookies each in %.3f s, longest gap %.1f ms\n",
                 cookies, seconds, gap);
    return length == 4 ? gap / TickMs : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLatin1(argv[2]));

    const QString self = QCoreApplication::applicationFilePath();
    const double records = peakRatio(self, QStringLiteral("records"));
    const double ascii = peakRatio(self, QStringLiteral("ascii"));
    const double gap = tinyChunksGap(app);
    const double cookies = cookieFloodGap(app);
    std::printf("reply_peak_memory ratio=%.3f target=2\n", records);
    std::printf("reply_peak_memory_ascii ratio=%.3f target=2.2\n", ascii);
    std::printf("tiny_chunks_gap ratio=%.3f target=5\n", gap);
    std::printf("cookie_flood_gap ratio=%.3f target=5\n", cookies);
    return records > 0 && ascii > 0 && gap > 0 && cookies > 0 ? 0 : 1;
}
