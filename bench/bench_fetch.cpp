// 2,000 sequential FetchText calls to a loopback server against libcurl's easy interface
// making the same 2,000 requests, each over a fresh connection. Prints
// "fetch_sequential ratio=R target=1.2" (FetchText time / libcurl time, medians of 5 rounds).

#include "service/HttpClient.h"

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
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Requests = 2000;
constexpr int Rounds = 5;

// Answers each connection with one fixed reply, then closes it; runs in its own thread.
class LoopbackServer
{
public:
    explicit LoopbackServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len);
        ::listen(m_fd, 128);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void run()
    {
        std::string request;
        char buf[4096];
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            request.clear();
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            for (size_t sent = 0; sent < m_reply.size();) {
                const ssize_t n = ::send(c, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            ::close(c);
        }
    }

    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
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
    LoopbackServer server(reply);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port())
        + "/softconn.aspx?action=getlist&code=123456789012&page=1";
    const QString address = QString::fromStdString(url);

    HttpClient client;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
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
            if (curl_easy_perform(curl) != CURLE_OK || received.size() != body.size())
                std::abort();
        }
    };
    const auto seconds = [](auto f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    runFetch(200);  // warm up both sides
    runCurl(200);
    std::vector<double> ours, theirs;
    for (int round = 0; round < Rounds; ++round) {
        ours.push_back(seconds([&] { runFetch(Requests); }));
        theirs.push_back(seconds([&] { runCurl(Requests); }));
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();

    const double a = median(ours), b = median(theirs);
    std::fprintf(stderr, "fetch_sequential: FetchText %.1f us/request, libcurl %.1f us/request\n",
                 a / Requests * 1e6, b / Requests * 1e6);
    std::printf("fetch_sequential ratio=%.3f target=1.2\n", a / b);
    return 0;
}
