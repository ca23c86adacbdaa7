#pragma once
// The cookies of one HTTP client, in memory for the run of the program and never written
// anywhere. Cookies are parsed with QNetworkCookie::parseCookies; matching is ours:
// a cookie goes back when it has not expired, its domain occurs in the request's host
// (without regard to case), its path begins the request's path and, when it is marked
// Secure, the request goes over TLS.
//
// The store keeps to the usual limits (RFC 6265's minimums): at most 50 cookies set by one
// host and 3,000 in all, the oldest dropped first, and none whose name and value together
// exceed 4,096 bytes. A cookie is found by its name, domain and path through a hash.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <map>

class CookieStore
{
public:
    static constexpr int MaxPerHost = 50;
    static constexpr int MaxTotal = 3000;
    static constexpr qsizetype MaxCookieBytes = 4096;

    // Takes in the value of one "Set-cookie" or "Set-cookie2" header of a reply to a request
    // for host and path. A cookie without a domain takes the request's host; one without a
    // path takes the request path's directory ("/a/b.aspx" gives "/a", "/b.aspx" gives "/").
    // A cookie replaces an earlier one of the same name, domain and path in its place; an
    // expired one just removes it. A cookie whose name or value holds a control character,
    // or that is too large, is ignored; so is one marked Secure that a reply sent in the clear
    // (overTls false), which neither enters the store nor replaces or removes a cookie in it.
    void setFromHeader(const QByteArray &headerValue, const QString &host, const QString &path,
                       bool overTls = false);

    // "name=value; name=value" for a request, oldest first; empty when no cookie matches.
    // Secure cookies are left out unless overTls.
    QByteArray cookieValueFor(const QString &host, const QString &path, bool overTls = false) const;

    // How many cookies are kept, expired ones not yet dropped included.
    int size() const { return int(m_byAge.size()); }

    struct Key
    {
        QByteArray name;
        QString domain;
        QString path;
        bool operator==(const Key &other) const
        {
            return name == other.name && domain == other.domain && path == other.path;
        }
    };

private:
    struct Entry
    {
        QNetworkCookie cookie;
        QString owner;  // the host whose reply set it, lower-cased
    };
    void remove(quint64 age);

    std::map<quint64, Entry> m_byAge;         // oldest first
    QHash<Key, quint64> m_index;              // name, domain, path -> age
    QHash<QString, QList<quint64>> m_byHost;  // owner -> its cookies' ages, oldest first
    quint64 m_nextAge = 0;
};

size_t qHash(const CookieStore::Key &key, size_t seed = 0);
