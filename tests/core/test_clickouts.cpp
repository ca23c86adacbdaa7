// The click-out record and what is made of it, without any widget: rows kept with their
// fields in a private database, a damaged file moved aside and a newer one left alone, the
// states against the purchase lists (one purchase for one click-out, each code its own list,
// a list not read to its end concluding nothing), every page read, and the claim text.

#include "TestHome.h"
#include "CallsEnded.h"
#include "FakeService.h"
#include "RecordWarnings.h"

#include "core/AppConfig.h"
#include "core/ClickoutLog.h"
#include "core/ClickoutRecord.h"
#include "core/ClickoutReport.h"
#include "core/Client.h"
#include "core/ListReader.h"
#include "service/HttpClient.h"
#include "service/Protocol.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

using ClickoutReport::State;

namespace {
// The one fixed present for the record and matching tests. It goes to Reconcile as its last
// argument, so ages such as 14.9 or 20 days come out the same whatever the real clock says.
const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0, 0), Qt::UTC);

// An item row with its fields filled in to agree with one another: 7% of 59.99 is 4.1993, hence
// the rebate 4.20. The id is left for append() to fill in. The default client code is the one
// mallClickout() uses, so a test that needs two separate lists has to pass its own code.
Clickout itemClickout(const QString &name, const QDateTime &when, const QString &code = QStringLiteral("123456789012"))
{
    Clickout c;
    c.openedAt = when;
    c.kind = QStringLiteral("item");
    c.address = QStringLiteral("http://rebate.example.com/buy?id=7");
    c.itemAddress = QStringLiteral("http://auction1.paipai.com/7");
    c.itemName = name;
    c.price = QStringLiteral("59.99");
    c.rebateRate = QStringLiteral("7");
    c.rebateAmount = QStringLiteral("4.20");
    c.clientCode = code;
    return c;
}

// A record that already holds one click-out, a day old.
bool appendEarlierClickout(const QString &path)
{
    // The log lives no longer than this function, so the caller's own ClickoutLog, ClickoutRecord
    // or raw connection starts from a file that already has its table and one row.
    ClickoutLog log(path);
    Clickout c = itemClickout("before", kNow.addDays(-1));
    return log.append(c);
}

// The mall counterpart of itemClickout(). It has no item address and no rebate rate or amount,
// which claimText() relies on when it checks that unknown fields leave no trace. The price is a
// parameter because an empty one makes the row impossible to check against the mall list.
Clickout mallClickout(const QString &price, const QDateTime &when)
{
    Clickout c;
    c.openedAt = when;
    c.kind = QStringLiteral("mall");
    c.address = QStringLiteral("http://shop.example.com/offer/9");
    c.shop = QStringLiteral("乐购商城");
    c.itemName = QStringLiteral("电水壶");
    c.price = price;
    c.clientCode = QStringLiteral("123456789012");
    return c;
}

// Works on its own copy, so one base row can serve many cases. The fraction counts: 14.9 days is
// about 1287360 seconds and 15.01 days about 1296864, one on either side of the 1296000 seconds
// that make 15 days.
Clickout daysOld(Clickout c, double days)
{
    c.openedAt = kNow.addSecs(-qint64(days * 24 * 3600));
    return c;
}

