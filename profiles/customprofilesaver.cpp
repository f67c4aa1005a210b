/*
 * Watches a profile model and rewrites the custom profile file when the custom profiles differ
 * from the list last written. Each change signal leads to the same slot, which collects the custom
 * rows afresh, compares them with that list and has the model save. The list moves on only after a
 * successful write, so a failed one still counts as a difference.
 */
#include "customprofilesaver.h"

#include <utility>

CustomProfileSaver::CustomProfileSaver(ProfilesModel* profilesModel, QString strFileName)
    : QObject(profilesModel)
    , model(profilesModel)
    , fileName(std::move(strFileName))
{
    if (!model)
        return;
    // Taken before the signals are connected, so the first change is compared with what the model
    // held at the start.
    written = customItems();
    connect(model, &ProfilesModel::rowsInserted, this, &CustomProfileSaver::saveWhenChanged);
    connect(model, &ProfilesModel::rowsRemoved, this, &CustomProfileSaver::saveWhenChanged);
    connect(model, &ProfilesModel::dataChanged, this, &CustomProfileSaver::saveWhenChanged);
    connect(model, &ProfilesModel::modelReset, this, &CustomProfileSaver::saveWhenChanged);
}

QList<ProfilesModel::ItemData> CustomProfileSaver::customItems() const
{
    QList<ProfilesModel::ItemData> lstItems;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex indx = model->index(row, 0);
        if (indx.data(ProfilesModel::IsCustomRole).toBool())
            lstItems << indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
    }
    return lstItems;
}

void CustomProfileSaver::saveWhenChanged()
{
    if (!model)
        return;
    QList<ProfilesModel::ItemData> lstItems = customItems();
    // A change to a built-in profile leaves the file as it is.
    if (lstItems == written)
        return;
    // A failed write is tried again at the next change and at close.
    QString strWhy;
    if (!model->saveCustomProfiles(fileName, &strWhy)) {
        if (!bFailureTold)
            emit saveFailed(strWhy);
        bFailureTold = true;
        return;
    }
    bFailureTold = false;
    written = std::move(lstItems);
}
