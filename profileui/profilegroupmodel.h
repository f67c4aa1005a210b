#ifndef PROFILEGROUPMODEL_H
#define PROFILEGROUPMODEL_H

#include <QAbstractListModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The groups of the profile picker, one row each. A group holds no profiles, only a rule
// that the picker's filter turns into one: the profiles whose value in a profile-model
// role is one of the group's values, every profile, or the recently chosen ones.
//
// The model also keeps the recently chosen profile ids, most recent first. The recent
// group, once declared, shows as a row only when that list holds an id; from then on the
// row stays, and it answers the recent list as its values.
class ProfileGroupModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The kinds of group that select no role.
    enum SpecialColumns { AllProfiles = -1, RecentProfiles = -2 };

    enum Roles {
        NameRole = Qt::UserRole,
        KindRole = Qt::UserRole + 1,
        ValuesRole = Qt::UserRole + 2
    };

    // One group. A kind of 0 or more is a profile-model role, matched against the values.
    struct ItemData
    {
        QString name;
        QPixmap icon;
        int kind = 0;
        QStringList values;
    };

    explicit ProfileGroupModel(QObject* parent = nullptr);

    // Adds a group at the end; a kind of RecentProfiles declares the recent group instead
    // (false when one was declared already), with values as the recent list.
    bool append(const QString& name, const QPixmap& icon, int kind, const QStringList& values);
    bool appendSpecial(const QString& name, const QPixmap& icon,
                       const ProfileGroupModel::SpecialColumns& kind);
    // Makes the id the most recent one; the recent row appears with the first id.
    void addToRecent(const QString& id);
    // False, changing nothing, for a row outside 0..rowCount().
    bool insertRow(int row, ProfileGroupModel::ItemData item);
    // Inserts the declared recent group's row once the recent list holds an id.
    void physicalAddRecents();

    // The recently chosen ids, most recent first.
    QStringList recentList() const { return lstRecent; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Always false: groups enter only through append and the recent list, and never leave.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    QList<ItemData> items;
    QStringList lstRecent;
    QPersistentModelIndex recentRow;
    int nRecentPosition = -1;
    ItemData recentItem;
};

#endif // PROFILEGROUPMODEL_H
