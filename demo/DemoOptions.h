#pragma once

// Command line of kestrova-demo-service.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct DemoOptions
{
    std::string host = "127.0.0.1";
    int port = 8360;
    bool allowRemote = false;
    std::string dbPath; // empty: the default file in the user's data folder
    bool hasNotice = false;
    std::string notice;
    std::string noticeUrl;
    std::int64_t confirmAfterSeconds = 60;
    // How long a whole request may take to arrive, and a kept connection may stay idle
    // between requests (settable so that tests of these limits need not wait 5 s each).
    int requestTimeMs = 5000;
    int keepAliveMs = 5000;
    // Both set: serve HTTPS with this PEM certificate chain and PEM private key.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // The zone the service's times are written in (mall purchase times among them), as a
    // service in China keeps them whatever zone its machine is in.
    std::string timeZone = "Asia/Shanghai";
    bool help = false;
};

// Parses the arguments (without the program name). On a bad argument returns false and
// sets error to a one-line message.
bool parseOptions(const std::vector<std::string> &args, DemoOptions &options, std::string &error);

// The --help text.
std::string usageText();

// $XDG_DATA_HOME/kestrova-demo/demo.db, XDG_DATA_HOME defaulting to ~/.local/share. Empty
// when neither XDG_DATA_HOME nor HOME is set.
std::string defaultDatabasePath();

// True for an IANA zone id this machine has the time zone data of ("Asia/Shanghai", "UTC").
bool isKnownTimeZone(const std::string &zone);

// Makes `zone` the zone local times of this process are in; before any thread is started.
void useTimeZone(const std::string &zone);

// True for addresses that only this machine can reach: 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string &host);

} // namespace demo
