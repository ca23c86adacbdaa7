#include "service/CookieStore.h"

namespace {

bool expired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

QString bareDomain(const QString &domain)
{
    // Qt keeps the leading dot of "Domain=.example.com"; the host test ignores it.
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
}

} // namespace

void CookieStore::setFromHeader(const QByteArray &headerValue, const QString &host, const QString &path)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QNetworkCookie cookie : QNetworkCookie::parseCookies(headerValue)) {
        if (cookie.domain().isEmpty())
            cookie.setDomain(host);
        if (cookie.path().isEmpty()) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            cookie.setPath(slash > 0 ? path.left(slash) : QStringLiteral("/"));
        }
        const bool gone = expired(cookie, now);
        bool replaced = false;
        for (qsizetype i = 0; i < m_cookies.size(); ++i) {
            if (m_cookies[i].hasSameIdentifier(cookie)) {
                if (gone)
                    m_cookies.removeAt(i);
                else
                    m_cookies[i] = cookie;
                replaced = true;
                break;
            }
        }
        if (!replaced && !gone)
            m_cookies.append(cookie);
    }
}

QByteArray CookieStore::cookieValueFor(const QString &host, const QString &path) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray out;
    for (const QNetworkCookie &cookie : m_cookies) {
        if (expired(cookie, now) || !host.contains(bareDomain(cookie.domain()), Qt::CaseInsensitive)
            || !path.startsWith(cookie.path()))
            continue;
        if (!out.isEmpty())
            out += "; ";
        out += cookie.name() + '=' + cookie.value();
    }
    return out;
}
