// The profile holder over a temporary home: one group per device of its profile model in
// model order, then "All", and "Recent" once an id is chosen; the user's custom profiles
// read from and written back to the data folder; the filters it hands out.
#include "builtinprofiles.h"
#include "testkit.h"

#include "datafolder.h"
#include "profilefiltermodel.h"
#include "profilegroupmodel.h"
#include "profiles.h"
#include "profilesmodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace {

ProfilesModel::ItemData customProfile(const QString& device, const QString& name, const QString& id)
{
    ProfilesModel::ItemData item;
    item.attributes = {{"device", device},
                       {"name", name},
                       {"id", id},
                       {"base-template", device.toLower() + "-standard"},
                       {"ext", "mp3"}};
    QXmlStreamAttributes ab;
    ab.append("value", "128K");
    item.audio.insert("ab", ab);
    return item;
}

// Writes the custom profile file as the program does.
bool writeCustom(const QList<ProfilesModel::ItemData>& lstItems)
{
    ProfilesModel model;
    for (const ProfilesModel::ItemData& item : lstItems)
        model.insertRow(model.rowCount(), item);
    return makeDataFolder() && model.saveCustomProfiles(customProfilesPath());
}

QStringList groupNames(const ProfileGroupModel& model)
{
    QStringList lst;
    for (int row = 0; row < model.rowCount(); ++row)
        lst << model.index(row, 0).data(ProfileGroupModel::NameRole).toString();
    return lst;
}

QStringList builtinDevices()
{
    QStringList lst;
    for (const testkit::BuiltinProfile& profile : testkit::builtinProfiles()) {
        if (!lst.contains(profile.device))
            lst << profile.device;
    }
    return lst;
}

QStringList customIds(const ProfilesModel& model)
{
    QStringList lst;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex indx = model.index(row, 0);
        if (!indx.data(ProfilesModel::BaseTemplateRole).toString().isEmpty())
            lst << indx.data(ProfilesModel::ProfileIdRole).toString();
    }
    return lst;
}

} // namespace

class TestProfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void groupsOfTheBuiltins();
    void customDevicesAndFile();
    void keepsAnUnreadableFile();
    void filters();
};

void TestProfiles::init()
{
    QDir(dataFolderPath()).removeRecursively();
}

void TestProfiles::groupsOfTheBuiltins()
{
    QVERIFY(!QDir(dataFolderPath()).exists());
    Profiles holder;
    // The data folder is there for the profiles to come back to.
    QVERIFY(QDir(dataFolderPath()).exists());

    ProfilesModel* model = holder.profilesModel();
    ProfileGroupModel* groups = holder.groupModel();
    QCOMPARE(model->parent(), &holder);
    QCOMPARE(groups->parent(), &holder);
    QCOMPARE(holder.property("profilesModel").value<QObject*>(), model);
    QCOMPARE(holder.property("groupModel").value<QObject*>(), groups);
    QCOMPARE(model->rowCount(), testkit::builtinProfiles().size());

    const QStringList lstDevices = builtinDevices();
    QCOMPARE(groupNames(*groups), lstDevices + QStringList("All"));
    for (int row = 0; row < lstDevices.size(); ++row) {
        const QModelIndex indx = groups->index(row, 0);
        QCOMPARE(indx.data(ProfileGroupModel::KindRole).toInt(), int(ProfilesModel::DeviceRole));
        QCOMPARE(indx.data(ProfileGroupModel::ValuesRole).toStringList(),
                 QStringList{lstDevices.at(row)});
    }
    const QModelIndex all = groups->index(lstDevices.size(), 0);
    QCOMPARE(all.data(ProfileGroupModel::KindRole).toInt(), int(ProfileGroupModel::AllProfiles));
    QVERIFY(all.data(ProfileGroupModel::ValuesRole).toStringList().isEmpty());
    QVERIFY(all.data(Qt::DecorationRole).value<QPixmap>().isNull());

    // The device pictures that exist come with their groups.
    const QModelIndex mp3 = groups->index(lstDevices.indexOf("MP3"), 0);
    const QModelIndex ac3 = groups->index(lstDevices.indexOf("AC-3"), 0);
    QCOMPARE(mp3.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(32, 32));
    QVERIFY(ac3.data(Qt::DecorationRole).value<QPixmap>().isNull());

    // Recent shows after All once an id is chosen, and only once.
    groups->addToRecent("mp3-2-44100-320");
    groups->addToRecent("wav-2-44100");
    QCOMPARE(groupNames(*groups), (lstDevices + QStringList{"All", "Recent"}));
    const QModelIndex recent = groups->index(lstDevices.size() + 1, 0);
    QCOMPARE(recent.data(ProfileGroupModel::KindRole).toInt(),
             int(ProfileGroupModel::RecentProfiles));
    QCOMPARE(recent.data(ProfileGroupModel::ValuesRole).toStringList(),
             (QStringList{"wav-2-44100", "mp3-2-44100-320"}));
    QVERIFY(!groups->append("Recent", QPixmap(), ProfileGroupModel::RecentProfiles, {}));
}

void TestProfiles::customDevicesAndFile()
{
    QVERIFY(writeCustom({customProfile("MP3", "Mine", "custom-mp3-1"),
                         customProfile("Opus", "Small", "custom-opus-2")}));
    {
        Profiles holder;
        ProfilesModel* model = holder.profilesModel();
        QCOMPARE(customIds(*model), (QStringList{"custom-mp3-1", "custom-opus-2"}));
        // A new device of a custom profile gets its own group after the built-in ones.
        QCOMPARE(groupNames(*holder.groupModel()), (builtinDevices() + QStringList{"Opus", "All"}));

        QVERIFY(model->removeRows(model->idIndex.value("custom-mp3-1").row(), 1));
        QVERIFY(model->insertRow(model->rowCount(), customProfile("WAV", "Big", "custom-wav-3")));
    }
    // Written back when the holder went.
    Profiles again;
    QCOMPARE(customIds(*again.profilesModel()), (QStringList{"custom-opus-2", "custom-wav-3"}));
}

void TestProfiles::keepsAnUnreadableFile()
{
    // A file that was not read whole is not lost when the holder writes its profiles.
    QVERIFY(writeCustom({customProfile("MP3", "Mine", "custom-mp3-1")}));
    QByteArray broken = testkit::readFile(customProfilesPath());
    broken.chop(broken.size() / 3);
    QVERIFY(testkit::writeFile(customProfilesPath(), broken));
    {
        Profiles holder;
        QVERIFY(!holder.profilesModel()->isReadClean(customProfilesPath()));
    }
    QCOMPARE(testkit::readFile(customProfilesPath() + ".bak"), broken);
}

void TestProfiles::filters()
{
    QPointer<ProfileFilterModel> filter;
    QObject owner;
    {
        Profiles holder;
        filter = holder.cretaeFilteredModel(&owner);
        QCOMPARE(filter->parent(), &owner);
        QCOMPARE(filter->sourceModel(), holder.profilesModel());
        QCOMPARE(filter->rowCount(), holder.profilesModel()->rowCount());
        QVERIFY(holder.cretaeFilteredModel(&owner) != filter);
    }
    // The filter belongs to its owner and outlives the holder, over no profiles.
    QVERIFY(filter);
    QCOMPARE(filter->rowCount(), 0);
}

SONQUILL_TEST_MAIN(TestProfiles)
#include "tst_profiles.moc"
