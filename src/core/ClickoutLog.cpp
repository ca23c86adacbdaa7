/*
 * Keeps click-out rows and watch snapshots in one SQLite file, over a Qt connection that is made
 * on first use. Calls that read or write the tables go through open(), which returns at once while
 * the connection is good and otherwise runs setUp(): create the file, check it for damage, bring
 * its schema up to date. Failures end in fail(), which stores the message and the busy flag and
 * closes the connection, so the next call sets it up again. Qt ties a connection to the thread
 * that created it, so an object has to stay on the thread of its first use.
 */
#include "core/ClickoutLog.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <QtDebug>

namespace {

// Numbers the connections: Qt finds them by a name shared across the process, so two objects with
// the same name would use, and close, one connection. Atomic because objects may be made on
// different threads.
QAtomicInt g_connections;

// Schema changes go through user_version: each step brings the database one version on.
// 1: the click-outs; 2: the mall shop and what the buyer adds for a claim; 3: the account the
// click was made under (empty on the rows kept before).
constexpr int kSchemaVersion = 3;

// readRows() takes the full row by position, id at 0 to account_name at 15, so a column added or
// moved here has to be changed there too.
const char *const kColumns = "id, opened_at, kind, address, item_address, item_name, shop, price, rebate_rate,"
                             " rebate_amount, client_code, order_number, amount_paid, purchased_at, not_bought, account_name";

// SQLite's "file is not a database" and "database disk image is malformed".
bool IsDamage(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("26") || code == QLatin1String("11");
}

// SQLite's SQLITE_BUSY and SQLITE_LOCKED: another connection holds a lock.
bool IsBusy(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

// Sets exactly read and write for the owner, dropping whatever group or others had.
bool OwnerOnly(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// Touches no file: a path that cannot be used shows up at the first call that needs the record.
ClickoutLog::ClickoutLog(const QString &path, int busyTimeoutMs)
    : m_path(path.isEmpty() ? defaultPath() : path),
      m_connection(QStringLiteral("kestrova-clickouts-%1").arg(g_connections.fetchAndAddRelaxed(1))),
      m_busyTimeoutMs(busyTimeoutMs)
{
}

ClickoutLog::~ClickoutLog()
{
    if (QSqlDatabase::contains(m_connection)) {
        // The temporary QSqlDatabase is gone at the end of this statement, as removeDatabase()
        // requires that no copy of the connection is still in use. Passing false keeps Qt from
        // opening the connection just to close it.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString ClickoutLog::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kestrova/kestrova.db");
}

// Returns false in every case, so that callers can write "return fail(...)". Without a `cause` the
// failure counts as not busy. `cause` must be the caller's own copy of the error, taken before a
// rollback or a close can replace it.
bool ClickoutLog::fail(const QString &what, const QSqlError *cause)
{
    m_lastError = what;
    m_busy = cause && IsBusy(*cause);
    qWarning().noquote() << "click-out record" << QDir::toNativeSeparators(m_path) << what;
    // Opened afresh on the next use.
    m_opened = false;
    // The next opening may meet another file, for example a new one after a damaged record was
    // moved aside, so the watch table has to be asked for again.
    m_watchTable = false;
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
    return false;
}

// With a file moved aside, the first call for Dialog gets the text and the second an empty string,
// while Clickout still has its own to take. A call made before any move leaves the flag alone and
// so does not use up the notice.
QString ClickoutLog::takeMovedAsideNotice(Place place)
{
    bool &told = place == Place::Dialog ? m_dialogTold : m_clickoutTold;
    if (m_movedAside.isEmpty() || told)
        return QString();
    told = true;
    return QStringLiteral("购买记录文件已损坏，已移到 %1 保存，并新建了购买记录。")
        .arg(QDir::toNativeSeparators(m_movedAside));
}

// Closes the connection first, because Windows refuses to rename a file that is open. On success
// m_path is free and the caller has to build a new record there; if the rename fails, the damaged
// file stays where it was and fail() has the reason.
bool ClickoutLog::moveAsideDamaged()
{
    QSqlDatabase::database(m_connection, false).close();
    QString aside = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second move within the same second would meet a name already taken: after
    // "kestrova.db.damaged-20250102-030405" comes the same name with "~2", then "~3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    if (!QFile::rename(m_path, aside))
        return fail(QStringLiteral("购买记录文件已损坏，且无法移走：") + QDir::toNativeSeparators(m_path));
    OwnerOnly(aside);
    // A journal left beside the damaged file belongs to it, never to the new record.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        // SQLite finds a journal by the database's file name alone. One left here could be played
        // back into the new file, and the damaged copy would lose what may help to recover it.
        const QString side = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && QFile::rename(side, aside + QLatin1String(suffix)))
            OwnerOnly(aside + QLatin1String(suffix));
    }
    m_movedAside = aside;
    qWarning().noquote() << "click-out record" << QDir::toNativeSeparators(m_path) << "was damaged, moved to"
                         << QDir::toNativeSeparators(aside);
    return true;
}

// The quick path for the calls that follow the first. m_opened is set at the end of a complete
// setUp() and dropped by fail(), so while it is true m_lastError is empty. Once a newer schema has
// been seen, the file is not opened again by this object.
bool ClickoutLog::open()
{
    if (m_opened)
        return true;
    if (m_newer)
        return fail(QStringLiteral("购买记录由较新版本的 Kestrova 建立，本版本不能写入，请使用新版本。"));
    return setUp(true);
}

// Runs in a fixed order: file, connection, damage check, schema steps, index. `allowMoveAside` is
// true on the call from open() and false on the one made after a move, so one opening moves at
// most one file aside and cannot recurse without end.
bool ClickoutLog::setUp(bool allowMoveAside)
{
    if (!QFileInfo::exists(m_path)) {
        // Made readable by its owner only before SQLite opens it.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // An empty file is a valid SQLite database with user_version 0, so the schema steps below
        // fill it. NewOnly refuses a file that has appeared since the check above instead of
        // emptying it.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return fail(QStringLiteral("无法建立购买记录文件：") + file.errorString());
    }
    // After a failure the connection is closed but still registered, so it is taken up again;
    // adding the same name a second time would make Qt replace it with a warning.
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                           : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // The file name and the options take effect when the connection opens, so both are set before
    // db.open().
    db.setDatabaseName(m_path);
    if (m_busyTimeoutMs >= 0)
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        return fail(QStringLiteral("无法打开购买记录文件：") + error.text(), &error);
    }

    QSqlQuery query(db);
    bool damaged = false;
    int version = 0;
    // This is the first real read of the file: SQLite opens lazily, so a file that is no database
    // passes db.open() and is found out here.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const QSqlError error = query.lastError();
        damaged = IsDamage(error);
        if (!damaged)
            return fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
    } else {
        // quick_check answers with a single row "ok" when it finds nothing wrong, otherwise with
        // rows that describe the problems, so the first row is enough. It reads the whole file,
        // which is why it runs when the connection is set up and not at every call.
        version = query.value(0).toInt();
        // A file whose pages are damaged still answers its header; the check reads them all.
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
            // A lock taken by another program meanwhile is no damage.
            const QSqlError error = query.lastError();
            if (IsBusy(error))
                return fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
            damaged = true;
        } else if (query.value(0).toString() != QLatin1String("ok")) {
            damaged = true;
        }
    }
    // The statement may still have rows to give and would keep its read lock on the file, in the
    // way of the move or the schema change that follows.
    query.finish();
    if (damaged) {
        // When the move itself failed, fail() has already stored the more exact reason, which is
        // kept.
        if (!allowMoveAside || !moveAsideDamaged())
            return m_lastError.isEmpty() ? fail(QStringLiteral("购买记录文件已损坏。")) : false;
        return setUp(false);
    }
    if (version > kSchemaVersion) {
        m_newer = true;
        return fail(QStringLiteral("购买记录由较新版本的 Kestrova 建立，本版本不能写入，请使用新版本。"));
    }
    // The steps and the new version number commit together, so a failure part way leaves the file
    // at its old version and the next opening starts over. A file at version 1 runs the steps for
    // 2 and 3; a new file, at 0, runs them all and ends with the same columns as an upgraded one.
    if (version < kSchemaVersion) {
        if (!db.transaction()) {
            const QSqlError error = db.lastError();
            return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
        }
        bool ok = true;
        // Stays the table as version 1 had it. A column added here as well as in a later step
        // would make that step's ALTER TABLE fail on a new file.
        if (version < 1) {
            ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS clickouts ("
                                           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                           " opened_at TEXT NOT NULL,"
                                           " kind TEXT NOT NULL,"
                                           " address TEXT NOT NULL,"
                                           " item_address TEXT NOT NULL DEFAULT '',"
                                           " item_name TEXT NOT NULL DEFAULT '',"
                                           " price TEXT NOT NULL DEFAULT '',"
                                           " rebate_rate TEXT NOT NULL DEFAULT '',"
                                           " rebate_amount TEXT NOT NULL DEFAULT '',"
                                           " client_code TEXT NOT NULL DEFAULT '')"));
        }
        if (ok && version < 2) {
            // SQLite accepts a NOT NULL column on a table that has rows only with a default that
            // is not null; existing rows then read as empty.
            for (const char *column : {"shop", "order_number", "amount_paid", "purchased_at"}) {
                ok = ok
                    && query.exec(QStringLiteral("ALTER TABLE clickouts ADD COLUMN %1 TEXT NOT NULL DEFAULT ''")
                                      .arg(QLatin1String(column)));
            }
            ok = ok && query.exec(QStringLiteral("ALTER TABLE clickouts ADD COLUMN not_bought INTEGER NOT NULL DEFAULT 0"));
        }
        if (ok && version < 3)
            ok = query.exec(QStringLiteral("ALTER TABLE clickouts ADD COLUMN account_name TEXT NOT NULL DEFAULT ''"));
        ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!ok || !db.commit()) {
            // `ok` still true means that the commit failed, so the error is the connection's;
            // otherwise it is that of the statement that failed, as no further one ran on `query`.
            // Copied before the rollback.
            const QSqlError error = ok ? db.lastError() : query.lastError();
            db.rollback();
            return fail(QStringLiteral("无法建立购买记录：") + error.text(), &error);
        }
    }
    // The record is read newest first a page at a time; without this index each page would
    // sort the whole table. Older versions read a record with it as before. Made again at
    // the next opening when another program's lock stands in the way now.
    const bool indexed = query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index'"
                                                   " AND name = 'clickouts_by_time'")) && query.next();
    query.finish();
    // A failure costs speed and not correctness, so it is logged and the opening still succeeds.
    // The ascending index serves the descending order too, as SQLite can walk it backwards.
    if (!indexed && !query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS clickouts_by_time ON clickouts (opened_at, id)")))
        qWarning().noquote() << "click-out record" << QDir::toNativeSeparators(m_path)
                             << "index not made:" << query.lastError().text();
    m_opened = true;
    m_lastError.clear();
    m_busy = false;
    return true;
}

