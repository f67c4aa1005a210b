// The picture label of the media-information window: the placeholder sets the label's
// proportions, and a picture lands scaled and centred over it.
#include "mediaimage.h"
#include "testkit.h"

#include <QApplication>
#include <QPainter>

namespace {

// The label as the media-information window's form makes it.
void formLabel(MediaImage& image)
{
    // Equal minimum and maximum limits force the size to 120 by 120 even though the label is never
    // shown, so the width is known before a placeholder derives the height from it.
    image.setMinimumSize(120, 120);
    image.setMaximumSize(120, 120);
}

QPixmap solid(const QSize& size, const QColor& color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

QLabel* innerLabel(MediaImage& image)
{
    // Only direct children are searched, and the result is null when there is none, so callers
    // check it before use.
    return image.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestMediaImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholderHeights();
    void placeholderWithoutWidth();
    void innerPicture_data();
    void innerPicture();
    void nullPictureHidesIt();
    void pictureShowsOverPlaceholder();
};

void TestMediaImage::placeholderHeights()
{
    MediaImage image;
    formLabel(image);
    QCOMPARE(image.width(), 120);
    const QPixmap empty(":/skin/imagePlaceholder.png");
    const QPixmap video(":/skin/imageVideoPlaceholder.png");
    const QPixmap audio(":/skin/imageAudioPlaceholder.png");
    // The heights expected below rest on these sizes: 133 * 120 / 135 = 118.2 gives 118, and the
    // square 160 by 160 gives 120.
    QCOMPARE(empty.size(), QSize(135, 133));
    QCOMPARE(video.size(), QSize(160, 160));

    // Setting the same placeholder again must not let the height drift from 118.
    for (int i = 0; i < 3; ++i) {
        image.setDefaultPixmap(empty);
        QCOMPARE(image.height(), 118);
    }
    QCOMPARE(image.minimumHeight(), 118);
    QCOMPARE(image.maximumHeight(), 118);
    // The height has to grow back here, although the previous placeholder left both limits at 118.
    image.setDefaultPixmap(video);
    QCOMPARE(image.height(), 120);
    image.setDefaultPixmap(audio);
    QCOMPARE(image.height(), 118);
    // An equal cache key means the label holds the given pixmap itself, not a scaled copy.
    QCOMPARE(image.pixmap().cacheKey(), audio.cacheKey());
}

void TestMediaImage::placeholderWithoutWidth()
{
    MediaImage image;
    formLabel(image);
    image.setDefaultPixmap(QPixmap(":/skin/imagePlaceholder.png"));
    // A null pixmap has width 0 and so no proportions to take; the height from the earlier
    // placeholder stays.
    image.setDefaultPixmap(QPixmap());
    QCOMPARE(image.height(), 118);
}

void TestMediaImage::innerPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("placed");

    // With the label at 120 by 118, the longer side of each picture becomes 88 and the rest is
    // split evenly: x = (120 - 88) / 2 = 16, y = (118 - 88) / 2 = 15. For 1920x800 the height is
    // 88 * 800 / 1920 = 36.7, cut to 36, so y = (118 - 36) / 2 = 41.
    QTest::newRow("square cover") << QSize(300, 300) << QRect(16, 15, 88, 88);
    QTest::newRow("640x480 frame") << QSize(640, 480) << QRect(16, 26, 88, 66);
    QTest::newRow("wide frame") << QSize(1920, 800) << QRect(16, 41, 88, 36);
    QTest::newRow("tiny cover, scaled up") << QSize(8, 8) << QRect(16, 15, 88, 88);
}

void TestMediaImage::innerPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, placed);

    MediaImage image;
    formLabel(image);
    image.setDefaultPixmap(QPixmap(":/skin/imagePlaceholder.png"));
    image.setImage(solid(picture, Qt::blue));
    QLabel* inner = innerLabel(image);
    QVERIFY(inner);
    // isHidden() reads the inner label's own state; isVisible() would be false here in any case,
    // as the outer label is never shown.
    QVERIFY(!inner->isHidden());
    QCOMPARE(inner->geometry(), placed);
}

void TestMediaImage::nullPictureHidesIt()
{
    MediaImage image;
    formLabel(image);
    image.setDefaultPixmap(QPixmap(":/skin/imageAudioPlaceholder.png"));
    QLabel* inner = innerLabel(image);
    QVERIFY(inner);
    QVERIFY(inner->isHidden());
    image.setImage(solid(QSize(64, 64), Qt::blue));
    QVERIFY(!inner->isHidden());
    image.setImage(QPixmap());
    QVERIFY(inner->isHidden());
}

void TestMediaImage::pictureShowsOverPlaceholder()
{
    QWidget window;
    // Declared after its parent, the label is destroyed first and leaves the window's child list,
    // so the window does not delete a stack object.
    MediaImage image(&window);
    formLabel(image);
    image.setDefaultPixmap(solid(QSize(135, 133), Qt::red));
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QImage shot = image.grab().toImage();
    QCOMPARE(shot.pixelColor(60, 59), QColor(Qt::red));

    // A picture with a marked corner shows where it lands and that it is scaled, not cut.
    QPixmap cover = solid(QSize(200, 200), Qt::blue);
    {
        // The block ends the painter before the pixmap is handed on.
        QPainter painter(&cover);
        painter.fillRect(QRect(0, 0, 100, 100), Qt::green);
    }
    image.setImage(cover);
    QCoreApplication::processEvents();
    shot = image.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // Positions are in label coordinates, while a grab on a scaled screen has more pixels, hence
    // the factor.
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
    QCOMPARE(at(5, 5), QColor(Qt::red)); // the placeholder around it
    QCOMPARE(at(114, 112), QColor(Qt::red));
    QCOMPARE(at(20, 19), QColor(Qt::green)); // the picture's top left quarter
    // The green quarter, 100 of 200 pixels, shrinks to 44 and covers x 16 to 59 and y 15 to 58.
    // The samples keep a few pixels away from each edge, where smoothing could mix colours.
    QCOMPARE(at(55, 54), QColor(Qt::green));
    QCOMPARE(at(64, 63), QColor(Qt::blue)); // and the rest of it, to (104, 103)
    QCOMPARE(at(100, 99), QColor(Qt::blue));
    QCOMPARE(at(106, 105), QColor(Qt::red));
}

SONQUILL_TEST_MAIN(TestMediaImage)
#include "tst_mediaimage.moc"
