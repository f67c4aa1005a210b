// The resource collections are registered in a test binary and hold every picture at its size.
#include "testkit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictures_data();
    void pictures();
    void absentPictures_data();
    void absentPictures();
};

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size"); // invalid: any size that is not empty

    const QSize any;
    for (const char* name : {"addfile", "addfolder", "start", "stop", "properties", "settings",
                             "remove", "removecomplete", "about", "sonqa"})
        QTest::newRow(name) << QString(":/ico/%1.png").arg(name) << any;
    QTest::newRow("placeholder") << ":/skin/imagePlaceholder.png" << QSize(135, 133);
    QTest::newRow("video placeholder") << ":/skin/imageVideoPlaceholder.png" << QSize(160, 160);
    QTest::newRow("audio placeholder") << ":/skin/imageAudioPlaceholder.png" << QSize(135, 133);
    for (const char* name : {"aac", "apple loseless", "flac", "mp3", "ogg", "wav", "wma"})
        QTest::newRow(name) << QString(":/devices/%1.png").arg(name) << any;
    for (const char* name : {"scroll-up", "scroll-down", "clear", "custom"})
        QTest::newRow(name) << QString(":/skin/%1.png").arg(name) << any;
    // The picker's scroll handle is a border image with 3-pixel borders.
    QTest::newRow("scroll-body") << ":/skin/scroll-body.png" << QSize(8, 12);
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    if (size.isValid())
        QCOMPARE(image.size(), size);
    QVERIFY(!QPixmap(path).isNull());
}

void TestResources::absentPictures_data()
{
    QTest::addColumn<QString>("path");
    // Looked up by other parts of the program, but not drawn: they give an empty picture.
    QTest::newRow("status good") << ":/ico/stat_good.png";
    QTest::newRow("status bad") << ":/ico/stat_bad.png";
    QTest::newRow("ac-3") << ":/devices/ac-3.png";
    QTest::newRow("aiff") << ":/devices/aiff.png";
    QTest::newRow("alac") << ":/devices/alac.png";
    QTest::newRow("all") << ":/devices/all.png";
    QTest::newRow("recent") << ":/devices/recent.png";
}

void TestResources::absentPictures()
{
    QFETCH(QString, path);
    QVERIFY(QPixmap(path).isNull());
}

SONQUILL_TEST_GUI_MAIN(TestResources)
#include "tst_resources.moc"
