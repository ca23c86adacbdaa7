// 2,000 sequential FetchText calls to a loopback server against libcurl's easy interface
// making the same 2,000 requests (FetchText time / libcurl time, medians of 5 rounds), twice:
//   fetch_sequential ratio=R target=1.2            the server closes every connection after
//                                                  its reply: a fresh connection per request
//                                                  on both sides
//   fetch_sequential_keepalive ratio=R target=1.2  the server keeps connections open: the client
//                                                  reuses its kept-alive connection, libcurl one
//                                                  connection for all requests (its best case)

#include "service/HttpClient.h"

#include "LoopbackListener.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Requests = 2000;
constexpr int Rounds = 5;

// Answers every request with one fixed reply, each connection in its own thread. With
// `keepAlive` a connection serves requests until the client closes it; without, it is closed
// after the first reply.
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
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int c : m_open)
                ::shutdown(c, SHUT_RDWR);
        }
        for (std::thread &t : m_connections)
            t.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_accepted; }

private:
    void run()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            ++m_accepted;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open.push_back(c);
            m_connections.emplace_back([this, c] { serve(c); });
        }
    }

    void serve(int c)
    {
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string pending;
        char buf[4096];
        for (bool open = true; open;) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                pending.append(buf, size_t(n));
            }
            if (!open)
                break;
            pending.erase(0, end + 4);  // GET requests: no body
            for (size_t sent = 0; sent < m_reply.size();) {
                const ssize_t n = ::send(c, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    open = false;
                    break;
                }
                sent += size_t(n);
            }
            open = open && m_keepAlive;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(std::find(m_open.begin(), m_open.end(), c));
        ::close(c);
    }

    std::string m_reply;
    bool m_keepAlive;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_connections;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
            if (client.FetchText(address).isEmpty())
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
    runFetch(200);  // warm up both sides
    int before = server.connections();
    runCurl(200);
    std::vector<double> ours, theirs;
    for (int round = 0; round < Rounds; ++round) {
        before = server.connections();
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