// The caller's `c` changes only on success, when it gets its id; after a failure it can be passed
// again as it is.
bool ClickoutLog::append(Clickout &c)
{
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        const QSqlError error = db.lastError();
        return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO clickouts (opened_at, kind, address, item_address, item_name, shop,"
                                 " price, rebate_rate, rebate_amount, client_code, order_number, amount_paid,"
                                 " purchased_at, not_bought, account_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Times are stored as UTC text of fixed width, so that comparing texts compares times:
    // 10:05:09 at +08:00 becomes "2025-03-01T02:05:09Z". The ORDER BY clauses and page() rely on
    // it. These 13 values and the two bound after the loop must follow the column order of the
    // INSERT.
    const QStringList values{c.openedAt.toUTC().toString(Qt::ISODate), c.kind, c.address, c.itemAddress, c.itemName,
                             c.shop, c.price, c.rebateRate, c.rebateAmount, c.clientCode, c.orderNumber,
                             c.amountPaid, c.purchasedAt};
    for (const QString &v : values)
        query.addBindValue(v.isNull() ? QStringLiteral("") : v);
    query.addBindValue(c.notBought ? 1 : 0);
    query.addBindValue(c.accountName.isNull() ? QStringLiteral("") : c.accountName);
    const bool inserted = query.exec();
    if (!inserted || !db.commit()) {
        const QSqlError error = inserted ? db.lastError() : query.lastError();
        db.rollback();
        return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
    }
    c.id = query.lastInsertId().toLongLong();
    m_lastError.clear();
    m_busy = false;
    return true;
}

bool ClickoutLog::runRowUpdate(QSqlQuery &query)
{
    // An update of one row by its id: a row that is no longer there is said, not ignored.
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
    }
    // SQLite counts the rows the WHERE matched, even when the new values equal the old, so saving
    // the same text twice still gives 1. An id that is gone gives 0 and is reported as a failure
    // that is not busy.
    if (query.numRowsAffected() != 1)
        return fail(QStringLiteral("购买记录中已没有这一行。"));
    return true;
}

