#ifndef MEDIAIMAGE_H
#define MEDIAIMAGE_H

#include <QLabel>
#include <QPixmap>

// A picture label: shows a placeholder and, over it, a given picture scaled into a
// centred inner label.
class MediaImage : public QLabel
{
    Q_OBJECT

public:
    explicit MediaImage(QWidget* parent = nullptr);
    ~MediaImage() override;

    // Shows the placeholder and gives the label the placeholder's proportions at its
    // present width.
    void setDefaultPixmap(const QPixmap& pixmap);
    // Shows the picture over the placeholder; a null picture shows the placeholder alone.
    void setImage(QPixmap pixmap);
    void setMediaImage(QPixmap pixmap);

    // The inset of the picture: it is as wide as the label's height less twice this. Its
    // user may change it at any time; it counts from the next setImage.
    int imageMargin = 15;

private:
    QPixmap defaultPixmap;
    QLabel* imageLabel = nullptr;
};

#endif // MEDIAIMAGE_H
