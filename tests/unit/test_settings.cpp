// The settings store and the configuration file.

#include "SettingsFiles.h"
#include "TestMain.h"

#include "core/AppConfig.h"
#include "core/Client.h"
#include "core/ClientCode.h"
#include "base/CodePage.h"
#include "core/SettingsStore.h"
#include "base/AppError.h"
#include "base/LocalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#ifdef Q_OS_WIN
#include <QScopeGuard>

#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// A load that must refuse the store for holding values the program does not write.
static void loadRefusedAsForeign(ClientState &s, SettingsStore::LoadRecord &record)
{
    // QFAIL and QVERIFY2 record the failure and return from this function only, so a caller has to
    // ask QTest::currentTestFailed() before it goes on. The message text is checked because other
    // load failures raise AppError too; record is passed by reference so that the caller can look
    // at what the failed load left in it.
    try {
        SettingsStore::Load(s, &record);
        QFAIL("loaded");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains("含有本程序不写入的值"), qPrintable(e.message()));
    }
}

// Drives SettingsStore, AppConfig and Client against a real store and real files. The settings
// tests share the one store at SettingsStore::location(): init() clears it before each of them,
// and the helpers here write or read it around the code under test. Configuration tests use a
// temporary folder instead. The store is a registry key on Windows and an INI file elsewhere, so
// some tests exist on one platform only: value types and key rights in the registry, modes and
// links for the file.
class TestSettings : public QObject
{
    Q_OBJECT

    static void writeFile(const QString &path, const QByteArray &content)
    {
        // Opening a file for writing does not create the folders above it, and at this point the
        // settings folder may not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        // A file that is missing or cannot be opened gives the same empty array as an empty file.
        // Where a test must tell these apart, it also checks that the file exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QSettings::Format storeFormat() { return SettingsFiles::storeFormat(); }

#ifdef Q_OS_WIN
    // The registry type of each value: the program writes texts only.
    static QMap<QString, DWORD> storedTypes()
    {
        // Walks the key's values by index until the enumeration reports anything but success,
        // which is its normal end too. A key that cannot be opened gives an empty map, so callers
        // also compare the number of entries.
        QMap<QString, DWORD> out;
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return out;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // The size is both input and output: the call needs the room in characters and puts
            // the name's length there. It is set again on every turn, since the length of one name
            // would otherwise be the limit for the next.
            DWORD size = 256, type = 0;
            if (::RegEnumValueW(key, i, name, &size, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            out.insert(QString::fromWCharArray(name, int(size)), type);
        }
        ::RegCloseKey(key);
        return out;
    }
#endif

#ifdef Q_OS_WIN
    // The keys a run begins beside a key it cannot read.
    static QStringList besideKeys()
    {
        QStringList out;
        // Qt lists the subkeys of Software as child groups. The names are returned with the full
        // path in front, in the form QSettings takes, and the test that deletes these keys cuts
        // the root name off again.
        const QSettings software("HKEY_CURRENT_USER\\Software", QSettings::NativeFormat);
        for (const QString &key : software.childGroups()) {
            if (key.startsWith("dealkeep.run-"))
                out.append("HKEY_CURRENT_USER\\Software\\" + key);
        }
        return out;
    }

    // The settings key's rights, changed so that the current user may not read it until
    // restore() (or the end of the scope) puts the old ones back.
    class ReadingDenied
    {
    public:
        ReadingDenied()
        {
            // Only the rights to read and to change the key's security are asked for. Windows
            // checks rights when a key is opened, so this handle can still put the old list back
            // after reading has been denied.
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, READ_CONTROL | WRITE_DAC, &m_key)
                != ERROR_SUCCESS)
                return;
            // The first call has no buffer and serves to learn the size of the old descriptor;
            // nothing may be changed before that descriptor is held in m_old.
            DWORD size = 0;
            ::RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, nullptr, &size);
            m_old.resize(size);
            if (::RegGetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_old.data(), &size) != ERROR_SUCCESS)
                return;
            HANDLE token = nullptr;
            if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
                return;
            // TOKEN_USER holds a pointer to a SID stored further on in the same buffer, so the
            // buffer needs room for both and must stay alive as long as sid is used.
            QByteArray user(256, '\0');
            DWORD got = 0;
            const bool known = ::GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &got);
            ::CloseHandle(token);
            if (!known)
                return;
            PSID sid = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
            m_acl.resize(1024);
            auto *acl = reinterpret_cast<PACL>(m_acl.data());
            SECURITY_DESCRIPTOR sd;
            // Entries are checked in order, so the denial of KEY_READ has to come before the entry
            // that grants everything; the other way round, reading would still be allowed. Writing
            // stays granted, which lets a test notice a program that writes into the key it cannot
            // read. Each step runs only if the one before succeeded, so m_ok becomes true only
            // when the new list is in force.
            m_ok = ::InitializeAcl(acl, DWORD(m_acl.size()), ACL_REVISION)
                && ::AddAccessDeniedAce(acl, ACL_REVISION, KEY_READ, sid)
                && ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, sid)
                && ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)
                && ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)
                && ::RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
        }
        ~ReadingDenied() { restore(); }
        bool ok() const { return m_ok; }
        // The old rights go back before the handle is closed, as they are set through it. Clearing
        // m_key makes a second call do nothing, which is needed because a test may call this
        // itself and the destructor calls it again.
        void restore()
        {
            if (m_key && !m_old.isEmpty())
                ::RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, m_old.data());
            if (m_key)
                ::RegCloseKey(m_key);
            m_key = nullptr;
            m_ok = false;
        }

    private:
        HKEY m_key = nullptr;
        // The descriptor as it was before the change, kept whole to be put back.
        QByteArray m_old;
        // Buffer for the new access list, which the descriptor only points to; it must still be in
        // place when the key's security is set.
        QByteArray m_acl;
        bool m_ok = false;
    };
#endif

    static void clearStore() { SettingsFiles::removeSettings(); }

    // nonText names the one value to be stored as something other than a text, which is how the
    // tests make a load fail at a chosen place; left empty, it singles out none.
    static void writeStore(const QList<QPair<QString, QString>> &values, const QString &nonText = QString())
    {
        SettingsFiles::writeRawSettings(values, nonText);
    }

    static QVariantMap storedValues() { return SettingsFiles::storedValues(); }

    // Loads a kestrova.conf holding `content`; *path receives its name, which messages show.
    static AppConfig loadConfigText(const QByteArray &content, QString *error, QString *path)
    {
        // The folder and the file in it are deleted when this function returns. The path handed
        // back is therefore good only for comparing with messages, and the configuration must be
        // complete by then.
        QTemporaryDir dir;
        *path = dir.filePath("kestrova.conf");
        writeFile(*path, content);
        return AppConfig::loadFrom(*path, error);
    }

