// The longest gap between the ticks of a 10 ms timer while a 20 MB reply trickles in, in
// 64 KiB pieces, and is decoded, as a ratio to the 10 ms tick. Prints
// "fetch_responsiveness ratio=R target=5". Smoke mode: a 1 MB reply.

#include "service/HttpClient.h"
#include "FetchCall.h"

#include "LoopbackListener.h"
#include "Smoke.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TickMs = 10;
constexpr size_t Piece = 64 * 1024;

// Sends one reply to the first connection: the header, then the body in pieces with a pause
// after each, as a slow network delivers it.
class TricklingServer
{
public:
    explicit TricklingServer(std::string body) : m_body(std::move(body))
    {
        m_fd = ListenOnLoopback(&m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TricklingServer()
    {
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void run()
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        std::string buffer;
        ReadRequestHead(c, &buffer);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
        SendAll(c, head.data(), head.size());
        for (size_t pos = 0; pos < m_body.size(); pos += Piece) {
            SendAll(c, m_body.data() + pos, std::min(Piece, m_body.size() - pos));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(c);
    }

    std::string m_body;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    std::string body;
    const size_t size = benchSize<size_t>(20 * 1024 * 1024, 1024 * 1024);
    for (int i = 0; body.size() < size; ++i)
        body += "2024-05-01 12:00,夏季新款连衣裙女装,128.00,6.40," + std::to_string(i % 2) + "|";
    TricklingServer server(body);
    const QString address = QStringLiteral("http://127.0.0.1:%1/softconn.aspx?action=getlist&code=1&page=1")
                                .arg(server.port());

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

    qsizetype length = 0;
    QTimer::singleShot(0, &app, [&] {
        ticker.start(TickMs);
        measuring = true;
        length = fetchText(client, address).size();
        // Keep ticking a little after the call returns, so that a stall while the reply is
        // decoded counts as well.
        QTimer::singleShot(10 * TickMs, &app, [&] {
            measuring = false;
            app.quit();
        });
    });
    app.exec();

    if (length == 0)
        return 1;
    std::fprintf(stderr, "fetch_responsiveness: longest gap %.1f ms during a %zu byte reply\n", longestMs, body.size());
    std::printf("fetch_responsiveness ratio=%.3f target=5\n", longestMs / TickMs);
    return 0;
}
