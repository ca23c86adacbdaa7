// Text utilities: the UTF-8 form, value encoding, splitting, reply decoding and the shared
// failure texts.

#include "TestHome.h"
#include "base/LocalText.h"
#include "service/TextUtil.h"

#include <QtTest>

// Checks the text helpers and failure messages against fixed expected values. Nearly every test is
// a pair: a slot ending in `_data` fills a table of rows, and Qt Test runs the slot of the same
// name once for each row. The tests share one piece of state, the process-wide code page, which is
// GBK at the start and put back after every row. The reply rows serve twice, for decoding in one
// go and in small steps.
class TestTextUtil : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the remaining tests, whose expected values assume GBK.
        QVERIFY(LocalText::setCodePage("GBK"));
    }

    // The code page is the default one again after each test.
    void cleanup()
    {
        // Restoring here rather than at the end of `utf8Form` matters because a failed QCOMPARE
        // returns from the slot at once, while cleanup still runs.
        QVERIFY(LocalText::setCodePage("GBK"));
    }

    void utf8Form_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("GBK") << QString() << QByteArray();
        QTest::newRow("ascii") << QByteArray("GBK") << "a b+c" << QByteArray("a b+c");
        QTest::newRow("two bytes") << QByteArray("GBK") << QString::fromUtf8("é·") << QByteArray("\xC3\xA9\xC2\xB7");
        // U+4E2D splits into the bits 0100 111000 101101, which gives E4 B8 AD.
        QTest::newRow("three bytes") << QByteArray("GBK") << QString::fromUtf8("中文")
                                     << QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
        // What the code page lacks is its default character before it becomes UTF-8.
        QTest::newRow("not in the code page") << QByteArray("GBK") << QString::fromUtf8("ก😀") << QByteArray("???");
        // Where the two-byte forms end: only a code page that holds every character keeps these.
        QTest::newRow("U+07FF, last of two bytes") << QByteArray("UTF-8") << QString(QChar(0x07FF))
                                                   << QByteArray("\xDF\xBF");
        QTest::newRow("U+0800, first of three bytes") << QByteArray("UTF-8") << QString(QChar(0x0800))
                                                      << QByteArray("\xE0\xA0\x80");
    }

    void utf8Form()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QVERIFY(LocalText::setCodePage(codePage));
        QCOMPARE(Utf8Form(text), bytes);
    }

    void urlEncodeValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("space and plus") << QByteArray("a b+c") << "a+b%2Bc";
        QTest::newRow("kept signs") << QByteArray("!$'()*-.@_") << "!$'()*-.@_";
        QTest::newRow("letters and digits") << QByteArray("AZaz09") << "AZaz09";
        // Comma and tilde are escaped, whereas `QUrl::toPercentEncoding` by default keeps the
        // tilde and writes a space as %20, so it can't simply replace this function.
        QTest::newRow("escaped signs") << QByteArray(",~%&=#/?:;\"<>") << "%2C%7E%25%26%3D%23%2F%3F%3A%3B%22%3C%3E";
        // The length is explicit because the array starts with a zero byte, at which a plain C
        // string would end.
        QTest::newRow("control and high bytes") << QByteArray("\x00\x1F\x7F\x80\xFF", 5) << "%00%1F%7F%80%FF";
        QTest::newRow("UTF-8 of 中") << QByteArray("\xE4\xB8\xAD") << "%E4%B8%AD";
    }

    void urlEncodeValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoded);
        QCOMPARE(UrlEncodeValue(bytes), encoded);
    }

    void splitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("pieces");
        // Empty text yields one empty piece, not an empty list.
        QTest::newRow("empty") << "" << "|" << QStringList{""};
        QTest::newRow("trailing") << "a|b|" << "|" << QStringList{"a", "b", ""};
        QTest::newRow("only the separator") << "|" << "|" << QStringList{"", ""};
        QTest::newRow("adjacent") << "a,,b" << "," << QStringList{"a", "", "b"};
        QTest::newRow("none") << "a b" << "," << QStringList{"a b"};
        QTest::newRow("leading, untrimmed, equal pieces kept") << "| x |x|x" << "|" << QStringList{"", " x ", "x", "x"};
        // A character whose second code-page byte is 0x7C, the code of "|", is not split.
        const QString trail7c = LocalText::decode("\x81\x7C");
        // The pair 81 7C becomes one character here, because GBK is in force when the rows are
        // built.
        QTest::newRow("double-byte character") << "a|" + trail7c + "|b" << "|" << QStringList{"a", trail7c, "b"};
    }

    void splitText()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, pieces);
        // Only the first character of the column is used, so a row's separator must not be empty.
        QCOMPARE(SplitText(text, separator.at(0)), pieces);
    }

    void decodeReply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("zero") << QByteArray("0") << "0";
        QTest::newRow("E4 B8 AD") << QByteArray("\xE4\xB8\xAD") << QString::fromUtf8("中");
        QTest::newRow("D6 D0 is no UTF-8") << QByteArray("\xD6\xD0") << QString();
        // One broken sequence empties the whole result; the valid "ok" before it is not kept.
        QTest::newRow("ends inside a sequence") << QByteArray("ok\xE4") << QString();
        QTest::newRow("ends after a lead and one byte") << QByteArray("ok\xE4\xB8") << QString();
        QTest::newRow("bad second byte") << QByteArray("\xC3(") << QString();
        QTest::newRow("spaces and line breaks kept") << QByteArray(" a\r\n b \n") << " a\r\n b \n";
        QTest::newRow("two-byte form") << QByteArray("\xC3\xA9") << QString::fromUtf8("é");
        // The old rule reads no more into the first byte than its low six bits.
        QTest::newRow("overlong form") << QByteArray("\xC1\x81") << "A";
        // The low six bits of each 0x81 are 1, so the value is 1 * 64 + 1 = 65, the letter A.
        QTest::newRow("continuation byte as lead") << QByteArray("\x81\x81") << "A";
        // One "?" stands for the whole sequence, while `Utf8Form` gives two for such a character,
        // one per UTF-16 half.
        QTest::newRow("four-byte sequence") << QByteArray("\xF0\x9F\x98\x80") << "?";
        // The literal is split before "b" because b is a hex digit and would otherwise extend the
        // \x80 escape.
        QTest::newRow("four-byte between text") << QByteArray("a\xF0\xA0\x80\x80" "b") << "a?b";
        // Unlike a shorter sequence cut off at the end, this one still gives "?" and keeps the
        // text before it.
        QTest::newRow("four-byte, cut short") << QByteArray("a\xF0\x9F\x98") << QString::fromUtf8("a") + QChar(u'?');
        // These bits make 0x110000, one past the last code point, and the result is empty instead
        // of "?".
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString();
        QTest::newRow("not in the code page") << QByteArray("\xE0\xB8\x81") << "?";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "x") << "?x";
        QTest::newRow("code page gap U+0080") << QByteArray("\xC2\x80") << "?";
    }

    void decodeReply()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeReply(bytes), text);
    }

    void decodeInSteps_data()
    {
        // Qt Test looks up rows by slot name, so this forwards to the shared table; a row added
        // there is tested both ways.
        decodeReply_data();
    }

    void decodeInSteps()
    {
        // Decoding in small steps (FetchText services the window between them) gives the
        // same text, whatever sequence a step boundary falls into.
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Steps 1 to 4 can cut a four-byte sequence at each inner position, and 5 is longer than
        // any sequence.
        for (qsizetype step = 1; step <= 5; ++step) {
            qsizetype calls = 0;
            QCOMPARE(DecodeReply(bytes, step, [&calls] { ++calls; }), text);
            // The callback belongs between steps, not after the last: three bytes in steps of one
            // allow at most two calls, and empty or one-byte input allows none.
            QVERIFY(calls < std::max<qsizetype>(1, bytes.size()));
        }
    }

    void failureTexts()
    {
        // The whole text is compared, full-width punctuation included, so a change of wording must
        // be made here too.
        QCOMPARE(NetworkFailureMessage(), QString::fromUtf8("网络连接失败，请检查网络连接是否正常。"));
        QCOMPARE(NetworkFailureCaption(), QString::fromUtf8("提示信息"));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestTextUtil)
#include "test_textutil.moc"
