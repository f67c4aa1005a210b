#ifndef MEDIAINFOFRAME_H
#define MEDIAINFOFRAME_H

#include "mediainfoproxymodel.h"

#include <QFrame>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>

class StatusModel;

namespace Ui {
class MediaInfoFrame;
}

// The media-information window: the picture, size, duration and first audio stream of
// the batch rows chosen when it opened, one row at a time, picked from a list of their
// file names. It follows the batch: when the shown row changes, it is shown again.
class MediaInfoFrame : public QFrame
{
    Q_OBJECT

public:
    explicit MediaInfoFrame(QWidget* parent = nullptr);
    ~MediaInfoFrame() override;

    // The queue and the rows to show (its indexes, in any order); shows the first of them.
    void init(StatusModel* statusModel, const QList<QModelIndex>& lstRows);

private Q_SLOTS:
    void displayInfo();
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void modelDestroyed();

private:
    void setPlaceholder(const QString& strPath);

    Ui::MediaInfoFrame* form;
    QPointer<StatusModel> model; // only watched: the main window owns it
    MediaInfoProxyModel proxy;
    QPixmap defaultPixmap;
};

#endif // MEDIAINFOFRAME_H
