/*
 * Moves the current group along with the pointer and keeps the selection on it. A mouse move sets
 * the current index, the selection model reports the change, and groupChanged selects that row,
 * which also covers changes made by keyboard or by code.
 */
#include "profilegroupview.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

ProfileGroupView::ProfileGroupView(QWidget* parent)
    : QListView(parent)
{
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ProfileGroupView::setModel(QAbstractItemModel* model)
{
    // QListView::setModel installs a new selection model and does not delete the old one, so the
    // connection is moved by hand around the call.
    if (QItemSelectionModel* selection = selectionModel())
        disconnect(selection, &QItemSelectionModel::currentChanged, this,
                   &ProfileGroupView::groupChanged);
    QListView::setModel(model);
    if (QItemSelectionModel* selection = selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this,
                &ProfileGroupView::groupChanged);
}

void ProfileGroupView::groupChanged(QModelIndex current, QModelIndex)
{
    // A model going away still reports its last change; there is nothing to select then.
    QItemSelectionModel* selection = selectionModel();
    if (selection && selection->model())
        selection->select(current, QItemSelectionModel::ClearAndSelect);
}

void ProfileGroupView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex indx = indexAt(event->position().toPoint());
    if (indx.isValid() && selectionModel())
        selectionModel()->setCurrentIndex(indx, QItemSelectionModel::ClearAndSelect);
}
