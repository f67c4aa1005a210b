#ifndef COLUMNROLES_H
#define COLUMNROLES_H

#include <QList>
#include <Qt>

// The roles a table model shows as its columns, one role a column, from the model's own
// range of roles. The model answers its column count, its display data and its headers
// from here and wraps insert() and remove() in its begin/end calls.
class ColumnRoles
{
public:
    ColumnRoles(int firstRole, int lastRole)
        : first(firstRole)
        , last(lastRole)
    {
    }

    int count() const { return int(roles.size()); }

    // The role shown in the column; -1 outside the columns.
    int roleAt(int column) const
    {
        return column >= 0 && column < roles.size() ? roles.at(column) : -1;
    }

    // The role of a horizontal display header; -1 for any other header.
    int headerRole(int section, Qt::Orientation orientation, int role) const
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? roleAt(section) : -1;
    }

    // A role of the range that no column shows yet, at a position 0 .. count.
    bool canInsert(int column, int role) const
    {
        return role >= first && role <= last && !roles.contains(role) && column >= 0
               && column <= roles.size();
    }

    bool canRemove(int column, int count) const
    {
        return column >= 0 && count >= 0 && column <= roles.size() - count;
    }

    void insert(int column, int role) { roles.insert(column, role); }
    void remove(int column, int count) { roles.remove(column, count); }

private:
    int first;
    int last;
    QList<int> roles;
};

#endif // COLUMNROLES_H
