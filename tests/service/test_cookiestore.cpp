// Which stored cookies go back with a request: domain, path, expiry, replacement, defaults,
// and Secure cookies, which only TLS replies set and only TLS requests carry.

#include "TestHome.h"
#include "service/CookieStore.h"

#include <QtTest>

// Feeds Set-Cookie values to a CookieStore through setFromHeader and compares what cookieValueFor
// then returns for a host and path. QtTest runs a test slot once for each row of the slot with the
// same name plus "_data", and QFETCH finds a column by its name and type, so the two slots of a
// pair must be changed together. Each run builds its own store, so no cookie passes from one row
// to the next. The order of calls matters: it decides both the order in which cookies are sent and
// which one is dropped when a limit is reached.
class TestCookieStore : public QObject
{
    Q_OBJECT
private slots:
    void matching_data()
    {
        QTest::addColumn<QStringList>("headers");  // Set-Cookie values, set by a reply for host "Svc.example", path "/app/x.aspx"
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("sent");
        // The setting host is "Svc.example" and the asking one "svc.EXAMPLE", so a host taken as
        // the default domain must match in any letter case.
        QTest::newRow("default domain and path") << QStringList{"a=1"} << "svc.EXAMPLE" << "/app/y" << QByteArray("a=1");
        // The default path stops before "x.aspx": "/app/y" above matches it, "/other" does not.
        QTest::newRow("default path is the directory") << QStringList{"a=1"} << "svc.example" << "/other" << QByteArray();
        QTest::newRow("other host") << QStringList{"a=1"} << "other.example" << "/app/y" << QByteArray();
        QTest::newRow("domain occurs in the host") << QStringList{"a=1; Domain=.example; Path=/"} << "www.EXAMPLE" << "/"
                                                   << QByteArray("a=1");
        QTest::newRow("domain not in the host") << QStringList{"a=1; Domain=example.org; Path=/"} << "example.com" << "/"
                                                << QByteArray();
        // Paths are compared by characters, not by segments: "/ab" begins "/abc", so the cookie is
        // sent although no slash follows the prefix.
        QTest::newRow("path prefix") << QStringList{"a=1; Path=/ab"} << "svc.example" << "/abc" << QByteArray("a=1");
        QTest::newRow("path not a prefix") << QStringList{"a=1; Path=/ab"} << "svc.example" << "/a" << QByteArray();
        QTest::newRow("order kept, joined") << QStringList{"a=1; Path=/", "b=2; Path=/", "c=3; Path=/"} << "svc.example" << "/"
                                            << QByteArray("a=1; b=2; c=3");
        // The new value takes the old one's position. Were the cookie removed and appended, the
        // result would be "b=2; a=9".
        QTest::newRow("replaced in place") << QStringList{"a=1; Path=/", "b=2; Path=/", "a=9; Path=/"} << "svc.example" << "/"
                                           << QByteArray("a=9; b=2");
        // The path is part of a cookie's identity, so the second header adds a cookie instead of
        // replacing the first. Both match "/app" and go out in the order they were set.
        QTest::newRow("same name, other path") << QStringList{"a=1; Path=/", "a=2; Path=/app"} << "svc.example" << "/app"
                                               << QByteArray("a=1; a=2");
        QTest::newRow("expired is not kept") << QStringList{"a=1; Path=/; Expires=Wed, 09 Jun 2001 10:18:14 GMT"}
                                             << "svc.example" << "/" << QByteArray();
        QTest::newRow("max-age 0 removes") << QStringList{"a=1; Path=/", "b=2; Path=/", "a=1; Path=/; Max-Age=0"}
                                           << "svc.example" << "/" << QByteArray("b=2");
        QTest::newRow("future expiry") << QStringList{"a=1; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}
                                       << "svc.example" << "/" << QByteArray("a=1");
        // A control character would break the Cookie line of a later request.
        QTest::newRow("bare CR in a value") << QStringList{"a=1; Path=/", "b=x\ry; Path=/"} << "svc.example" << "/"
                                            << QByteArray("a=1");
        QTest::newRow("bare CR in a name") << QStringList{"a\rb=1; Path=/", "c=2; Path=/"} << "svc.example" << "/"
                                           << QByteArray("c=2");
        QTest::newRow("DEL in a value") << QStringList{"a=x\x7Fy; Path=/"} << "svc.example" << "/" << QByteArray();
        // The NUL is joined in as a QChar because a QString built from a C string literal ends at
        // the first NUL.
        QTest::newRow("NUL in a value") << QStringList{QString("a=x") + QChar(0) + "y; Path=/"} << "svc.example" << "/"
                                        << QByteArray();
        // A refused header must leave the store untouched: the old cookie is neither overwritten
        // nor removed.
        QTest::newRow("bad value leaves the old one") << QStringList{"a=1; Path=/", "a=2\x01; Path=/"} << "svc.example"
                                                      << "/" << QByteArray("a=1");
        // The limit counts name and value only: 1 + 4095 = 4096. The "=" and the attributes are
        // not included.
        QTest::newRow("4,096 bytes kept") << QStringList{"a=" + QString(4095, 'x') + "; Path=/"} << "svc.example" << "/"
                                          << "a=" + QByteArray(4095, 'x');
        // One byte more, 1 + 4096 = 4097, and the cookie is ignored. The second header shows that
        // later cookies are still accepted.
        QTest::newRow("4,097 bytes ignored") << QStringList{"a=" + QString(4096, 'x') + "; Path=/", "b=1; Path=/"}
                                             << "svc.example" << "/" << QByteArray("b=1");
    }

    void matching()
    {
        QFETCH(QStringList, headers);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QByteArray, sent);
        CookieStore store;
        // toLatin1 turns each control character of the rows into one byte, and QByteArray carries
        // its length, so even a NUL reaches the store.
        for (const QString &h : headers)
            store.setFromHeader(h.toLatin1(), "Svc.example", "/app/x.aspx");
        QCOMPARE(store.cookieValueFor(host, path), sent);
    }