#ifdef Q_OS_UNIX
    static int fileMode(const QString &path)
    {
        struct stat st = {};
        // stat() follows links, so for a link this is the mode of its target. A missing file gives
        // -1, which can be compared before and after like any mode.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }
#endif

private slots:
    // QtTest calls this before every test function and again before every row of its table, so no
    // row sees a store left by the one before.
    void init()
    {
        clearStore();
    }

    void location()
    {
#ifdef Q_OS_WIN
        QCOMPARE(SettingsStore::location(), QString("HKEY_CURRENT_USER\\Software\\dealkeep"));
#else
        QCOMPARE(SettingsStore::location(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/dealkeep.ini");
#endif
    }

    void saveWritesAllSixValues()
    {
        ClientState s;
        s.rndcode = "001234567890";
        s.alipay = "12345678901";
        SettingsStore::Save(s);
        const QVariantMap stored = storedValues();
        // The map lists its keys in order of character codes, in which upper case comes before
        // lower case; that puts globalPassword ahead of globalusername.
        QCOMPARE(stored.keys(), QStringList({"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"}));
        QCOMPARE(stored.value("alipay").toString(), QString("12345678901"));
        // The leading zeros must survive: the code is stored as a text, and as a number it would
        // come back as 1234567890.
        QCOMPARE(stored.value("rndcode").toString(), QString("001234567890"));
        // A field left empty is stored as an empty text instead of being left out, which is why
        // six keys are expected for two filled fields.
        QCOMPARE(stored.value("autologin").toString(), QString(""));
#ifdef Q_OS_WIN
        // Plain string values (REG_SZ), the empty ones included.
        const QMap<QString, DWORD> types = storedTypes();
        QCOMPARE(types.size(), 6);
        for (auto it = types.begin(); it != types.end(); ++it)
            QVERIFY2(it.value() == REG_SZ, qPrintable(it.key()));
#endif
    }

#ifdef Q_OS_UNIX
    void saveWritesAPrivateIniFile()
    {
        ClientState s;
        s.rndcode = "001234567890";
        s.alipay = "12345678901";
        SettingsStore::Save(s);

        const QString path = SettingsStore::location();
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw text is read, not the values through QSettings, so the section header, the
        // unquoted numbers and the names of empty values are seen as they stand in the file.
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("[General]"));
        for (const char *name : {"autologin=", "loginsee=", "globalusername=", "globalPassword=", "alipay=12345678901", "rndcode=001234567890"})
            QVERIFY2(text.contains(name), name);
    }
#endif

    void loadKeepsFieldsForEmptyValues()
    {
        writeStore({{"autologin", "1"}, {"loginsee", ""}, {"globalusername", QString::fromUtf8("张三")},
                    {"globalPassword", "ABCDEF0123456789"}, {"alipay", ""}, {"rndcode", "987654321012"}});
        ClientState s;
        // Both fields get a text beforehand. Had they been empty, the test could not tell a field
        // that was left alone from one that was overwritten with the empty stored value.
        s.loginsee = "kept";
        s.alipay = "kept too";
        SettingsStore::Load(s);
        QCOMPARE(s.autologin, QString("1"));
        QCOMPARE(s.loginsee, QString("kept"));
        QCOMPARE(s.globalusername, QString::fromUtf8("张三"));
        QCOMPARE(s.globalPassword, QString("ABCDEF0123456789"));
        QCOMPARE(s.alipay, QString("kept too"));
        QCOMPARE(s.rndcode, QString("987654321012"));
    }

    void roundTripKeepsTextsExactly()
    {
        ClientState s;
        // Leading and trailing blanks, a comma, quotes, a semicolon, an equals sign and brackets
        // can all have a meaning in an INI file, so an unquoted or trimmed value would come back
        // changed.
        s.globalusername = QString::fromUtf8("  李四, \"x\" ; =[] ");
        s.alipay = "a@b.c";
        s.rndcode = "000000000001";
        SettingsStore::Save(s);
        ClientState t;
        SettingsStore::Load(t);
        QCOMPARE(t.globalusername, s.globalusername);
        QCOMPARE(t.alipay, s.alipay);
        QCOMPARE(t.rndcode, s.rndcode);
    }

    // Whatever a text holds, the program's writer stores it so that its loader reads the same
    // text back: Qt stores a leading "@" as "@@" (so no text is ever taken for an object),
    // quotes and escapes the rest. Each text goes into all five text values.
    void awkwardTextsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("leading @") << "@x";
        QTest::newRow("@ alone") << "@";
        QTest::newRow("@@") << "@@";
        QTest::newRow("@@ and more") << "@@Variant(x)";
        QTest::newRow("@Variant(") << "@Variant(";
        QTest::newRow("@Variant(x") << "@Variant(x";
        QTest::newRow("@Variant(x)") << "@Variant(x)";
        // The backslashes are doubled for C++, so this text holds a backslash and a 0 as two
        // characters and no real control characters.
        QTest::newRow("@Variant( with escapes") << "@Variant(\\0\\0\\0\\v2\\0\\0\\x1)";
        QTest::newRow("@DateTime(x)") << "@DateTime(x)";
        QTest::newRow("@ByteArray(") << "@ByteArray(";
        QTest::newRow("@ByteArray(x)") << "@ByteArray(x)";
        QTest::newRow("@String(x)") << "@String(x)";
        QTest::newRow("@Invalid()") << "@Invalid()";
        QTest::newRow("@Size(1 2)") << "@Size(1 2)";
        QTest::newRow("@ after a blank") << " @Variant(x)";
        QTest::newRow("comma") << "a,b";
        QTest::newRow("leading comma") << ",a";
        QTest::newRow("comma and @") << "@a, @Variant(x)";
        QTest::newRow("quotes") << "\"q\" x";
        QTest::newRow("lone quote") << "\"";
        QTest::newRow("equals") << "a=b";
        QTest::newRow("semicolon") << "a;b";
        QTest::newRow("leading semicolon") << ";a";
        QTest::newRow("hash") << "#a";
        QTest::newRow("bracket") << "[";
        QTest::newRow("section") << "[General]";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("trailing backslash") << "a\\";
        // Unescaped once too often this would become @Variant(x), since hex 40 is the code of @.
        // The backslash itself has to be escaped when stored.
        QTest::newRow("escape spelled out") << "\\x40Variant(x)";
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("CR LF") << "a\r\nb";
        QTest::newRow("line feed and @") << "\n@Variant(x)";
        QTest::newRow("tabs") << "\ta\t";
        QTest::newRow("blanks around") << "  a  ";
        QTest::newRow("blank only") << " ";
        QTest::newRow("Chinese") << QString::fromUtf8("张三 李四");
        QTest::newRow("U+1F600") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("U+1F600 after @") << QString::fromUtf8("@\xF0\x9F\x98\x80)");
        QTest::newRow("control characters") << QString::fromUtf8("\x01\x1f\x7f");
        QTest::newRow("empty") << "";
    }

    void awkwardTextsRoundTrip()
    {
        QFETCH(QString, text);
        // Pointers to the members let one loop fill and compare the same five fields. rndcode is
        // not among them: it must be 1 to 32 digits, and the awkward texts here would make the
        // load fail for that reason.
        QString ClientState::*const fields[] = {&ClientState::autologin, &ClientState::loginsee,
                                                      &ClientState::globalusername, &ClientState::globalPassword,
                                                      &ClientState::alipay};
        ClientState s;
        for (auto field : fields)
            s.*field = text;
        s.rndcode = "000000000042";
        SettingsStore::Save(s);

        // Loaded twice: as first written, and after a close has written it back.
        for (int round = 0; round < 2; ++round) {
            // A fresh state in every round: a stored empty value leaves a field as it is, so a
            // reused state could show an old text and hide a lost one.
            ClientState t;
            SettingsStore::LoadRecord record;
            try {
                SettingsStore::Load(t, &record);
            } catch (const AppError &e) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(e.message())));
            }
            QCOMPARE(record.read.size(), 6);
            for (auto field : fields)
                QCOMPARE(t.*field, text);
            QCOMPARE(t.rndcode, QString("000000000042"));
            SettingsStore::Save(t, record);
        }
    }

    // A value Qt's reader would deserialize into an object is refused before the store is
    // parsed at all: the load reads nothing and the store stays as it was.
    void objectValueIsRefusedUnparsed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("@Variant in the code") << "rndcode" << "@Variant(x)";
        QTest::newRow("@Variant in the user name") << "globalusername" << "@Variant(ab)";
        QTest::newRow("@DateTime in the account") << "alipay" << "@DateTime(x)";
        QTest::newRow("empty @Variant first") << "autologin" << "@Variant()";
    }

    void objectValueIsRefusedUnparsed()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The good values are there to show that nothing of the store is taken. If the row
        // replaces one of them, the good one is removed first so that no name is given twice: for
        // alipay the list ends up as rndcode, then alipay.
        QList<QPair<QString, QString>> values = {{"alipay", "12345678901"}, {"rndcode", "000000000042"}};
        values.removeIf([&](const QPair<QString, QString> &v) { return v.first == name; });
        values.append({name, value});
        writeStore(values);
        const QByteArray before = SettingsFiles::rawStore(SettingsStore::location());

        ClientState s;
        SettingsStore::LoadRecord record;
        loadRefusedAsForeign(s, record);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(record.read.isEmpty());
        QVERIFY(record.unreadable);
        // In each row at least one of the two is a good text, yet both fields stay empty, because
        // the refusal comes before the first value is handed over.
        QVERIFY(s.alipay.isEmpty() && s.rndcode.isEmpty());
        QCOMPARE(SettingsFiles::rawStore(SettingsStore::location()), before);
        // The row is right: Qt's own reader makes no text of it.
        QVERIFY(storedValues().value(name).metaType().id() != QMetaType::QString);
    }

    // Texts that only look like objects are read as the texts Qt's reader makes of them; the
    // first row is what the program itself stores for a typed "@Variant(x".
    void objectLookalikesAreRead_data()
    {
        QTest::addColumn<QString>("value");
        // A doubled @ is how a leading @ is stored; the reader drops one of the two and gets
        // @Variant(x.
        QTest::newRow("@@Variant(x") << "@@Variant(x";
        QTest::newRow("@@Variant(x)") << "@@Variant(x)";
        QTest::newRow("@@DateTime(x)") << "@@DateTime(x)";
        // Qt's reader takes a text for an object only if it starts with @ and a known word and
        // also ends with a closing bracket. Without the bracket, or with text after it, it stays a
        // text.
        QTest::newRow("no closing bracket") << "@Variant(x";
        QTest::newRow("text after the bracket") << "@Variant(x) y";
        QTest::newRow("not at the start") << "x @Variant(y)";
        QTest::newRow("lower case") << "@variant(x)";
        QTest::newRow("other @ word") << "@Other(x)";
#ifndef Q_OS_WIN
        // Quotes and backslash escapes belong to the INI syntax. In the registry the same
        // characters would simply be part of the text, so these rows are for files only.
        QTest::newRow("quoted @@") << "\"@@Variant(x)\"";
        QTest::newRow("escaped blank at the end") << "@Variant(x)\\x20";
        QTest::newRow("quoted blank at the end") << "\"@Variant(x) \"";
        QTest::newRow("escaped @@") << "\\x40@Variant(x)";
#endif
    }

    void objectLookalikesAreRead()
    {
        QFETCH(QString, value);
        writeStore({{"globalusername", value}, {"rndcode", "000000000042"}});
        // The expected text is what Qt's reader makes of the store, not a literal in the table.
        // The type check after it proves that the row is a text at all before the load is judged
        // by it.
        const QVariant expected = storedValues().value("globalusername");
        QCOMPARE(expected.metaType().id(), int(QMetaType::QString));
        ClientState s;
        try {
            SettingsStore::Load(s);
        } catch (const AppError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(s.globalusername, expected.toString());
        QCOMPARE(s.rndcode, QString("000000000042"));
    }

    // The stored client code follows the rule of a code the service hands out: 1 to 32
    // decimal digits. Anything else fails the load as a value of the wrong type does; an empty
    // code is just missing.
    void storedCodeFollowsTheRule_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("usable");
        QTest::newRow("12 digits") << "001234567890" << true;
        QTest::newRow("1 digit") << "7" << true;
        // 32 digits are the most a code may have; the row with 33 is the first length beyond it.
        QTest::newRow("32 digits") << QString(32, '9') << true;
        // Usable here means only that the load does not fail: the code stays empty, and rndcode is
        // still recorded as read.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("33 digits") << QString(33, '9') << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("blank inside") << "12 34" << false;
        QTest::newRow("plus sign") << "+12" << false;
        QTest::newRow("minus sign") << "-1" << false;
        QTest::newRow("decimal point") << "1.5" << false;
        QTest::newRow("hex") << "0x12" << false;
        // QChar::isDigit() is true for these and for the Arabic-Indic digits too, so a check by
        // character class would accept them. Only the characters 0 to 9 are allowed.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２３") << false;
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣") << false;
        QTest::newRow("code and a line break") << "123\n456" << false;
    }

    void storedCodeFollowsTheRule()
    {
        QFETCH(QString, code);
        QFETCH(bool, usable);
        // Stored by Qt's own writer, so that the code reads back exactly as given.
        {
            // The object has to go out of scope before the load, because its destructor writes the
            // values out to the store.
            QSettings raw(SettingsStore::location(), storeFormat());
            raw.setValue("alipay", "12345678901");
            raw.setValue("rndcode", code);
        }
        ClientState s;
        SettingsStore::LoadRecord record;
        if (usable) {
            SettingsStore::Load(s, &record);
            QCOMPARE(s.rndcode, code);
            QVERIFY(record.read.contains("rndcode"));
        } else {
            // A code that breaks the rule leaves its field empty and stays out of the list of
            // values read, although it was a text; the account before it is kept.
            QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
            QVERIFY(record.unreadable);
            QVERIFY(s.rndcode.isEmpty());
            QVERIFY(!record.read.contains("rndcode"));
            QCOMPARE(s.alipay, QString("12345678901"));  // read before it
        }
    }

    // A store that is there but unusable is kept aside exactly as it was, and a new store holds
    // what the load did read: each value as read (a usable client code above all), the rest
    // empty. From then on everything in the new store is the run's to write.
    void unusableStoreIsSetAside_data()
    {
        QTest::addColumn<QString>("broken");     // the value of another type, if any
        QTest::addColumn<QString>("code");       // the stored client code
        QTest::addColumn<QStringList>("read");
        // The load stops at the first value it cannot use, here the very first, but the client
        // code is still read on its own. That leaves rndcode as the only name recorded.
        QTest::newRow("first value not text") << "autologin" << "000000000042" << QStringList{"rndcode"};
        QTest::newRow("loginsee not text") << "loginsee" << "000000000042" << QStringList{"autologin", "rndcode"};
        // The code comes last in the load's order, so by then the other five have been read. The
        // two rows with a stored code that breaks the rule end the same way.
        QTest::newRow("code not text") << "rndcode" << "000000000042"
                                       << QStringList{"autologin", "loginsee", "globalusername", "globalPassword", "alipay"};
        QTest::newRow("code breaks the rule") << "" << "abc"
                                              << QStringList{"autologin", "loginsee", "globalusername", "globalPassword", "alipay"};
        QTest::newRow("code with a blank") << "" << "12 34"
                                           << QStringList{"autologin", "loginsee", "globalusername", "globalPassword", "alipay"};
    }

    void unusableStoreIsSetAside()
    {
        QFETCH(QString, broken);
        QFETCH(QString, code);
        QFETCH(QStringList, read);
        const QList<QPair<QString, QString>> values = {
            {"autologin", "1"}, {"loginsee", "1"}, {"globalusername", "zhang"},
            {"globalPassword", "ABCDEF0123456789"}, {"alipay", "12345678901"}, {"rndcode", code}};
        // With an empty broken all six are stored as texts, and it is then the code itself that
        // makes the load fail.
        writeStore(values, broken);
        const QString store = SettingsStore::location();
#ifdef Q_OS_UNIX
        // Group members may write it: that goes too.
        QCOMPARE(::chmod(QFile::encodeName(store).constData(), 0620), 0);
#endif
        // Taken before the load, so that the store set aside can be compared with it twice: right
        // after the move and again after all later saves.
        const QByteArray before = SettingsFiles::rawStore(store);

        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.unreadable);
        QCOMPARE(record.read, read);

        const QString aside = SettingsStore::SetAside(s, record);
        QCOMPARE(SettingsFiles::setAsideLocations(), QStringList{aside});
        QVERIFY2(aside.startsWith(store + ".unreadable-"), qPrintable(aside));
        QCOMPARE(SettingsFiles::rawStore(aside), before);
