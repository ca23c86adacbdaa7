// Load on kestrova-demo-service, on loopback only: starts the service on a free port with a
// database in memory, runs two timed phases with many concurrent clients and prints what
// each kind of request got: requests per second, errors, median and 99th percentile.
//   (a) the mix: each client registers a new account, logs in and lists its purchases, again
//       and again;
//   (b) lists alone while logins run: list clients ask for a page of 20 purchases while login
//       clients keep the password hashing busy.
// Usage: load_demo [--service PATH] [--seconds N] [--clients N] [--login-clients N]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn() so that the service gets this program's environment unchanged; POSIX
// leaves the declaration to the program.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Reply
{
    bool ok = false; // a whole reply arrived
    // Set as soon as the head has arrived, so it can be non-zero while ok is still false, when the
    // connection broke off inside the body.
    int status = 0;
    std::string body;
};

// One keep-alive connection to the service. A request is written once: if the connection
// fails after that, the request failed (nothing is sent twice).
class Connection
{
public:
    // Does not connect: the first exchange() opens the socket, and after a failure the next one
    // opens a new one.
    explicit Connection(int port)
        : m_port(port)
    {
    }
    ~Connection() { close(); }

    // The target goes into the request line as it stands, without percent-encoding, so callers
    // pass only characters that are legal in a URL.
    Reply get(const std::string &target) { return exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

    // A form POST, as a browser sends the confirmation of a purchase.
    Reply postForm(const std::string &path, const std::string &body)
    {
        return exchange("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

private:
    // Sends one request, reads up to the blank line that ends the head, then reads as many body
    // bytes as Content-Length announces. A failure after connecting closes the socket, because a
    // late answer left in it would be taken for the reply to the next request.
    Reply exchange(const std::string &request)
    {
        Reply reply;
        if (m_fd < 0 && !open())
            return reply;
        if (!sendAll(request)) {
            close();
            return reply;
        }
        std::string head;
        // One recv may bring part of the head, or the head with some of the body, so the search is
        // repeated after each read.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!readMore(head)) {
                close();
                return reply;
            }
        }
        // The 4 is the length of the blank-line mark; whatever follows it is already the start of
        // the body.
        const std::size_t headEnd = head.find("\r\n\r\n") + 4;
        std::string body = head.substr(headEnd);
        head.resize(headEnd);
        // The status begins behind the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives
        // 200; a head too short to hold one gives 0.
        reply.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        std::size_t length = 0;
        std::string lower = head;
        // Header names may come in either case. The lower-case copy has the same length as head,
        // so an offset found in one is valid in the other.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto cl = lower.find("\r\ncontent-length:");
        // 17 is the length of the searched text with its leading line break, and strtoul skips the
        // space behind it. Without this header the length stays 0 and the body counts as empty.
        if (cl != std::string::npos)
            length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
        while (body.size() < length) {
            if (!readMore(body)) {
                close();
                return reply;
            }
        }
        reply.body = body.substr(0, length);
        reply.ok = true;
        // The server is about to close its end, so dropping the socket now makes the next request
        // connect anew instead of failing on a dead connection.
        if (lower.find("\r\nconnection: close") != std::string::npos)
            close();
        return reply;
    }

    bool open()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        // Without this, small requests could be held back to be joined with later data, which
        // would show up as latency of the service.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A stalled service makes send or recv fail after 30 seconds, so it counts as an error
        // instead of blocking the join at the end of a phase.
        timeval limit{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the socket as gone, so that a second close() does nothing and exchange() knows it
        // has to reconnect.
        m_fd = -1;
    }

    bool sendAll(const std::string &data)
    {
        for (std::size_t done = 0; done < data.size();) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a broken
            // connection into an error return instead of SIGPIPE.
            const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool readMore(std::string &into)
    {
        char buf[8192];
        // 0 means that the peer closed and a negative value means an error or the timeout; both
        // end the reply.
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int m_port;
    int m_fd = -1;
};

// Latencies and errors of one kind of request, gathered from every client.
class Tally
{
public:
    // Called from all client threads at once. A failed request adds its time as well, so it counts
    // among the requests and in the percentiles.
    void add(const std::string &kind, double ms, bool ok)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto &k = m_kinds[kind];
        k.ms.push_back(ms);
        k.errors += ok ? 0 : 1;
    }

    struct Summary
    {
        std::size_t requests = 0;
        std::size_t errors = 0;
        double p50 = 0;
        double p99 = 0;
    };

    // Merges the samples before taking percentiles, since those of separate kinds cannot be
    // combined afterwards. A name without samples adds nothing, though the lookup creates an empty
    // entry for it.
    Summary summary(const std::vector<std::string> &kinds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> all;
        Summary s;
        for (const auto &name : kinds) {
            const auto &k = m_kinds[name];
            all.insert(all.end(), k.ms.begin(), k.ms.end());
            s.errors += k.errors;
        }
        s.requests = all.size();
        if (!all.empty()) {
            std::sort(all.begin(), all.end());
            // With an even count this is the lower of the two middle values: index 1 of 4 samples.
            s.p50 = all[(all.size() - 1) / 2];
            // 250 samples give index 247, the third largest; 50 give index 49, the largest. The
            // min keeps the index inside the vector.
            s.p99 = all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
        }
        return s;
    }

private:
    struct Kind
    {
        std::vector<double> ms;
        std::size_t errors = 0;
    };
    std::mutex m_mutex;
    std::map<std::string, Kind> m_kinds;
};

// Runs one request and records it: ok when it was answered 200 and the body passes check.
template <class Check>
Reply timed(Tally &tally, const char *kind, Connection &c, const std::string &target, Check check)
{
    // The measured time includes connecting when the connection has to be opened, but not the
    // check of the body.
    const auto start = Clock::now();
    Reply r = c.get(target);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool ok = r.ok && r.status == 200 && check(r.body);
    if (!ok && std::getenv("LOAD_DEMO_VERBOSE"))
        std::fprintf(stderr, "%s failed: ok=%d status=%d body=%.80s\n", kind, r.ok, r.status, r.body.c_str());
    tally.add(kind, ms, ok);
    // The caller sees the full verdict, so the mix goes on to its next step only after a correct
    // answer, not after any complete one.
    r.ok = ok;
    return r;
}

std::string randomCode(std::mt19937_64 &rng)
{
    std::string code;
    for (int i = 0; i < 12; ++i)
        code.push_back(static_cast<char>('0' + rng() % 10));
    return code;
}

bool isLoginAnswer(const std::string &body)
{
    // "10|x^123" passes and "1|x^123" does not. The mix relies on the '^' being there when it cuts
    // the code out of the answer.
    return body.rfind("10|", 0) == 0 && body.find('^') != std::string::npos;
}

// The service as a child process; stopped with SIGTERM.
class Service
{
public:
    // Returns true only after the service has printed its address, so clients can connect at once.
    // If it fails after the spawn, m_pid stays set and the destructor still stops the child.
    bool start(const std::string &path)
    {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The service's standard output becomes the write end of the pipe, which is how the port
        // number gets back here.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Port 0 lets the kernel choose, so the real number has to be read from the output below.
        std::vector<std::string> args = {path, "--host", "127.0.0.1", "--port", "0", "--db", ":memory:",
                                         "--confirm-after", "0"};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the list has to end with a null pointer.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        // The parent's write end is closed next: while it were open, the read below would never
        // see end of file if the child died before printing its address.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            return false;
        }
        // Stays open until stop(), because the service's later writes would fail on a pipe without
        // a reader.
        m_stdout = out[0];
        // Waits for "Kestrova demo service listening on http://127.0.0.1:PORT".
        std::string text;
        const std::string marker = "listening on http://127.0.0.1:";
        auto at = std::string::npos;
        // Waits for the line break as well, since a read may end inside the number and "54" could
        // be the start of 54321.
        while ((at = text.find(marker)) == std::string::npos || text.find('\n', at) == std::string::npos) {
            char buf[256];
            const ssize_t n = ::read(m_stdout, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, static_cast<std::size_t>(n));
        }
        m_port = std::atoi(text.c_str() + at + marker.size());
        return m_port > 0;
    }

    // Can be called again, as main and the destructor both do: the reset fields make the second
    // call do nothing. waitpid also collects the child, so no zombie stays behind.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
        m_stdout = -1;
    }

