/*
 * Creates a small certificate authority and three server identities with the openssl command, then
 * loads them as Qt objects. make() has to succeed before the accessors or trustAuthority() are of
 * use: it makes the authority first, because makeIdentity() signs with its files. Each certificate
 * takes the same path: a configuration is written to the temporary folder, run() calls openssl
 * there, and the PEM files are read back. The first failure ends the sequence and leaves its
 * reason in *error.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace {

// A short write counts as failure. The file is closed on return, before openssl is started to read
// it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// An unreadable file gives empty data, which the callers notice as a missing certificate or a null
// key.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Our own configuration, so that the system's openssl.cnf adds nothing.
QByteArray configText(const QByteArray &extensions)
{
    // The [dn] section can stay empty because the subject is given with -subj. The extensions land
    // in [ext], the section the commands name with -extensions.
    return "[req]\ndistinguished_name = dn\n[dn]\n[ext]\n" + extensions;
}

// Makes a new P-256 key with each certificate. -nodes leaves it unencrypted, so openssl does not
// stop to ask for a passphrase. makeIdentity() loads the key as QSsl::Ec, so the two must change
// together.
const QStringList kNewKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

bool TestCertificates::run(const QStringList &args, QString *error) const
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.start(QStringLiteral("openssl"), args);
    // waitForFinished() is also false when openssl cannot be started or takes over 60 seconds;
    // errorString() then gives the reason, as there may be no error output.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl %1: %2 %3")
                     .arg(args.join(QLatin1Char(' ')), openssl.errorString(),
                          QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

bool TestCertificates::make(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    m_authorityCert = m_dir.filePath(QStringLiteral("authority.crt"));
    m_authorityKey = m_dir.filePath(QStringLiteral("authority.key"));
    const QString config = m_dir.filePath(QStringLiteral("authority.cnf"));
    if (!writeText(config, configText("basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                                      "subjectKeyIdentifier = hash\n"))) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // With -x509 the req command writes a self-signed certificate directly instead of a signing
    // request.
    if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config,
                         QStringLiteral("-extensions"), QStringLiteral("ext")}
                 + kNewKey
                 + QStringList{QStringLiteral("-keyout"), m_authorityKey, QStringLiteral("-out"), m_authorityCert,
                               QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=Kestrova Test Authority")},
             error))
        return false;
    const QList<QSslCertificate> authority = QSslCertificate::fromData(readAll(m_authorityCert), QSsl::Pem);
    if (authority.size() != 1) {
        *error = QStringLiteral("cannot read %1").arg(m_authorityCert);
        return false;
    }
    m_authority = authority.first();

    const QString local = QStringLiteral("IP:127.0.0.1,DNS:localhost");
    // The && chain stops at the first identity that fails, so *error keeps that failure's text.
    return makeIdentity(QStringLiteral("server"), local, true, &m_server, error)
        && makeIdentity(QStringLiteral("wrong-name"), QStringLiteral("DNS:other.example"), true, &m_wrongName, error)
        && makeIdentity(QStringLiteral("self-signed"), local, false, &m_selfSigned, error);
}

// Fills *out step by step, so after a false return it may hold file names without a certificate or
// key.
bool TestCertificates::makeIdentity(const QString &name, const QString &altNames, bool signedByAuthority,
                                    Identity *out, QString *error)
{
    out->certFile = m_dir.filePath(name + QStringLiteral(".crt"));
    out->keyFile = m_dir.filePath(name + QStringLiteral(".key"));
    const QString config = m_dir.filePath(name + QStringLiteral(".cnf"));
    const QString subject = QStringLiteral("/CN=") + altNames.section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 1);
    if (!writeText(config, configText("basicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\n"
                                      "extendedKeyUsage = serverAuth\nsubjectAltName = "
                                      + altNames.toLatin1() + "\n"))) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    const QStringList common = QStringList{QStringLiteral("-config"), config} + kNewKey
        + QStringList{QStringLiteral("-keyout"), out->keyFile, QStringLiteral("-subj"), subject};
    bool ok;
    // Signing takes two commands: req writes a request with the new key, then x509 signs it with
    // the authority's key. The extensions are passed again with -extfile, since x509 does not copy
    // them from the request by default.
    if (signedByAuthority) {
        const QString request = m_dir.filePath(name + QStringLiteral(".csr"));
        ok = run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + common
                     + QStringList{QStringLiteral("-out"), request},
                 error)
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
                    m_authorityCert, QStringLiteral("-CAkey"), m_authorityKey, QStringLiteral("-set_serial"),
                    QString::number(++m_serial), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), config, QStringLiteral("-extensions"), QStringLiteral("ext"),
                    QStringLiteral("-out"), out->certFile},
                   error);
    } else {
        ok = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-extensions"),
                             QStringLiteral("ext"), QStringLiteral("-days"), QStringLiteral("2")}
                     + common + QStringList{QStringLiteral("-out"), out->certFile},
                 error);
    }
    if (!ok)
        return false;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(readAll(out->certFile), QSsl::Pem);
    out->key = QSslKey(readAll(out->keyFile), QSsl::Ec, QSsl::Pem);
    // openssl may have succeeded and still left something Qt cannot load, so both parts are
    // checked before the identity is accepted.
    if (certificates.size() != 1 || out->key.isNull()) {
        *error = QStringLiteral("cannot read %1 or %2").arg(out->certFile, out->keyFile);
        return false;
    }
    out->certificate = certificates.first();
    return true;
}

void TestCertificates::trustAuthority() const
{
    // defaultConfiguration() returns a copy, so the change takes effect only once it is set back.
    // The authorities already in it are kept.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