#ifdef Q_OS_UNIX
        QCOMPARE(fileMode(aside), 0600);
        QCOMPARE(fileMode(store), 0600);
#endif
        QVERIFY(!record.unreadable);

        // The new store: the values read as read, the others as they were stored, and the
        // unusable one as the run holds it (empty).
        const QString unusable = broken.isEmpty() ? QString("rndcode") : broken;
        // Values the load did not reach are carried over as they were stored. With loginsee broken
        // that means globalusername, globalPassword and alipay keep their texts, although the run
        // itself holds empty fields for them.
        QMap<QString, QString> expected;
        for (const auto &v : values)
            expected.insert(v.first, v.first == unusable ? QString() : v.second);
        QCOMPARE(SettingsFiles::readSettings(), expected);
        // The run writes all but what was carried over unread, and that only once changed.
        QStringList carried;
        for (const auto &v : values) {
            // A carried value is one the load neither read nor failed on. With autologin broken
            // these are loginsee, globalusername, globalPassword and alipay; with the code broken
            // there are none.
            if (!read.contains(v.first) && v.first != unusable)
                carried.append(v.first);
        }
        for (const auto &v : values)
            QCOMPARE(record.read.contains(v.first), !carried.contains(v.first));
        // The state holds empty texts for the carried values. The record is what keeps this save
        // from writing those empty fields over the texts just carried over.
        SettingsStore::Save(s, record);
        QCOMPARE(SettingsFiles::readSettings(), expected);
        if (carried.contains("alipay")) {
            // Once the run has changed a carried value it is the run's to write, although the load
            // had not read it.
            s.alipay = "a@b.c";
            SettingsStore::Save(s, record);
            expected.insert("alipay", "a@b.c");
            QCOMPARE(SettingsFiles::readSettings(), expected);
        }

        // The new store loads, and the run's own code goes into it.
        SettingsStore::SaveValue("rndcode", "000000000043");
        ClientState t;
        SettingsStore::Load(t);
        QCOMPARE(t.rndcode, QString("000000000043"));
        QCOMPARE(t.globalusername, unusable == "globalusername" ? QString() : QString("zhang"));
        QCOMPARE(t.autologin, unusable == "autologin" ? QString() : QString("1"));
        QCOMPARE(SettingsFiles::rawStore(aside), before);
    }

    // A store that cannot be used as a whole passes on nothing it did not read.
    void storeUnusableAsAWholeCarriesNothingOver()
    {
        // The object in loginsee condemns the store before it is parsed, so the two good texts
        // beside it count as not read and are missing from the new store. In the test above, a
        // wrong type stops the load at one value and the rest is carried over.
        writeStore({{"globalusername", "zhang"}, {"alipay", "12345678901"}, {"loginsee", "@Variant(x)"}});
        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        // The run takes a code before the store is set aside, and the new store holds it from the
        // start.
        s.rndcode = "000000000042";
        SettingsStore::SetAside(s, record);
        QCOMPARE(SettingsFiles::readSettings(), (QMap<QString, QString>{{"alipay", ""}, {"autologin", ""},
                                                                        {"globalPassword", ""}, {"globalusername", ""},
                                                                        {"loginsee", ""}, {"rndcode", "000000000042"}}));
        QCOMPARE(record.read.size(), 6);
    }

    // A second store set aside in the same second gets a name of its own.
    void storesSetAsideKeepTheirOwnNames()
    {
        QStringList asides;
        for (int i = 0; i < 3; ++i) {
            {
                // Into the store as it is, leaving those already set aside.
                QSettings raw(SettingsStore::location(), storeFormat());
                raw.setValue("alipay", QString("account %1").arg(i));
                // The code x breaks the rule and makes each of the three loads fail, so that there
                // is a store to set aside on every turn.
                raw.setValue("rndcode", "x");
            }
            const QByteArray before = SettingsFiles::rawStore(SettingsStore::location());
            ClientState s;
            SettingsStore::LoadRecord record;
            QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
            // Only the settings themselves are written over, never what was set aside.
            const QStringList kept = SettingsFiles::setAsideLocations();
            asides.append(SettingsStore::SetAside(s, record));
            QCOMPARE(SettingsFiles::rawStore(asides.last()), before);
            QCOMPARE(SettingsFiles::setAsideLocations().size(), kept.size() + 1);
        }
        QCOMPARE(QSet<QString>(asides.begin(), asides.end()).size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString account = QString("account %1").arg(i);
#ifdef Q_OS_WIN
            // On Windows the raw form of a store shows its data in hex, so the account is turned
            // into the hex of its UTF-16 units, two bytes each: account 0 begins with 6100.
            const QByteArray raw = QByteArray(reinterpret_cast<const char *>(account.utf16()), account.size() * 2).toHex();
#else
            const QByteArray raw = account.toUtf8();
#endif
            QVERIFY(SettingsFiles::rawStore(asides[i]).contains(raw));
        }
    }