// Replaces all three texts together: a caller that changes one has to pass the other two as they
// are, since an empty one clears what was kept.
bool ClickoutLog::setOrder(qint64 id, const QString &orderNumber, const QString &amountPaid, const QString &purchasedAt)
{
    if (!open())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE clickouts SET order_number = ?, amount_paid = ?, purchased_at = ? WHERE id = ?"));
    query.addBindValue(orderNumber.isNull() ? QStringLiteral("") : orderNumber);
    query.addBindValue(amountPaid.isNull() ? QStringLiteral("") : amountPaid);
    query.addBindValue(purchasedAt.isNull() ? QStringLiteral("") : purchasedAt);
    query.addBindValue(id);
    return runRowUpdate(query);
}

bool ClickoutLog::setNotBought(qint64 id, bool notBought)
{
    if (!open())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE clickouts SET not_bought = ? WHERE id = ?"));
    query.addBindValue(notBought ? 1 : 0);
    query.addBindValue(id);
    return runRowUpdate(query);
}

// `query` must already have run. `lean` tells which SELECT it was: true for the eight columns of
// allForCheck(), false for kColumns. With the wrong flag the values would land in the wrong fields
// without an error.
QList<Clickout> ClickoutLog::readRows(QSqlQuery &query, bool lean)
{
    QList<Clickout> out;
    // The few kinds and client codes are shared between rows rather than kept once a row.
    QHash<QString, QString> shared;
    // Gives back the copy of an equal text already met in this read. QString copies share one
    // buffer, so 10,000 rows of kind "item" hold that text once.
    const auto share = [&shared](const QString &text) {
        auto it = shared.constFind(text);
        if (it == shared.cend())
            it = shared.insert(text, text);
        return *it;
    };
    while (query.next()) {
        Clickout c;
        c.id = query.value(0).toLongLong();
        c.openedAt = QDateTime::fromString(query.value(1).toString(), Qt::ISODate);
        // Keeps the clock reading and marks it as UTC, so a text without the closing "Z", which Qt
        // would take as local time, still means UTC.
        c.openedAt.setTimeSpec(Qt::UTC);
        c.kind = share(query.value(2).toString());
        if (lean) {
            c.itemName = query.value(3).toString();
            c.price = query.value(4).toString();
            c.clientCode = share(query.value(5).toString());
            c.notBought = query.value(6).toInt() != 0;
            c.shop = share(query.value(7).toString());
            out.append(c);
            continue;
        }
        c.address = query.value(3).toString();
        c.itemAddress = query.value(4).toString();
        c.itemName = query.value(5).toString();
        c.shop = query.value(6).toString();
        c.price = query.value(7).toString();
        c.rebateRate = query.value(8).toString();
        c.rebateAmount = query.value(9).toString();
        c.clientCode = share(query.value(10).toString());
        c.orderNumber = query.value(11).toString();
        c.amountPaid = query.value(12).toString();
        c.purchasedAt = query.value(13).toString();
        c.notBought = query.value(14).toInt() != 0;
        c.accountName = share(query.value(15).toString());
        out.append(c);
    }
    // next() returns false at the end and on an error alike. After an error the rows read so far
    // are dropped, so a cut-off record cannot pass for a whole one.
    if (query.lastError().isValid()) {
        const QSqlError error = query.lastError();
        fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
        return {};
    }
    m_lastError.clear();
    m_busy = false;
    return out;
}

