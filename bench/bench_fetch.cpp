// 2,000 sequential FetchText calls to a loopback server against libcurl's easy interface
// making the same 2,000 requests (FetchText time / libcurl time, medians of 5 rounds), twice:
//   fetch_sequential ratio=R target=1.2            the server closes every connection after
//                                                  its reply: a fresh connection per request
//                                                  on both sides
//   fetch_sequential_keepalive ratio=R target=1.2  the server keeps connections open: the client
//                                                  still closes its connection after every
//                                                  successful call, libcurl keeps one connection
//                                                  for all requests (its best case)
// Smoke mode: 50 requests, one round.

#include "service/HttpClient.h"
#include "FetchCall.h"

#include "LoopbackListener.h"
#include "Median.h"
#include "Smoke.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const int Requests = benchSize(2000, 50);
const int Rounds = benchSize(5, 1);
const int WarmUp = benchSize(200, 10);

// Answers every request with one fixed reply, all connections in one thread that polls them,
// so that a new connection costs the server no more than its accept: with `keepAlive` a
// connection serves requests until the client closes it; without, it is closed after the
// first reply.
class LoopbackServer
{
public:
    LoopbackServer(std::string reply, bool keepAlive) : m_reply(std::move(reply)), m_keepAlive(keepAlive)
    {
        m_fd = ListenOnLoopback(&m_port, 128);
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_accepted; }

private:
    struct Peer
    {
        int fd;
        std::string pending;
    };

    void run()
    {
        std::vector<Peer> peers;
        std::vector<pollfd> fds;
        while (!m_stop) {
            fds.assign(1, pollfd{m_fd, POLLIN, 0});
            for (const Peer &p : peers)
                fds.push_back(pollfd{p.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = peers.size(); i-- > 0;) {
                if (fds[i + 1].revents && !serve(&peers[i])) {
                    ::close(peers[i].fd);
                    peers.erase(peers.begin() + std::ptrdiff_t(i));
                }
            }
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c >= 0) {
                    ++m_accepted;
                    const int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    peers.push_back(Peer{c, std::string()});
                }
            }
        }
        for (const Peer &p : peers)
            ::close(p.fd);
    }

    // Reads what the peer sent and answers every complete request in it; false when the
    // connection is to be closed.
    bool serve(Peer *peer)
    {
        char buf[4096];
        const ssize_t n = ::recv(peer->fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        peer->pending.append(buf, size_t(n));
        size_t end;
        while ((end = peer->pending.find("\r\n\r\n")) != std::string::npos) {
            peer->pending.erase(0, end + 4);  // GET requests: no body
            for (size_t sent = 0; sent < m_reply.size();) {
                const ssize_t w = ::send(peer->fd, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (w <= 0)
                    return false;
                sent += size_t(w);
            }
            if (!m_keepAlive)
                return false;
        }
        return true;
    }

    std::string m_reply;
    bool m_keepAlive;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

struct Comparison
{
    double ours = 0;    // seconds for all requests, median
    double theirs = 0;
    int ourConnections = 0;
    int theirConnections = 0;
};

// Times FetchText and libcurl against one server; with `keepAlive` both may reuse connections.
Comparison compare(const std::string &reply, size_t bodySize, bool keepAlive)
{
    LoopbackServer server(reply, keepAlive);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port())
        + "/softconn.aspx?action=getlist&code=123456789012&page=1";
    const QString address = QString::fromStdString(url);

    HttpClient client;
    CURL *curl = curl_easy_init();
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!keepAlive) {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

    const auto runFetch = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (fetchText(client, address).isEmpty())
                std::abort();
        }
    };
    const auto runCurl = [&](int n) {
        for (int i = 0; i < n; ++i) {
            received.clear();
            if (curl_easy_perform(curl) != CURLE_OK || received.size() != bodySize)
                std::abort();
        }
    };
    const auto seconds = [](auto f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    Comparison out;
    runFetch(WarmUp);  // warm up both sides
    runCurl(WarmUp);
    std::vector<double> ours, theirs;
    for (int round = 0; round < Rounds; ++round) {
        int before = server.connections();
        ours.push_back(seconds([&] { runFetch(Requests); }));
        out.ourConnections = server.connections() - before;
        before = server.connections();
        theirs.push_back(seconds([&] { runCurl(Requests); }));
        out.theirConnections = server.connections() - before;
    }
    curl_easy_cleanup(curl);
    out.ours = median(ours);
    out.theirs = median(theirs);
    return out;
}

void report(const char *name, const Comparison &c)
{
    std::fprintf(stderr, "%s: FetchText %.1f us/request over %d connections, libcurl %.1f us/request over %d\n", name,
                 c.ours / Requests * 1e6, c.ourConnections, c.theirs / Requests * 1e6, c.theirConnections);
    std::printf("%s ratio=%.3f target=1.2\n", name, c.ours / c.theirs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // A purchase-list page as the service sends it: 20 records and the total.
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += "夏季新款连衣裙女装" + std::to_string(i) + ",5%,3.20,1|";
    body += "137";
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;

    curl_global_init(CURL_GLOBAL_DEFAULT);
    report("fetch_sequential", compare(reply, body.size(), false));
    report("fetch_sequential_keepalive", compare(reply, body.size(), true));
    curl_global_cleanup();
    return 0;
}
