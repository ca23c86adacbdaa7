/*
 * Turns the command line into a DemoOptions and supplies the path, time zone and host checks that
 * go with it. parseOptions walks the arguments once from left to right, checks a value with the
 * small parsers here and stores it straight into the caller's struct; rules that span two options
 * wait until the walk is over. The time zone check serves twice: the parser refuses unknown zones
 * with it, and useTimeZone uses it to choose between the named zone and a fixed rule. useTimeZone
 * changes the environment of the whole process.
 */
#include "DemoOptions.h"

#include "DemoText.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace demo {

namespace {

// Accepts plain decimal digits, so a sign, a blank or an empty text fails. out is written only on
// success.
bool parseInteger(const std::string &text, std::int64_t min, std::int64_t max, std::int64_t &out)
{
    // Twelve digits give at most 999999999999, so the sum below cannot overflow 64 bits. Leading
    // zeros count towards the twelve.
    if (text.empty() || text.size() > 12)
        return false;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return false;
    out = v;
    return true;
}

bool isWebAddress(const std::string &url)
{
    const std::string lower = asciiLower(url.substr(0, 8));
    const bool http = lower.compare(0, 7, "http://") == 0 && url.size() > 7;
    const bool https = lower.compare(0, 8, "https://") == 0 && url.size() > 8;
    if (!http && !https)
        return false;
    for (const char c : url) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters; UTF-8 in the address passes.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// Values are stored as they are met: a repeated option keeps its last value, and after a false
// return the options before the bad one remain set. --help does not end the walk, so a bad
// argument after it still fails.
bool parseOptions(const std::vector<std::string> &args, DemoOptions &options, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const auto eq = name.find('=');
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        // Yields the text after "=", even when empty, or else consumes the next argument.
        // Advancing i keeps the loop from reading that argument as an option, so "--notice --help"
        // sets the notice to "--help".
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--allow-remote") {
            options.allowRemote = true;
        } else if (name == "--port") {
            if (!takeValue())
                return false;
            std::int64_t port = 0;
            if (!parseInteger(value, 0, 65535, port)) {
                error = "--port needs a number from 0 to 65535";
                return false;
            }
            options.port = static_cast<int>(port);
        } else if (name == "--host") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = "--host needs an address";
                return false;
            }
            options.host = value;
        } else if (name == "--db") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = "--db needs a file path";
                return false;
            }
            options.dbPath = value;
        } else if (name == "--notice") {
            if (!takeValue())
                return false;
            if (!isValidUtf8(value)) {
                error = "--notice must be UTF-8 text";
                return false;
            }
            options.notice = value;
            // Set by either notice option, so an empty text or an address alone still counts as a
            // notice given.
            options.hasNotice = true;
        } else if (name == "--notice-url") {
            if (!takeValue())
                return false;
            // An empty address is accepted and leaves the notice without one.
            if (!value.empty() && !isWebAddress(value)) {
                error = "--notice-url must be an http or https address";
                return false;
            }
            options.noticeUrl = value;
            options.hasNotice = true;
        } else if (name == "--confirm-after") {
            if (!takeValue())
                return false;
            std::int64_t seconds = 0;
            // The upper limit is ten years of 366 days, 316224000 seconds.
            if (!parseInteger(value, 0, 10LL * 366 * 24 * 3600, seconds)) {
                error = "--confirm-after needs a number of seconds";
                return false;
            }
            options.confirmAfterSeconds = seconds;
        } else if (name == "--request-time-ms" || name == "--keep-alive-ms") {
            if (!takeValue())
                return false;
            std::int64_t ms = 0;
            // 3600000 fits an int, so the narrowing cast below loses nothing.
            if (!parseInteger(value, 1, 3600 * 1000, ms)) {
                error = name + " needs a number of milliseconds from 1 to 3600000";
                return false;
            }
            (name == "--request-time-ms" ? options.requestTimeMs : options.keepAliveMs) = static_cast<int>(ms);
        } else if (name == "--tls-cert" || name == "--tls-key") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = name + " needs a file path";
                return false;
            }
            (name == "--tls-cert" ? options.tlsCertFile : options.tlsKeyFile) = value;
        } else if (name == "--time-zone") {
            if (!takeValue())
                return false;
            if (!isKnownTimeZone(value)) {
                error = "--time-zone needs a time zone this machine knows, such as Asia/Shanghai";
                return false;
            }
            options.timeZone = value;
        } else {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
    }
    // True when exactly one of the two is empty. Tested after the loop because the options may
    // come in either order.
    if (options.tlsCertFile.empty() != options.tlsKeyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

std::string usageText()
{
    // The defaults quoted here are typed by hand; change them together with the initial values in
    // DemoOptions.
    return "Usage: kestrova-demo-service [options]\n"
           "\n"
           "The Kestrova demo rebate service: a local stand-in for the rebate web service,\n"
           "with a demo catalog, accounts, purchases and payouts kept in SQLite.\n"
           "\n"
           "Options:\n"
           "  --port N              port to listen on (default 8360; 0 picks a free port)\n"
           "  --host ADDRESS        address to listen on (default 127.0.0.1)\n"
           "  --allow-remote        allow a --host that other machines can reach\n"
           "  --db PATH             database file (default $XDG_DATA_HOME/kestrova-demo/demo.db,\n"
           "                        XDG_DATA_HOME defaulting to ~/.local/share; :memory: keeps\n"
           "                        nothing)\n"
           "  --notice TEXT         start-up notice that clients show\n"
           "  --notice-url URL      address that clients open after the notice\n"
           "  --confirm-after SECS  seconds until a purchase is confirmed and a payout is paid\n"
           "                        (default 60)\n"
           "  --request-time-ms MS  milliseconds a whole request may take to arrive (default 5000)\n"
           "  --keep-alive-ms MS    milliseconds a kept connection may wait for its next request\n"
           "                        (default 5000)\n"
           "  --tls-cert FILE       serve HTTPS with this PEM certificate (chain, the server's\n"
           "                        own first); needs --tls-key\n"
           "  --tls-key FILE        the PEM private key of --tls-cert\n"
           "  --time-zone ZONE      the zone the service writes its times in, mall purchase\n"
           "                        times among them (default Asia/Shanghai)\n"
           "  --help                show this text\n"
           "\n"
           "Once ready it prints \"Kestrova demo service listening on http://HOST:PORT\"\n"
           "(https:// with --tls-cert).\n"
           "SIGINT or SIGTERM stops it.\n";
}

std::string defaultDatabasePath()
{
    std::string base;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is passed over in favour of HOME.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return std::string();
        base = std::string(home) + "/.local/share";
    }
    return base + "/kestrova-demo/demo.db";
}

