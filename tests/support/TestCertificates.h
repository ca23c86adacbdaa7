#pragma once
// Certificates made for one test run with the openssl command, in a folder of their own: a
// test authority, server certificates it signed, and a self-signed one nobody vouches for.
// Nothing here is trusted until trustAuthority() adds the authority, in this process only.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

class TestCertificates
{
public:
    struct Identity
    {
        QString certFile;  // PEM
        QString keyFile;   // PEM, unencrypted
        QSslCertificate certificate;
        QSslKey key;
    };

    // Makes every certificate; false (with *error set) when openssl is missing or fails.
    bool make(QString *error);

    // For 127.0.0.1 and localhost, signed by the authority.
    const Identity &server() const { return m_server; }
    // For other.example only, signed by the authority.
    const Identity &wrongName() const { return m_wrongName; }
    // For 127.0.0.1 and localhost, signed by itself.
    const Identity &selfSigned() const { return m_selfSigned; }

    // Every TLS socket this process makes from now on trusts the authority too.
    void trustAuthority() const;

private:
    bool run(const QStringList &args, QString *error) const;
    bool makeIdentity(const QString &name, const QString &altNames, bool signedByAuthority, Identity *out,
                      QString *error);

    QTemporaryDir m_dir;
    int m_serial = 1;
    QString m_authorityCert;
    QString m_authorityKey;
    QSslCertificate m_authority;
    Identity m_server;
    Identity m_wrongName;
    Identity m_selfSigned;
};