#ifdef Q_OS_WIN
    // The program writes texts only: a value of any other registry type fails the load there,
    // as any value that is no text, even where Qt's reader would make a text of it (a REG_BINARY
    // of GBK bytes read as UTF-16). The key is kept aside whole and the readable rest carried
    // over into a new one of texts.
    void registryValueOfAnotherTypeIsSetAside_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        const QByteArray gbk("\xd5\xc5\xc8\xfd", 4);  // 张三
        // The length is given in characters because the texts contain NULs and their closing NUL
        // counts as data; taking the length from the text would stop at the first one.
        const auto wide = [](const char16_t *text, int chars) {
            return QByteArray(reinterpret_cast<const char *>(text), chars * 2);
        };
        QTest::newRow("REG_BINARY") << int(REG_BINARY) << gbk;
        QTest::newRow("REG_DWORD") << int(REG_DWORD) << QByteArray("\x0c\0\0\0", 4);
        QTest::newRow("REG_QWORD") << int(REG_QWORD) << QByteArray("\x0c\0\0\0\0\0\0\0", 8);
        // zhang, NUL, li, NUL makes 9 characters, and the literal's own NUL is the tenth: a list
        // of this type ends with an empty text.
        QTest::newRow("REG_MULTI_SZ") << int(REG_MULTI_SZ) << wide(u"zhang\0li\0", 10);
        QTest::newRow("REG_EXPAND_SZ") << int(REG_EXPAND_SZ) << wide(u"%USERNAME%", 11);
        QTest::newRow("REG_NONE") << int(REG_NONE) << gbk;
    }

    void registryValueOfAnotherTypeIsSetAside()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        const QList<QPair<QString, QString>> values = {
            {"autologin", "1"}, {"loginsee", "1"}, {"globalusername", "zhang"},
            {"globalPassword", "ABCDEF0123456789"}, {"alipay", "12345678901"}, {"rndcode", "000000000042"}};
        writeStore(values);
        HKEY key = nullptr;
        QCOMPARE(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, KEY_SET_VALUE, &key), LSTATUS(ERROR_SUCCESS));
        // The value is put over the good one through the registry call itself, as QSettings picks
        // the type from the variant it is given and offers no way to name one.
        const LSTATUS rc = ::RegSetValueExW(key, L"globalusername", 0, DWORD(type),
                                            reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
        ::RegCloseKey(key);
        QCOMPARE(rc, LSTATUS(ERROR_SUCCESS));
        const QByteArray before = SettingsFiles::rawStore(SettingsStore::location());

        ClientState s;
        SettingsStore::LoadRecord record;
        try {
            SettingsStore::Load(s, &record);
            QFAIL(qPrintable("loaded globalusername as " + s.globalusername));
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains("globalusername"), qPrintable(e.message()));
        }
        QVERIFY(record.unreadable);
        // globalusername stops the load, and the code is read on its own; globalPassword and
        // alipay were not reached and have to be carried over.
        QCOMPARE(record.read, QStringList({"autologin", "loginsee", "rndcode"}));
        QVERIFY(s.globalusername.isEmpty());

        const QString aside = SettingsStore::SetAside(s, record);
        QCOMPARE(SettingsFiles::rawStore(aside), before);
        QMap<QString, QString> expected;
        for (const auto &v : values)
            expected.insert(v.first, v.first == "globalusername" ? QString() : v.second);
        SettingsStore::Save(s, record);
        QCOMPARE(SettingsFiles::readSettings(), expected);
        const QMap<QString, DWORD> types = storedTypes();
        QCOMPARE(types.size(), 6);
        for (auto it = types.begin(); it != types.end(); ++it)
            QVERIFY2(it.value() == REG_SZ, qPrintable(it.key()));
    }

    // A key this user may not read is no empty one: the load says so, nothing in the key is
    // written over, and the code the run uses (with all it saves) goes into a key beside it.
    void registryKeyThatCannotBeReadIsNeverWritten()
    {
        writeStore({{"alipay", "12345678901"}, {"rndcode", "000000000042"}});
        const QByteArray before = SettingsFiles::rawStore(SettingsStore::location());
        // Has to be declared before the cleanup guard: objects are destroyed in reverse order, so
        // the guard runs while this one still exists and can restore the rights.
        ReadingDenied denied;
        // Runs also when a check fails and returns early. The rights come back first, since the
        // load that follows needs the key to be readable again; only after that load has returned
        // the store to the key itself are the keys beside it deleted.
        const auto cleanup = qScopeGuard([&] {
            denied.restore();
            ClientState t;
            try {
                SettingsStore::Load(t);  // back to the key itself
            } catch (const AppError &) {
            }
            // HKEY_CURRENT_USER and its backslash are 18 characters; cut off, they leave the path
            // below the root handle that the delete call expects.
            for (const QString &k : besideKeys())
                ::RegDeleteTreeW(HKEY_CURRENT_USER, k.mid(18).toStdWString().c_str());
        });
        QVERIFY(denied.ok());

        ClientState s;
        SettingsStore::LoadRecord record;
        QString message;
        try {
            SettingsStore::Load(s, &record);
            QFAIL("loaded");
        } catch (const AppError &e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(QString::fromUtf8("无法读取设置 HKEY_CURRENT_USER\\Software\\dealkeep，")),
                 qPrintable(message));
        // A key that cannot be read is not marked for setting aside, unlike a key with values that
        // cannot be used.
        QVERIFY(!record.unreadable);
        // The load itself has given the run a new, valid code. It must differ from the stored one,
        // which could not be read.
        QVERIFY(IsClientCode(s.rndcode));
        QVERIFY(s.rndcode != "000000000042");
        const QStringList beside = besideKeys();
        QCOMPARE(beside.size(), 1);
        QVERIFY2(message.contains(s.rndcode) && message.contains(beside.first()), qPrintable(message));
        QSettings kept(beside.first(), QSettings::NativeFormat);
        QCOMPARE(kept.value("rndcode").toString(), s.rndcode);

        // The close writes beside it too, never into the key.
        s.alipay = "a@b.c";
        SettingsStore::Save(s, record);
        // kept has its values cached from before the save; sync() makes it take in what was
        // written since.
        kept.sync();
        QCOMPARE(kept.value("alipay").toString(), QString("a@b.c"));
        QCOMPARE(kept.value("rndcode").toString(), s.rndcode);
        denied.restore();
        QCOMPARE(SettingsFiles::rawStore(SettingsStore::location()), before);
    }
#endif

    void nonTextValueFailsTheLoadThere()
    {
        writeStore({{"autologin", "1"}, {"loginsee", "a"}, {"alipay", "x"}}, "loginsee");
        ClientState s;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s));
        QCOMPARE(s.autologin, QString("1"));   // read before the failure
        QVERIFY(s.alipay.isEmpty());           // after it: not read
    }

    // One hand-edited value of the wrong type fails the load there; the close then writes back
    // only what was read or changed, so nothing it did not read is emptied or replaced.
    void failedLoadWritesBackOnlyWhatItRead_data()
    {
        QTest::addColumn<QString>("broken");
        for (const char *name : {"autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode"})
            QTest::newRow(name) << QString(name);
    }

    void failedLoadWritesBackOnlyWhatItRead()
    {
        QFETCH(QString, broken);
        const QList<QPair<QString, QString>> values = {
            {"autologin", "1"}, {"loginsee", "1"}, {"globalusername", "zhang"},
            {"globalPassword", "ABCDEF0123456789"}, {"alipay", "12345678901"}, {"rndcode", "000000000042"}};
        writeStore(values, broken);
        // Taken as variants, so the broken value is compared with its own type and a save that
        // turned it into a text would show.
        const QVariantMap before = storedValues();

        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.unreadable);
        // Read up to the broken value; the client code also after it, on its own.
        QStringList expectRead;
        // With globalusername broken, the names before it are autologin and loginsee, and with
        // rndcode added the list is those three.
        for (const auto &v : values) {
            if (v.first == broken)
                break;
            expectRead.append(v.first);
        }
        if (broken != "rndcode")
            expectRead.append("rndcode");
        QCOMPARE(record.read, expectRead);
        QCOMPARE(s.rndcode, broken == "rndcode" ? QString() : QString("000000000042"));

        // A close without changes leaves every value as it was.
        SettingsStore::Save(s, record);
        QCOMPARE(storedValues(), before);

        // A value this run changed is written, read or not; the unread rest stays.
        s.alipay = "a@b.c";
        s.loginsee.clear();
        SettingsStore::Save(s, record);
        // Clearing loginsee is a change only if the load had read 1 into it. With autologin or
        // loginsee broken the field was empty anyway, so the stored value has to stay. The new
        // alipay differs from what the state held in every row and is written in each.
        QVariantMap after = before;
        after["alipay"] = "a@b.c";
        if (record.read.contains("loginsee"))
            after["loginsee"] = "";
        QCOMPARE(storedValues(), after);
    }

