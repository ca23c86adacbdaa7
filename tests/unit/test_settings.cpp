// The settings store and the configuration file.

#include "SettingsFiles.h"
#include "TestMain.h"

#include "core/AppConfig.h"
#include "base/CodePage.h"
#include "core/SettingsStore.h"
#include "base/AppError.h"
#include "base/LocalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestSettings : public QObject
{
    Q_OBJECT

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QSettings::Format storeFormat() { return SettingsFiles::storeFormat(); }

#ifdef Q_OS_WIN
    // The registry type of each value: the program writes texts only.
    static QMap<QString, DWORD> storedTypes()
    {
        QMap<QString, DWORD> out;
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dealkeep", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return out;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = 256, type = 0;
            if (::RegEnumValueW(key, i, name, &size, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            out.insert(QString::fromWCharArray(name, int(size)), type);
        }
        ::RegCloseKey(key);
        return out;
    }
#endif

    static void clearStore() { SettingsFiles::removeSettings(); }

    static void writeStore(const QList<QPair<QString, QString>> &values, const QString &nonText = QString())
    {
        SettingsFiles::writeRawSettings(values, nonText);
    }

    static QVariantMap storedValues() { return SettingsFiles::storedValues(); }

    // Loads a kestrova.conf holding `content`; *path receives its name, which messages show.
    static AppConfig loadConfigText(const QByteArray &content, QString *error, QString *path)
    {
        QTemporaryDir dir;
        *path = dir.filePath("kestrova.conf");
        writeFile(*path, content);
        return AppConfig::loadFrom(*path, error);
    }

#ifdef Q_OS_UNIX
    static int fileMode(const QString &path)
    {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }
#endif

private slots:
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
        QCOMPARE(stored.keys(), QStringList({"alipay", "autologin", "globalPassword", "globalusername", "loginsee", "rndcode"}));
        QCOMPARE(stored.value("alipay").toString(), QString("12345678901"));
        QCOMPARE(stored.value("rndcode").toString(), QString("001234567890"));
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
        const QVariantMap before = storedValues();

        ClientState s;
        SettingsStore::LoadRecord record;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        // Read up to the broken value; the client code also after it, on its own.
        QStringList expectRead;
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
        QVariantMap after = before;
        after["alipay"] = "a@b.c";
        if (record.read.contains("loginsee"))
            after["loginsee"] = "";
        QCOMPARE(storedValues(), after);
    }

#ifdef Q_OS_UNIX
    void storeThatCannotBeOpenedRecordsNothing()
    {
        QDir().mkpath(SettingsStore::location());
        ClientState s;
        SettingsStore::LoadRecord record;
        record.read = QStringList{"stale"};
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s, &record));
        QVERIFY(record.read.isEmpty());
        // Nothing to write, but the store is still opened and its failure reported.
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s, record));
        QDir(SettingsStore::location()).removeRecursively();
    }

    // A serialized object in the file (never written by the program) is not parsed: Qt's reader
    // would allocate the sizes it names (here a list of 838 million texts). The file stays as it is.
    void serializedObjectIsNotParsed()
    {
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
        QVERIFY(s.alipay.isEmpty());
        s.rndcode = QStringLiteral("123");
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Save(s, record));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.close();
        QFile::remove(SettingsStore::location());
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
        QTest::newRow("0644") << 0644 << 0600 << true;
        QTest::newRow("0640") << 0640 << 0600 << true;
        QTest::newRow("0606") << 0606 << 0600 << true;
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
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        ClientState s;
        s.rndcode = "000000000043";
        bool failed = false;
        try {
            SettingsStore::Save(s);
        } catch (const AppError &) {
            failed = true;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QVERIFY(failed);
        QCOMPARE(storedValues().value("rndcode").toString(), QString("000000000042"));
    }
#endif

    void saveValueWritesOneValue()
    {
        SettingsStore::SaveValue("rndcode", "123456789012");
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
        QTest::newRow("tabs before the host") << QByteArray("serviceBase=http://\t\t10.0.0.2:8080/base") << "serviceBase";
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
        QTest::newRow("UTF-16") << QByteArray("codePage=UTF-16") << "codePage";
        QTest::newRow("UTF-16LE") << QByteArray("codePage=UTF-16LE") << "codePage";
        QTest::newRow("UTF-32") << QByteArray("codePage=UTF-32") << "codePage";
        QTest::newRow("EBCDIC") << QByteArray("codePage=IBM037") << "codePage";
        QTest::newRow("unknown code page") << QByteArray("codePage=NO-SUCH-PAGE") << "codePage";
        QTest::newRow("list as key") << QByteArray("credentialKey=a,b") << "credentialKey";
    }

    void configRefusedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        const AppConfig d = AppConfig::defaults();
        // Every other key holds a usable value that must survive the refusal.
        QByteArray content = line + "\n";
        if (key != "serviceBase")
            content += "serviceBase=http://rebate.example:81\n";
        if (key != "credentialKey")
            content += "credentialKey=abc\n";
        if (key != "codePage")
            content += "codePage=Big5\n";
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.contains(path) && error.contains(key), qPrintable(error));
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
        QTest::newRow("port 1") << QByteArray("serviceBase=http://h:1") << "http://h:1" << QByteArray("GBK");
        QTest::newRow("port 65535 and a path") << QByteArray("serviceBase=http://h.example:65535/rebate/")
                                               << "http://h.example:65535/rebate" << QByteArray("GBK");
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
        QTest::newRow("comments and a section")
            << QByteArray("\xef\xbb\xbf; plain http\r\n# a note\r\n[General]\r\nserviceBase=http://h:82\r\n\r\n")
            << "http://h:82" << QByteArray("GBK");
    }

    void configUsableValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, base);
        QFETCH(QByteArray, codePage);
        if (!CodePage(codePage).isValid())
            QSKIP("this system has no such code page (Wine lacks GB18030)");
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(c.serviceBase, base);
        QCOMPARE(c.codePage, codePage);
    }

    // A file that is not an INI text at all is named in the box with every key it would set.
    void configFileThatCannotBeParsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0serviceBase=http://h:81\n", 36);
        QTest::newRow("NUL in a value") << QByteArray("serviceBase=http://h:81\0\n", 25);
        QTest::newRow("not UTF-8") << QByteArray("serviceBase=http://h:81\ncredentialKey=\xff\xfe\n");
        QTest::newRow("line without =") << QByteArray("serviceBase http://h:81\n");
    }

    void configFileThatCannotBeParsed()
    {
        QFETCH(QByteArray, content);
        QString error, path;
        const AppConfig c = loadConfigText(content, &error, &path);
        QVERIFY2(error.contains(path), qPrintable(error));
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
};

KESTROVA_TEST_MAIN(TestSettings)
#include "test_settings.moc"
