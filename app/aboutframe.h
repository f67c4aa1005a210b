#ifndef ABOUTFRAME_H
#define ABOUTFRAME_H

#include <QFrame>

namespace Ui {
class AboutFrame;
}

// The about box: the application's icon, name and version and the maker's addresses.
class AboutFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AboutFrame(QWidget* parent = nullptr);
    ~AboutFrame() override;

private:
    Ui::AboutFrame* ui;
};

#endif // ABOUTFRAME_H
