// The settings store and the configuration file.

#include "TestMain.h"

#include "app/AppConfig.h"
#include "app/SettingsStore.h"
#include "platform/AppError.h"
#include "platform/LocalText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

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

private slots:
    void init() { QFile::remove(SettingsStore::location()); }

    void locationIsTheUserConfigFolder()
    {
        QCOMPARE(SettingsStore::location(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/dealkeep.ini");
    }

    void saveWritesAllSixValuesPrivately()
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

    void loadKeepsFieldsForEmptyValues()
    {
        writeFile(SettingsStore::location(),
                  "[General]\nautologin=1\nloginsee=\nglobalusername=\xe5\xbc\xa0\xe4\xb8\x89\nglobalPassword=ABCDEF0123456789\nalipay=\nrndcode=987654321012\n");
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
        // An unquoted comma makes the INI reader see a list, which is not a text value.
        writeFile(SettingsStore::location(), "[General]\nautologin=1\nloginsee=a,b\nalipay=x\n");
        ClientState s;
        QVERIFY_THROWS_EXCEPTION(AppError, SettingsStore::Load(s));
        QCOMPARE(s.autologin, QString("1"));   // read before the failure
        QVERIFY(s.alipay.isEmpty());           // after it: not read
    }

    void saveValueWritesOneValue()
    {
        SettingsStore::SaveValue("rndcode", "123456789012");
        QSettings s(SettingsStore::location(), QSettings::IniFormat);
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
        QTest::newRow("all three") << QByteArray("serviceBase=http://rebate.example:81/\ncredentialKey=abc\ncodePage=GB18030\n")
                                   << true << "http://rebate.example:81" << QByteArray("abc");
        QTest::newRow("base only") << QByteArray("serviceBase=http://10.0.0.2\n") << true << "http://10.0.0.2" << QByteArray("KM804wzqt");
        QTest::newRow("https refused") << QByteArray("serviceBase=https://x.example\n") << false << "http://127.0.0.1:8360" << QByteArray("KM804wzqt");
        QTest::newRow("unknown code page") << QByteArray("codePage=NO-SUCH-PAGE\n") << false << "http://127.0.0.1:8360" << QByteArray("KM804wzqt");
    }

    void configFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, base);
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.conf");
        writeFile(path, content);
        QString error;
        const AppConfig c = AppConfig::loadFrom(path, &error);
        QCOMPARE(error.isEmpty(), ok);
        if (!ok)
            QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(c.serviceBase, base);
        QCOMPARE(c.credentialKey, key);
        QCOMPARE(LocalText::codePage(), QByteArray("GBK"));  // loading never switches the page itself
    }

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