// A service time as the mall list gives it, `days` and `secs` before kNow, in the service's zone.
QString serviceTime(double days, qint64 secs = 0, const QTimeZone &zone = AppConfig::defaultServiceTimeZone())
{
    // The text carries no zone, so whoever parses it has to be told the zone separately, as mall()
    // does through serviceZone. A negative `secs` moves the time later: serviceTime(3, -12) in UTC
    // gives 2026-12-13 12:00:12, twelve seconds after a click made exactly three days before kNow.
    return kNow.addSecs(-qint64(days * 24 * 3600) - secs).toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

#ifdef Q_OS_UNIX
// This process in another zone, set through TZ while it lives; the zone before it comes back.
class LocalZone
{
public:
    // Both members are read before the body overwrites TZ. Whether the variable existed is kept
    // apart from its value, because qgetenv() gives an empty array both for an unset TZ and for an
    // empty one, and the two mean different things when the zone is put back.
    explicit LocalZone(const QByteArray &zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has already worked out; tzset() makes it read TZ again.
        // The destructor needs the same call after it restores the variable.
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would restore TZ a second time, possibly while another LocalZone is in force, so
    // copying is ruled out. With no move constructor either, std::optional has to build the object
    // in place with emplace().
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    bool m_had;
    QByteArray m_before;
};
#endif

// What reading one code's PaiPai list produced. The mall fields are not touched, so a mall
// click-out checked against this has no list of its own to be found in. Passing complete = false
// stands for a reading that ended early: purchases seen still count, but the absence of one proves
// nothing.
ClickoutReport::CodeLists paipai(const QList<ClickoutReport::PaipaiPurchase> &purchases, bool complete = true)
{
    ClickoutReport::CodeLists lists;
    lists.paipaiRead = true;
    lists.paipaiComplete = complete;
    lists.paipai = purchases;
    return lists;
}

// The same for the mall list, always read to its end here. The zone travels with the list because
// the purchase times in it are bare local times of the service.
ClickoutReport::CodeLists mall(const QList<ClickoutReport::MallPurchase> &purchases,
                               const QTimeZone &serviceZone = AppConfig::defaultServiceTimeZone())
{
    ClickoutReport::CodeLists lists;
    lists.mallRead = true;
    lists.mallComplete = true;
    lists.mall = purchases;
    lists.serviceZone = serviceZone;
    return lists;
}

// States are compared as their display texts, so a failed case prints words that can be read
// against the expected list instead of enum numbers.
QStringList stateTexts(const QList<State> &states)
{
    QStringList out;
    for (State s : states)
        out << ClickoutReport::StateText(s);
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file. Callers compare with
// known non-empty content, so either one fails the comparison.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. A short write counts as failure, because a fixture that is only
// partly written would test another kind of damage than the one meant.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Counts rows through a connection of its own, independent of ClickoutLog. The result stays -1
// when the file cannot be opened or the query fails, for instance while another connection holds
// an exclusive lock, so it is never mistaken for an empty table and a QTRY_COMPARE on it simply
// polls again.
int rowCount(const QString &path)
{
    int count = -1;
    {
        // The inner block ends the life of the query and of the QSqlDatabase handle before
        // removeDatabase() runs. Qt warns that a connection is still in use, and breaks its
        // queries, when it is removed while such objects exist. The other raw connections that are
        // opened in a block follow the same pattern.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT count(*) FROM clickouts") && q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("count");
    return count;
}
} // namespace

// Qt Test runs the private slots, and a slot named X_data supplies the rows for X, which runs once
// for each row. Tests that need a database make it in their own temporary directory;
// claimNamesTheAccountOfTheClick() is the exception and uses the default path, so it cleans up
// there itself.
class TestClickouts : public QObject
{
    Q_OBJECT

private slots:
    // Amounts as a buyer types them, and what is refused.
    void amountsInCents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cents");  // -1: refused
        QTest::newRow("whole") << "59" << qint64(5900);
        QTest::newRow("one decimal") << "57.8" << qint64(5780);
        QTest::newRow("two decimals") << "57.80" << qint64(5780);
        QTest::newRow("with 元") << "57.80元" << qint64(5780);
        QTest::newRow("blank before 元, blanks around") << "  12 \t元 " << qint64(1200);
        // The longest whole part taken is twelve digits: 999999999999 yuan becomes 99999999999900
        // cents, far inside a qint64. One digit more is refused in the next row by its length,
        // long before the multiplication by 100 could overflow.
        QTest::newRow("twelve digits") << "999999999999" << qint64(99999999999900);
        QTest::newRow("thirteen digits") << "1234567890123" << qint64(-1);
        QTest::newRow("three decimals") << "1.234" << qint64(-1);
        QTest::newRow("point without decimals") << "12." << qint64(-1);
        QTest::newRow("decimals only") << ".5" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("comma") << "1,5" << qint64(-1);
        QTest::newRow("元 alone") << "元" << qint64(-1);
        QTest::newRow("元 first") << "元12" << qint64(-1);
        // Unicode counts these characters as digits, so a check based on QChar::isDigit() would
        // let them through. ASCII digits are what the parser accepts.
        QTest::newRow("full-width digits") << "１２" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void amountsInCents()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cents);
        // -7 is neither a possible amount nor the table's mark for refusal. If it is still there
        // after a refused text, ParseCents left the caller's variable alone.
        qint64 parsed = -7;
        QCOMPARE(ClickoutReport::ParseCents(text, &parsed), cents >= 0);
        if (cents >= 0)
            QCOMPARE(parsed, cents);
        else
            QCOMPARE(parsed, qint64(-7));
    }

    void rowsKeptWithTheirFields()
    {
        QTemporaryDir dir;
        // The folder "sub" does not exist yet, so the log has to create the directory on its way
        // to the file.
        const QString path = dir.filePath("sub/kestrova.db");
        const QDateTime older(QDate(2026, 12, 1), QTime(8, 30, 5), Qt::UTC);
        const QDateTime newer(QDate(2026, 12, 2), QTime(9, 0, 0), Qt::UTC);
        qint64 itemId = 0;
        {
            // Everything is written through this log, which then goes out of scope. The checks
            // further down therefore see what reached the file and not something an object still
            // held in memory.
            ClickoutLog log(path);
            Clickout item = itemClickout(QStringLiteral("纯棉T恤"), older);
            QVERIFY(log.append(item));
            QVERIFY(item.id > 0);
            itemId = item.id;
            Clickout offer = mallClickout("89.00", newer);
            QVERIFY(log.append(offer));
            QVERIFY(offer.id > item.id);
            // The order number has 21 digits, more than a 64-bit integer can hold, so it has to
            // stay text all the way into the table and back.
            QVERIFY(log.setOrder(itemId, "202612160001234567890", "57.80", "2026-12-01 20:15"));
            QVERIFY(log.setNotBought(offer.id, true));
            QVERIFY(!log.setNotBought(offer.id + 100, true));  // no such row: said, not ignored
            QVERIFY(!log.lastError().isEmpty());
        }
#ifdef Q_OS_UNIX
        struct stat st = {};
        // The record holds what someone bought and under which code, so group and others get no
        // access. The mask keeps the permission bits and drops the file type that st_mode also
        // carries.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA user_version") && q.next());
            // The schema version current code writes. upgradesEarlierVersion() expects the same 3
            // after an upgrade, and unusableRecord() uses 4 as a version from the future, so a new
            // schema version means changing all three.
            QCOMPARE(q.value(0).toInt(), 3);
            QVERIFY(q.exec("SELECT opened_at, item_name, order_number, not_bought FROM clickouts ORDER BY id"));
            QVERIFY(q.next());
            // Times are stored as ISO text in UTC with a trailing Z. Text in this form sorts in
            // order of time and does not depend on the zone of the computer that wrote it.
            QCOMPARE(q.value(0).toString(), QString("2026-12-01T08:30:05Z"));
            QCOMPARE(q.value(2).toString(), QString("202612160001234567890"));
            db.close();
        }
        QSqlDatabase::removeDatabase("check");

        ClickoutLog again(path);
        const QList<Clickout> all = again.all();
        QCOMPARE(all.size(), 2);
        const Clickout &offer = all[0];  // newest first
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas of a bare initializer list would split QCOMPARE's arguments.
        QCOMPARE((QStringList{offer.kind, offer.shop, offer.itemName, offer.price}),
                 (QStringList{"mall", "乐购商城", "电水壶", "89.00"}));
        QVERIFY(offer.notBought);
        const Clickout &item = all[1];
        QCOMPARE(item.id, itemId);
        QCOMPARE(item.openedAt, older);
        QCOMPARE((QStringList{item.itemName, item.itemAddress, item.rebateAmount, item.clientCode, item.orderNumber,
                              item.amountPaid, item.purchasedAt}),
                 (QStringList{"纯棉T恤", "http://auction1.paipai.com/7", "4.20", "123456789012",
                              "202612160001234567890", "57.80", "2026-12-01 20:15"}));
        QVERIFY(!item.notBought);
    }

    // A record made by an earlier version is upgraded in place: its rows are kept, with what
    // they held, and gain the new columns empty (no account: nobody knows it now).
    void upgradesEarlierVersion_data()
    {
        // The user_version the old file is given, which also decides which columns it is built
        // with. Both versions have to end at the current one.
        QTest::addColumn<int>("version");
        QTest::newRow("first version") << 1;
        QTest::newRow("second version") << 2;
    }

    void upgradesEarlierVersion()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The table as version 1 had it: no shop, order, payment, purchase time, not-bought
            // mark or account. It is written out as literal SQL so that changes to the current
            // schema cannot alter what this test upgrades from.
            QVERIFY(q.exec("CREATE TABLE clickouts (id INTEGER PRIMARY KEY AUTOINCREMENT, opened_at TEXT NOT NULL,"
                           " kind TEXT NOT NULL, address TEXT NOT NULL, item_address TEXT NOT NULL DEFAULT '',"
                           " item_name TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '',"
                           " rebate_rate TEXT NOT NULL DEFAULT '', rebate_amount TEXT NOT NULL DEFAULT '',"
                           " client_code TEXT NOT NULL DEFAULT '')"));
            QVERIFY(q.exec("INSERT INTO clickouts (opened_at, kind, address, item_name, client_code)"
                           " VALUES ('2026-11-01T10:00:00Z', 'item', 'http://r/1', '台灯', '000000000001')"));
            if (version >= 2) {
                // What version 2 added. The order number and the mark are then given real values,
                // because an upgrade that added these columns afresh or rebuilt the table could
                // otherwise lose them unnoticed.
                for (const char *column : {"shop", "order_number", "amount_paid", "purchased_at"})
                    QVERIFY(q.exec(QString("ALTER TABLE clickouts ADD COLUMN %1 TEXT NOT NULL DEFAULT ''").arg(column)));
                QVERIFY(q.exec("ALTER TABLE clickouts ADD COLUMN not_bought INTEGER NOT NULL DEFAULT 0"));
                QVERIFY(q.exec("UPDATE clickouts SET order_number = '9001', not_bought = 1"));
            }
            QVERIFY(q.exec(QString("PRAGMA user_version = %1").arg(version)));
            db.close();
        }
        QSqlDatabase::removeDatabase("old");
        {
            ClickoutLog log(path);
            const QList<Clickout> all = log.all();
            QCOMPARE(all.size(), 1);
            QCOMPARE(all[0].itemName, QString("台灯"));
            QCOMPARE(all[0].clientCode, QString("000000000001"));
            // From version 2 the values must survive; from version 1 the columns are new and hold
            // their defaults, an empty text and false.
            QCOMPARE(all[0].orderNumber, version >= 2 ? QString("9001") : QString());
            QCOMPARE(all[0].notBought, version >= 2);
            QVERIFY(all[0].accountName.isEmpty());
            // With no account recorded, the claim leaves out the whole account line instead of
            // printing it empty.
            QVERIFY(!ClickoutReport::ClaimText(all[0], State::PossiblyMissed).contains("帐号"));
            // Writing to the old row shows that the order columns exist and can be updated, which
            // for a version 1 file means they were added by the upgrade.
            QVERIFY(log.setOrder(all[0].id, "1", "", ""));
            // A row kept now keeps its account beside the old one.
            Clickout item = itemClickout("水杯", kNow);
            item.accountName = QStringLiteral("张三");
            QVERIFY(log.append(item));
            QCOMPARE(log.count(), qint64(2));
            // The new row comes first because the old one is from 2026-11-01, before kNow.
            QCOMPARE(log.all().first().accountName, QStringLiteral("张三"));
        }
        {
            // Looked at again from outside once the log is gone. The version must now be 3, so
            // that the next start does not try to add the same columns again, and the old row's
            // account must be empty, not filled with that of a later click.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "upgraded");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA user_version") && q.next());
            QCOMPARE(q.value(0).toInt(), 3);
            QVERIFY(q.exec("SELECT account_name FROM clickouts ORDER BY id") && q.next());
            QCOMPARE(q.value(0).toString(), QString());
            db.close();
        }
        QSqlDatabase::removeDatabase("upgraded");
    }

    // A damaged file is moved aside (kept, owner only) with the journal left beside it, and a
    // new record started; the buyer is told once in the dialog and once at the next click-out.
    void damagedFileMovedAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << "noise";
        // SQLite calls this one "malformed" rather than "not a database".
        QTest::newRow("header counts more pages than the file has") << "page count";
    }

    void damagedFileMovedAside()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        QByteArray damaged;
        if (damage == "noise") {
            // Fixed noise, the same in every run. The first byte is 13, so the file cannot begin
            // with the "SQLite format 3" text that opens a database.
            damaged.resize(4096);
            for (int i = 0; i < damaged.size(); ++i)
                damaged[i] = char((i * 7919 + 13) % 251);
        } else {
            {
                // The second kind of damage starts from a real record, so that the header is valid
                // except for the one field changed below. The inner block ends the log before its
                // bytes are read.
                ClickoutLog made(path);
                Clickout c = itemClickout("a", kNow);
                QVERIFY(made.append(c));
            }
            damaged = fileBytes(path);
            // The page count at byte 28 is believed while the change counter at 24 matches 92.
            QVERIFY(damaged.size() > 100 && damaged.mid(24, 4) == damaged.mid(92, 4));
            // SQLite header fields are big-endian whatever the machine. The header now claims 1000
            // pages while the file has only a few, which SQLite finds when it compares the two.
            qToBigEndian<quint32>(1000, damaged.data() + 28);
        }
        QVERIFY(writeFile(path, damaged));
        // Its first byte zero: not a hot journal, so SQLite leaves it alone.
        const QByteArray journal = QByteArray(512, '\0') + "pages of the damaged record";
        QVERIFY(writeFile(path + "-journal", journal));
        ClickoutLog log(path);
        // Registered after the log is constructed and before its first use, so the warning has to
        // come from that use: the constructor alone does not examine the file. Qt Test also fails
        // the test if an announced message never arrives, which makes this a check that the damage
        // is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^click-out record .*"));
        QVERIFY(log.all().isEmpty());
        QVERIFY2(log.lastError().isEmpty(), qPrintable(log.lastError()));
        // The file and its journal.
        const QStringList aside = QDir(dir.path()).entryList({"kestrova.db.damaged-*"}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 2);
        // The journal must carry the moved file's new name plus "-journal", the name SQLite
        // derives from a database's own. Left under the old name, it would lie beside the new
        // record, to which its pages do not belong.
        QCOMPARE(aside.at(1), aside.at(0) + "-journal");
        QCOMPARE(log.movedAside(), dir.filePath(aside.first()));
        QFile kept(log.movedAside());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Byte for byte what was written: the damaged file is kept for whatever may still be
        // recovered from it, so nothing may try to repair it first.
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(fileBytes(log.movedAside() + "-journal"), journal);
#ifdef Q_OS_UNIX
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(log.movedAside()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
        // Taking the notice uses it up for that place alone. Dialog and click-out are counted
        // separately, so reading it in one must not silence the other, and a second call for
        // either gives an empty text.
        const QString notice = log.takeMovedAsideNotice(ClickoutLog::Place::Dialog);
        QVERIFY(notice.contains(QDir::toNativeSeparators(log.movedAside())));
        QVERIFY(log.takeMovedAsideNotice(ClickoutLog::Place::Dialog).isEmpty());
        QCOMPARE(log.takeMovedAsideNotice(ClickoutLog::Place::Clickout), notice);
        QVERIFY(log.takeMovedAsideNotice(ClickoutLog::Place::Clickout).isEmpty());
        Clickout c = itemClickout("a", kNow);
        // After the move the same log object goes on with a fresh record. The single row shows
        // that nothing was carried over from the damaged one.
        QVERIFY(log.append(c));
        QCOMPARE(log.all().size(), 1);
    }

    // A record that cannot be used fails every write with a reason; a newer version's record
    // is left exactly as it is.
    void unusableRecord_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder where the file should be") << "folder" << "无法打开";
        QTest::newRow("made by a newer version") << "newer" << "较新版本";
    }

    void unusableRecord()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        if (setup == "folder") {
            // A directory under the file's name makes opening fail for any user, even one whom
            // file permissions do not hold back.
            QVERIFY(QDir().mkpath(path));
        } else {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec("CREATE TABLE clickouts (id INTEGER PRIMARY KEY, opened_at TEXT, kind TEXT, address TEXT)"));
                QVERIFY(q.exec("INSERT INTO clickouts VALUES (1, '2027-01-01T00:00:00Z', 'item', 'http://r/1')"));
                // One above the version current code writes. The table has fewer columns than the
                // current one, so an attempt to use or upgrade it would show.
                QVERIFY(q.exec("PRAGMA user_version = 4"));
                db.close();
            }
            QSqlDatabase::removeDatabase("newer");
        }
        // Each ignoreMessage() call stands for exactly one message. Two are announced because both
        // append() calls below must fail with a warning: the log neither gives up silently after
        // the first failure nor takes the second click-out for written.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^click-out record .*"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^click-out record .*"));
        {
            ClickoutLog log(path);
            Clickout c = itemClickout("a", kNow);
            QVERIFY(!log.append(c));
            QVERIFY2(log.lastError().contains(reason), qPrintable(log.lastError()));
            QVERIFY(!log.append(c));
            // Neither a folder nor a newer record is damage, so nothing may be moved aside.
            // Treating them as damage would hide a good newer record behind an empty one.
            QVERIFY(log.movedAside().isEmpty());
        }
        if (setup == "newer")
            QCOMPARE(rowCount(path), 1);
        QVERIFY(QDir(dir.path()).entryList({"*.damaged-*"}).isEmpty());
    }

    // Pages of the record, each after the last row of the one before: every row once, newest
    // first, rows of the same second by their order of writing.
    void pagesFollowEachOther()
    {
        QTemporaryDir dir;
        ClickoutLog log(dir.filePath("kestrova.db"));
        QList<qint64> expected;  // newest first
        // Seven rows at seconds 0, 0, 1, 1, 2, 2 and 3, so three pairs share a time and only the
        // id can order them. The ids are put in front as they come, which gives the newest-first
        // order directly.
        for (int i = 0; i < 7; ++i) {
            // Two rows a second, written oldest first.
            Clickout c = itemClickout(QString::number(i), kNow.addSecs(i / 2));
            QVERIFY(log.append(c));
            expected.prepend(c.id);
        }
        QCOMPARE(log.count(), qint64(7));
        // The limits put page ends in awkward places. With 2 the pages are 6 5, 4 3, 2 1 and 0,
        // which splits the pairs of equal seconds; a position kept by time alone would skip or
        // repeat a row there. With 7 the first page is full and an empty one must follow; with 50
        // the first page is already short.
        for (const int limit : {1, 2, 3, 7, 50}) {
            QList<qint64> seen;
            // A default Clickout means no row before, so the first page starts at the newest.
            Clickout after;
            // An upper bound in case paging does not move forward. Limit 1 needs the most rounds,
            // seven full pages and one empty one, so ten is enough.
            for (int pages = 0; pages < 10; ++pages) {
                const QList<Clickout> page = log.page(after, limit);
                QVERIFY(log.lastError().isEmpty());
                QVERIFY(page.size() <= limit);
                for (const Clickout &c : page)
                    seen << c.id;
                if (page.size() < limit)
                    break;
                // The last row itself marks the position, which gives page() both the time and the
                // id to go on from.
                after = page.last();
            }
            QCOMPARE(seen, expected);
        }
        QCOMPARE(log.page(Clickout(), 3).first().itemName, QString("6"));
        QCOMPARE(log.allForCheck().size(), 7);
        QCOMPARE(log.allForCheck().first().itemName, QString("6"));
    }

    // Another program holding the record's lock costs the writer a moment, never a click-out:
    // it waits in memory and in the pending file, is written once the lock is gone, and one
    // still pending when the program ends is written at the next start.
    void lockedRecordKeepsClickouts_data()
    {
        // BEGIN IMMEDIATE keeps other connections from writing but lets them read; BEGIN
        // EXCLUSIVE, with a rollback journal, keeps them from reading as well. The writer has to
        // recognise both as a lock and not as a broken record. The second column says whether the
        // record object is destroyed before the lock is released.
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("endWhileLocked");
        QTest::newRow("write lock") << "BEGIN IMMEDIATE" << false;
        QTest::newRow("exclusive lock") << "BEGIN EXCLUSIVE" << false;
        QTest::newRow("write lock to the end") << "BEGIN IMMEDIATE" << true;
        QTest::newRow("exclusive lock to the end") << "BEGIN EXCLUSIVE" << true;
    }

    void lockedRecordKeepsClickouts()
    {
        QFETCH(QString, lock);
        QFETCH(bool, endWhileLocked);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        const QString pending = ClickoutRecord::pendingPath(path);
        QVERIFY(appendEarlierClickout(path));
        // Held by pointer so that the test can destroy it while the lock stands and build a second
        // one on the same path, as a restart of the program would.
        auto record = std::make_unique<ClickoutRecord>(path);
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY2(hold.exec(lock), qPrintable(hold.lastError().text()));
        QList<ClickoutRecord::AppendResult> results;
        for (const char *name : {"first", "second"}) {
            Clickout c = itemClickout(name, kNow);
            c.accountName = QStringLiteral("张三");
            // The answer comes later through the event loop, which the QTRY macros keep running.
            // `results` must therefore outlive the wait.
            record->append(c, this, [&results](const ClickoutRecord::AppendResult &r) { results << r; });
        }
        QTRY_COMPARE(results.size(), 2);
        for (const auto &r : results) {
            // Kept and pending together mean that the click-out is held but not yet in the
            // database. An error text would tell the buyer of a loss that has not happened.
            QVERIFY(r.kept && r.pending);
            QVERIFY(r.error.isEmpty());
        }
        QCOMPARE(record->pendingCount(), 2);
        QVERIFY(QFile::exists(pending));
#ifdef Q_OS_UNIX
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(pending).constData(), &st), 0);
        // The pending file holds the same details as the record, so it gets the same owner-only
        // mode.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
        // Ends the record while its two click-outs cannot be written. From here the pending file
        // is the only place that still has them.
        if (endWhileLocked)
            record.reset();
        QVERIFY(hold.exec("ROLLBACK"));
        hold.finish();
        other.close();
        QSqlDatabase::removeDatabase("other program");
        if (endWhileLocked) {
            QVERIFY(QFile::exists(pending));
            // Still just the earlier row: the lock lasted until after the record was gone, so the
            // two new ones were not written on the way out. They have to come from the pending
            // file once start() runs.
            QCOMPARE(rowCount(path), 1);
            record = std::make_unique<ClickoutRecord>(path);
            record->start();
        }
        // One earlier row and the two held back. The pending file is waited for separately, since
        // it may go only after the rows are in the database; the other order could lose them if
        // the program ended in between.
        QTRY_COMPARE(rowCount(path), 3);
        QTRY_VERIFY(!QFile::exists(pending));
        QTRY_COMPARE(record->pendingCount(), 0);
        const QList<Clickout> all = ClickoutLog(path).all();
        QCOMPARE(all.size(), 3);
        // In the order they were clicked, with what they were clicked with.
        QCOMPARE((QStringList{all[0].itemName, all[1].itemName, all[2].itemName}),
                 (QStringList{"second", "first", "before"}));
        // Both were clicked at kNow, so the time cannot tell them apart. The higher id of "second"
        // shows that the pending rows were written in the order they were clicked.
        QVERIFY(all[0].id > all[1].id);
        QCOMPARE(all[0].openedAt, kNow);
        QCOMPARE(all[0].itemAddress, QString("http://auction1.paipai.com/7"));
        QCOMPARE(all[0].clientCode, QString("123456789012"));
        QCOMPARE(all[0].accountName, QStringLiteral("张三"));
        // A click-out after the lock is written at once.
        bool written = false;
        // With the lock gone and nothing waiting, the answer carries a real row id and is no
        // longer pending. The flag stays false for any other answer, so the wait below then runs
        // out.
        record->append(itemClickout("after", kNow), this, [&written](const ClickoutRecord::AppendResult &r) {
            written = r.kept && !r.pending && r.id > 0;
        });
        QTRY_VERIFY(written);
        QCOMPARE(rowCount(path), 4);
    }

    // A click-out the record cannot take for another reason than a lock is said, not kept
    // pending.
    void unusableRecordSaysWhy()
    {
        // The folder in the file's place will not go away by waiting, unlike a lock. Keeping the
        // click-out pending would promise a write that cannot come, so the answer has to be
        // neither kept nor pending, give the reason, and leave no pending file.
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        QVERIFY(QDir().mkpath(path));
        RecordWarnings warnings;
        ClickoutRecord record(path);
        bool answered = false;
        ClickoutRecord::AppendResult result;
        record.append(itemClickout("a", kNow), this, [&](const ClickoutRecord::AppendResult &r) {
            result = r;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(!result.kept && !result.pending);
        QVERIFY2(result.error.contains("无法打开"), qPrintable(result.error));
        QVERIFY(!QFile::exists(ClickoutRecord::pendingPath(path)));
        QVERIFY(warnings.seen() > 0);
    }

    // A pending file that cannot be read is left as it is, its click-outs not lost: not when a
    // click-out is held back by another program's lock, nor when that one is written after it.
    void unreadablePendingFileKept_data()
    {
        QTest::addColumn<bool>("permissionDenied");
        QTest::newRow("cut off") << false;
        QTest::newRow("not readable by its user") << true;
    }

    void unreadablePendingFileKept()
    {
        QFETCH(bool, permissionDenied);
#ifdef Q_OS_UNIX
        // The superuser may read a file whatever its mode, so the case could not be set up.
        if (permissionDenied && ::geteuid() == 0)
            QSKIP("Permissions do not keep the superuser from reading a file");
#else
        if (permissionDenied)
            QSKIP("File modes are POSIX");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.db");
        const QString pending = ClickoutRecord::pendingPath(path);
        QVERIFY(appendEarlierClickout(path));
        // JSON cut off in the middle of a string, as an interrupted write would leave it. It still
        // shows an item's name, so overwriting or deleting it would destroy something a person
        // could recover.
        const QByteArray earlier = "[{\"openedAt\":\"2026-12-15T10:00:00Z\",\"kind\":\"item\",\"itemName\":\"ear";
        QVERIFY(writeFile(pending, earlier));
        const QFile::Permissions writeOnly = QFile::WriteOwner;
        if (permissionDenied)
            QVERIFY(QFile::setPermissions(pending, writeOnly));
        // What the file holds and that it is the same file, read by the test as it was left.
        const auto pendingAsLeft = [&] {
            if (!QFile::exists(pending))
                return QByteArray("(removed)");
            // QFile::permissions() also reports the rights of the running user, in the 0x0700
            // bits. The mask 0x7077 keeps owner, group and others and drops those, so that the
            // result can be compared with plain WriteOwner.
            const QFile::Permissions ownerGroupOther(0x7077);  // not the flags for the running user
            if (permissionDenied && (QFile::permissions(pending) & ownerGroupOther) != writeOnly)
                return QByteArray("(permissions changed)");
            QFile::setPermissions(pending, writeOnly | QFile::ReadOwner);
            const QByteArray bytes = fileBytes(pending);
            if (permissionDenied)
                QFile::setPermissions(pending, writeOnly);
            return bytes;
        };
        RecordWarnings warnings;
        ClickoutRecord record(path);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY2(hold.exec("BEGIN IMMEDIATE"), qPrintable(hold.lastError().text()));
            bool answered = false;
            ClickoutRecord::AppendResult result;
            record.append(itemClickout("held", kNow), this, [&](const ClickoutRecord::AppendResult &r) {
                result = r;
                answered = true;
            });
            QTRY_VERIFY(answered);
            QVERIFY(result.kept && result.pending);
            // The new click-out is held while the old file cannot be read. It has to wait in
            // memory here, since writing it to the pending file would replace what is there.
            QCOMPARE(pendingAsLeft(), earlier);
            QVERIFY(hold.exec("ROLLBACK"));
            hold.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase("other program");
        // The earlier row and the held one. Writing it is also the moment when the pending file
        // would normally be removed, so its content is checked once more afterwards.
        QTRY_COMPARE(rowCount(path), 2);
        bool idle = false;
        // The row shows up in the database before the record's work is necessarily over. Waiting
        // until it is idle gives a late removal or rewriting of the pending file time to happen
        // before the last look.
        record.whenIdle(this, [&idle] { idle = true; });
        QTRY_VERIFY(idle);
        QCOMPARE(pendingAsLeft(), earlier);
        const QRegularExpression said("^click-out record: pending file .* cannot be read");
        QVERIFY2(!warnings.texts().filter(said).isEmpty(), qPrintable(warnings.texts().join('\n')));
    }

    // One purchase for one click-out, oldest click-out first; each code its own list.
    void reconcileItems()
    {
        const QString a = "111111111111", b = "222222222222";
        const Clickout tee = itemClickout("纯棉T恤", kNow, a);
        // One row of the table: click-outs newest first, the lists by client code, and the
        // expected state of each click-out in the same order. A code missing from `lists` stands
        // for a list that was not read. The flag in a purchase decides between 已返 (true) and 待返利
        // (false).
        struct Case
        {
            const char *name;
            QList<Clickout> clickouts;  // in the record's order
            QHash<QString, ClickoutReport::CodeLists> lists;
            QStringList states;
        };
        // Twenty days old, so it would take the only purchase as the oldest click-out if the mark
        // did not exclude it. The expected result gives the purchase to the 16-day-old one
        // instead.
        Clickout marked = daysOld(tee, 20);
        marked.notBought = true;
        Clickout search = daysOld(tee, 20);
        search.kind = "search";
        // An unnamed item next to a purchase that is also unnamed: two empty names must not count
        // as a match.
        Clickout unnamed = daysOld(tee, 20);
        unnamed.itemName.clear();
        // Two items of one name: the dear one clicked first.
        const auto sameName = [](double days, const QString &price, const QString &rebate) {
            Clickout c = daysOld(itemClickout(QStringLiteral("同名宝贝"), kNow, "111111111111"), days);
            c.price = price;
            c.rebateRate = "10";
            c.rebateAmount = rebate;
            return c;
        };
        // The dear one is the older and would win by age. A purchase at rate 10 with 1.00 cash
        // goes to the cheap one all the same, and " 10 % " with "1.0" counts as equal to that. At
        // rate 12 the pair fits neither click-out, so age decides and the dear one takes it.
        const Clickout dear = sameName(20, "99.00", "9.90"), cheap = sameName(16, "10.00", "1.00");
        // For the cases on how names are written. A shortened name matches as the beginning of the
        // full one: "加厚羽绒服 男女..." fits, while "羽绒服…" stands in the middle of the name and does
        // not, and "…" alone has nothing to compare.
        const auto named = [](const QString &name, double days = 20) {
            return daysOld(itemClickout(name, kNow, "111111111111"), days);
        };
        // Read the first two cases together. A single purchase goes to the 20-day-old click in
        // both; the other click is then left without one, and its age decides: at 1 day it still
        // waits for the receipt, at 16 days it is possibly missed. In the list cut short, the
        // 30-day-old click takes the purchase that was seen, and the 20-day-old one stays
        // unchecked because its purchase may be on a page not read.
        const QList<Case> cases{
            {"two clicks, one purchase", {daysOld(tee, 1), daysOld(tee, 20)}, {{a, paipai({{"纯棉T恤", false}})}},
             {"等待确认收货", "待返利"}},
            {"two clicks, one purchase, both old", {daysOld(tee, 16), daysOld(tee, 20)}, {{a, paipai({{"纯棉T恤", true}})}},
             {"可能漏单", "已返"}},
            {"two clicks, two purchases", {daysOld(tee, 16), daysOld(tee, 20)},
             {{a, paipai({{"纯棉T恤", false}, {"纯棉T恤", true}})}}, {"待返利", "已返"}},
            {"the claim waits 15 days", {daysOld(tee, 14.9), daysOld(tee, 15.01)}, {{a, paipai({})}},
             {"等待确认收货", "可能漏单"}},
            {"each code its own list", {daysOld(tee, 20), itemClickout("纯棉T恤", kNow.addDays(-20), b)},
             {{a, paipai({})}, {b, paipai({{"纯棉T恤", false}})}}, {"可能漏单", "待返利"}},
            {"a code whose list was not read", {daysOld(itemClickout("纯棉T恤", kNow, b), 20)}, {{a, paipai({})}},
             {"未核对"}},
            {"a list not read to its end concludes nothing", {daysOld(tee, 20), daysOld(tee, 30)},
             {{a, paipai({{"纯棉T恤", false}}, false)}}, {"未核对", "待返利"}},
            {"a row marked not bought takes no purchase", {daysOld(tee, 16), marked}, {{a, paipai({{"纯棉T恤", false}})}},
             {"待返利", "未购买"}},
            {"search pages and unnamed items cannot be matched", {search, unnamed}, {{a, paipai({{"", false}})}},
             {"无法核对", "无法核对"}},
            // One name, two items: the purchase goes to the click-out with its rebate, not the older.
            {"one name, the purchase of the cheaper item", {dear, cheap},
             {{a, paipai(ClickoutReport::PaipaiPurchases({PaipaiRecord::parse(QStringLiteral("同名宝贝,10,1.00,0"))}))}},
             {"可能漏单", "待返利"}},
            {"one name, the rate with % and blanks, the cash in other digits", {dear, cheap},
             {{a, paipai({{"同名宝贝", true, " 10 % ", "1.0"}})}}, {"可能漏单", "已返"}},
            {"one name, each item its purchase", {cheap, dear},
             {{a, paipai({{"同名宝贝", false, "10", "9.90"}, {"同名宝贝", true, "10%", "1.00"}})}}, {"已返", "待返利"}},
            {"one name, the cash alike but another rate: by age", {dear, cheap},
             {{a, paipai({{"同名宝贝", false, "12", "1.00"}})}}, {"待返利", "可能漏单"}},
            // Names that differ only in form.
            {"full-width letters", {named("全角ＡＢＣ手机壳")}, {{a, paipai({{"全角ABC手机壳", false}})}}, {"待返利"}},
            {"a run of blanks", {named("空格  宝贝")}, {{a, paipai({{"空格 宝贝", false}})}}, {"待返利"}},
            {"a name shortened with …", {named("加厚羽绒服 男女同款 冬季保暖 长款")},
             {{a, paipai({{"加厚羽绒服 男女同款…", false}})}}, {"待返利"}},
            {"a name shortened with ...", {named("加厚羽绒服 男女同款 冬季保暖 长款")},
             {{a, paipai({{"加厚羽绒服 男女...", true}})}}, {"已返"}},
            {"a shortened name another item's", {named("加厚羽绒服 男女同款"), named("纯棉T恤")},
             {{a, paipai({{"羽绒服…", false}, {"…", false}})}}, {"可能漏单", "可能漏单"}},
            {"the whole name before a shortened one", {named("围巾 灰色", 20), named("围巾 灰色 加长款", 16)},
             {{a, paipai({{"围巾 灰色…", false}, {"围巾 灰色", true}})}}, {"已返", "待返利"}},
        };
        for (const Case &c : cases) {
            // Reconcile returns one state for each click-out in the order given, even though it
            // hands out purchases starting from the oldest.
            const QStringList states = stateTexts(ClickoutReport::Reconcile(c.clickouts, c.lists, kNow));
            QVERIFY2(states == c.states, qPrintable(QString::fromUtf8(c.name) + ": " + states.join(',')));
        }
    }

    // A mall click-out matches a purchase made after it at the listed price.
    void reconcileMall()
    {
        const QString code = "123456789012";
        // Order number and rebate are the same throughout, so a case differs in time, price and
        // status alone. The status 已确认 leads to 已返, the default 待确认 to 待返利.
        const auto purchase = [](const QString &time, const QString &price, const QString &status = "待确认") {
            return ClickoutReport::MallPurchase{"202612160001234567890", time, price, "3.00", status};
        };
        struct Case
        {
            const char *name;
            QList<Clickout> clickouts;
            QList<ClickoutReport::MallPurchase> purchases;
            QStringList states;
            // The zone the service's times are read in. In the last case the purchase reads
            // 2026-12-13 12:00:12 in UTC, 12 seconds after the click. Taken for the computer's
            // +08:00 it would be 04:00:12 UTC, almost eight hours before the click, and would not
            // match.
            QTimeZone serviceZone = AppConfig::defaultServiceTimeZone();
            QByteArray localZone = {};  // this computer's, when not as it is
        };
        const Clickout kettle = mallClickout("89.00", kNow);
        // The buyer's clock fast by `secs`: bought 12 s after the click, as the service's clock had it.
        const auto fastClock = [](qint64 secs) { return serviceTime(3, secs - 12); };
        // Prices are compared as amounts, so "89" equals "89.00" while 89.50 is another purchase.
        // A purchase time that cannot be read makes the click-out 无法核对 even at 20 days, because
        // the purchase at its price might be the right one and calling it missed would be
        // unfounded.
        const QList<Case> cases{
            {"after the click at its price", {daysOld(kettle, 3)}, {purchase(serviceTime(2), "89")}, {"待返利"}},
            {"confirmed", {daysOld(kettle, 3)}, {purchase(serviceTime(2), "89.00", "已确认")}, {"已返"}},
            {"before the click", {daysOld(kettle, 3)}, {purchase(serviceTime(4), "89.00")}, {"等待商城确认"}},
            {"two minutes before the click: the clocks need not agree", {daysOld(kettle, 3)},
             {purchase(serviceTime(3, 120), "89.00")}, {"待返利"}},
            {"another price", {daysOld(kettle, 20)}, {purchase(serviceTime(19), "89.50")}, {"可能漏单"}},
            {"one purchase, two clicks: the older takes it", {daysOld(kettle, 2), daysOld(kettle, 5)},
             {purchase(serviceTime(1), "89.00")}, {"等待商城确认", "待返利"}},
            {"no price in the listing", {daysOld(mallClickout("", kNow), 3)}, {purchase(serviceTime(2), "89.00")},
             {"无法核对"}},
            {"a purchase time that cannot be read", {daysOld(kettle, 20)}, {purchase("昨天", "89.00")}, {"无法核对"}},
            {"the buyer's clock 10 minutes fast", {daysOld(kettle, 3)}, {purchase(fastClock(10 * 60), "89.00")}, {"待返利"}},
            {"the buyer's clock 20 minutes fast", {daysOld(kettle, 3)}, {purchase(fastClock(20 * 60), "89.00")},
             {"等待商城确认"}},
            // The times are the service's whatever zone this computer is in.
            {"the computer at +08:00, the service in UTC", {daysOld(kettle, 3)},
             {purchase(serviceTime(3, -12, QTimeZone::utc()), "89.00")}, {"待返利"}, QTimeZone::utc(), "Asia/Shanghai"},
        };
        for (const Case &c : cases) {
#ifdef Q_OS_UNIX
            if (!c.localZone.isEmpty() && !QTimeZone(c.localZone).isValid())
                QSKIP("time zone not installed");
            // Lives for one round of the loop, so the zone is back before the next case is
            // computed. It stays empty for cases that name no zone.
            std::optional<LocalZone> local;
            if (!c.localZone.isEmpty())
                local.emplace(c.localZone);
#else
            if (!c.localZone.isEmpty())
                continue;  // the zone of the process is set through TZ on POSIX systems only
#endif
            const QStringList states =
                stateTexts(ClickoutReport::Reconcile(c.clickouts, {{code, mall(c.purchases, c.serviceZone)}}, kNow));
            QVERIFY2(states == c.states, qPrintable(QString::fromUtf8(c.name) + ": " + states.join(',')));
        }
        // A mall click-out is never looked for in the PaiPai list, nor an item in the mall list.
        QCOMPARE(stateTexts(ClickoutReport::Reconcile({daysOld(kettle, 20)}, {{code, paipai({{"电水壶", true}})}}, kNow)),
                 QStringList{"未核对"});
        // The mall purchase has the item's own price and a time after its click, so it would match
        // if the kind of click-out were ignored.
        QCOMPARE(stateTexts(ClickoutReport::Reconcile({daysOld(itemClickout("电水壶", kNow), 20)},
                                                      {{code, mall({purchase(serviceTime(1), "59.99")})}}, kNow)),
                 QStringList{"未核对"});
        // Two mall rows share one code and the item has another, so there are two entries and not
        // three. Each one asks for just the list its click-outs can be found in, which saves
        // reading the other.
        const QList<ClickoutReport::ListNeed> needs =
            ClickoutReport::ListsNeeded({kettle, itemClickout("a", kNow, "9"), mallClickout("", kNow)});
        QCOMPARE(needs.size(), 2);
        QVERIFY(needs[0].code == code && needs[0].mall && !needs[0].paipai);
        QVERIFY(needs[1].code == "9" && needs[1].paipai && !needs[1].mall);
    }

    // ListReader: every page is read, one request each, with the page count known after the
    // first; a budget shorter than the list, a stop, a failed page, a malformed page and a short
    // record each end the reading with no further request; a cancel or the context gone while
    // a page is on its way ends it with nothing more asked and nothing run.
    void readsEveryPage()
    {
        // The fake service prepares its answer when the request arrives, with the page number in
        // the record's name. Every page carries one record but states a total of 235, and the
        // reader asks for 12 pages: their number follows from the stated total, not from the
        // records that came.
        FakeService service;
        connect(&service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
            const int page = r.value("page").toInt();
            service.setReply("getlist", QStringLiteral("宝贝%1,5%,1.00,1|235").arg(page));
        });
        HttpClient http;
        QObject context;
        // Builds the options for a PaiPai list with code "1". Options are moved into the reader,
        // so each reading needs a fresh set.
        const auto options = [&service](int maxPages, std::function<bool(int, int)> progress,
                                        std::function<void(ListReader::Result)> done) {
            ListReader::Options o;
            o.kind = ListKind::Paipai;
            o.base = service.base();
            o.code = "1";
            o.maxPages = maxPages;
            o.progress = std::move(progress);
            o.done = std::move(done);
            return o;
        };
        // Reads the list and waits for its end; exactly one end.
        const auto read = [&](int maxPages, std::function<bool(int, int)> progress) {
            // `ends` counts the calls of `done`, so a second end shows as well as a missing one.
            // The callback writes to these locals, which is why the function waits for the end
            // before it returns.
            int ends = 0;
            ListReader::Result result;
            ListReader::read(http, &context, options(maxPages, progress, [&](ListReader::Result r) {
                ++ends;
                result = std::move(r);
            }));
            // On failure the QTRY and QCOMPARE macros run a bare `return`, which would not compile
            // in a lambda that returns a Result. Each is wrapped in a small lambda without a
            // result; a failure is recorded there and the outer function goes on.
            [&] { QTRY_COMPARE(ends, 1); }();
            // A further request would be asked for as the reading ends: it is counted by now.
            [&] { QTRY_VERIFY(callsEnded(http)); }();
            [&] { QCOMPARE(ends, 1); }();
            return result;
        };
        QList<QPair<int, int>> progress;
        // Called before a page is asked for. The page count is unknown until the first answer, so
        // the first call is (1, 1) and the last (12, 12). Returning false ends the reading without
        // asking for that page.
        ListReader::Result result = read(500, [&](int page, int pages) {
            progress << qMakePair(page, pages);
            return true;
        });
        QVERIFY(result.complete);
        QVERIFY(!result.failed);
        QCOMPARE(result.total, 235);
        QCOMPARE(service.count("getlist"), 12);
        QCOMPARE(result.paipai.size(), 12);
        QCOMPARE(result.paipai.last().name, QString("宝贝12"));
        QCOMPARE(result.paipai.last().fields(), (QStringList{"宝贝12", "5%", "1.00", "1"}));
        QVERIFY(result.mall.isEmpty());
        QCOMPARE(result.pageSizes, QList<qsizetype>(12, 1));
        QCOMPARE(progress.first(), qMakePair(1, 1));
        QCOMPARE(progress.last(), qMakePair(12, 12));
        // The request as the server received it has to equal the address Protocol builds for page
        // 12.
        QCOMPARE(service.base() + QString::fromLatin1(service.requests().last().target),
                 Protocol::purchaseListUrl(service.base(), "1", 12));

        // A budget shorter than the list: not complete. A stop: no further request.
        service.clearRequests();
        // Ten pages of twelve. Running out of budget is not an error, so `failed` stays false;
        // `complete` is false too, and that keeps Reconcile from concluding anything from a
        // missing purchase.
        result = read(10, {});
        QVERIFY(!result.complete && !result.failed);
        QCOMPARE(result.paipai.size(), 10);
        QCOMPARE(service.count("getlist"), 10);
        service.clearRequests();
        // Agrees to page 1 and refuses page 2, so one request is made. With pageRead below, the
        // same condition lets two pages through, because that callback runs after a page has been
        // read.
        result = read(500, [](int page, int) { return page < 2; });
        QVERIFY(!result.complete && !result.failed);
        QCOMPARE(service.count("getlist"), 1);
        // A page's own step ends it after that page.
        service.clearRequests();
        bool stopped = false;
        ListReader::Options stopAfterTwo = options(500, {}, [&](ListReader::Result r) {
            stopped = true;
            result = std::move(r);
        });
        // Runs with the page just read and the stated total. It returns true after page 1 and
        // false after page 2, whose record is still part of the result.
        stopAfterTwo.pageRead = [](int page, int total) { return page < 2 && total == 235; };
        ListReader::read(http, &context, std::move(stopAfterTwo));
        QTRY_VERIFY(stopped);
        QVERIFY(!result.complete && !result.failed);
        QCOMPARE(result.paipai.size(), 2);
        QTRY_VERIFY(callsEnded(http));
        QCOMPARE(service.count("getlist"), 2);

        // A page that fails, a page whose total is no number, a short record: failed there.
        struct Case
        {
            const char *name;
            int status;
            QString reply;
            QString error;
        };
        // Page 3 goes wrong each time, after two good ones, so the count of 3 shows that the
        // reading got that far and then asked for nothing more. The short record has three fields,
        // and reading the fourth, at index 3, gives the message about bounds.
        for (const Case &c : {Case{"failed request", 500, QString(), "HTTP status 500"},
                              Case{"malformed total", 200, QStringLiteral("a,1%,0.10,1|x"), "'x' is not a valid integer value"},
                              Case{"short record", 200, QStringLiteral("a,1%,0.10|235"), "List index out of bounds (3)"}}) {
            service.clearRequests();
            // Connections add up: without this the handler of the round before would also run for
            // each request and set its own reply.
            disconnect(&service, &FakeService::requestReceived, this, nullptr);
            connect(&service, &FakeService::requestReceived, this, [&](const FakeService::Request &r) {
                const int page = r.value("page").toInt();
                service.setStatus("getlist", page == 3 ? c.status : 200);
                service.setReply("getlist", page == 3 ? c.reply : QStringLiteral("宝贝%1,5%,1.00,1|235").arg(page));
            });
            result = read(500, {});
            QVERIFY2(result.failed && !result.complete && !result.error.isEmpty(), c.name);
            QCOMPARE(result.error, c.error);
            QCOMPARE(service.count("getlist"), 3);
        }

        // The context gone, or the reading cancelled, while a page is on its way: nothing more
        // is asked, nothing runs.
        service.setDelay("getlist", 300);
        for (const bool cancelled : {false, true}) {
            service.clearRequests();
            bool ended = false;
            {
                // Destroyed at the end of this block, with the page still on its way. In the round
                // without cancel() this alone has to end the reading; dropping the handle does
                // not, since read() above discards it and still gets its result.
                QObject gone;
                ListHandle handle = ListReader::read(http, &gone, options(500, {}, [&](ListReader::Result) { ended = true; }));
                // Waits until the service has the request. Ending earlier would test a reading
                // that had not yet sent anything.
                QTRY_COMPARE(service.count("getlist"), 1);
                QVERIFY(handle.pending());
                if (cancelled) {
                    handle.cancel();
                    QVERIFY(!handle.pending());
                    // Cancelling takes effect at once, without a turn of the event loop.
                    QVERIFY(!http.busy());
                }
            }
            // Gives a late answer the chance to arrive before the checks. Looking straight away
            // would pass even if `done` ran afterwards or a second page were asked for.
            QTRY_VERIFY(callsEnded(http));
            QVERIFY(!ended);
            QCOMPARE(service.count("getlist"), 1);
        }
    }

    // The mall list is read as mall records, from its own address.
    void readsTheMallList()
    {
        FakeService service;
        // One record and a total of 1, so a single page is the whole list. The five fields differ
        // from a PaiPai record's four, and the status is the last of them.
        service.setReply("getmalllist", QStringLiteral("DD1,2026-12-01 10:00:00,9.90,0.50,已确认|1"));
        HttpClient http;
        QObject context;
        ListReader::Options o;
        o.kind = ListKind::Mall;
        o.base = service.base();
        o.code = "7";
        bool ended = false;
        ListReader::Result result;
        o.done = [&](ListReader::Result r) {
            ended = true;
            result = std::move(r);
        };
        ListReader::read(http, &context, std::move(o));
        QTRY_VERIFY(ended);
        QVERIFY(result.complete && !result.failed);
        QVERIFY(result.paipai.isEmpty());
        QCOMPARE(result.mall.size(), 1);
        QCOMPARE(result.mall.first().status, QStringLiteral("已确认"));
        QCOMPARE(service.count("getmalllist"), 1);
        QCOMPARE(service.count("getlist"), 0);
    }

    void claimText()
    {
        Clickout item = itemClickout(QStringLiteral("纯棉T恤"), QDateTime(QDate(2026, 12, 1), QTime(8, 30, 5), Qt::UTC));
        item.orderNumber = "202612160001234567890";
        item.amountPaid = "57.80";
        item.purchasedAt = "2026-12-01 20:15";
        item.accountName = "小王";
        const QString text = ClickoutReport::ClaimText(item, State::PossiblyMissed);
        // Each expected line is looked for together with its line break, so extra text after a
        // value makes it fail. The first entry has no label and is matched as the end of its line.
        for (const QString &line : {ClickoutReport::LocalTimeWithZone(item.openedAt), QStringLiteral("宝贝名称：纯棉T恤"),
                                    QStringLiteral("宝贝地址：http://auction1.paipai.com/7"), QStringLiteral("价格：59.99元"),
                                    QStringLiteral("预计返利：4.20元（7%）"),
                                    QStringLiteral("返利链接：http://rebate.example.com/buy?id=7"),
                                    QStringLiteral("订单编号：202612160001234567890"), QStringLiteral("实付金额：57.80元"),
                                    QStringLiteral("购买时间：2026-12-01 20:15"), QStringLiteral("客户端编号：123456789012"),
                                    QStringLiteral("帐号：小王"), QStringLiteral("核对状态：可能漏单")})
            QVERIFY2(text.contains(line + "\n"), qPrintable(line));
        QVERIFY(QRegularExpression(" [+-]\\d\\d:\\d\\d$").match(ClickoutReport::LocalTimeWithZone(item.openedAt)).hasMatch());

        // A mall row names its shop and offer; nothing unknown is written as an empty field.
        Clickout offer = mallClickout("", kNow);
        const QString mallText = ClickoutReport::ClaimText(offer, State::Unverifiable);
        QVERIFY(mallText.contains("商城：乐购商城\n") && mallText.contains("商品：电水壶\n")
                && mallText.contains("商品地址：http://shop.example.com/offer/9\n"));
        // Parts of lines whose values this click-out lacks. "元（" and "%）" are the joints of the
        // rebate line, and would remain if it were put together from empty values.
        for (const char *absent : {"元（", "%）", "价格", "订单编号", "帐号", "返利链接", "宝贝地址"})
            QVERIFY2(!mallText.contains(absent), qPrintable(absent));
        // With a rate but no amount the claim uses a line of its own for the rate, not the
        // combined form "4.20元（7%）" an item with both gets.
        offer.rebateRate = "5";
        QVERIFY(ClickoutReport::ClaimText(offer, State::Unverifiable).contains("返利比例：5%\n"));
    }

    // Click-outs made under one account, then another, then with nobody signed in: each claim
    // names the account its click was made under, whoever is signed in when it is copied.
    void claimNamesTheAccountOfTheClick()
    {
        // Client is given no path here and its click-outs are read back from the default one. Rows
        // left there by an earlier run would upset the count of three, so the record and its
        // pending file are removed before the test.
        const QString path = ClickoutLog::defaultPath();
        const auto removeRecord = [&path] {
            QFile::remove(path);
            QFile::remove(ClickoutRecord::pendingPath(path));
        };
        removeRecord();  // nothing of an earlier run
        // Removes them again on every way out, including the early return of a failed check.
        const auto clean = qScopeGuard(removeRecord);
        {
            Client client(AppConfig::defaults());
            ClientState &state = client.state();
            state.rndcode = QStringLiteral("123456789012");
            int n = 0;
            // The account changes between clicks, and the empty name stands for nobody signed in.
            // The client code stays the same, so the claims can differ in their account line
            // alone.
            for (const QString &account : {QStringLiteral("张三"), QStringLiteral("李四"), QString()}) {
                state.loggedIn = !account.isEmpty();
                state.userName = account;
                Clickout c = itemClickout(QStringLiteral("click %1").arg(++n), QDateTime());
                c.address += QString::number(n);
                client.recordClickout(c);
            }
            // Someone is signed in again before the writes are waited for. If the account were
            // taken when a row is written, or when a claim is made, click 1 and click 3 would name
            // 李四 too.
            state.loggedIn = true;
            state.userName = QStringLiteral("李四");
            bool idle = false;
            // Writing goes on after recordClickout() returns, so the client has to stay until the
            // record is idle; otherwise the log opened below could find fewer than three rows.
            client.clickoutRecord().whenIdle(this, [&idle] { idle = true; });
            QTRY_VERIFY(idle);
        }
        ClickoutLog log(path);
        // Keyed by item name, so the checks do not depend on the order in which the log returns
        // the rows.
        QHash<QString, QString> claims;
        for (const Clickout &c : log.all())
            claims.insert(c.itemName, ClickoutReport::ClaimText(c, State::PossiblyMissed));
        QCOMPARE(claims.size(), 3);
        for (const QString &claim : std::as_const(claims))
            QVERIFY2(claim.contains(QStringLiteral("客户端编号：123456789012\n")), qPrintable(claim));
        QVERIFY2(claims.value("click 1").contains(QStringLiteral("帐号：张三\n")), qPrintable(claims.value("click 1")));
        QVERIFY2(claims.value("click 2").contains(QStringLiteral("帐号：李四\n")), qPrintable(claims.value("click 2")));
        QVERIFY2(!claims.value("click 3").contains(QStringLiteral("帐号")), qPrintable(claims.value("click 3")));
    }

    // The claim's time is the click's in the buyer's zone, with that zone's offset from UTC.
    void claimTimeInLocalZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("time");
        // All three start from 08:30:05 UTC. Eight hours more gives 16:30:05; New York is on
        // winter time in December, five hours less, 03:30:05; five and a half hours more gives
        // 14:00:05, which also catches an offset whose minutes are dropped.
        QTest::newRow("east of UTC") << QByteArray("Asia/Shanghai") << "2026-12-01 16:30:05 +08:00";
        QTest::newRow("west of UTC") << QByteArray("America/New_York") << "2026-12-01 03:30:05 -05:00";
        QTest::newRow("half an hour") << QByteArray("Asia/Kolkata") << "2026-12-01 14:00:05 +05:30";
    }

    void claimTimeInLocalZone()
    {
#ifdef Q_OS_UNIX
        QFETCH(QByteArray, zone);
        QFETCH(QString, time);
        if (!QTimeZone(zone).isValid())
            QSKIP("time zone not installed");
        // Set before the claim text is made and held to the end of the function, since the
        // conversion to local time uses the zone of the process at that moment.
        const LocalZone local(zone);
        const Clickout item = itemClickout("a", QDateTime(QDate(2026, 12, 1), QTime(8, 30, 5), Qt::UTC));
        const QString text = ClickoutReport::ClaimText(item, State::PossiblyMissed);
        QVERIFY2(text.contains(QStringLiteral("点击时间：") + time + "\n"), qPrintable(text));
        // The first 19 characters are the date and time down to the second; LocalTimeText() gives
        // the same without the offset.
        QCOMPARE(ClickoutReport::LocalTimeText(item.openedAt), time.left(19));
#else
        QSKIP("the local zone is set through TZ on POSIX systems only");
#endif
    }

    void mallWordsNeverTalkOfReceipt()
    {
        // Confirming receipt is a marketplace step: a mall offer not yet in its list waits for
        // the mall, in its state and in its hint; an item still waits for the receipt.
        const QDateTime now = kNow.addDays(1);
        const Clickout offer = mallClickout("89.00", kNow);
        const Clickout item = itemClickout("纯棉T恤", kNow);
        ClickoutReport::CodeLists lists;
        // Both lists were read to the end and are empty. Both click-outs carry the same default
        // code, so one entry serves them, and the kind of the click-out alone leads to the
        // different waiting states.
        lists.paipaiRead = lists.paipaiComplete = lists.mallRead = lists.mallComplete = true;
        const QList<State> states = ClickoutReport::Reconcile({offer, item}, {{offer.clientCode, lists}}, now);
        QCOMPARE(ClickoutReport::StateText(states.at(0)), QString("等待商城确认"));
        QVERIFY(!ClickoutReport::StateHint(states.at(0)).contains("收货"));
        QCOMPARE(ClickoutReport::StateText(states.at(1)), QString("等待确认收货"));
        QVERIFY(ClickoutReport::StateHint(states.at(1)).contains("确认收货"));
    }

    void claimOffered()
    {
        const Clickout item = itemClickout("a", kNow), offer = mallClickout("1", kNow);
        Clickout search = item;
        search.kind = "search";
        // A new State has to be added to this list by hand, or its claims go untested.
        const QList<State> all{State::Unchecked,     State::Rebated,   State::AwaitingRebate,    State::AwaitingReceipt, State::AwaitingMall,
                               State::PossiblyMissed, State::NotBought, State::Unverifiable};
        QStringList offered;
        for (const Clickout &c : {item, offer, search}) {
            for (State s : all) {
                if (ClickoutReport::ClaimOffered(c, s))
                    offered << c.kind + ":" + ClickoutReport::StateText(s);
            }
        }
        // The order follows the loops: click-outs outside, states in the order of `all` inside. Of
        // 24 combinations five offer a claim. 无法核对 does so for the mall alone, where an unreadable
        // time or a missing price can stand in the way, and a search page never does, as it names
        // no item to claim for.
        QCOMPARE(offered, (QStringList{"item:等待确认收货", "item:可能漏单", "mall:等待商城确认", "mall:可能漏单", "mall:无法核对"}));
    }
};

KESTROVA_TEST_GUILESS_MAIN(TestClickouts)
#include "test_clickouts.moc"