    void limits_data()
    {
        QTest::addColumn<int>("hosts");      // each sets `perHost` cookies of its own, host after host
        QTest::addColumn<int>("perHost");
        QTest::addColumn<int>("late");       // then one more host sets this many
        QTest::addColumn<int>("kept");       // cookies kept in all
        QTest::addColumn<int>("firstKept");  // the first host's cookies sent from this number on (-1: none)
        QTest::newRow("50 of one host") << 1 << 50 << 0 << 50 << 0;
        QTest::newRow("51st drops the host's oldest") << 1 << 51 << 0 << 50 << 1;
        // Of c0 to c999 the newest 50 stay, so the first one sent is c950.
        QTest::newRow("1,000 from one host") << 1 << 1000 << 0 << 50 << 950;
        QTest::newRow("3,000 in all") << 60 << 50 << 0 << 3000 << 0;
        // The late host has a single cookie, far below its own limit of 50, so the total limit
        // decides: 60 * 50 + 1 is one too many, and c0 of the first host goes.
        QTest::newRow("3,001st drops the oldest of all") << 60 << 50 << 1 << 3000 << 1;
        // Fifty late cookies push out the fifty oldest, which are all of the first host's.
        QTest::newRow("a later host takes the oldest host's room") << 60 << 50 << 50 << 3000 << -1;
    }

    void limits()
    {
        QFETCH(int, hosts);
        QFETCH(int, perHost);
        QFETCH(int, late);
        QFETCH(int, kept);
        QFETCH(int, firstKept);
        CookieStore store;
        const auto set = [&store](const QString &host, int count, const QByteArray &value) {
            for (int i = 0; i < count; ++i)
                store.setFromHeader("c" + QByteArray::number(i) + "=" + value + "; Path=/", host, "/");
        };
        // No such name occurs inside another ("h1.example" is not part of "h11.example"), so a
        // domain matched by occurrence cannot mix the hosts' cookies.
        const auto host = [](int h) { return QStringLiteral("h%1.example").arg(h); };
        // Filling host after host makes host 0 the owner of the oldest cookies, which the rows on
        // the total limit rely on.
        for (int h = 0; h < hosts; ++h)
            set(host(h), perHost, "v");
        set("late.example", late, "v");
        QCOMPARE(store.size(), kept);
        QByteArray first;
        // With firstKept at -1 the loop does not run and the expected value stays empty.
        for (int i = std::max(firstKept, 0); firstKept >= 0 && i < perHost; ++i)
            first += (first.isEmpty() ? "" : "; ") + QByteArray("c") + QByteArray::number(i) + "=v";
        QCOMPARE(store.cookieValueFor(host(0), "/"), first);
        // The values hold no "=", so the count of "=" is the number of cookies sent.
        QCOMPARE(store.cookieValueFor("late.example", "/").count('='), late);
        // Setting the same cookie again replaces it in its place and takes no more room.
        const QByteArray newest = "c" + QByteArray::number(perHost - 1);
        // A hundred repeats are twice the limit for one host: if each took new room, the host's
        // other cookies would be pushed out.
        for (int i = 0; i < 100; ++i)
            store.setFromHeader(newest + "=w; Path=/", host(hosts - 1), "/");
        QCOMPARE(store.size(), kept);
        // The ending shows both the new value and the unchanged last position.
        QVERIFY(store.cookieValueFor(host(hosts - 1), "/").endsWith(newest + "=w"));
    }

