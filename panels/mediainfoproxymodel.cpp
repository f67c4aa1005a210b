/*
 * Cuts a flat source model down to a chosen set of rows and its first column. setRows() fills the
 * set and runs the filter again; filterAcceptsRow() then looks each source row up in it.
 */
#include "mediainfoproxymodel.h"

MediaInfoProxyModel::MediaInfoProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

MediaInfoProxyModel::~MediaInfoProxyModel() = default;

void MediaInfoProxyModel::setRows(const QList<QModelIndex>& lstRows)
{
    rows.clear();
    rows.reserve(lstRows.size());
    // Cells are reduced to column 0, so several cells of one row make one entry.
    for (const QModelIndex& indx : lstRows)
        if (indx.isValid())
            rows.insert(QPersistentModelIndex(indx.siblingAtColumn(0)));
    invalidateFilter();
}

bool MediaInfoProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid() || !sourceModel())
        return false;
    return rows.contains(QPersistentModelIndex(sourceModel()->index(sourceRow, 0)));
}

bool MediaInfoProxyModel::filterAcceptsColumn(int sourceColumn,
                                              const QModelIndex& sourceParent) const
{
    return !sourceParent.isValid() && sourceColumn == 0;
}
