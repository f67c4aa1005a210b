/*
 * Selects the row under the pointer and leaves the current row as it was.
 */
#include "profilefilterview.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

ProfileFilterView::ProfileFilterView(QWidget* parent)
    : QListView(parent)
{
    // Without tracking, moves arrive only while a button is held.
    setMouseTracking(true);
}

void ProfileFilterView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex indx = indexAt(event->position().toPoint());
    if (indx.isValid() && selectionModel())
        selectionModel()->select(indx, QItemSelectionModel::ClearAndSelect);
}
