/*
 * Keeps the picker's groups as list rows, along with the recent ids. Ordinary groups go straight
 * into items; the recent group is first noted with its position, and physicalAddRecents adds its
 * row once an id is in the list, so append and addToRecent both call it. From then on recentRow
 * marks that row, and data answers its values from lstRecent.
 */
#include "profilegroupmodel.h"

ProfileGroupModel::ProfileGroupModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

bool ProfileGroupModel::append(const QString& name, const QPixmap& icon, int kind,
                               const QStringList& values)
{
    if (kind != RecentProfiles)
        return insertRow(rowCount(), ItemData{name, icon, kind, values});

    if (nRecentPosition >= 0)
        return false;
    // The row may come much later, so its place is fixed now: declared after three groups it goes
    // in at 3, ahead of groups appended since. Rows are not removed, so the position stays in
    // range.
    nRecentPosition = rowCount();
    // Ids collected before the declaration are replaced here.
    lstRecent = values;
    recentItem = ItemData{name, icon, RecentProfiles, QStringList()};
    physicalAddRecents();
    return true;
}

bool ProfileGroupModel::appendSpecial(const QString& name, const QPixmap& icon,
                                      const ProfileGroupModel::SpecialColumns& kind)
{
    return append(name, icon, kind, QStringList());
}

void ProfileGroupModel::addToRecent(const QString& id)
{
    // An id already listed moves to the front: adding c to a, b, c gives c, a, b.
    lstRecent.removeAll(id);
    lstRecent.prepend(id);
    physicalAddRecents();
    // The row may have been there already; its values have changed, so views and filters have to
    // hear of it.
    if (recentRow.isValid())
        emit dataChanged(recentRow, recentRow);
}

bool ProfileGroupModel::insertRow(int row, ProfileGroupModel::ItemData item)
{
    if (row < 0 || row > items.size())
        return false;
    beginInsertRows(QModelIndex(), row, row);
    items.insert(row, item);
    endInsertRows();
    return true;
}

void ProfileGroupModel::physicalAddRecents()
{
    if (recentRow.isValid() || nRecentPosition < 0 || lstRecent.isEmpty())
        return;
    // A persistent index follows the row when a later insertion shifts it.
    if (insertRow(nRecentPosition, recentItem))
        recentRow = QPersistentModelIndex(index(nRecentPosition, 0));
}

int ProfileGroupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items.size());
}

QVariant ProfileGroupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= items.size())
        return QVariant();
    const ItemData& item = items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return item.name;
    case Qt::DecorationRole:
        return item.icon;
    case KindRole:
        return item.kind;
    case ValuesRole:
        return item.kind == RecentProfiles ? lstRecent : item.values;
    default:
        return QVariant();
    }
}

bool ProfileGroupModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (row < 0 || row >= items.size())
        return false;
    ItemData& item = items[row];

    switch (role) {
    case KindRole: {
        // Text that is no number is no kind: it must not become the Display role.
        bool bOk = false;
        const int kind = value.toInt(&bOk);
        if (!value.isValid() || !bOk)
            return false;
        item.kind = kind;
        break;
    }
    case ValuesRole:
        if (!value.canConvert<QStringList>())
            return false;
        // The recent ids live in lstRecent, not in the item, so a write has to go there for data
        // to return it.
        if (item.kind == RecentProfiles)
            lstRecent = value.toStringList();
        else
            item.values = value.toStringList();
        break;
    case NameRole:
        if (!value.canConvert<QString>())
            return false;
        item.name = value.toString();
        break;
    default:
        return false;
    }

    const QModelIndex changed = this->index(row, 0);
    emit dataChanged(changed, changed);
    return true;
}

bool ProfileGroupModel::insertRows(int, int, const QModelIndex&)
{
    return false;
}

bool ProfileGroupModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}
