// The saved-password cipher: published DES known-answer vectors, the padding and hex form,
// key handling and the two error messages.

#include "TestHome.h"
#include "cipher/DES.h"
#include "base/AppError.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstring>

namespace {

// Nine bytes, one more than DES takes as a key. The rows of equivalentKeys_data that compare it
// with other keys rely on the final "t" having no effect.
const QByteArray kShippedKey = QByteArrayLiteral("KM804wzqt");

// Runs f and returns the AppError message it raised, or a null string when it raised nothing.
template <typename F>
QString ErrorOf(F f)
{
    // Only AppError is caught here; any other exception escapes to the test runner. A call that
    // raises nothing yields a null string, which matches neither expected message, so a missing
    // refusal fails the comparison.
    try {
        f();
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

// Copies the cipher's shared key schedule when constructed and compares it bytewise later. Take it
// just before the calls under test, since any successful encryption or decryption with another key
// rewrites that schedule.
struct SubkeySnapshot
{
    // Sixteen rounds of 48-bit subkeys, six bytes each: 96 bytes. The shape must match
    // DES::SubkeyTable, because both memcpy and memcmp take their length from this copy.
    unsigned char table[16][6];
    SubkeySnapshot() { std::memcpy(table, DES::SubkeyTable, sizeof table); }
    bool unchanged() const { return std::memcmp(table, DES::SubkeyTable, sizeof table) == 0; }
};

} // namespace

// Qt Test runs each slot once for every row its _data partner adds, and the partner must keep its
// << values in the order and types of its columns. All slots share the one key schedule inside
// DES, so a test that depends on its content sets it up itself.
class TestDes : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswer_data();
    void knownAnswer();
    void iteratedBlockTest();
    void roundTrip_data();
    void roundTrip();
    void equivalentKeys_data();
    void equivalentKeys();
    void hexInputForms_data();
    void hexInputForms();
    void nulAtEndIsRefused_data();
    void nulAtEndIsRefused();
    void badHexIsRefused_data();
    void badHexIsRefused();
    void hexValue_data();
    void hexValue();
};

void TestDes::knownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("hex");

    // Key and plaintext are decoded to bytes, but the ciphertext stays text because EncryptToHex
    // is compared with it literally; it must therefore be upper case. A plaintext added here must
    // not end in 00, which encryption refuses and decryption would strip.
    auto block = [](const char *key, const char *plain, const char *cipher) {
        QTest::addRow("%s/%s", key, plain)
            << QByteArray::fromHex(key) << QByteArray::fromHex(plain) << QString::fromLatin1(cipher);
    };
    // FIPS 46 worked example and classic single-block vectors.
    block("133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405");
    block("0E329232EA6D0D73", "8787878787878787", "0000000000000000");
    block("0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815");
    // NIST SP 800-17, variable plaintext known answers (key of parity bits only).
    block("0101010101010101", "0000000000000001", "166B40B44ABA4BD6");
    block("0101010101010101", "0000000000000002", "06E7EA22CE92708F");
    block("0101010101010101", "0000000000000004", "D2FD8867D50D2DFE");
    // NIST SP 800-17, substitution table known answers.
    block("7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B");
    block("0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271");
    block("07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A");
    block("3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A");
    block("04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095");
    block("0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B");
    block("0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09");
    block("43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A");
    block("07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F");
    block("04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088");
    block("37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77");
    block("1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A");
    block("025816164629B007", "480D39006EE762F2", "A1F9915541020B56");
    block("1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793");

    // FIPS 81 electronic-codebook example: three blocks, each on its own.
    QTest::newRow("three blocks") << QByteArray::fromHex("0123456789ABCDEF")
                                  << QByteArrayLiteral("Now is the time for all ")
                                  << QStringLiteral("3FA40E8A984D4815"
                                                    "6A271787AB8883F9"
                                                    "893D51EC4B563B53");
    // Equal blocks give equal groups: no chaining.
    QTest::newRow("two equal blocks") << QByteArray::fromHex("133457799BBCDFF1")
                                      << QByteArray::fromHex("0123456789ABCDEF0123456789ABCDEF")
                                      << QStringLiteral("85E813540F0AB40585E813540F0AB405");
    // Empty text makes no block at all, rather than one block of padding, and is not mistaken for
    // text ending in NUL.
    QTest::newRow("empty") << kShippedKey << QByteArray() << QString();
}

