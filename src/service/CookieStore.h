#pragma once
// The cookies of one HTTP client, in memory for the run of the program and never written
// anywhere. Cookies are parsed with QNetworkCookie::parseCookies; matching is ours:
// a cookie goes back when it has not expired, its domain occurs in the request's host
// (without regard to case) and its path begins the request's path.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>

class CookieStore
{
public:
    // Takes in the value of one "Set-cookie" or "Set-cookie2" header of a reply to a request
    // for host and path. A cookie without a domain takes the request's host; one without a
    // path takes the request path's directory ("/a/b.aspx" gives "/a", "/b.aspx" gives "/").
    // A cookie replaces an earlier one of the same name, domain and path; an expired one
    // just removes it.
    void setFromHeader(const QByteArray &headerValue, const QString &host, const QString &path);

    // "name=value; name=value" for a request, empty when no cookie matches.
    QByteArray cookieValueFor(const QString &host, const QString &path) const;


private:
    QList<QNetworkCookie> m_cookies;
};
