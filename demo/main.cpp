// kestrova-demo-service: the rebate service that the Kestrova client talks to by default,
// running on this machine with a demo catalog and an SQLite database.

#include "DemoDatabase.h"
#include "DemoHttpServer.h"
#include "DemoOptions.h"
#include "DemoService.h"
#include "DemoTls.h"

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Creates every missing folder of path (like mkdir -p), private to the user.
bool makeFolders(const std::string &path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

std::string urlHost(const std::string &host)
{
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

} // namespace

int main(int argc, char **argv)
{
    demo::DemoOptions options;
    std::string error;
    if (!demo::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "kestrova-demo-service: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << demo::usageText();
        return 0;
    }
    if (!options.allowRemote && !demo::isLoopbackHost(options.host)) {
        std::cerr << "kestrova-demo-service: refusing to listen on " << options.host
                  << ", which other machines can reach; pass --allow-remote to do it anyway\n";
        return 2;
    }

    // Every time the service writes (mall purchase times among them) is in its own zone.
    demo::useTimeZone(options.timeZone);

    // The database holds password hashes and payout accounts: keep what we create private.
    umask(0077);

    std::string dbPath = options.dbPath;
    if (dbPath.empty()) {
        dbPath = demo::defaultDatabasePath();
        if (dbPath.empty()) {
            std::cerr << "kestrova-demo-service: neither XDG_DATA_HOME nor HOME is set; use --db PATH\n";
            return 1;
        }
        if (!makeFolders(dbPath.substr(0, dbPath.rfind('/')))) {
            std::cerr << "kestrova-demo-service: cannot create the folder of " << dbPath << "\n";
            return 1;
        }
    }

    // SIGINT and SIGTERM are taken by a thread of their own (below); every other thread,
    // the server's workers included, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<demo::DemoDatabase> db;
    try {
        db = std::make_unique<demo::DemoDatabase>(dbPath);
    } catch (const std::exception &e) {
        std::cerr << "kestrova-demo-service: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<demo::TlsContext> tls;
    if (!options.tlsCertFile.empty()) {
        tls = demo::TlsContext::load(options.tlsCertFile, options.tlsKeyFile, error);
        if (!tls) {
            std::cerr << "kestrova-demo-service: " << error << "\n";
            return 1;
        }
    }

    demo::DemoHttpServer server;
    server.useTls(tls.get());
    server.setLimits(options.requestTimeMs, options.keepAliveMs);
    demo::DemoService service(*db, options);
    service.install(server);

    const int port = server.bindTo(options.host, options.port);
    if (port <= 0) {
        std::cerr << "kestrova-demo-service: cannot listen on " << options.host;
        if (options.port != 0)
            std::cerr << " port " << options.port;
        std::cerr << "\n";
        return 1;
    }
    const std::string authority = urlHost(options.host) + ":" + std::to_string(port);
    service.setAuthority(authority);

    std::atomic<bool> finished{false};
    std::thread signalThread([&]() {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!finished.load()) {
            if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
                // The server only honours stop() once it runs; a signal that arrives
                // just before that waits for it.
                while (!server.is_running() && !finished.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                server.stop();
                return;
            }
        }
    });

    std::cout << "Kestrova demo service listening on " << (tls ? "https://" : "http://") << authority << std::endl;
    const bool ok = server.listen_after_bind();
    finished.store(true);
    signalThread.join();
    db.reset();
    if (!ok) {
        std::cerr << "kestrova-demo-service: the server stopped with an error\n";
        return 1;
    }
    return 0;
}
