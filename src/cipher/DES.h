#pragma once
// DES (FIPS 46-3) in electronic-codebook fashion with NUL padding, used to keep the saved
// password as upper-case hex text. Works on bytes only; callers convert text to the local
// code page themselves. Bad input raises AppError.
//
// Not reentrant: the text-level operations share one key schedule (SubkeyTable), so calls
// must never overlap. Only the user-interface thread calls this module.

#include <QByteArray>
#include <QString>

namespace DES {

// The 16 subkeys of the latest key schedule, subkey 1 first, 48 bits each, most significant
// bit first. Written by BuildKeySchedule, read by CryptBlock.
extern unsigned char SubkeyTable[16][6];

// Encrypts text (which must not end with a NUL byte) under the first 8 bytes of key and
// writes the cipher bytes as upper-case hex, two digits per byte.
QString EncryptToHex(const QByteArray &text, const QByteArray &key);

// Turns each pair of hex digits (either case) into a byte, ignoring a last odd digit, and
// decrypts the bytes under key; trailing NUL bytes are removed from the result.
QByteArray DecryptFromHex(const QString &hex, const QByteArray &key);

// Pads text with NUL bytes to a multiple of 8 and encrypts every block on its own.
QByteArray EncryptText(const QByteArray &text, const QByteArray &key);

// Decrypts every whole 8-byte block (extra bytes are ignored) and strips trailing NUL bytes.
QByteArray DecryptText(const QByteArray &cipher, const QByteArray &key);

// Fills SubkeyTable from an 8-byte key block (parity bits have no effect).
void BuildKeySchedule(const unsigned char keyBlock[8]);

// Encrypts or decrypts one 8-byte block with the subkeys in SubkeyTable.
void CryptBlock(bool encrypt, const unsigned char in[8], unsigned char out[8]);

// Value of a text of hexadecimal digits (either case).
int HexValue(const QString &digits);

} // namespace DES