    ~Service() { stop(); }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_port = 0;
};

// The rate uses the planned length of the phase: 500 requests in 20 s print 25.0 req/s, including
// those that finished just after the end.
void printLine(const char *label, const Tally::Summary &s, double seconds)
{
    std::printf("  %-7s %7zu requests %8.1f req/s %5zu errors   p50 %8.1f ms   p99 %8.1f ms\n", label, s.requests,
                s.requests / seconds, s.errors, s.p50, s.p99);
}

} // namespace

// Returns 2 without a service path, 1 when the service or the list phase cannot be set up, and
// otherwise 0, even when a target is missed: the ratios are only printed.
int main(int argc, char **argv)
{
#ifdef KESTROVA_DEMO_SERVICE
    std::string servicePath = KESTROVA_DEMO_SERVICE;
#else
    std::string servicePath;
#endif
    double seconds = 20;
    int clients = 50;
    int loginClients = 10;
    // Options are read as name and value pairs; a last name without a value is ignored, and an
    // unknown name is skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--service")
            servicePath = argv[i + 1];
        else if (name == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (name == "--clients")
            clients = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--login-clients")
            loginClients = std::max(0, std::atoi(argv[i + 1]));
    }
    if (servicePath.empty()) {
        std::fprintf(stderr, "load_demo: --service PATH of kestrova-demo-service is needed\n");
        return 2;
    }
    // Set before the service starts, so the child inherits the ignored signal too.
    signal(SIGPIPE, SIG_IGN);

    Service service;
    if (!service.start(servicePath)) {
        std::fprintf(stderr, "load_demo: cannot start %s\n", servicePath.c_str());
        return 1;
    }
    const int port = service.port();
    std::printf("load_demo: %s on 127.0.0.1:%d, %.0f s a phase\n", servicePath.c_str(), port, seconds);

    // (a) register -> login -> list.
    Tally mix;
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            // t is copied because the loop changes it while the threads run. The rest is held by
            // reference, which works because the threads are joined before the block ends.
            threads.emplace_back([&, t] {
                // Fixed seeds, 17 for client 0 and 7936 for client 1, make each client draw the
                // same sequence in every run.
                std::mt19937_64 rng(static_cast<unsigned long long>(t) * 7919 + 17);
                Connection c(port);
                for (int n = 0; !stop.load(); ++n) {
                    // Client number and round together make a name that no other client or round
                    // uses, so a registration does not fail on a taken name.
                    const std::string user = "mix-" + std::to_string(t) + "-" + std::to_string(n);
                    const std::string password = "pw-" + std::to_string(rng() % 1000000);
                    const auto reg = timed(mix, "reg", c,
                                           "/softconn.aspx?action=reg&code=" + randomCode(rng) + "&username=" + user
                                               + "&password=" + password,
                                           [](const std::string &b) { return b == "0"; });
                    // Keeps a client from spinning when the service refuses connections at once.
                    if (!reg.ok)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    if (!reg.ok || stop.load())
                        continue;
                    const auto login = timed(mix, "login", c,
                                             "/softconn.aspx?action=login&code=1&username=" + user
                                                 + "&password=" + password,
                                             isLoginAnswer);
                    if (!login.ok || stop.load())
                        continue;
                    // Taken from the login answer, not from the registration, because the account
                    // may have been granted another code than the one asked for.
                    const std::string code = login.body.substr(login.body.find('^') + 1);
                    // A new account has no purchases yet, so the expected list is just "0".
                    timed(mix, "list", c, "/softconn.aspx?action=getlist&code=" + code + "&page=1",
                          [](const std::string &b) { return b == "0"; });
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Clients look at the flag between requests, so join waits for those still in flight.
        stop = true;
        for (auto &t : threads)
            t.join();
    }

    // (b) lists alone while logins run. A page of 20 purchases (25 in all) to list, and one
    // account per login client.
    Tally lists;
    {
        // These requests go past the tallies, so the setup does not show in the figures.
        Connection setup(port);
        const std::string listCode = "777000000001";
        // In both loops the request stands before "&& ready", so each one is sent even after a
        // failure, and a single failure leaves ready false.
        bool ready = true;
        // Each purchase confirmed as the buy page's form does it: one POST, answered 303.
        for (int i = 0; i < 25; ++i)
            ready = setup.postForm("/buy.aspx", "item=802f52d613781b04583dc34a3b95e9f1&code=" + listCode).status == 303
                && ready;
        // Adding 10 keeps the suffix at two digits for up to 90 login clients: client 0 registers
        // with 777000000110, which also differs from listCode.
        for (int t = 0; t < loginClients; ++t)
            ready = setup.get("/softconn.aspx?action=reg&code=7770000001" + std::to_string(10 + t)
                              + "&username=login-" + std::to_string(t) + "&password=pw")
                        .body
                    == "0" && ready;
        if (!ready) {
            std::fprintf(stderr, "load_demo: setting up the list phase failed\n");
            return 1;
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < loginClients; ++t) {
            threads.emplace_back([&, t] {
                Connection c(port);
                while (!stop.load())
                    timed(lists, "login", c,
                          "/softconn.aspx?action=login&code=1&username=login-" + std::to_string(t) + "&password=pw",
                          isLoginAnswer);
            });
        }
        // All list clients read the same code. The check wants a body ending in "|25", the number
        // of purchases made above, so the two numbers have to change together.
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&] {
                Connection c(port);
                while (!stop.load())
                    timed(lists, "list", c, "/softconn.aspx?action=getlist&code=" + listCode + "&page=1",
                          [](const std::string &b) { return b.size() > 3 && b.compare(b.size() - 3, 3, "|25") == 0; });
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto &t : threads)
            t.join();
    }
    service.stop();

    const auto mixAll = mix.summary({"reg", "login", "list"});
    std::printf("(a) register -> login -> list, %d clients:\n", clients);
    printLine("all", mixAll, seconds);
    printLine("reg", mix.summary({"reg"}), seconds);
    printLine("login", mix.summary({"login"}), seconds);
    printLine("list", mix.summary({"list"}), seconds);
    const auto listOnly = lists.summary({"list"});
    const auto logins = lists.summary({"login"});
    std::printf("(b) lists while logins run, %d list clients + %d login clients:\n", clients, loginClients);
    printLine("list", listOnly, seconds);
    printLine("login", logins, seconds);

    // Targets: the mix's p99 within 2 s, the lists' p99 within 100 ms, no errors.
    std::printf("load_demo_mix_p99 ratio=%.2f target=1\n", mixAll.p99 / 2000.0);
    // A ratio up to 1 meets the target: a p99 of 150 ms prints 1.50 and misses it.
    std::printf("load_demo_list_p99 ratio=%.2f target=1\n", listOnly.p99 / 100.0);
    const std::size_t errors = mixAll.errors + listOnly.errors + logins.errors;
    std::printf("load_demo_errors %zu target=0\n", errors);
    return 0;
}
