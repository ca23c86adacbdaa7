// The cookie store fed any Set-Cookie values from a few hosts and paths: it must never crash,
// must keep within its limits (50 cookies per host, 3,000 in all), and a Cookie value it
// builds must hold no control character and no cookie larger than the limit. Each input line
// is one header: its first byte chooses the host and path, or with '?' asks for the Cookie
// value of that host and path instead.

#include "service/CookieStore.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

const char *const Hosts[] = {"svc.example", "a.svc.example", "127.0.0.1", "Svc.Example"};
const char *const Paths[] = {"/", "/app/x.aspx", "/softconn.aspx", "/app"};

void checkValue(const QByteArray &value)
{
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        check(b >= 0x20 && b != 0x7F);
    }
    if (value.isEmpty())
        return;
    for (const QByteArray &pair : value.split(';'))
        check(pair.size() <= CookieStore::MaxCookieBytes + 2);  // "; " and "=" around name and value
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    CookieStore store;
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    for (const QByteArray &line : data.split('\n')) {
        if (line.isEmpty())
            continue;
        const auto choice = static_cast<unsigned char>(line.front());
        const QString host = QString::fromLatin1(Hosts[choice % 4]);
        const QString path = QString::fromLatin1(Paths[(choice >> 2) % 4]);
        if (line.front() == '?') {
            checkValue(store.cookieValueFor(host, path));
            continue;
        }
        // Bit 4 of the choice: the reply came over TLS (Secure cookies are stored only then).
        store.setFromHeader(line.mid(1), host, path, (choice & 0x10) != 0);
        // Four hosts (two of them one host in different case) at 50 each.
        check(store.size() <= 3 * CookieStore::MaxPerHost);
    }
    for (const char *host : Hosts) {
        for (const char *path : Paths)
            checkValue(store.cookieValueFor(QString::fromLatin1(host), QString::fromLatin1(path)));
    }
    return 0;
}