#ifdef Q_OS_UNIX
    void storeThatCannotBeOpenedRecordsNothing()
    {
        // A folder stands where the file should be, so the store's path exists and yet cannot be
        // opened as a file.
        QDir().mkpath(SettingsStore::location());
        ClientState s;
        SettingsStore::LoadRecord record;
        // An old entry is put in to show that the load empties the list even when it fails at
        // once.
        record.read = QStringList{"stale"};
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.read.isEmpty());
        // A folder is no settings file: it is left where it is, never moved aside.
        QVERIFY(!record.unreadable);
        // Setting aside is refused here, and the checks after it show that the folder has not
        // moved.
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::SetAside(s, record));
        QVERIFY(QFileInfo(SettingsStore::location()).isDir());
        QVERIFY(SettingsFiles::setAsideLocations().isEmpty());
        // Nothing to write, but the store is still opened and its failure reported.
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s, record));
        QDir(SettingsStore::location()).removeRecursively();
    }

    // A serialized object in the file (never written by the program) is not parsed: Qt's reader
    // would allocate the sizes it names (here a list of 838 million texts). The file stays as it is.
    void serializedObjectIsNotParsed()
    {
        // The doubled backslashes put Qt's escapes into the file as they would be spelled there;
        // no control bytes are written.
        const QByteArray content("[General]\nalipay=12345678901\nrndcode=@Variant(\\0\\0\\0\\v2\\0\\0\\x1)\n");
        QDir().mkpath(QFileInfo(SettingsStore::location()).absolutePath());
        QFile f(SettingsStore::location());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.read.isEmpty());
        QVERIFY(record.unreadable);
        QVERIFY(s.alipay.isEmpty());
        // The run now has a code to store, so the save has something to write. It still has to be
        // refused, because Qt parses the whole file before it writes one value.
        s.rndcode = QStringLiteral("123");
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s, record));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.close();
        QFile::remove(SettingsStore::location());
    }

    // A link in the settings file's place is followed only to a regular file holding these
    // settings and nothing else. Any other link is neither read nor written through (a write
    // replaces the target whole): it is set aside as a link, its target untouched.
    void linkIsFollowedOnlyToOurSettings_data()
    {
        QTest::addColumn<QString>("kind");        // what the link names: file, folder, nothing
        QTest::addColumn<QByteArray>("content");  // the file's content
        QTest::addColumn<bool>("followed");
        const QByteArray ours = "[General]\nalipay=12345678901\nrndcode=000000000042\n";
        QTest::newRow("our settings") << "file" << ours << true;
        QTest::newRow("all six") << "file"
                                 << QByteArray("[General]\nautologin=\nloginsee=1\nglobalusername=\"a, b\"\n"
                                               "globalPassword=ABCDEF0123456789\nalipay=@@x\nrndcode=1\n")
                                 << true;
        // An empty file holds nothing foreign, so it is accepted, and the first save fills it.
        QTest::newRow("empty file") << "file" << QByteArray() << true;
        QTest::newRow("copy of /etc/passwd")
            << "file" << QByteArray("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n")
            << false;
        QTest::newRow("another program's INI") << "file" << QByteArray("[General]\ntheme=dark\n") << false;
        QTest::newRow("another section too") << "file" << ours + "[Window]\nwidth=3\n" << false;
        QTest::newRow("another key too") << "file" << ours + "theme=dark\n" << false;
        QTest::newRow("a comment too") << "file" << "; mine\n" + ours << false;
        QTest::newRow("a comment after a value") << "file" << ours + "loginsee=1 ; mine\n" << false;
        // An unquoted comma makes the value a list of two, which is not a text.
        QTest::newRow("a value not text") << "file" << ours + "loginsee=1, 2\n" << false;
        QTest::newRow("an object") << "file" << ours + "loginsee=@Variant(x)\n" << false;
        QTest::newRow("a code that breaks the rule") << "file" << QByteArray("[General]\nrndcode=abc\n") << false;
        QTest::newRow("a folder") << "folder" << QByteArray() << false;
        QTest::newRow("nothing") << "nothing" << QByteArray() << false;
    }

    void linkIsFollowedOnlyToOurSettings()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, followed);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("target");
        if (kind == "file") {
            writeFile(target, content);
            // Mode 0644 would be narrowed if the file were treated as the settings file, so for
            // the refused rows a change of mode betrays that the target was touched. A target that
            // is followed starts private already.
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), followed ? 0600 : 0644), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(target));
        }
        const QString store = SettingsStore::location();
        QDir().mkpath(QFileInfo(store).absolutePath());
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(store).constData()), 0);
        // For the row without a target this is -1, and it must still be -1 at the end: a write
        // through a dangling link would have created the file.
        const int targetMode = fileMode(target);

        ClientState s;
        SettingsStore::LoadRecord record;
        if (followed) {
            SettingsStore::Load(s, &record);
            QCOMPARE(record.read.size(), 6);
            // Written through the link into its target; the link stays.
            s.alipay = "a@b.c";
            SettingsStore::Save(s, record);
            SettingsStore::SaveValue("rndcode", "000000000043");
            QVERIFY(QFileInfo(store).isSymLink());
            // The target is opened under its own name, so the values found here have passed
            // through the link and were not written to a file put in its place.
            QSettings written(target, QSettings::IniFormat);
            QCOMPARE(written.value("alipay").toString(), QString("a@b.c"));
            QCOMPARE(written.value("rndcode").toString(), QString("000000000043"));
            QCOMPARE(fileMode(target), 0600);
            QVERIFY(SettingsFiles::setAsideLocations().isEmpty());
            return;
        }

        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.unreadable);
        QVERIFY(record.read.isEmpty());
        QVERIFY(s.alipay.isEmpty() && s.rndcode.isEmpty());
        // Never written through: not the whole store, not one value.
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s));
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::SaveValue("rndcode", "000000000043"));
        QCOMPARE(readFile(target), content);
        QCOMPARE(fileMode(target), targetMode);
        // readFile() gives an empty array for a missing file too, so the content alone would not
        // show a file that was created empty.
        QCOMPARE(QFileInfo(target).exists(), kind != "nothing");

        // Set aside: the link itself, as a link to the same target.
        s.rndcode = "000000000044";
        const QString aside = SettingsStore::SetAside(s, record);
        QCOMPARE(SettingsFiles::setAsideLocations(), QStringList{aside});
        QVERIFY(QFileInfo(aside).isSymLink());
        QCOMPARE(QFileInfo(aside).symLinkTarget(), target);
        QCOMPARE(readFile(target), content);
        QCOMPARE(fileMode(target), targetMode);
        QCOMPARE(QFileInfo(target).exists(), kind != "nothing");
        // The new store is a file of its own, holding the run's code.
        QVERIFY(!QFileInfo(store).isSymLink());
        QVERIFY(QFileInfo(store).isFile());
        QCOMPARE(fileMode(store), 0600);
        QCOMPARE(storedValues().value("rndcode").toString(), QString("000000000044"));
    }

    // A file that cannot be read is set aside as it is; the new store is the run's.
    void fileThatCannotBeReadIsSetAside()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString store = SettingsStore::location();
        const QByteArray content = "[General]\nalipay=12345678901\nrndcode=000000000042\n";
        writeFile(store, content);
        // Writing is allowed and reading is not, which sets this file apart from one that its
        // owner made read-only: it may be moved and replaced.
        QCOMPARE(::chmod(QFile::encodeName(store).constData(), 0200), 0);
        ClientState s;
        SettingsStore::LoadRecord record;
        try {
            SettingsStore::Load(s, &record);
            QFAIL("loaded");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(store), qPrintable(e.message()));
        }
        QVERIFY(record.unreadable);
        QVERIFY(record.read.isEmpty());
        const QString aside = SettingsStore::SetAside(s, record);
        // The mode becomes 0600, so the owner can read the old file again; the content check below
        // depends on it.
        QCOMPARE(fileMode(aside), 0600);
        QCOMPARE(readFile(aside), content);
        QCOMPARE(fileMode(store), 0600);
        SettingsStore::SaveValue("rndcode", "000000000043");
        QCOMPARE(storedValues().value("rndcode").toString(), QString("000000000043"));
    }

    // A file its owner made read-only is never replaced, broken or not: it is not set aside.
    void readOnlyFileIsNeverSetAside()
    {
        // The store has a value that is not a text and is made read-only as well. The second
        // decides: the record is not marked unreadable, and the client code is still read.
        writeStore({{"alipay", "12345678901"}, {"loginsee", ""}, {"rndcode", "000000000042"}}, "loginsee");
        const QString store = SettingsStore::location();
        QCOMPARE(::chmod(QFile::encodeName(store).constData(), 0400), 0);
        const QByteArray before = readFile(store);
        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(!record.unreadable);
        QCOMPARE(s.rndcode, QString("000000000042"));
        QCOMPARE(readFile(store), before);
        QCOMPARE(fileMode(store), 0400);
        QVERIFY(SettingsFiles::setAsideLocations().isEmpty());
    }

    // However a file spells a value Qt's reader would deserialize (quoted, escaped, trimmed,
    // in a list, in another section that only a write parses), it is refused unparsed.
    void objectSpelledAnyWayIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");   // where Qt's reader finds the object
        const QByteArray head = "[General]\nalipay=12345678901\n";
        QTest::newRow("quoted") << head + "rndcode=\"@Variant(x)\"\n" << "rndcode";
        // Hex 40 is the code of @; the V after it is no hex digit and ends the escape.
        QTest::newRow("@ escaped in hex") << head + "rndcode=\\x40Variant(x)\n" << "rndcode";
        // Octal 100 is 64, the same code as hex 40.
        QTest::newRow("@ escaped in octal") << head + "rndcode=\\100Variant(x)\n" << "rndcode";
        // All five hex digits belong to the escape. Kept in 16 bits, 0x10040 loses its top digit
        // and becomes 0x0040, again @.
        QTest::newRow("@ escaped, 16 bits wrapped") << head + "rndcode=\\x10040Variant(x)\n" << "rndcode";
        // Hex 29 is the closing bracket, so the value does end with one once it is unescaped.
        QTest::newRow("bracket escaped") << head + "rndcode=@Variant(x\\x29\n" << "rndcode";
        QTest::newRow("blanks trimmed") << head + "rndcode=@Variant(x)  \t \n" << "rndcode";
        QTest::newRow("comment after it") << head + "rndcode=@Variant(x) ; note\n" << "rndcode";
        QTest::newRow("blanks before it") << head + "rndcode=   @DateTime(x)\n" << "rndcode";
        QTest::newRow("quoted across a line break") << head + "rndcode=\"@Variant(\nx)\"\n" << "rndcode";
        QTest::newRow("joined lines") << head + "rndcode=@Variant(x\\\n)\n" << "rndcode";
        QTest::newRow("in a list") << head + "rndcode=a, @Variant(x)\n" << "rndcode";
        // The first part is a plain text that begins with a single @; the object is in the second,
        // so each part of a list has to be looked at.
        QTest::newRow("in a list after @@") << head + "rndcode=@@a, @Variant(x)\n" << "rndcode";
        // Qt counts lines before the first section to the general one, so the key is found as k,
        // without a prefix.
        QTest::newRow("before [General]") << "k=@Variant(x)\n" + head << "k";
        QTest::newRow("in another section") << head + "[Other]\nk=@Variant(x)\n" << "Other/k";
        QTest::newRow("after a byte-order mark") << QByteArray("\xef\xbb\xbf" "rndcode=@Variant(x)\n") << "rndcode";
        QTest::newRow("CR LF lines") << QByteArray("[General]\r\nalipay=1\r\nrndcode=@Variant(x)\r\n") << "rndcode";
    }

    void objectSpelledAnyWayIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        const QString store = SettingsStore::location();
        writeFile(store, content);
        ClientState s;
        SettingsStore::LoadRecord record;
        loadRefusedAsForeign(s, record);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(record.read.isEmpty());
        QVERIFY(record.unreadable);
        // A write parses the whole file: refused as well, the file unchanged.
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::SaveValue("rndcode", "000000000043"));
        QCOMPARE(readFile(store), content);
        // The row is right: Qt's own reader makes no text of it.
        QVERIFY(storedValues().value(key).metaType().id() != QMetaType::QString);
    }

    // An existing file keeps its mode unless others may read it; a file its owner made
    // read-only is read but never written, whoever runs the program (root included).
    void existingFileMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("writable");
        QTest::newRow("0600") << 0600 << 0600 << true;
        QTest::newRow("0700") << 0700 << 0700 << true;
        // Group and others lose their rights and the owner's bits stay as they are: 0644 becomes
        // 0600. By the same rule 0444 becomes 0400 further down, and is then still read-only.
        QTest::newRow("0644") << 0644 << 0600 << true;
        QTest::newRow("0640") << 0640 << 0600 << true;
        QTest::newRow("0606") << 0606 << 0600 << true;
        // The owner's write bit, 0200, decides whether the file may be written; 0500 lacks it as
        // well.
        QTest::newRow("0400 read-only") << 0400 << 0400 << false;
        QTest::newRow("0444 read-only") << 0444 << 0400 << false;
        QTest::newRow("0500 read-only") << 0500 << 0500 << false;
    }

    void existingFileMode()
    {
        QFETCH(int, mode);
        QFETCH(int, after);
        QFETCH(bool, writable);
        const QString path = SettingsStore::location();
        const QByteArray content = "[General]\nalipay=12345678901\nrndcode=000000000042\n";
        writeFile(path, content);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

        ClientState s;
        SettingsStore::LoadRecord record;
        SettingsStore::Load(s, &record);
        QCOMPARE(s.rndcode, QString("000000000042"));
        // Checked right after the load: the rights are narrowed by then, without waiting for a
        // save.
        QCOMPARE(fileMode(path), after);

        s.alipay = "a@b.c";
        if (writable) {
            SettingsStore::Save(s, record);
            QCOMPARE(storedValues().value("alipay").toString(), QString("a@b.c"));
            SettingsStore::SaveValue("rndcode", "000000000043");
            QCOMPARE(storedValues().value("rndcode").toString(), QString("000000000043"));
        } else {
            QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s, record));
            QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::SaveValue("rndcode", "000000000043"));
            QCOMPARE(readFile(path), content);
        }
        QCOMPARE(fileMode(path), after);
    }

    void unwritableFolderFailsTheSave()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into every folder");
        const QString path = SettingsStore::location();
        writeFile(path, "[General]\nrndcode=000000000042\n");
        const QString folder = QFileInfo(path).absolutePath();
        // Mode 0500 lets the file be found and read, but no file can be created or renamed in the
        // folder.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        ClientState s;
        s.rndcode = "000000000043";
        // The outcome is only noted here and checked later. A failing check returns at once, and
        // the folder would then stay closed to writing for the tests that follow.
        bool failed = false;
        try {
            SettingsStore::Save(s);
        } catch (const AppError &) {
            failed = true;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QVERIFY(failed);
        // The file itself: Qt's reader in this process still holds the value it failed to write.
        QCOMPARE(readFile(path), QByteArray("[General]\nrndcode=000000000042\n"));
    }
