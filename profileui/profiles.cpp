/*
 * Loads the custom profiles, derives the picker's device groups from the rows present at that
 * moment, all in the constructor, and writes the profiles back in the destructor.
 */
#include "profiles.h"

#include "customprofilesaver.h"
#include "datafolder.h"
#include "profilefiltermodel.h"
#include "profilegroupmodel.h"
#include "profilesmodel.h"

#include <QPixmap>
#include <QSet>

Profiles::Profiles(QObject* parent)
    : QObject(parent)
    , profiles(new ProfilesModel(this))
    , groups(new ProfileGroupModel(this))
    , strCustomPath(customProfilesPath())
{
    makeDataFolder();
    profiles->readFromFile(strCustomPath);
    new CustomProfileSaver(profiles.data(), strCustomPath);

    // Rows for devices A, B, A give groups A and B, with A's icon taken from its first row.
    QSet<QString> devices;
    for (int row = 0; row < profiles->rowCount(); ++row) {
        const QModelIndex indx = profiles->index(row, 0);
        const QString device = indx.data(ProfilesModel::DeviceRole).toString();
        if (devices.contains(device))
            continue;
        devices.insert(device);
        groups->append(device, indx.data(Qt::DecorationRole).value<QPixmap>(),
                       ProfilesModel::DeviceRole, {device});
    }
    groups->appendSpecial(tr("All", "profiles group"), QPixmap(QStringLiteral(":/devices/all.png")),
                          ProfileGroupModel::AllProfiles);
    // Declared without ids, so no row shows until the first one is added.
    groups->appendSpecial(tr("Recent", "profiles group"),
                          QPixmap(QStringLiteral(":/devices/recent.png")),
                          ProfileGroupModel::RecentProfiles);
}

Profiles::~Profiles()
{
    // Child objects go after this body, in QObject's destructor, so the model is still there
    // unless it was deleted separately.
    if (profiles)
        profiles->saveCustomProfiles(strCustomPath);
}

ProfileFilterModel* Profiles::cretaeFilteredModel(QObject* parent)
{
    auto* filter = new ProfileFilterModel(parent);
    filter->setSourceModel(profiles.data());
    return filter;
}
