#ifndef COLUMNROLEMODEL_H
#define COLUMNROLEMODEL_H

#include "columnroles.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <cstddef>

// A table model that shows one of its roles in each column: the columns are added and taken
// away with the model's begin/end calls, and each column's header is its role's.
class ColumnRoleModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Shows a role of the model's range in a new column; false for a role shown already, a
    // role outside the range or a position outside 0 .. column count.
    bool insertColumn(int column, int role);
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // A horizontal display header: the header of the role its column shows.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // A role and its column's header.
    struct RoleHeader
    {
        int role;
        const char* text;
    };

protected:
    // Columns that show the roles firstRole to lastRole; none at first.
    ColumnRoleModel(int firstRole, int lastRole, QObject* parent);

    // The header of a column that shows the role; invalid for a role without one (here, for
    // every role).
    virtual QVariant roleHeader(int role) const;

    // The header a table gives the role; invalid for a role it does not hold.
    template <std::size_t N>
    static QVariant headerFrom(const RoleHeader (&headers)[N], int role)
    {
        for (const RoleHeader& header : headers)
            if (header.role == role)
                return QString::fromLatin1(header.text);
        return QVariant();
    }

    ColumnRoles columnRoles;
};

#endif // COLUMNROLEMODEL_H
