// The program's font and the purchase lists' rows: on Windows the system's UI font for Chinese
// (else its message font) at the point size Qt chose, never a serif fallback; a page of 20
// records shows whole in either purchase list, without a scroll bar, whatever the font.

#include "FakeService.h"
#include "GuiTestBase.h"
#include "TestMain.h"

#include "platform/UiFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

using namespace GuiTest;

namespace {

// A page of 20 records of each list, with the longest texts the service writes.
QString paipaiPage()
{
    QString reply;
    for (int i = 0; i < 20; ++i)
        reply += QStringLiteral("蓝色双肩背包 Model %1,15%,1288.00,%2|").arg(i).arg(i % 2);
    return reply + QStringLiteral("45");
}

QString mallPage()
{
    QString reply;
    for (int i = 0; i < 20; ++i)
        reply += QStringLiteral("M%1,2012-12-28 23:58:%2,12888.00,1288.80,待确认|").arg(20121228000 + i).arg(10 + i);
    return reply + QStringLiteral("45");
}

} // namespace

class TestFont : public GuiTestBase
{
    Q_OBJECT

    FakeService *m_service = nullptr;
    QFont m_qtFont;

    QTreeView *list(const char *name) const { return child<QTreeView>(form(), name); }

    // Every row of `view` inside its viewport, no vertical scroll bar.
    void checkWholePage(QTreeView *view)
    {
        QCOMPARE(view->model()->rowCount(), 20);
        const QRect last = view->visualRect(view->model()->index(19, 0));
        QVERIFY2(view->viewport()->rect().contains(last) && !view->verticalScrollBar()->isVisible(),
                 qUtf8Printable(QStringLiteral("font %1 %2pt, row %3 px, last row %4..%5, viewport %6 px")
                                .arg(QFontInfo(view->font()).family()).arg(view->font().pointSizeF())
                                .arg(view->sizeHintForRow(0)).arg(last.top()).arg(last.bottom())
                                .arg(view->viewport()->height())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // As the program does before its first window.
        m_qtFont = QApplication::font();
        UiFont::Apply();
        qInfo("Qt's font: %s %gpt (resolves to %s); the program's: %s (resolves to %s); Qt lists %d families",
              qUtf8Printable(m_qtFont.family()), m_qtFont.pointSizeF(), qUtf8Printable(QFontInfo(m_qtFont).family()),
              qUtf8Printable(QApplication::font().family()), qUtf8Printable(QFontInfo(QApplication::font()).family()),
              int(QFontDatabase::families().size()));
    }

    void init()
    {
        startRecording();
        writeSettings({});
        m_service = new FakeService(this);
        m_service->setEmptyLists();
    }

    void cleanup()
    {
        m_form.reset();
        delete m_service;
        m_service = nullptr;
    }

    // Each family as "name", with " [serif]" for one with serifs and " [zh]" for one with Chinese.
    void choosesFamily_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("chosen");
        const QString yaheiUi = QStringLiteral("Microsoft YaHei UI");
        QTest::newRow("all three") << QStringList{"SimSun [serif] [zh]", "Microsoft YaHei [zh]", "Microsoft YaHei UI [zh]",
                                                  "Segoe UI"}
                                   << "Segoe UI" << yaheiUi;
        QTest::newRow("no UI cut") << QStringList{"Arial", "SimSun [zh]", "Microsoft YaHei [zh]"} << "Segoe UI"
                                   << "Microsoft YaHei";
        QTest::newRow("SimSun only") << QStringList{"Arial", "SimSun [serif] [zh]", "Tahoma"} << "Tahoma" << "SimSun";
        QTest::newRow("local names") << QStringList{"宋体 [zh]", "微软雅黑 [zh]"} << "Segoe UI" << "微软雅黑";
        QTest::newRow("other spelling") << QStringList{"microsoft yahei [zh]", "simsun [zh]"} << "Tahoma"
                                        << "microsoft yahei";
        QTest::newRow("none: the message font") << QStringList{"Tahoma", "Arial", "WenQuanYi Micro Hei [zh]"}
                                                << "tahoma" << "Tahoma";
        QTest::newRow("a name that only starts alike") << QStringList{"Microsoft YaHei UI Light", "SimSun-ExtB", "Segoe UI"}
                                                       << "Segoe UI" << "Segoe UI";
        // Wine: its message font is a substitute name, drawn in a serif face.
        QTest::newRow("message font not listed") << QStringList{"DejaVu Serif [serif]", "DejaVu Sans",
                                                                "文泉驿微米黑 [zh]"}
                                                 << "MS Shell Dlg" << "文泉驿微米黑";
        QTest::newRow("message font with serifs") << QStringList{"Noto Serif CJK SC [serif] [zh]", "Times [serif]",
                                                                 "Noto Sans CJK SC [zh]"}
                                                  << "Times" << "Noto Sans CJK SC";
        QTest::newRow("no Chinese family without serifs") << QStringList{"AR PL UMing [serif] [zh]", "Arial"}
                                                          << "MS Shell Dlg" << "MS Shell Dlg";
        QTest::newRow("nothing known") << QStringList{"Arial"} << "" << "";
    }

    void choosesFamily()
    {
        QFETCH(QStringList, families);
        QFETCH(QString, message);
        QFETCH(QString, chosen);
        QList<UiFont::Family> listed;
        for (QString name : families) {
            UiFont::Family family;
            family.serif = name.contains(QStringLiteral(" [serif]"));
            family.chinese = name.contains(QStringLiteral(" [zh]"));
            family.name = name.remove(QStringLiteral(" [serif]")).remove(QStringLiteral(" [zh]"));
            listed << family;
        }
        QCOMPARE(UiFont::ChooseFamily(listed, message), chosen);
    }

    // The font every window takes: Qt's size; on Windows a family the system has, one of the
    // Chinese UI fonts where it has one, and what is drawn is that family, not a fallback.
    void appliedFont()
    {
        const QFont font = QApplication::font();
        QCOMPARE(font.pointSizeF(), m_qtFont.pointSizeF());
#ifdef Q_OS_WIN
        // The system's families as GDI lists them: Qt's offscreen platform, which the tests
        // run on, lists none.
        const QList<UiFont::Family> system = UiFont::SystemFamilies();
        QStringList names;
        bool sansListed = false;
        for (const UiFont::Family &family : system) {
            names << family.name + (family.serif ? QStringLiteral(" [serif]") : QString())
                    + (family.chinese ? QStringLiteral(" [zh]") : QString());
            sansListed = sansListed || !family.serif;
        }
        const QString message = UiFont::MessageFamily();
        qInfo("The system's families: %s; its message font: %s", qUtf8Printable(names.join(QStringLiteral(", "))),
              qUtf8Printable(message));
        const QString chosen = UiFont::ChooseFamily(system, message);
        QVERIFY(!chosen.isEmpty());
        QCOMPARE(font.family(), chosen);
        QVERIFY2(font.family().compare(m_qtFont.family(), Qt::CaseInsensitive) != 0, qUtf8Printable(font.family()));
        // A family of the system's, with serifs only where the system has nothing else.
        const auto listed = std::find_if(system.cbegin(), system.cend(), [&](const UiFont::Family &f) {
            return f.name.compare(chosen, Qt::CaseInsensitive) == 0;
        });
        QVERIFY2(listed != system.cend() || !sansListed, qUtf8Printable(chosen));
        QVERIFY2(listed == system.cend() || !listed->serif || !sansListed, qUtf8Printable(chosen));
        // Where Qt lists the system's fonts (its windows platform), what is drawn is that family.
        if (!QFontDatabase::families().isEmpty())
            QCOMPARE(QFontInfo(font).family().toLower(), chosen.toLower());
        const QFont shown = makeForm(m_service->base())->font();
        QCOMPARE(shown.family(), font.family());
#else
        QCOMPARE(font.family(), m_qtFont.family());
#endif
    }

    void wholePageShows_data()
    {
        QTest::addColumn<qreal>("pointSize");
        QTest::newRow("the program's font") << qreal(0);
        QTest::newRow("12 pt") << qreal(12);
        QTest::newRow("7 pt") << qreal(7);
    }

    // A page of the PaiPai list and one of the mall list, each 20 records: every row in view.
    void wholePageShows()
    {
        QFETCH(qreal, pointSize);
        const QFont programFont = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(programFont); });
        if (pointSize > 0) {
            QFont font = programFont;
            font.setPointSizeF(pointSize);
            QApplication::setFont(font);
        }
        m_service->setReply("getlist", paipaiPage());
        m_service->setReply("getmalllist", mallPage());
        m_form = makeForm(m_service->base());
        openPage(1);
        const QString shot = QStringLiteral("purchases-%1pt-").arg(QApplication::font().pointSizeF());
        saveShot(form(), shot + QStringLiteral("paipai"));
        checkWholePage(list("ListView1"));
        click("btnseemall");
        QTreeView *mall = list("ListView3");
        saveShot(form(), shot + QStringLiteral("mall"));
        checkWholePage(mall);
        qInfo("font %s %gpt: rows %d px high, viewport %d px", qUtf8Printable(QFontInfo(mall->font()).family()),
              mall->font().pointSizeF(), mall->sizeHintForRow(0), mall->viewport()->height());
    }
};

KESTROVA_TEST_MAIN(TestFont)
#include "test_font.moc"
