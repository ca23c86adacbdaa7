// A termination signal while the start-up notice box shows, in the running program: the box
// and then the main window close the normal way, the settings are written, and the notice's
// address is not opened. A program of its own, since a termination cannot be taken back.

#include "FakeService.h"
#include "GuiTestUtil.h"
#include "TestMain.h"

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Startup.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace GuiTest;

class TestSignalClose : public QObject
{
    Q_OBJECT

private slots:
    void noticeBoxClosedBySignalOpensNothing()
    {
        FakeService service;
        service.setReply("checklog", "服务升级通知|http://127.0.0.1:9/news.aspx");
        startRecording();
        MessageBox::setRecording(false);  // a real box, which only the signal closes
        writeSettings({});

        Startup::CatchTerminationSignals();
        Startup::CloseOnTermination();
        TForm1 form(configFor(service.base()));
        QString boxText;
        ModalDriver dialogDriver("QMessageBox", [&boxText](QWidget *box) {
            boxText = static_cast<QMessageBox *>(box)->text();
            ::raise(SIGTERM);
        });
        // Should nothing close the program, the test still ends (and fails on the status).
        QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); });

        const int status = Startup::RunMainWindow(&form);

        QCOMPARE(status, 0);
        QCOMPARE(boxText, QString("服务升级通知"));
        QVERIFY(Startup::terminationRequested());
        QVERIFY(!form.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(Shell::opened().isEmpty());
        QCOMPARE(readSettings().size(), 6);
        QCOMPARE(readSettings().value("rndcode"), form.state().rndcode);
    }
};

KESTROVA_TEST_MAIN(TestSignalClose)
#include "test_signal_close.moc"