namespace {

// Where the system's time zone files are, as the C library looks for them.
std::string zoneFolder()
{
    const char *dir = std::getenv("TZDIR");
    return dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

} // namespace

// The name is checked before it is joined to the zone folder, so the path that is opened cannot
// climb out of that folder by "..".
bool isKnownTimeZone(const std::string &zone)
{
    // A relative path of letters, digits and "_+-", without "." or ".." steps.
    if (zone.empty() || zone.size() > 64 || zone.front() == '/' || zone.back() == '/')
        return false;
    // Index where the current path step begins. For "Asia/Shanghai" it is 0, then 5 after the
    // slash at 4.
    std::size_t part = 0;
    // Runs one past the last character so that the final step is checked like those ended by a
    // slash.
    for (std::size_t i = 0; i <= zone.size(); ++i) {
        if (i == zone.size() || zone[i] == '/') {
            // Refuses an empty step ("a//b") and one that starts with a dot; dots further inside a
            // step are allowed.
            if (i == part || zone[part] == '.')
                return false;
            part = i + 1;
            continue;
        }
        const char c = zone[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-' && c != '.')
            return false;
    }
    // A compiled zone file, not a folder or a table.
    std::FILE *f = std::fopen((zoneFolder() + "/" + zone).c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    // On Linux a folder can be opened for reading but the read fails, and a text table lacks the
    // "TZif" mark.
    const bool compiled = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
    std::fclose(f);
    return compiled;
}

// The leading ":" makes the C library take the rest as a zone file name. In "CST-8" the offset
// counts westward, so -8 means eight hours ahead of UTC.
void useTimeZone(const std::string &zone)
{
    // Only the default can be unknown here (--time-zone is checked): without the time zone
    // data, China's time by its rule (+08:00, no summer time).
    setenv("TZ", isKnownTimeZone(zone) ? (":" + zone).c_str() : "CST-8", 1);
    // Makes the C library take up the new TZ now; localtime_r need not look at it again by itself.
    tzset();
}

// Judges the text alone and resolves no names, so a host name other than "localhost" gives false.
bool isLoopbackHost(const std::string &host)
{
    if (host == "localhost")
        return true;
    unsigned char buf[16];
    if (inet_pton(AF_INET, host.c_str(), buf) == 1)
        return buf[0] == 127;
    std::string v6 = host;
    // Takes off the brackets of an address written as in a URL: "[::1]" becomes "::1".
    if (v6.size() >= 2 && v6.front() == '[' && v6.back() == ']')
        v6 = v6.substr(1, v6.size() - 2);
    if (inet_pton(AF_INET6, v6.c_str(), buf) == 1) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(buf, loopback, 16) == 0)
            return true;
        return std::memcmp(buf, mappedPrefix, 12) == 0 && buf[12] == 127;
    }
    return false;
}

} // namespace demo