#endif

    void saveValueWritesOneValue()
    {
        SettingsStore::SaveValue("rndcode", "123456789012");
        // init() has removed the store, so one name in the list means that the other five are not
        // created along with it.
        QSettings s(SettingsStore::location(), storeFormat());
        QCOMPARE(s.allKeys(), QStringList{"rndcode"});
        QCOMPARE(s.value("rndcode").toString(), QString("123456789012"));
    }

    void configDefaultsWithoutFile()
    {
        QString error;
        const AppConfig c = AppConfig::loadFrom(QDir::tempPath() + "/no-such-kestrova.conf", &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(c.serviceBase, QString("http://127.0.0.1:8360"));
        QCOMPARE(c.credentialKey, QByteArray("KM804wzqt"));
        QCOMPARE(c.codePage, QByteArray("GBK"));
    }

    void configFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("key");
        // The slash at the end of the base is dropped; the paths the client adds to a base begin
        // with one of their own.
        QTest::newRow("all three") << QByteArray("serviceBase=http://rebate.example:81/\ncredentialKey=abc\ncodePage=Big5\n")
                                   << true << "http://rebate.example:81" << QByteArray("abc");
        QTest::newRow("base only") << QByteArray("serviceBase=http://10.0.0.2\n") << true << "http://10.0.0.2" << QByteArray("KM804wzqt");
        QTest::newRow("https accepted") << QByteArray("serviceBase=https://x.example/\n") << true << "https://x.example" << QByteArray("KM804wzqt");
        QTest::newRow("unknown code page") << QByteArray("codePage=NO-SUCH-PAGE\n") << false << "http://127.0.0.1:8360" << QByteArray("KM804wzqt");
    }

    void configFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, base);
        QFETCH(QByteArray, key);
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(c.serviceBase, base);
        QCOMPARE(c.credentialKey, key);
        QCOMPARE(LocalText::codePage(), QByteArray("GBK"));  // loading never switches the page itself
    }

    // Each value the program cannot use is refused alone, naming the file and the key; the
    // default stands in for it and the file's other values still apply.
    void configRefusedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("query and fragment") << QByteArray("serviceBase=http://h:p?x=1#") << "serviceBase";
        QTest::newRow("query") << QByteArray("serviceBase=http://h/base?x=1") << "serviceBase";
        QTest::newRow("fragment") << QByteArray("serviceBase=http://h/#top") << "serviceBase";
        QTest::newRow("port 99999") << QByteArray("serviceBase=http://h:99999") << "serviceBase";
        QTest::newRow("port 0") << QByteArray("serviceBase=http://h:0") << "serviceBase";
        // C++ turns \t into real tabs here, so they stand inside the address, after the slashes,
        // where trimming does not reach them.
        QTest::newRow("tabs before the host") << QByteArray("serviceBase=http://\t\t10.0.0.2:8080/base") << "serviceBase";
        // The quotes keep the value one text with its blank, so it is as an address that it is
        // refused and not for its INI syntax.
        QTest::newRow("blank in the path") << QByteArray("serviceBase=\"http://h/a b\"") << "serviceBase";
        QTest::newRow("clipboard pickup not 0 or 1") << QByteArray("clipboardPickup=yes") << "clipboardPickup";
        QTest::newRow("port not a number") << QByteArray("serviceBase=http://h:p") << "serviceBase";
        QTest::newRow("empty port") << QByteArray("serviceBase=http://h:") << "serviceBase";
        QTest::newRow("user and password") << QByteArray("serviceBase=http://user:pw@host") << "serviceBase";
        QTest::newRow("user only") << QByteArray("serviceBase=http://user@host:81") << "serviceBase";
        QTest::newRow("other scheme") << QByteArray("serviceBase=ftp://x.example") << "serviceBase";
        QTest::newRow("https with a user") << QByteArray("serviceBase=https://user:pw@x.example") << "serviceBase";
        QTest::newRow("https port 0") << QByteArray("serviceBase=https://x.example:0") << "serviceBase";
        QTest::newRow("https query") << QByteArray("serviceBase=https://x.example/?a=1") << "serviceBase";
        QTest::newRow("https no host") << QByteArray("serviceBase=https://:443") << "serviceBase";
        QTest::newRow("https without slashes") << QByteArray("serviceBase=https:x.example") << "serviceBase";
        QTest::newRow("no scheme") << QByteArray("serviceBase=x.example") << "serviceBase";
        QTest::newRow("no host") << QByteArray("serviceBase=http://") << "serviceBase";
        QTest::newRow("port without host") << QByteArray("serviceBase=http://:8360") << "serviceBase";
        QTest::newRow("blank in host") << QByteArray("serviceBase=\"http://a b\"") << "serviceBase";
        QTest::newRow("IPv6 literal") << QByteArray("serviceBase=http://[::1]:8360") << "serviceBase";
        QTest::newRow("unquoted comma") << QByteArray("serviceBase=http://a,b") << "serviceBase";
        // Such a page may well be known to the system. In UTF-16, UTF-32 and EBCDIC, ASCII
        // characters are not the single bytes they are in GBK or Big5, and the rows expect these
        // pages to be refused.
        QTest::newRow("UTF-16") << QByteArray("codePage=UTF-16") << "codePage";
        QTest::newRow("UTF-16LE") << QByteArray("codePage=UTF-16LE") << "codePage";
        QTest::newRow("UTF-32") << QByteArray("codePage=UTF-32") << "codePage";
        QTest::newRow("EBCDIC") << QByteArray("codePage=IBM037") << "codePage";
        QTest::newRow("unknown code page") << QByteArray("codePage=NO-SUCH-PAGE") << "codePage";
        QTest::newRow("list as key") << QByteArray("credentialKey=a,b") << "credentialKey";
        QTest::newRow("unknown time zone") << QByteArray("serviceTimeZone=Asia/Atlantis") << "serviceTimeZone";
        QTest::newRow("time zone as an offset") << QByteArray("serviceTimeZone=+08:00") << "serviceTimeZone";
        QTest::newRow("empty time zone") << QByteArray("serviceTimeZone=") << "serviceTimeZone";
    }

    void configRefusedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        const AppConfig d = AppConfig::defaults();
        // Every other key holds a usable value that must survive the refusal.
        QByteArray content = line + "\n";
        // The key under test is left out of the good lines, so no name occurs twice. For a key
        // such as serviceTimeZone all three good lines are added.
        if (key != "serviceBase")
            content += "serviceBase=http://rebate.example:81\n";
        if (key != "credentialKey")
            content += "credentialKey=abc\n";
        if (key != "codePage")
            content += "codePage=Big5\n";
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.contains(path) && error.contains(key), qPrintable(error));
        // The message may name the refused key and no other of these three; a value that is merely
        // next to a bad one must not be reported.
        for (const char *other : {"serviceBase", "credentialKey", "codePage"}) {
            if (key != other)
                QVERIFY2(!error.contains(other), qPrintable(error));
        }
        QCOMPARE(c.serviceBase, key == "serviceBase" ? d.serviceBase : QString("http://rebate.example:81"));
        QCOMPARE(c.credentialKey, key == "credentialKey" ? d.credentialKey : QByteArray("abc"));
        QCOMPARE(c.codePage, key == "codePage" ? d.codePage : QByteArray("Big5"));
    }

    void configRefusalsAreEachNamed()
    {
        QString error, path;
        const AppConfig c = loadConfigText("serviceBase=http://user:pw@host\ncodePage=UTF-16\ncredentialKey=abc\n", &error, &path);
        // Each refused value gives one line, in the order serviceBase, codePage; the usable key in
        // the last line of the file adds none.
        const QStringList lines = error.split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(path) && lines[0].contains("serviceBase"), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(path) && lines[1].contains("codePage"), qPrintable(lines[1]));
        QCOMPARE(c.credentialKey, QByteArray("abc"));
    }

    void configUsableValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("codePage");
        // The lowest port allowed; 65535 below is the highest, and the refused values include 0
        // and 99999.
        QTest::newRow("port 1") << QByteArray("serviceBase=http://h:1") << "http://h:1" << QByteArray("GBK");
        QTest::newRow("port 65535 and a path") << QByteArray("serviceBase=http://h.example:65535/rebate/")
                                               << "http://h.example:65535/rebate" << QByteArray("GBK");
        // The scheme is recognised in upper case, but the address is kept as written.
        QTest::newRow("upper-case scheme") << QByteArray("serviceBase=HTTP://Rebate.Example") << "HTTP://Rebate.Example" << QByteArray("GBK");
        QTest::newRow("IPv4") << QByteArray("serviceBase=http://10.0.0.2") << "http://10.0.0.2" << QByteArray("GBK");
        QTest::newRow("https, port and path") << QByteArray("serviceBase=https://rebate.example:8443/svc/")
                                              << "https://rebate.example:8443/svc" << QByteArray("GBK");
        QTest::newRow("upper-case https") << QByteArray("serviceBase=HTTPS://10.0.0.2") << "HTTPS://10.0.0.2" << QByteArray("GBK");
        QTest::newRow("Big5") << QByteArray("codePage=Big5") << "http://127.0.0.1:8360" << QByteArray("Big5");
        QTest::newRow("GB18030") << QByteArray("codePage=GB18030") << "http://127.0.0.1:8360" << QByteArray("GB18030");
        QTest::newRow("UTF-8") << QByteArray("codePage=UTF-8") << "http://127.0.0.1:8360" << QByteArray("UTF-8");
        // Blanks around the value, outside or inside its quotes, are not part of the address.
        QTest::newRow("quoted, blanks around") << QByteArray("serviceBase = \"http://x\" \n") << "http://x" << QByteArray("GBK");
        QTest::newRow("quoted, tabs around") << QByteArray("serviceBase\t=\t\"http://x:82/\"\t\n") << "http://x:82" << QByteArray("GBK");
        QTest::newRow("quoted, blanks inside") << QByteArray("serviceBase=\"  https://x.example/svc/ \"\n")
                                               << "https://x.example/svc" << QByteArray("GBK");
        QTest::newRow("unquoted, blanks around") << QByteArray("serviceBase =  http://x  \r\n") << "http://x" << QByteArray("GBK");
        // The file starts with a byte-order mark and has CR LF line ends, comments of both kinds
        // and a section header, none of which may end up in the value.
        QTest::newRow("comments and a section")
            << QByteArray("\xef\xbb\xbf; plain http\r\n# a note\r\n[General]\r\nserviceBase=http://h:82\r\n\r\n")
            << "http://h:82" << QByteArray("GBK");
    }

    void configUsableValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, base);
        QFETCH(QByteArray, codePage);
        // On a system without the page the configuration refuses it, so the row has nothing to
        // test there.
        if (!CodePage(codePage).isValid())
            QSKIP("this system has no such code page (Wine lacks GB18030)");
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(c.serviceBase, base);
        QCOMPARE(c.codePage, codePage);
    }

    // The service's zone: an IANA zone id, blanks around it left out; without one, or with one
    // this system does not know, the default (named in the box when it is wrong).
    void configServiceTimeZone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("zone");  // empty: the default
        QTest::addColumn<bool>("refused");
        QTest::newRow("not set") << QByteArray("serviceBase=http://h:82\n") << QByteArray() << false;
        QTest::newRow("UTC") << QByteArray("serviceTimeZone=UTC\n") << QByteArray("UTC") << false;
        QTest::newRow("blanks around") << QByteArray("serviceTimeZone = America/New_York \n")
                                       << QByteArray("America/New_York") << false;
        QTest::newRow("unknown") << QByteArray("serviceTimeZone=Mars/Olympus\n") << QByteArray() << true;
    }

    void configServiceTimeZone()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, zone);
        QFETCH(bool, refused);
        // An unknown zone would be replaced by the default, and the comparison at the end would
        // then fail for a reason that lies in the system.
        if (!zone.isEmpty() && !QTimeZone(zone).isValid())
            QSKIP("time zone not known to this system");
        // The default must be usable even where the system does not know Asia/Shanghai, which is
        // why its id is compared only if that zone exists.
        QVERIFY(AppConfig::defaultServiceTimeZone().isValid());
        if (QTimeZone(AppConfig::kServiceTimeZoneDefault).isValid())
            QCOMPARE(AppConfig::defaultServiceTimeZone().id(), QByteArray(AppConfig::kServiceTimeZoneDefault));
        QCOMPARE(QByteArray(AppConfig::kServiceTimeZoneDefault), QByteArray("Asia/Shanghai"));
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        if (refused)
            QVERIFY2(error.contains(path) && error.contains("serviceTimeZone") && error.contains("Asia/Shanghai"),
                     qPrintable(error));
        else
            QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(c.serviceTimeZone, zone.isEmpty() ? AppConfig::defaultServiceTimeZone() : QTimeZone(zone));
    }

    // A file that is not an INI text at all is named in the box with every key it would set.
    void configFileThatCannotBeParsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0serviceBase=http://h:81\n", 36);
        // The length is given because the NUL would otherwise end the array. The line has 23
        // characters; the NUL and the line feed make 25.
        QTest::newRow("NUL in a value") << QByteArray("serviceBase=http://h:81\0\n", 25);
        // The bytes FF and FE do not occur in UTF-8. They spoil the file as a whole, so the good
        // serviceBase line before them is not used either.
        QTest::newRow("not UTF-8") << QByteArray("serviceBase=http://h:81\ncredentialKey=\xff\xfe\n");
        QTest::newRow("line without =") << QByteArray("serviceBase http://h:81\n");
        // A list of 2^31 texts, as Qt's reader would take it: never read.
        QTest::newRow("serialized list") << QByteArray("serviceBase=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    }

    void configFileThatCannotBeParsed()
    {
        QFETCH(QByteArray, content);
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.contains(path), qPrintable(error));
        // All three names are expected even if the file mentions only one, since none of its lines
        // could be applied.
        for (const char *key : {"serviceBase", "credentialKey", "codePage"})
            QVERIFY2(error.contains(key), qPrintable(error));
        const AppConfig d = AppConfig::defaults();
        QCOMPARE(c.serviceBase, d.serviceBase);
        QCOMPARE(c.credentialKey, d.credentialKey);
        QCOMPARE(c.codePage, d.codePage);
    }

