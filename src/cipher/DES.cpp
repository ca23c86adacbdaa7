/*
 * Turns byte strings into DES ciphertext and back, one 8-byte block at a time, moving single bits
 * through lookup tables. The text-level functions make an 8-byte key block, pass it to
 * BuildKeySchedule and then run CryptBlock over the data; the hex functions wrap those two. The
 * subkeys reach CryptBlock only through SubkeyTable, so a schedule must be built before the first
 * block, and building another replaces it. No block influences the next: equal blocks under one
 * key give equal cipher blocks.
 */
#include "cipher/DES.h"

#include "base/AppError.h"

namespace DES {

unsigned char SubkeyTable[16][6];

namespace {

// Bit tables as FIPS 46-3 prints them: entry i names the source bit (1 = most significant bit
// of the first byte) that becomes output bit i + 1.

const unsigned char kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

// Undoes kIP. For example, kIP sends source bit 1 to output bit 40, and the first entry here
// fetches bit 40 back to place 1.
const unsigned char kIPInverse[64] = {
    40, 8, 48, 16, 56, 24, 64, 32,
    39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41, 9,  49, 17, 57, 25,
};

// Widens 32 bits to 48: each row holds four bits of the half plus one neighbour on either side,
// wrapping from 1 to 32 and from 32 to 1, so the bits at the row edges are used twice.
const unsigned char kE[48] = {
    32, 1,  2,  3,  4,  5,
    4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32, 1,
};

const unsigned char kP[32] = {
    16, 7,  20, 21,
    29, 12, 28, 17,
    1,  15, 23, 26,
    5,  18, 31, 10,
    2,  8,  24, 14,
    32, 27, 3,  9,
    19, 13, 30, 6,
    22, 11, 4,  25,
};

// The first 28 entries fill one half of the key state and the last 28 the other. Multiples of 8
// are absent, which drops the lowest bit of each key byte.
const unsigned char kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,
    1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
    7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29,
    21, 13, 5,  28, 20, 12, 4,
};

// Picks 48 of the 56 state bits, the first 24 from the first half and the last 24 from the second.
// Bits 9, 18, 22, 25, 35, 38, 43 and 54 are left out.
const unsigned char kPC2[48] = {
    14, 17, 11, 24, 1,  5,
    3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,
    16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

// The shifts add up to 28, so after the sixteenth round both halves are back where they began.
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each row-major: entry = row * 16 + column.
const unsigned char kSBox[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit `pos` (0-based, most significant bit of bytes[0] first).
int GetBit(const unsigned char *bytes, int pos)
{
    // For pos 10 this takes byte 1 and shifts it right by 5, leaving the third bit from the top.
    return (bytes[pos >> 3] >> (7 - (pos & 7))) & 1;
}

// Writes zeros as well as ones, so a buffer that Permute fills completely need not be cleared
// first.
void SetBit(unsigned char *bytes, int pos, int value)
{
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (pos & 7));
    if (value)
        bytes[pos >> 3] |= mask;
    else
        bytes[pos >> 3] &= static_cast<unsigned char>(~mask);
}

// out gets count bits; output bit i is source bit table[i] (1-based).
void Permute(const unsigned char *table, int count, const unsigned char *in, unsigned char *out)
{
    // in and out must not overlap, because a bit written early may be the source of a later one.
    for (int i = 0; i < count; ++i)
        SetBit(out, i, GetBit(in, table[i] - 1));
}

// Rotates the 28 bits starting at bit `first` of a 56-bit (7-byte) value left by `by`.
void RotateHalf(unsigned char cd[7], int first, int by)
{
    for (int n = 0; n < by; ++n) {
        // The loop below overwrites the first bit of the half, so it is kept here and put back at
        // the other end.
        const int carried = GetBit(cd, first);
        // Runs upwards so that each bit is read before it is overwritten; downwards, the last bit
        // would spread over the whole half.
        for (int i = 0; i < 27; ++i)
            SetBit(cd, first + i, GetBit(cd, first + i + 1));
        SetBit(cd, first + 27, carried);
    }
}

// The cipher function f(R, K): E, XOR with the subkey, S-boxes, P.
void Feistel(const unsigned char r[4], const unsigned char subkey[6], unsigned char out[4])
{
    unsigned char x[6];
    Permute(kE, 48, r, x);
    for (int i = 0; i < 6; ++i)
        x[i] ^= subkey[i];

    unsigned char s[4] = {0, 0, 0, 0};
    for (int g = 0; g < 8; ++g) {
        const int b = g * 6;
        // The outer two of the six bits choose the row and the inner four the column. For the
        // first box, 011011 gives row 1 and column 13, entry 29, which is 5.
        const int row = (GetBit(x, b) << 1) | GetBit(x, b + 5);
        const int column = (GetBit(x, b + 1) << 3) | (GetBit(x, b + 2) << 2)
                           | (GetBit(x, b + 3) << 1) | GetBit(x, b + 4);
        const unsigned char value = kSBox[g][row * 16 + column];
        // Two 4-bit results share a byte: even boxes fill the upper half, odd ones the lower. The
        // OR relies on s starting at zero.
        s[g >> 1] |= (g & 1) ? value : static_cast<unsigned char>(value << 4);
    }
    Permute(kP, 32, s, out);
}

// The first 8 bytes of key, NUL-extended when shorter.
void MakeKeyBlock(const QByteArray &key, unsigned char block[8])
{
    for (int i = 0; i < 8; ++i)
        block[i] = i < key.size() ? static_cast<unsigned char>(key.at(i)) : 0;
}

} // namespace

void BuildKeySchedule(const unsigned char keyBlock[8])
{
    unsigned char cd[7];
    Permute(kPC1, 56, keyBlock, cd);
    // The rotations accumulate, as cd is not reset between rounds: the third subkey comes from
    // halves turned by 1 + 1 + 2 = 4 places.
    for (int i = 0; i < 16; ++i) {
        RotateHalf(cd, 0, kShifts[i]);
        RotateHalf(cd, 28, kShifts[i]);
        Permute(kPC2, 48, cd, SubkeyTable[i]);
    }
}

void CryptBlock(bool encrypt, const unsigned char in[8], unsigned char out[8])
{
    // The input is copied here before out is written, so in and out may be the same buffer.
    unsigned char lr[8];
    Permute(kIP, 64, in, lr);
    unsigned char l[4] = {lr[0], lr[1], lr[2], lr[3]};
    unsigned char r[4] = {lr[4], lr[5], lr[6], lr[7]};

    for (int round = 0; round < 16; ++round) {
        // Decryption is the same sixteen rounds with the subkeys taken in reverse order.
        const unsigned char *subkey = SubkeyTable[encrypt ? round : 15 - round];
        unsigned char f[4];
        Feistel(r, subkey, f);
        for (int i = 0; i < 4; ++i) {
            // Uses the old l[i], so it must come before the assignment below; f was already worked
            // out from the whole of the old r.
            const unsigned char newR = l[i] ^ f[i];
            l[i] = r[i];
            r[i] = newR;
        }
    }

    // The halves are joined right before left, undoing the exchange of the last round. Without
    // this the same routine could not decrypt its own output.
    const unsigned char rl[8] = {r[0], r[1], r[2], r[3], l[0], l[1], l[2], l[3]};
    Permute(kIPInverse, 64, rl, out);
}

QByteArray EncryptText(const QByteArray &text, const QByteArray &key)
{
    // A final NUL could not be told from the padding that DecryptText strips, so it is refused;
    // NUL bytes further inside survive.
    if (!text.isEmpty() && text.back() == '\0')
        throw AppError(QStringLiteral("Error: the last char is NULL char."));

    unsigned char keyBlock[8];
    MakeKeyBlock(key, keyBlock);

    // 5 bytes gain three NULs and 11 gain five, while 8 bytes gain none. An empty text stays empty
    // and gives an empty result.
    QByteArray padded = text;
    if (padded.size() % 8 != 0)
        padded.append(8 - padded.size() % 8, '\0');

    BuildKeySchedule(keyBlock);
    QByteArray result(padded.size(), Qt::Uninitialized);
    const auto *src = reinterpret_cast<const unsigned char *>(padded.constData());
    auto *dst = reinterpret_cast<unsigned char *>(result.data());
    for (qsizetype at = 0; at < padded.size(); at += 8)
        CryptBlock(true, src + at, dst + at);
    return result;
}

QByteArray DecryptText(const QByteArray &cipher, const QByteArray &key)
{
    unsigned char keyBlock[8];
    MakeKeyBlock(key, keyBlock);
    BuildKeySchedule(keyBlock);

    // Rounds down to whole blocks: 20 bytes give 16, and fewer than 8 give an empty result.
    const qsizetype whole = cipher.size() / 8 * 8;
    QByteArray result(whole, Qt::Uninitialized);
    const auto *src = reinterpret_cast<const unsigned char *>(cipher.constData());
    auto *dst = reinterpret_cast<unsigned char *>(result.data());
    for (qsizetype at = 0; at < whole; at += 8)
        CryptBlock(false, src + at, dst + at);

    qsizetype length = result.size();
    while (length > 0 && result.at(length - 1) == '\0')
        --length;
    result.truncate(length);
    return result;
}

QString EncryptToHex(const QByteArray &text, const QByteArray &key)
{
    return QString::fromLatin1(EncryptText(text, key).toHex().toUpper());
}

// Builds the value digit by digit: "1F" gives 1, then 1 * 16 + 15 = 31. An empty text gives 0, and
// a sign, blank or "0x" prefix raises the error.
int HexValue(const QString &digits)
{
    // Unsigned, so that more than eight digits wrap in a defined way, leaving the value of the
    // last eight.
    unsigned int value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        unsigned int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else
            throw AppError(QStringLiteral("Error: not a Hex String"));
        value = value * 16 + digit;
    }
    return static_cast<int>(value);
}

QByteArray DecryptFromHex(const QString &hex, const QByteArray &key)
{
    // Every pair is converted before anything is decrypted, so bad input leaves the key
    // schedule untouched.
    const qsizetype pairs = hex.size() / 2;
    // "ABC" makes one byte from "AB"; the odd "C" is not even checked for being a digit.
    QByteArray cipher(pairs, Qt::Uninitialized);
    for (qsizetype k = 0; k < pairs; ++k)
        cipher[k] = static_cast<char>(HexValue(hex.mid(2 * k, 2)));
    return DecryptText(cipher, key);
}

} // namespace DES
