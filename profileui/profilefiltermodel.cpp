/*
 * Turns one row of the group model into a filter and an order over the profile model, and scales
 * icons on the way out. setGroup reads the row's kind and values and leaves the ranking in
 * lstOrder, which lessThan consults when the proxy sorts.
 */
#include "profilefiltermodel.h"

#include "profilegroupmodel.h"
#include "profilesmodel.h"

#include <QPixmap>

namespace {

const QSize iconSize(24, 24);

} // namespace

ProfileFilterModel::ProfileFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void ProfileFilterModel::setGroup(const QModelIndex& group)
{
    const QStringList lstValues = group.data(ProfileGroupModel::ValuesRole).toStringList();
    // Values a and b become (^a$)|(^b$), so that whole values match. An empty list gives an empty
    // expression, which lets every row pass.
    QStringList lstPieces;
    for (const QString& value : lstValues)
        lstPieces << QStringLiteral("(^") + value + QStringLiteral("$)");
    const QString strExpression = lstPieces.join(QLatin1Char('|'));
    const int kind = group.data(ProfileGroupModel::KindRole).toInt();

    // The order goes in before the rows are rebuilt: sorting again on the column already
    // sorted does nothing, so a new order would not reach rows kept from the last group.
    if (kind == ProfileGroupModel::RecentProfiles)
        lstOrder = lstValues;
    else if (kind == ProfileGroupModel::AllProfiles)
        lstOrder.clear();

    invalidate();

    if (kind >= 0) {
        setFilterRole(kind);
        setFilterRegularExpression(strExpression);
    } else if (kind == ProfileGroupModel::RecentProfiles) {
        setFilterRole(ProfilesModel::ProfileIdRole);
        setFilterRegularExpression(strExpression);
        setSortRole(ProfilesModel::ProfileIdRole);
        sort(0, Qt::AscendingOrder);
    } else if (kind == ProfileGroupModel::AllProfiles) {
        // The filter role may still be the last group's: this pattern accepts whatever text it
        // finds there. With lstOrder empty all rows rank -1, and the stable sort leaves them in
        // source order.
        setFilterRegularExpression(QStringLiteral(".*"));
        sort(0, Qt::AscendingOrder);
    }
}

QVariant ProfileFilterModel::data(const QModelIndex& index, int role) const
{
    const QVariant value = QSortFilterProxyModel::data(index, role);
    if (role != Qt::DecorationRole)
        return value;
    const QPixmap pixmap = value.value<QPixmap>();
    if (pixmap.isNull())
        return value;
    return pixmap.scaled(iconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool ProfileFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int nLeft = lstOrder.indexOf(left.data(sortRole()).toString());
    const int nRight = lstOrder.indexOf(right.data(sortRole()).toString());
    return nLeft < nRight;
}
