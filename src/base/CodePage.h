#pragma once
// One 8-bit code page by name, for converting texts to and from its bytes. Linux takes the
// converters from Qt (ICU); Windows, where our Qt has no ICU, takes them from the system's own
// code-page functions, so that "GBK" is code page 936 whatever the system's own code page is.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class CodePage
{
public:
    // Unknown names give a code page that is not valid.
    explicit CodePage(const QByteArray &name);

    bool isValid() const;

    // Characters the code page lacks become its default character; *lossy tells whether any did.
    QByteArray encode(QStringView text, bool *lossy = nullptr) const;
    // Bytes that are no character of the code page are replaced; *invalid tells whether any were.
    QString decode(QByteArrayView bytes, bool *invalid = nullptr) const;

#ifdef Q_OS_WIN
    // The Windows code page number a name stands for (0 when none): GBK is 936, GB18030 54936,
    // UTF-8 65001, "cp1252" and "windows-1252" 1252.
    static unsigned windowsCodePage(const QByteArray &name);
#endif

private:
#ifdef Q_OS_WIN
    unsigned m_cp = 0;
#else
    QByteArray m_name;
    bool m_valid = false;
#endif
};