void TestDes::knownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);
    QFETCH(QString, hex);

    // The three checks tie the forms together: the hex text is exactly the raw ciphertext written
    // as digits, and decrypting it gives back the plaintext.
    QCOMPARE(DES::EncryptToHex(text, key), hex);
    QCOMPARE(DES::DecryptFromHex(hex, key), text);
    QCOMPARE(DES::EncryptText(text, key), QByteArray::fromHex(hex.toLatin1()));
}

// Rivest's iterated test: x(i+1) = E(x(i), key x(i)) for even i, D(...) for odd i. After
// 16 steps from 9474B8E8C73BCA7D the published result is 1B1A2DDB4C642438; it touches every
// S-box entry path often enough to catch a wrong table value.
void TestDes::iteratedBlockTest()
{
    QByteArray x = QByteArray::fromHex("9474B8E8C73BCA7D");
    for (int i = 0; i < 16; ++i) {
        // Points into x, which serves as both key and input in this step, so x may only be
        // replaced once CryptBlock has finished.
        const auto *in = reinterpret_cast<const unsigned char *>(x.constData());
        unsigned char out[8];
        // CryptBlock takes no key and works with the schedule built last, so the schedule has to
        // be rebuilt from the new x on every step.
        DES::BuildKeySchedule(in);
        DES::CryptBlock(i % 2 == 0, in, out);
        // Copies the eight bytes out of the local buffer before it goes out of scope; from here on
        // "in" no longer points at valid data.
        x = QByteArray(reinterpret_cast<const char *>(out), 8);
    }
    QCOMPARE(x.toHex().toUpper(), QByteArray("1B1A2DDB4C642438"));
}

void TestDes::roundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("one byte") << QByteArrayLiteral("a") << kShippedKey;
    QTest::newRow("7 bytes") << QByteArrayLiteral("passwor") << kShippedKey;
    QTest::newRow("8 bytes") << QByteArrayLiteral("password") << kShippedKey;
    QTest::newRow("9 bytes") << QByteArrayLiteral("password1") << kShippedKey;
    QTest::newRow("16 bytes") << QByteArrayLiteral("0123456789abcdef") << kShippedKey;
    // The length is passed because the constructor would otherwise stop at the first NUL and leave
    // just "ab".
    QTest::newRow("NUL inside") << QByteArray("ab\0\0cd", 6) << kShippedKey;
    // The NUL is the eighth byte and so ends the first block, with "h" alone in the second.
    // Stripping NULs block by block, not just at the end of the whole text, would lose it.
    QTest::newRow("NUL inside at block end") << QByteArray("abcdefg\0h", 9) << kShippedKey;
    // Nine bytes, all above 0x7F, so that a signed char widened without a mask would show up as a
    // wrong result.
    QTest::newRow("high bytes (GBK)") << QByteArray("\xC4\xE3\xBA\xC3\xA3\xA1\xFF\x80\x81") << kShippedKey;
    QTest::newRow("empty key") << QByteArrayLiteral("secret") << QByteArray();
    // Begins with a NUL: a key handled as a C string would look empty.
    QTest::newRow("binary key") << QByteArrayLiteral("secret") << QByteArray("\x00\xFF\x80\x7F", 4);
}

void TestDes::roundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);

    const QString hex = DES::EncryptToHex(text, key);
    // Sixteen digits per block, with the length rounded up to whole blocks: 8 bytes give 15 / 8 =
    // 1 block and 16 digits, 9 bytes give 16 / 8 = 2 blocks and 32 digits.
    QCOMPARE(hex.size(), 16 * ((text.size() + 7) / 8));
    static const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]*$"));
    QVERIFY2(upperHex.match(hex).hasMatch(), qPrintable(hex));
    QCOMPARE(DES::DecryptFromHex(hex, key), text);
    QCOMPARE(DES::DecryptText(DES::EncryptText(text, key), key), text);

    // Any other key decrypts without an error, to other bytes.
    QVERIFY(DES::DecryptFromHex(hex, QByteArrayLiteral("another")) != text);
}