    // A cookie marked Secure goes back only over TLS; others go both ways. Only a reply that came
    // over TLS may set a Secure one: from a reply in the clear it is ignored.
    void secureOnlyOverTls_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("setOverTls");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("tls");
        QTest::newRow("Secure") << "s=1; Path=/; Secure" << true << QByteArray() << QByteArray("s=1");
        QTest::newRow("secure, any case") << "s=1; Path=/; SECURE" << true << QByteArray() << QByteArray("s=1");
        QTest::newRow("not Secure") << "p=2; Path=/" << true << QByteArray("p=2") << QByteArray("p=2");
        QTest::newRow("HttpOnly is not Secure") << "h=3; Path=/; HttpOnly" << true << QByteArray("h=3") << QByteArray("h=3");
        // Nothing is sent over TLS either, so the cookie was not stored at all, rather than stored
        // and held back.
        QTest::newRow("Secure, set in the clear") << "s=1; Path=/; Secure" << false << QByteArray() << QByteArray();
        QTest::newRow("secure, any case, set in the clear") << "s=1; Path=/; secure" << false << QByteArray() << QByteArray();
        QTest::newRow("not Secure, set in the clear") << "p=2; Path=/" << false << QByteArray("p=2") << QByteArray("p=2");
    }

    void secureOnlyOverTls()
    {
        QFETCH(QString, header);
        QFETCH(bool, setOverTls);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, tls);
        CookieStore store;
        store.setFromHeader(header.toLatin1(), "svc.example", "/", setOverTls);
        QCOMPARE(store.cookieValueFor("svc.example", "/"), plain);
        // Leaving out the last argument must give the same result as passing false.
        QCOMPARE(store.cookieValueFor("svc.example", "/", false), plain);
        QCOMPARE(store.cookieValueFor("svc.example", "/", true), tls);
    }

    void secureAmongOthersKeepsOrder()
    {
        CookieStore store;
        for (const QByteArray &h : {QByteArray("a=1; Path=/"), QByteArray("s=2; Path=/; Secure"), QByteArray("c=3; Path=/")})
            store.setFromHeader(h, "svc.example", "/", true);
        // The withheld cookie must leave no gap or extra separator between its neighbours.
        QCOMPARE(store.cookieValueFor("svc.example", "/", false), QByteArray("a=1; c=3"));
        QCOMPARE(store.cookieValueFor("svc.example", "/", true), QByteArray("a=1; s=2; c=3"));
    }

    // A Secure cookie from a reply in the clear neither replaces nor removes the one that a
    // TLS reply set under the same name, domain and path.
    void secureFromTheClearChangesNothing_data()
    {
        QTest::addColumn<QString>("clear");
        QTest::newRow("new value") << "s=2; Path=/; Secure";
        QTest::newRow("expired") << "s=1; Path=/; Secure; Max-Age=0";
    }

    void secureFromTheClearChangesNothing()
    {
        QFETCH(QString, clear);
        CookieStore store;
        store.setFromHeader("s=1; Path=/; Secure", "svc.example", "/", true);
        store.setFromHeader(clear.toLatin1(), "svc.example", "/", false);
        // The size shows that no second cookie was added and the first was not removed; the next
        // check shows that its value is unchanged.
        QCOMPARE(store.size(), 1);
        QCOMPARE(store.cookieValueFor("svc.example", "/", true), QByteArray("s=1"));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestCookieStore)
#include "test_cookiestore.moc"
