// Taking the service's answers apart: the login cut-outs, list replies, the notice, the
// list total and page count, flags and web addresses.

#include "TestHome.h"
#include "base/AppError.h"
#include "service/ReplyGrammar.h"

#include <QtTest>

// Holds the reply parsers to literal answer texts and to the exact fields, counts or error texts
// expected from them. Login answers, lists and notices are cut at their separators and give a
// result for odd input too, with flags or empty fields; records and integers that do not fit raise
// AppError instead. Each _data() function fills the table for the test of the same name, which
// runs once per row, and no state passes from one row to the next.
class TestReplyGrammar : public QObject
{
    Q_OBJECT
private slots:
    void loginAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        QTest::newRow("full") << "120|12345@qq.com^987654321098" << true << "120" << "12345@qq.com" << "987654321098";
        QTest::newRow("refusal") << "error" << false << "" << "" << "";
        QTest::newRow("empty") << "" << false << "" << "" << "";
        QTest::newRow("empty points") << "|acct^1" << true << "" << "acct" << "1";
        QTest::newRow("empty account") << "5|^1" << true << "5" << "" << "1";
        // The first | ends the points and the first ^ after it ends the account, so a|b and c^d|
        // keep their later separators. Blanks are kept as well: the points stay " 5 ", not 5.
        QTest::newRow("later separators stay") << " 5 |a|b^c^d| " << true << " 5 " << "a|b" << "c^d| ";
        // Outside the grammar: the account is what follows "|", and no code is adopted.
        QTest::newRow("no ^") << "5|acct" << true << "5" << "acct" << "";
        QTest::newRow("^ before |") << "x^y|z" << true << "x^y" << "" << "";
    }

    void loginAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QString, points);
        QFETCH(QString, account);
        QFETCH(QString, code);
        const LoginAnswer a = ParseLoginAnswer(answer);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.points, points);
        QCOMPARE(a.payoutAccount, account);
        QCOMPARE(a.code, code);
    }

    void listReply_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("last");
        QTest::newRow("only a total") << "0" << QStringList{} << "0";
        QTest::newRow("empty") << "" << QStringList{} << "";
        // The text after the last | is the closing part and the pieces before it are records, so
        // two records and 42 need two bars.
        QTest::newRow("two records") << "a,1,2,1|b,3,4,0|42" << QStringList{"a,1,2,1", "b,3,4,0"} << "42";
        // A bar at the very end leaves an empty closing part; a,1 is still a record and not the
        // total.
        QTest::newRow("trailing |") << "a,1|" << QStringList{"a,1"} << "";
    }

    void listReply()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, records);
        QFETCH(QString, last);
        const ListReply r = ParseListReply(answer);
        QCOMPARE(r.records, records);
        QCOMPARE(r.last, last);
    }

    void notice_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        // Without any | there is no notice, whatever the text says; one bar is enough for a
        // notice, even with an empty side.
        QTest::newRow("none") << "nothing today" << false << "" << "";
        QTest::newRow("text only") << "hello|" << true << "hello" << "";
        QTest::newRow("address only") << "|http://x.example/" << true << "" << "http://x.example/";
        QTest::newRow("further | kept") << "a|http://x/?p=1|2" << true << "a" << "http://x/?p=1|2";
    }

    void notice()
    {
        QFETCH(QString, answer);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QFETCH(QString, address);
        const NoticeReply n = ParseNoticeReply(answer);
        QCOMPARE(n.present, present);
        QCOMPARE(n.text, text);
        QCOMPARE(n.address, address);
    }

    // Each list's record is read by name from its fields; one rule for every list: a record
    // short of its list's fields fails with its first missing field, fields beyond are never
    // read.
    void listRecords_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("fields");  // as parsed, by name; empty when refused
        QTest::addColumn<QString>("error");
        QTest::newRow("paipai") << "paipai" << "蓝色背包,5%,3.20,1" << QStringList{"蓝色背包", "5%", "3.20", "1"} << "";
        QTest::newRow("paipai, more fields") << "paipai" << "a,1%,0.10,0,x,y" << QStringList{"a", "1%", "0.10", "0"} << "";
        QTest::newRow("paipai, empty fields") << "paipai" << ",,," << QStringList{"", "", "", ""} << "";
        // Three fields have the indexes 0 to 2, so the first missing one, and the number in the
        // message, is 3.
        QTest::newRow("paipai, three fields") << "paipai" << "b,2%,0.20" << QStringList() << "List index out of bounds (3)";
        // An empty record still counts as one empty field at index 0, which is why the error names
        // index 1 and not 0.
        QTest::newRow("paipai, empty record") << "paipai" << "" << QStringList() << "List index out of bounds (1)";
        QTest::newRow("mall") << "mall" << "M1,2026-12-01 10:00:00,9.90,0.50,已确认"
                              << QStringList{"M1", "2026-12-01 10:00:00", "9.90", "0.50", "已确认"} << "";
        QTest::newRow("mall, four fields") << "mall" << "M1,t,9.90,0.50" << QStringList() << "List index out of bounds (4)";
        QTest::newRow("payout") << "payout" << "2026-12-01 10:00:00,50.00,1"
                                << QStringList{"2026-12-01 10:00:00", "50.00", "1"} << "";
        QTest::newRow("payout, two fields") << "payout" << "t,5" << QStringList() << "List index out of bounds (2)";
    }

    void listRecords()
    {
        QFETCH(QString, list);
        QFETCH(QString, record);
        QFETCH(QStringList, fields);
        QFETCH(QString, error);
        // Both start empty and only one is filled: a record that parses leaves raised empty, and
        // one that throws leaves parsed empty. Comparing both on every row catches a refusal that
        // was expected but did not come.
        QStringList parsed;
        QString raised;
        try {
            if (list == "paipai") {
                const PaipaiRecord r = PaipaiRecord::parse(record);
                parsed = QStringList{r.name, r.rate, r.cash, r.rebated};
            } else if (list == "mall") {
                const MallRecord r = MallRecord::parse(record);
                parsed = QStringList{r.order, r.time, r.price, r.cash, r.status};
            } else {
                const PayoutRecord r = PayoutRecord::parse(record);
                parsed = QStringList{r.time, r.amount, r.processed};
            }
        } catch (const AppError &e) {
            raised = e.message();
        }
        QCOMPARE(raised, error);
        QCOMPARE(parsed, fields);
    }

    void fieldAt()
    {
        const QStringList fields{"a", "b"};
        QCOMPARE(FieldAt(fields, 1), QString("b"));
        try {
            // Two fields give the indexes 0 and 1; the message must carry the index asked for, 3,
            // not the number of fields.
            FieldAt(fields, 3);
            QFAIL("no error raised");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QString("List index out of bounds (3)"));
        }
    }

    void decimalInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << true << 42;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("negative") << "-3" << true << -3;
        // 2147483647 is the largest 32-bit int; one more must be refused instead of wrapping round
        // to a negative number.
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("decimal point") << "1.5" << false << 0;
        QTest::newRow("space") << " 1" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
    }

    void decimalInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        try {
            // Rows for refused texts hold the value 0, so a parser that returned 0 for them would
            // pass this comparison; the check of valid after it catches that.
            QCOMPARE(ParseDecimalInt(text), value);
            QVERIFY(valid);
        } catch (const AppError &e) {
            QVERIFY(!valid);
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }

    void pageCount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pages");
        // No entries, or a negative total, still give one page.
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("20") << 20 << 1;
        QTest::newRow("21") << 21 << 2;
        QTest::newRow("40") << 40 << 2;
        QTest::newRow("41") << 41 << 3;
        // Twenty entries make a page, and a remainder adds one: 2147483647 / 20 is 107374182 with
        // 7 left, so 107374183 pages. Rounding up by adding 19 first would overflow int here.
        QTest::newRow("int max") << 2147483647 << 107374183;
    }

    void pageCount()
    {
        QFETCH(int, total);
        QFETCH(int, pages);
        QCOMPARE(PageCount(total), pages);
    }

    void flagText()
    {
        QCOMPARE(FlagText("1"), QString::fromUtf8("已返"));
        QCOMPARE(FlagText("0"), QString::fromUtf8("否"));
        // Only the exact text 1 counts as set: with a blank before it the answer is the same as
        // for 0 or nothing.
        QCOMPARE(FlagText(" 1"), QString::fromUtf8("否"));
        QCOMPARE(FlagText(""), QString::fromUtf8("否"));
    }

    void webAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://s.example/x?y=1" << true;
        // The scheme is matched without regard to case.
        QTest::newRow("https upper case") << "HTTPS://s.example/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "/x.aspx" << false;
        // Three slashes leave the host empty, and a web scheme without a host is refused.
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void webAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, web);
        QCOMPARE(IsWebAddress(text), web);
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestReplyGrammar)
#include "test_replygrammar.moc"
