/*
 * Files the cookies of reply headers and builds the cookie value of later requests. Three
 * containers describe the same cookies: m_byAge holds them under a rising number, m_index finds
 * that number by name, domain and path, and m_byHost lists the numbers by the host that set them.
 * setFromHeader adds to all three and remove takes from all three, so they must change together.
 * cookieValueFor reads m_byAge alone and skips expired cookies without dropping them.
 */
#include "service/CookieStore.h"

#include <QDateTime>

#include <algorithm>

namespace {

// A session cookie carries no expiry date, so that is tested first; a date equal to now already
// counts as expired.
bool expired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

QString bareDomain(const QString &domain)
{
    // Qt keeps the leading dot of "Domain=.example.com"; the host test ignores it.
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
}

bool hasControl(const QByteArray &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        // Where char is signed, a byte such as 0xE4 is negative and would pass for one below 0x20
        // without the cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

CookieStore::Key keyOf(const QNetworkCookie &cookie)
{
    return {cookie.name(), cookie.domain(), cookie.path()};
}

} // namespace

// Mixes the same three fields that operator== compares, so equal keys hash equally, as QHash
// requires.
size_t qHash(const CookieStore::Key &key, size_t seed)
{
    return qHashMulti(seed, key.name, key.domain, key.path);
}

void CookieStore::setFromHeader(const QByteArray &headerValue, const QString &host, const QString &path,
                                bool overTls)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString owner = host.toLower();
    for (QNetworkCookie cookie : QNetworkCookie::parseCookies(headerValue)) {
        // A control character (a bare CR above all) must never reach a later request's header.
        if (hasControl(cookie.name()) || hasControl(cookie.value())
            || cookie.name().size() + cookie.value().size() > MaxCookieBytes)
            continue;
        // Only a secure exchange may set a cookie that is to travel over secure ones alone.
        if (cookie.isSecure() && !overTls)
            continue;
        // Both defaults are filled in before keyOf is called, because domain and path are part of
        // the key.
        if (cookie.domain().isEmpty())
            cookie.setDomain(host);
        if (cookie.path().isEmpty()) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            cookie.setPath(slash > 0 ? path.left(slash) : QStringLiteral("/"));
        }
        const bool gone = expired(cookie, now);
        const auto found = m_index.constFind(keyOf(cookie));
        if (found != m_index.constEnd()) {
            if (gone)
                remove(*found);
            else
                m_byAge.at(*found).cookie = cookie;  // replaced in its place
            continue;
        }
        if (gone)
            continue;

        const quint64 age = m_nextAge++;
        m_index.insert(keyOf(cookie), age);
        m_byAge.emplace(age, Entry{cookie, owner});
        QList<quint64> &mine = m_byHost[owner];
        mine.append(age);
        // The host's limit is applied first: with 3,000 cookies kept, 50 of them this host's, a
        // new one pushes out the host's oldest, and the total is back at 3,000 before the next
        // test.
        if (mine.size() > MaxPerHost)
            remove(mine.first());
        if (m_byAge.size() > size_t(MaxTotal))
            remove(m_byAge.begin()->first);
    }
}

void CookieStore::remove(quint64 age)
{
    const auto it = m_byAge.find(age);
    if (it == m_byAge.end())
        return;
    // The key and the owner are read from the entry, so the entry itself is erased last.
    m_index.remove(keyOf(it->second.cookie));
    const auto host = m_byHost.find(it->second.owner);
    if (host != m_byHost.end()) {
        host->removeOne(age);
        if (host->isEmpty())
            m_byHost.erase(host);
    }
    m_byAge.erase(it);
}

QByteArray CookieStore::cookieValueFor(const QString &host, const QString &path, bool overTls) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray out;
    for (const auto &item : m_byAge) {
        const QNetworkCookie &cookie = item.second.cookie;
        if (expired(cookie, now) || (cookie.isSecure() && !overTls)
            || !host.contains(bareDomain(cookie.domain()), Qt::CaseInsensitive) || !path.startsWith(cookie.path()))
            continue;
        if (!out.isEmpty())
            out += "; ";
        out += cookie.name() + '=' + cookie.value();
    }
    return out;
}
