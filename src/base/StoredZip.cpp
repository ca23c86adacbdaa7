/*
 * Builds a ZIP archive in memory from uncompressed entries. Each add() appends a local header, the
 * name and the bytes to one buffer and a matching record to a second, the directory; finish()
 * joins the two and closes them with the end record. Both kinds of header take their common fields
 * from one routine, so they agree on size, checksum and date.
 */
#include "base/StoredZip.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace {

// Writes the low byte first, whatever the machine's own byte order, and drops bits above 16.
// Through PutU32, 0x04034b50 goes out as 50 4B 03 04.
void PutU16(QByteArray &out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void PutU32(QByteArray &out, quint32 value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

constexpr std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

} // namespace

quint32 Crc32(QByteArrayView data)
{
    // The start value and the final inversion cancel out for empty data, whose checksum is 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = kCrcTable[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

StoredZip::StoredZip()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // MS-DOS time has two-second steps: 13:45:31 packs as 13, 45 and 15. Years count from 1980,
    // and earlier ones are held at 0.
    m_time = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    m_date = quint16((std::max(date.year() - 1980, 0) << 9) | (date.month() << 5) | date.day());
}

void StoredZip::add(const QByteArray &name, const QByteArray &data)
{
    const quint32 crc = Crc32(data);
    // Taken before the header is appended: the directory record must point at the entry's first
    // byte.
    const quint32 offset = quint32(m_archive.size());

    m_archive.reserve(m_archive.size() + 30 + name.size() + data.size());
    PutU32(m_archive, 0x04034b50);  // local file header
    putCommon(m_archive, name, data, crc);
    PutU16(m_archive, 0);           // extra field length
    m_archive += name;
    m_archive += data;

    PutU32(m_directory, 0x02014b50);  // central directory header
    PutU16(m_directory, 20);          // made by: version 2.0, MS-DOS attributes
    putCommon(m_directory, name, data, crc);
    PutU16(m_directory, 0);  // extra field length
    PutU16(m_directory, 0);  // comment length
    PutU16(m_directory, 0);  // disk number
    PutU16(m_directory, 0);  // internal attributes
    PutU32(m_directory, 0);  // external attributes
    PutU32(m_directory, offset);
    m_directory += name;
    ++m_entries;
}

QByteArray StoredZip::finish()
{
    // Neither buffer is changed, so further entries can still be added and finish() called again.
    const quint32 directoryOffset = quint32(m_archive.size());
    QByteArray out = m_archive + m_directory;
    PutU32(out, 0x06054b50);  // end of central directory
    PutU16(out, 0);           // this disk
    PutU16(out, 0);           // disk of the directory
    PutU16(out, m_entries);
    PutU16(out, m_entries);
    PutU32(out, quint32(m_directory.size()));
    PutU32(out, directoryOffset);
    PutU16(out, 0);  // comment length
    return out;
}

void StoredZip::putCommon(QByteArray &out, const QByteArray &name, const QByteArray &data, quint32 crc) const
{
    PutU16(out, 20);  // version needed to extract: 2.0
    PutU16(out, 0);   // flags: the names are ASCII
    PutU16(out, 0);   // method: stored
    PutU16(out, m_time);
    PutU16(out, m_date);
    PutU32(out, crc);
    PutU32(out, quint32(data.size()));  // compressed size
    PutU32(out, quint32(data.size()));  // uncompressed size
    PutU16(out, quint32(name.size()));
}
