// The program's icon as the windows get it: every size drawn for it is there, at its own size,
// and shows the picture (the orange tile), so no size silently falls back to a blurred scaling
// of another or to nothing.

#include "TestMain.h"

#include "platform/AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QTest>

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void everySizeIsDrawn_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void everySizeIsDrawn()
    {
        QFETCH(int, size);
        const QIcon icon = AppIcon();
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Near the middle of the left edge is the tile's orange, the centre the white bag or the sign.
        const QColor edge = image.pixelColor(size / 8, size / 2);
        QVERIFY2(edge.alpha() > 200 && edge.red() > 200 && edge.blue() < 120, qPrintable(edge.name(QColor::HexArgb)));
        QCOMPARE(image.pixelColor(size / 2, size * 3 / 4).alpha(), 255);
    }
};

KESTROVA_TEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"
