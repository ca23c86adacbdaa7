#pragma once
// A ZIP archive of stored entries (no compression), as a workbook package may be. Sizes and
// offsets are 32-bit: far beyond any table of records. Every entry is dated when the archive
// is begun.

#include <QByteArray>
#include <QByteArrayView>

// The CRC-32 (ISO-HDLC, as ZIP uses it) of `data`.
quint32 Crc32(QByteArrayView data);

class StoredZip
{
public:
    StoredZip();

    // Adds an entry; `name` is ASCII.
    void add(const QByteArray &name, const QByteArray &data);

    // The archive: the entries, their central directory and its end record.
    QByteArray finish();

private:
    // From "version needed" to "file name length", alike in both headers.
    void putCommon(QByteArray &out, const QByteArray &name, const QByteArray &data, quint32 crc) const;

    QByteArray m_archive;
    QByteArray m_directory;
    quint32 m_entries = 0;
    quint16 m_time = 0;
    quint16 m_date = 0;
};
