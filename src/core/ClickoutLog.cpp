#include "core/ClickoutLog.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <QtDebug>

namespace {

QAtomicInt g_connections;

// Schema changes go through user_version: each step brings the database one version on.
constexpr int kSchemaVersion = 1;

} // namespace

ClickoutLog::ClickoutLog(const QString &path)
    : m_path(path.isEmpty() ? defaultPath() : path),
      m_connection(QStringLiteral("kestrova-clickouts-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

ClickoutLog::~ClickoutLog()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString ClickoutLog::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kestrova/kestrova.db");
}

void ClickoutLog::warnOnce(const QString &what)
{
    if (m_warned)
        return;
    m_warned = true;
    qWarning().noquote() << "click-out record" << QDir::toNativeSeparators(m_path) << what;
}

bool ClickoutLog::open()
{
    if (m_opened)
        return true;
    if (!QFileInfo::exists(m_path)) {
        // Made readable by its owner only before SQLite opens it.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            warnOnce(QStringLiteral("cannot be created: ") + file.errorString());
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                           : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        warnOnce(QStringLiteral("cannot be opened: ") + db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        warnOnce(QStringLiteral("cannot be read: ") + query.lastError().text());
        db.close();
        return false;
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        warnOnce(QStringLiteral("was written by a newer version"));
        db.close();
        return false;
    }
    if (version < 1) {
        if (!db.transaction()) {
            warnOnce(QStringLiteral("cannot be written: ") + db.lastError().text());
            db.close();
            return false;
        }
        const bool ok = query.exec(QStringLiteral(
                                        "CREATE TABLE IF NOT EXISTS clickouts ("
                                        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                        " opened_at TEXT NOT NULL,"
                                        " kind TEXT NOT NULL,"
                                        " address TEXT NOT NULL,"
                                        " item_address TEXT NOT NULL DEFAULT '',"
                                        " item_name TEXT NOT NULL DEFAULT '',"
                                        " price TEXT NOT NULL DEFAULT '',"
                                        " rebate_rate TEXT NOT NULL DEFAULT '',"
                                        " rebate_amount TEXT NOT NULL DEFAULT '',"
                                        " client_code TEXT NOT NULL DEFAULT '')"))
            && query.exec(QStringLiteral("PRAGMA user_version = 1"));
        if (!ok || !db.commit()) {
            warnOnce(QStringLiteral("cannot be set up: ") + query.lastError().text());
            db.rollback();
            db.close();
            return false;
        }
    }
    m_opened = true;
    return true;
}

bool ClickoutLog::append(const Clickout &c)
{
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        warnOnce(QStringLiteral("cannot be written: ") + db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO clickouts (opened_at, kind, address, item_address, item_name, price,"
                                 " rebate_rate, rebate_amount, client_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QStringList values{c.openedAt.toUTC().toString(Qt::ISODate), c.kind, c.address, c.itemAddress, c.itemName,
                             c.price, c.rebateRate, c.rebateAmount, c.clientCode};
    for (const QString &v : values)
        query.addBindValue(v.isNull() ? QStringLiteral("") : v);
    if (!query.exec() || !db.commit()) {
        warnOnce(QStringLiteral("cannot be written: ") + query.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

QList<Clickout> ClickoutLog::all()
{
    QList<Clickout> out;
    if (!open())
        return out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT opened_at, kind, address, item_address, item_name, price, rebate_rate,"
                                   " rebate_amount, client_code FROM clickouts ORDER BY opened_at DESC, id DESC"))) {
        warnOnce(QStringLiteral("cannot be read: ") + query.lastError().text());
        return out;
    }
    while (query.next()) {
        Clickout c;
        c.openedAt = QDateTime::fromString(query.value(0).toString(), Qt::ISODate);
        c.openedAt.setTimeSpec(Qt::UTC);
        c.kind = query.value(1).toString();
        c.address = query.value(2).toString();
        c.itemAddress = query.value(3).toString();
        c.itemName = query.value(4).toString();
        c.price = query.value(5).toString();
        c.rebateRate = query.value(6).toString();
        c.rebateAmount = query.value(7).toString();
        c.clientCode = query.value(8).toString();
        out.append(c);
    }
    return out;
}
