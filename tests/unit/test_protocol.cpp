// Every address the client builds: the action, its parameters in order, and exactly the
// values that are marked for encoding encoded.

#include "TestHome.h"
#include "base/LocalText.h"
#include "service/Protocol.h"

#include <QtTest>

// Table-driven check of the addresses built for the service. Each row pairs the result of one
// builder call with the whole address expected, and addresses() compares the two texts. The calls
// are made while the table is being filled, after initTestCase() has fixed the local code page for
// all rows. Nothing is sent; a changed parameter order, a dropped empty value or a differently
// encoded character shows as a text difference.
class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // In GBK the character 王 is CD F5, while the rows expect %E7%8E%8B, its UTF-8 bytes. With
        // this page set, an encoder that followed the local code page would fail those rows.
        QVERIFY(LocalText::setCodePage("GBK"));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        const QString b = "http://svc.example:8360";
        const QString c = "000000000042";
        // One text holds the cases that separate an encoded value from a raw one: UTF-8 bytes in
        // hex, blank to +, + to %2B, & to %26 and % to %25.
        const QString odd = QString::fromUtf8("王 五+&%");
        QTest::newRow("ServiceUrl, empty value") << ServiceUrl(b, "x", {{"k", ""}, {"n", "1"}})
                                                 << b + "/softconn.aspx?action=x&k=&n=1";
        // The same text goes in twice: the user name comes out encoded, the password exactly as
        // given.
        QTest::newRow("reg") << Protocol::regUrl(b, c, odd, odd)
                             << b + "/softconn.aspx?action=reg&code=" + c + "&username=%E7%8E%8B+%E4%BA%94%2B%26%25&password=" + odd;
        QTest::newRow("login") << Protocol::loginUrl(b, c, "a b", "p w")
                               << b + "/softconn.aspx?action=login&code=" + c + "&username=a+b&password=p w";
        QTest::newRow("login, empty") << Protocol::loginUrl(b, "", "", "")
                                      << b + "/softconn.aspx?action=login&code=&username=&password=";
        QTest::newRow("ppgetsearchurl") << Protocol::searchUrl(b, odd, c)
                                        << b + "/softconn.aspx?action=ppgetsearchurl&urlstr=%E7%8E%8B+%E4%BA%94%2B%26%25&code=" + c;
        // Unlike the search address above, this one takes urlstr unencoded, so its ?, & and blank
        // stand in the result as passed.
        QTest::newRow("ppgetshopinfo") << Protocol::shopInfoUrl(b, "http://a.b/c?d=1&e= f", c)
                                       << b + "/softconn.aspx?action=ppgetshopinfo&urlstr=http://a.b/c?d=1&e= f&code=" + c;
        QTest::newRow("getlist") << Protocol::purchaseListUrl(b, c, 12) << b + "/softconn.aspx?action=getlist&code=" + c + "&page=12";
        QTest::newRow("getmalllist") << Protocol::mallPurchaseListUrl(b, c, 1)
                                     << b + "/softconn.aspx?action=getmalllist&code=" + c + "&page=1";
        QTest::newRow("gettxlist") << Protocol::payoutListUrl(b, c) << b + "/softconn.aspx?action=gettxlist&code=" + c;
        QTest::newRow("pptixian") << Protocol::payoutRequestUrl(b, "a b&c", c)
                                  << b + "/softconn.aspx?action=pptixian&mail=a b&c&code=" + c;
        QTest::newRow("editmail") << Protocol::changePayoutAccountUrl(b, "10001", c)
                                  << b + "/softconn.aspx?action=editmail&mail=10001&code=" + c;
        QTest::newRow("checklog") << Protocol::noticeUrl(b) << b + "/softconn.aspx?action=checklog";
        QTest::newRow("mall listing") << Protocol::mallListingUrl(b, "7", c) << b + "/malllistsoft.aspx?kind=7&code=" + c;
        QTest::newRow("mall listing, all") << Protocol::mallListingUrl(b, "", c) << b + "/malllistsoft.aspx?kind=&code=" + c;
        QTest::newRow("site") << Protocol::sitePageUrl(b) << b + "/";
        QTest::newRow("feedback") << Protocol::feedbackPageUrl(b) << b + "/ly.aspx";
        QTest::newRow("gifts") << Protocol::giftPageUrl(b) << b + "/jfgift.aspx";
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(address, expected);
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
