/*
 * Lays one label over another: the outer one holds the placeholder, the inner one the picture. The
 * placeholder fixes the outer height, from which the picture's size is then worked out, so it has
 * to be set first.
 */
#include "mediaimage.h"

MediaImage::MediaImage(QWidget* parent)
    : QLabel(parent)
    , imageLabel(new QLabel(this))
{
    imageLabel->setMargin(0);
    imageLabel->setScaledContents(true);
    imageLabel->hide();
}

MediaImage::~MediaImage() = default;

void MediaImage::setDefaultPixmap(const QPixmap& pixmap)
{
    defaultPixmap = pixmap;
    // A picture without width has no proportions to keep: the height stays as it was.
    if (pixmap.width() > 0) {
        // At a width of 200, a 400x300 placeholder gives a height of 150. The product is taken in
        // 64 bits so that it can't overflow an int.
        const int nHeight = int(qint64(width()) * pixmap.height() / pixmap.width());
        setMinimumHeight(nHeight);
        setMaximumHeight(nHeight);
    }
    setPixmap(defaultPixmap);
}

void MediaImage::setImage(QPixmap pixmap)
{
    setMediaImage(std::move(pixmap));
}

void MediaImage::setMediaImage(QPixmap pixmap)
{
    // Leaving here also keeps a zero width out of the division below.
    if (pixmap.isNull()) {
        imageLabel->hide();
        imageLabel->clear();
        return;
    }
    // In a 200x150 label with a margin of 15, a 400x300 picture becomes 120x90 and is moved to
    // (40, 30).
    const int nSide = height() - 2 * imageMargin;
    const int nHeight = int(qint64(nSide) * pixmap.height() / pixmap.width());
    imageLabel->resize(nSide, nHeight);
    imageLabel->move((width() - nSide) / 2, (height() - nHeight) / 2);
    imageLabel->setPixmap(pixmap);
    imageLabel->show();
}