#ifdef Q_OS_UNIX
    void unreadableConfigNamesTheFile()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.conf");
        writeFile(path, "serviceBase=http://x\n");
        // Left with the owner's write right only, the file exists but cannot be opened for
        // reading; it must not be taken for a missing one, which gives no message.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QString error;
        AppConfig::loadFrom(path, &error);
        QVERIFY(error.contains(path));
    }
#endif

    void configDirectoryInsteadOfFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.conf");
        QDir().mkpath(path);
        QString error;
        const AppConfig c = AppConfig::loadFrom(path, &error);
        QVERIFY(error.contains(path));
        QCOMPARE(c.serviceBase, QString("http://127.0.0.1:8360"));
    }

    // What start-up shows when the store cannot be used: in Chinese, and what happens next
    // (%STORE% is the store, %ASIDE% where it was moved).
    void loadMessageSaysWhatFollows_data()
    {
        QTest::addColumn<QString>("broken");   // the value of another type, if any
        QTest::addColumn<QString>("code");     // the stored client code
        QTest::addColumn<bool>("folder");      // a folder in the store's place
        QTest::addColumn<bool>("restarted");   // set aside and begun anew (a warning)
        QTest::addColumn<QString>("shown");
        QTest::newRow("code breaks the rule") << "" << "abc" << false << true
                                              << "设置文件中的客户端编号无法使用，旧设置已移到 %ASIDE%，已经重新开始。";
        QTest::newRow("value not text") << "loginsee" << "000000000042" << false << true
                                        << "设置文件中的 loginsee 不是文本值，旧设置已移到 %ASIDE%，已经重新开始。";
#ifdef Q_OS_WIN
        QTest::newRow("an object") << "" << "@Variant(x)" << false << true
                                   << "设置 %STORE% 含有本程序不写入的值，旧设置已移到 %ASIDE%，已经重新开始。";
#else
        QTest::newRow("an object") << "" << "@Variant(x)" << false << true
                                   << "设置文件 %STORE% 含有本程序不写入的值，旧设置已移到 %ASIDE%，已经重新开始。";
        // Only a file system can have a folder in the store's place. It is not moved, so this is
        // the one row that expects no restart.
        QTest::newRow("a folder") << "" << "" << true << false << "设置文件 %STORE% 不是文件，本次运行的设置不会保存。";
#endif
    }

    void loadMessageSaysWhatFollows()
    {
        QFETCH(QString, broken);
        QFETCH(QString, code);
        QFETCH(bool, folder);
        QFETCH(bool, restarted);
        QFETCH(QString, shown);
        const QString store = SettingsStore::location();
        if (folder)
            QVERIFY(QDir().mkpath(store));
        else
            writeStore({{"loginsee", "1"}, {"alipay", "12345678901"}, {"rndcode", code}}, broken);
        // The guard also runs when a check below returns early; a folder left behind would stand
        // in the way of the next row's store.
        const auto removeFolder = qScopeGuard([&] {
            if (folder)
                QDir(store).removeRecursively();
        });

        // The load goes through Client, not SettingsStore, because the text shown covers two
        // steps: the failed load and the setting aside that follows it.
        Client client(AppConfig::defaults());
        QString message;
        bool warning = false;
        try {
            client.loadSettings();
            QFAIL("the store was taken as usable");
        } catch (const SettingsRestarted &e) {
            // Which handler catches the error is part of the result: SettingsRestarted marks the
            // case in which the run goes on with a new store.
            warning = true;
            message = e.message();
        } catch (const AppError &e) {
            message = e.message();
        }
        const QStringList asides = SettingsFiles::setAsideLocations();
        QCOMPARE(asides.size(), restarted ? 1 : 0);
        shown.replace("%STORE%", store);
        if (restarted)
            shown.replace("%ASIDE%", asides.first());
        QCOMPARE(message, shown);
        QCOMPARE(warning, restarted);
    }

    // A refused value of the configuration file names the default used in its place.
    void configRefusalNamesItsDefault_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");   // %PATH% the file, %BASE% and %CP% the built-in defaults
        QTest::newRow("watchInterval") << QByteArray("watchInterval=soon")
                                       << "配置文件 %PATH% 中的 watchInterval 无法使用（必须是 0 到 10080 之间的整数（分钟），0 表示关闭），将使用默认值 60。";
        QTest::newRow("clipboardPickup") << QByteArray("clipboardPickup=yes")
                                         << "配置文件 %PATH% 中的 clipboardPickup 无法使用（只能是 0 或 1），将使用默认值 1。";
        QTest::newRow("serviceTimeZone") << QByteArray("serviceTimeZone=Asia/Atlantis")
                                         << "配置文件 %PATH% 中的 serviceTimeZone 无法使用（不是已知的时区，应为 IANA 时区名，如 Asia/Shanghai），将使用默认值 Asia/Shanghai。";
        QTest::newRow("serviceBase") << QByteArray("serviceBase=ftp://x.example")
                                     << "配置文件 %PATH% 中的 serviceBase 无法使用（必须是 http:// 或 https:// 地址），将使用默认值 %BASE%。";
        QTest::newRow("codePage") << QByteArray("codePage=NO-SUCH-PAGE")
                                  << "配置文件 %PATH% 中的 codePage 无法使用（未知的代码页），将使用默认值 %CP%。";
        // The built-in key is not shown.
        QTest::newRow("credentialKey") << QByteArray("credentialKey=a,b")
                                       << "配置文件 %PATH% 中的 credentialKey 无法使用（不是一个文本值，含逗号时请加双引号），将使用内置的默认值。";
    }

    void configRefusalNamesItsDefault()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QString error, path;
        loadConfigText(line + "\n", &error, &path);
        const AppConfig d = AppConfig::defaults();
        // Names and defaults are filled in at run time: the path is a new temporary one each time,
        // and the base and code page come from AppConfig::defaults(), so the table need not repeat
        // them.
        shown.replace("%PATH%", path).replace("%BASE%", d.serviceBase).replace("%CP%", QString::fromLatin1(d.codePage));
        // The whole text is compared, so every word, the default it names and the lack of further
        // lines count.
        QCOMPARE(error, shown);
    }
};

KESTROVA_TEST_MAIN(TestSettings)
#include "test_settings.moc"