void TestDes::equivalentKeys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("sameAs");

    QTest::newRow("short key is NUL-padded") << QByteArrayLiteral("abc")
                                             << QByteArray("abc\0\0\0\0\0", 8);
    QTest::newRow("empty key is 8 NULs") << QByteArray() << QByteArray(8, '\0');
    QTest::newRow("ninth byte ignored") << kShippedKey << QByteArrayLiteral("KM804wzq");
    QTest::newRow("bytes after eighth ignored") << QByteArrayLiteral("KM804wzqXYZ") << kShippedKey;
    // Flips the lowest bit of every key byte, for example "K" (0x4B) to "J" (0x4A). DES leaves
    // that bit of each byte out of the schedule.
    QByteArray parityFlipped = kShippedKey;
    for (char &c : parityFlipped)
        c = static_cast<char>(c ^ 0x01);
    QTest::newRow("parity bits ignored") << parityFlipped << kShippedKey;
    QTest::newRow("parity bits ignored (all-zero key)") << QByteArray::fromHex("0101010101010101")
                                                        << QByteArray();
}

void TestDes::equivalentKeys()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, sameAs);

    // 19 bytes, so three blocks, the last one padded; the keys are compared over more than a
    // single block.
    const QByteArray text = QByteArrayLiteral("a password of 20 ch");
    const QString hex = DES::EncryptToHex(text, key);
    QCOMPARE(hex, DES::EncryptToHex(text, sameAs));
    QCOMPARE(DES::DecryptFromHex(hex, sameAs), text);

    // Control: changing a key bit that is not a parity bit does change the result.
    QByteArray other = sameAs.leftJustified(8, '\0');
    // The padding above guarantees a first byte to change even when sameAs is empty. 0x02 is the
    // lowest bit of a byte that the cipher does use.
    other[0] = static_cast<char>(other[0] ^ 0x02);
    QVERIFY(DES::EncryptToHex(text, other) != hex);
}

void TestDes::hexInputForms_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("text");

    // The key, plaintext and ciphertext repeat the first row of knownAnswer_data, so the expected
    // text does not depend on this program's own encryption.
    const QByteArray key = QByteArray::fromHex("133457799BBCDFF1");
    const QByteArray block = QByteArray::fromHex("0123456789ABCDEF");
    QTest::newRow("lower case") << QStringLiteral("85e813540f0ab405") << key << block;
    QTest::newRow("mixed case") << QStringLiteral("85e813540F0Ab405") << key << block;
    // 17 digits form eight pairs, one whole block; the digit left over is dropped.
    QTest::newRow("odd length, hex digit last") << QStringLiteral("85E813540F0AB4057") << key << block;
    // The unpaired last character is not even checked, so "Z" raises no error here, unlike a bad
    // character within a pair.
    QTest::newRow("odd length, non-hex last") << QStringLiteral("85E813540F0AB405Z") << key << block;
    QTest::newRow("18 digits: ninth byte ignored") << QStringLiteral("85E813540F0AB405AB") << key
                                                   << block;
    // 15 digits make only seven pairs, one byte short of a block, so the result is empty and no
    // error is raised.
    QTest::newRow("15 digits: no whole block") << QStringLiteral("85E813540F0AB40") << key
                                               << QByteArray();
    // The first block of this text is "x" and seven NULs: every trailing NUL goes.
    QTest::newRow("all trailing NULs removed")
        << DES::EncryptToHex(QByteArray("x\0\0\0\0\0\0\0\0\0\0y", 12), kShippedKey).left(16)
        << kShippedKey << QByteArrayLiteral("x");
}

void TestDes::hexInputForms()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, text);

    QCOMPARE(DES::DecryptFromHex(hex, key), text);
}

