/*
 * Announces column changes to the attached views while columnRoles holds which role each column
 * shows. Both changes check their arguments first, because a begin call must be followed by the
 * change it announces. Headers go from section to role here, and from role to text in
 * roleHeader(), which a subclass overrides.
 */
#include "columnrolemodel.h"

ColumnRoleModel::ColumnRoleModel(int firstRole, int lastRole, QObject* parent)
    : QAbstractTableModel(parent)
    , columnRoles(firstRole, lastRole)
{
}

bool ColumnRoleModel::insertColumn(int column, int role)
{
    if (!columnRoles.canInsert(column, role))
        return false;
    beginInsertColumns(QModelIndex(), column, column);
    columnRoles.insert(column, role);
    endInsertColumns();
    return true;
}

bool ColumnRoleModel::removeColumns(int column, int count, const QModelIndex& parent)
{
    if (parent.isValid() || !columnRoles.canRemove(column, count))
        return false;
    // Removing nothing succeeds without a signal: the range below would end at column - 1, before
    // its start.
    if (count == 0)
        return true;
    beginRemoveColumns(QModelIndex(), column, column + count - 1);
    columnRoles.remove(column, count);
    endRemoveColumns();
    return true;
}

int ColumnRoleModel::columnCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent has no columns.
    return parent.isValid() ? 0 : columnRoles.count();
}

QVariant ColumnRoleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int columnRole = columnRoles.headerRole(section, orientation, role);
    return columnRole < 0 ? QVariant() : roleHeader(columnRole);
}

QVariant ColumnRoleModel::roleHeader(int) const
{
    return QVariant();
}
