// DecryptFromHex on any text and key: it must never crash, must refuse exactly the texts
// with a non-hex digit in a pair it reads (and then leave the key schedule as it was), and
// what it returns must encrypt back to the cipher blocks it came from. Any text without a
// trailing NUL must survive EncryptToHex and DecryptFromHex unchanged. The first input byte
// gives the key's length; the key's bytes follow, then the text.

#include "cipher/DES.h"
#include "base/AppError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    const size_t keyLength = std::min<size_t>(bytes[0] % 17, size - 1);
    const QByteArray key(reinterpret_cast<const char *>(bytes + 1), qsizetype(keyLength));
    const QByteArray rest(reinterpret_cast<const char *>(bytes + 1 + keyLength), qsizetype(size - 1 - keyLength));
    const QString hex = QString::fromLatin1(rest);

    const qsizetype pairs = hex.size() / 2;
    bool wellFormed = true;
    for (qsizetype i = 0; i < 2 * pairs; ++i)
        wellFormed = wellFormed && isHexDigit(hex.at(i));

    unsigned char before[16][6];
    std::memcpy(before, DES::SubkeyTable, sizeof before);
    try {
        const QByteArray plain = DES::DecryptFromHex(hex, key);
        check(wellFormed);
        check(plain.isEmpty() || plain.back() != '\0');
        check(plain.size() <= pairs / 8 * 8);
        const QByteArray cipher = QByteArray::fromHex(hex.left(2 * pairs).toLatin1());
        const QByteArray again = DES::EncryptText(plain, key);
        check(again == cipher.left(again.size()));
    } catch (const AppError &) {
        check(!wellFormed);
        check(std::memcmp(before, DES::SubkeyTable, sizeof before) == 0);
    }

    QByteArray text = rest;
    while (!text.isEmpty() && text.back() == '\0')
        text.chop(1);
    check(DES::DecryptFromHex(DES::EncryptToHex(text, key), key) == text);
    return 0;
}