// An empty list can mean no rows or a failed read; lastError() tells them apart.
QList<Clickout> ClickoutLog::all()
{
    if (!open())
        return {};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Set before the query runs, so that Qt does not keep its own copy of the rows passed, beside
    // the list being built.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM clickouts ORDER BY opened_at DESC, id DESC").arg(QLatin1String(kColumns)))) {
        const QSqlError error = query.lastError();
        fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
        return {};
    }
    return readRows(query, false);
}

QList<Clickout> ClickoutLog::allForCheck()
{
    if (!open())
        return {};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, opened_at, kind, item_name, price, client_code, not_bought, shop"
                                   " FROM clickouts ORDER BY opened_at DESC, id DESC"))) {
        const QSqlError error = query.lastError();
        fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
        return {};
    }
    return readRows(query, true);
}

// Takes only the id and time of `after`. Rows added later are newer than it, so they neither shift
// nor repeat what the next page shows. SQLite takes a negative `limit` as no limit.
QList<Clickout> ClickoutLog::page(const Clickout &after, int limit)
{
    if (!open())
        return {};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // Keyed on the last row shown, not an offset: a page deep in a long record costs as
    // little as the first.
    if (after.id == 0) {
        query.prepare(QStringLiteral("SELECT %1 FROM clickouts ORDER BY opened_at DESC, id DESC LIMIT ?")
                          .arg(QLatin1String(kColumns)));
    } else {
        // The id settles clicks of the same second: after row 41 at 02:05:09 come the rows of that
        // second with an id below 41, then the earlier ones. Comparing the time alone would skip
        // the rest of that second.
        query.prepare(QStringLiteral("SELECT %1 FROM clickouts WHERE opened_at < ? OR (opened_at = ? AND id < ?)"
                                     " ORDER BY opened_at DESC, id DESC LIMIT ?")
                          .arg(QLatin1String(kColumns)));
        const QString at = after.openedAt.toUTC().toString(Qt::ISODate);
        query.addBindValue(at);
        query.addBindValue(at);
        query.addBindValue(after.id);
    }
    query.addBindValue(limit);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
        return {};
    }
    return readRows(query, false);
}