// Decryption strips every trailing NUL as padding, so a text that ends in one could not come back
// whole. Encryption refuses it instead, also at exactly 8 bytes, where no padding is needed.
void TestDes::nulAtEndIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("single NUL") << QByteArray(1, '\0');
    QTest::newRow("short text") << QByteArray("abc\0", 4);
    QTest::newRow("8 bytes") << QByteArray("passwor\0", 8);
    QTest::newRow("9 bytes") << QByteArray("password\0", 9);
}

void TestDes::nulAtEndIsRefused()
{
    QFETCH(QByteArray, text);
    const QString expected = QStringLiteral("Error: the last char is NULL char.");

    // The refusal comes before the key schedule is touched.
    DES::EncryptText(QByteArrayLiteral("x"), QByteArrayLiteral("other"));
    // Taken after the schedule was built for "other", so that building one for kShippedKey before
    // the refusal would change the table and be noticed.
    const SubkeySnapshot before;
    QCOMPARE(ErrorOf([&] { DES::EncryptToHex(text, kShippedKey); }), expected);
    QCOMPARE(ErrorOf([&] { DES::EncryptText(text, kShippedKey); }), expected);
    QVERIFY(before.unchanged());
}

void TestDes::badHexIsRefused_data()
{
    QTest::addColumn<QString>("hex");

    QTest::newRow("G") << QStringLiteral("85E813540F0AB40G");
    // Blank and minus are characters that a general number parser such as strtol accepts in front
    // of digits; here they must be refused.
    QTest::newRow("blank") << QStringLiteral("85E81354 F0AB405");
    QTest::newRow("minus") << QStringLiteral("-5E813540F0AB405");
    // The surplus pair would never be decrypted, as the 18-digit row of hexInputForms_data shows,
    // yet it is still checked.
    QTest::newRow("bad pair after a whole block") << QStringLiteral("85E813540F0AB405xy");
    // U+FF15 is a full-width five: Unicode counts it as a digit, so a test like QChar::isDigit
    // would let it through.
    QTest::newRow("non-ASCII digit") << QStringLiteral("85E813540F0AB40\uFF15");
}

void TestDes::badHexIsRefused()
{
    QFETCH(QString, hex);

    DES::EncryptText(QByteArrayLiteral("x"), QByteArrayLiteral("other"));
    const SubkeySnapshot before;
    QCOMPARE(ErrorOf([&] { DES::DecryptFromHex(hex, kShippedKey); }),
             QStringLiteral("Error: not a Hex String"));
    // Holds only if the digits are checked, up to the last pair, before the key schedule is built.
    QVERIFY(before.unchanged());
}

void TestDes::hexValue_data()
{
    QTest::addColumn<QString>("digits");
    // -1 marks a row that must raise the error; it is not a value HexValue is expected to return.
    QTest::addColumn<int>("value");

    QTest::newRow("00") << QStringLiteral("00") << 0;
    QTest::newRow("09") << QStringLiteral("09") << 9;
    QTest::newRow("0A") << QStringLiteral("0A") << 10;
    QTest::newRow("f0") << QStringLiteral("f0") << 240;
    QTest::newRow("FF") << QStringLiteral("FF") << 255;
    // Not limited to one pair: 1 * 256 + 15 * 16 + 4 = 500.
    QTest::newRow("three digits") << QStringLiteral("1F4") << 500;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("g") << QStringLiteral("0g") << -1;
    // This row and the next sit one code below a valid range ("@" is 0x40, "A" 0x41; "/" is 0x2F,
    // "0" 0x30) and catch a lower bound that is off by one.
    QTest::newRow("@ (just below A)") << QStringLiteral("@") << -1;
    QTest::newRow("/ (just below 0)") << QStringLiteral("/") << -1;
}

void TestDes::hexValue()
{
    QFETCH(QString, digits);
    QFETCH(int, value);

    if (value < 0) {
        QCOMPARE(ErrorOf([&] { DES::HexValue(digits); }), QStringLiteral("Error: not a Hex String"));
    } else {
        QCOMPARE(DES::HexValue(digits), value);
    }
}

KESTROVA_TEST_GUILESS_MAIN(TestDes)
#include "test_des.moc"
