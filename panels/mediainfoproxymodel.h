#ifndef MEDIAINFOPROXYMODEL_H
#define MEDIAINFOPROXYMODEL_H

#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSortFilterProxyModel>

// The rows of the media-information window: only the chosen rows of the batch, one
// column (the file names), in batch order. The rows are kept as persistent indexes, so
// they stay the same files while the batch gains and loses rows around them.
class MediaInfoProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit MediaInfoProxyModel(QObject* parent = nullptr);
    ~MediaInfoProxyModel() override;

    // The rows to show: indexes of the source model's rows (any column), in any order.
    void setRows(const QList<QModelIndex>& lstRows);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    // Column 0 of each chosen row. A hash set: a window over 100k rows answers each row
    // at once instead of walking the whole list for it.
    QSet<QPersistentModelIndex> rows;
};

#endif // MEDIAINFOPROXYMODEL_H