qint64 ClickoutLog::count()
{
    if (!open())
        return -1;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM clickouts")) || !query.next()) {
        const QSqlError error = query.lastError();
        fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
        return -1;
    }
    m_lastError.clear();
    m_busy = false;
    return query.value(0).toLongLong();
}

// Needs an open connection, so callers run open() first. The table is made outside the numbered
// schema steps, which leaves user_version as it is.
bool ClickoutLog::makeWatchTable()
{
    if (m_watchTable)
        return true;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS watch_snapshots ("
                                   " code TEXT PRIMARY KEY,"
                                   " taken_at TEXT NOT NULL,"
                                   " data BLOB NOT NULL)"))) {
        const QSqlError error = query.lastError();
        return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
    }
    m_watchTable = true;
    return true;
}

bool ClickoutLog::saveWatchSnapshot(const QString &code, const QByteArray &data)
{
    if (!open() || !makeWatchTable())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // `code` is the primary key, so the old row for the same code gives way to the new one in a
    // single statement.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO watch_snapshots (code, taken_at, data) VALUES (?, ?, ?)"));
    query.addBindValue(code.isNull() ? QStringLiteral("") : code);
    query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    query.addBindValue(data.isNull() ? QByteArray("") : data);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        return fail(QStringLiteral("无法写入购买记录：") + error.text(), &error);
    }
    m_lastError.clear();
    m_busy = false;
    return true;
}

// Both pointers must be valid. True with *found false means that the code has no snapshot; false
// means that the read failed. Both outputs are reset first, so a failure leaves nothing from an
// earlier call in them.
bool ClickoutLog::loadWatchSnapshot(const QString &code, QByteArray *data, bool *found)
{
    *found = false;
    data->clear();
    if (!open() || !makeWatchTable())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT data FROM watch_snapshots WHERE code = ?"));
    // A null code becomes an empty one, as in saveWatchSnapshot(), so both find the same row; a
    // NULL would match none with "=".
    query.addBindValue(code.isNull() ? QStringLiteral("") : code);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        return fail(QStringLiteral("无法读取购买记录：") + error.text(), &error);
    }
    if (query.next()) {
        *found = true;
        *data = query.value(0).toByteArray();
    }
    m_lastError.clear();
    m_busy = false;
    return true;
}
