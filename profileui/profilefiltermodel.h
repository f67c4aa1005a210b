#ifndef PROFILEFILTERMODEL_H
#define PROFILEFILTERMODEL_H

#include <QSortFilterProxyModel>
#include <QStringList>

// The profiles of one group of the picker over the profile model: setGroup turns a row of
// a ProfileGroupModel into the filter (a role and its accepted values, every profile, or
// the recent ids in their order). Device icons come out at 24 by 24 pixels.
//
// Values and search texts are regular expressions as they stand.
class ProfileFilterModel : public QSortFilterProxyModel
{
public:
    explicit ProfileFilterModel(QObject* parent = nullptr);

    void setGroup(const QModelIndex& group);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    // By position in the order list; ids that are not in it come first.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QStringList lstOrder;
};

#endif // PROFILEFILTERMODEL_H
