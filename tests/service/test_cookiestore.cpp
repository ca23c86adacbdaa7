// Which stored cookies go back with a request: domain, path, expiry, replacement, defaults.

#include "service/CookieStore.h"

#include <QtTest>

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
        QTest::newRow("default domain and path") << QStringList{"a=1"} << "svc.EXAMPLE" << "/app/y" << QByteArray("a=1");
        QTest::newRow("default path is the directory") << QStringList{"a=1"} << "svc.example" << "/other" << QByteArray();
        QTest::newRow("other host") << QStringList{"a=1"} << "other.example" << "/app/y" << QByteArray();
        QTest::newRow("domain occurs in the host") << QStringList{"a=1; Domain=.example; Path=/"} << "www.EXAMPLE" << "/"
                                                   << QByteArray("a=1");
        QTest::newRow("domain not in the host") << QStringList{"a=1; Domain=example.org; Path=/"} << "example.com" << "/"
                                                << QByteArray();
        QTest::newRow("path prefix") << QStringList{"a=1; Path=/ab"} << "svc.example" << "/abc" << QByteArray("a=1");
        QTest::newRow("path not a prefix") << QStringList{"a=1; Path=/ab"} << "svc.example" << "/a" << QByteArray();
        QTest::newRow("order kept, joined") << QStringList{"a=1; Path=/", "b=2; Path=/", "c=3; Path=/"} << "svc.example" << "/"
                                            << QByteArray("a=1; b=2; c=3");
        QTest::newRow("replaced in place") << QStringList{"a=1; Path=/", "b=2; Path=/", "a=9; Path=/"} << "svc.example" << "/"
                                           << QByteArray("a=9; b=2");
        QTest::newRow("same name, other path") << QStringList{"a=1; Path=/", "a=2; Path=/app"} << "svc.example" << "/app"
                                               << QByteArray("a=1; a=2");
        QTest::newRow("expired is not kept") << QStringList{"a=1; Path=/; Expires=Wed, 09 Jun 2001 10:18:14 GMT"}
                                             << "svc.example" << "/" << QByteArray();
        QTest::newRow("max-age 0 removes") << QStringList{"a=1; Path=/", "b=2; Path=/", "a=1; Path=/; Max-Age=0"}
                                           << "svc.example" << "/" << QByteArray("b=2");
        QTest::newRow("future expiry") << QStringList{"a=1; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}
                                       << "svc.example" << "/" << QByteArray("a=1");
    }

    void matching()
    {
        QFETCH(QStringList, headers);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QByteArray, sent);
        CookieStore store;
        for (const QString &h : headers)
            store.setFromHeader(h.toLatin1(), "Svc.example", "/app/x.aspx");
        QCOMPARE(store.cookieValueFor(host, path), sent);
    }
};

QTEST_GUILESS_MAIN(TestCookieStore)
#include "test_cookiestore.moc"
