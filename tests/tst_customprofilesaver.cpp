// The custom profiles written to their file at each change, read back from the disk by a
// fresh model with no close in between: a profile added, renamed, given other options or
// removed; a change to a built-in profile leaves the file alone; a damaged file is kept as a
// backup at the first write; a file that cannot be written is tried again at the next change.
#include "testkit.h"

#include "customprofilesaver.h"
#include "datafolder.h"
#include "profilesmodel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

namespace {

ProfilesModel::ItemData customProfile(const QString& strId, const QString& strBitrate = "128K")
{
    ProfilesModel::ItemData item;
    item.attributes = {{"id", strId},
                       {"name", "Mine"},
                       {"device", "MP3"},
                       {"ext", "mp3"},
                       {"base-template", "mp3-based"}};
    QXmlStreamAttributes codec;
    codec.append("value", "libmp3lame");
    item.audio.insert("acodec", codec);
    QXmlStreamAttributes bitrate;
    bitrate.append("value", strBitrate);
    item.audio.insert("ab", bitrate);
    return item;
}

// The custom profiles of the file as a fresh model reads them: "id name ab" each.
QStringList customOnDisk()
{
    ProfilesModel fresh;
    fresh.readFromFile(customProfilesPath());
    QStringList lst;
    for (int row = 0; row < fresh.rowCount(); ++row) {
        const QModelIndex indx = fresh.index(row, 0);
        if (!indx.data(ProfilesModel::IsCustomRole).toBool())
            continue;
        const auto item = indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
        lst << QString("%1 %2 %3")
                   .arg(item.id(), item.attributes.value("name"),
                        item.audio.value("ab").value("value").toString());
    }
    return lst;
}

int firstBuiltinRow(const ProfilesModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (!model.index(row, 0).data(ProfilesModel::IsCustomRole).toBool())
            return row;
    return -1;
}

} // namespace

class TestCustomProfileSaver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writtenAtEachChange_data();
    void writtenAtEachChange();
    void damagedFileKeptAtFirstWrite();
    void failedWriteTriedAgain();
};

void TestCustomProfileSaver::init()
{
    QDir(dataFolderPath()).removeRecursively();
    QVERIFY(makeDataFolder());
}

void TestCustomProfileSaver::writtenAtEachChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("onDisk");

    QTest::newRow("added") << "add"
                           << QStringList{"custom-a Mine 128K", "custom-b Mine 128K",
                                          "custom-c Mine 128K"};
    QTest::newRow("renamed") << "rename"
                             << QStringList{"custom-a Renamed 128K", "custom-b Mine 128K"};
    QTest::newRow("other options")
        << "options" << QStringList{"custom-a Mine 128K", "custom-b Mine 320K"};
    QTest::newRow("removed") << "remove" << QStringList{"custom-b Mine 128K"};
    QTest::newRow("all removed") << "remove all" << QStringList();
    QTest::newRow("a built-in profile renamed")
        << "builtin" << QStringList{"custom-a Mine 128K", "custom-b Mine 128K"};
}

void TestCustomProfileSaver::writtenAtEachChange()
{
    QFETCH(QString, change);
    QFETCH(QStringList, onDisk);

    ProfilesModel model;
    QVERIFY(model.insertRow(model.rowCount(), customProfile("custom-a")));
    QVERIFY(model.insertRow(model.rowCount(), customProfile("custom-b")));
    // The file as an earlier close left it.
    QVERIFY(model.saveCustomProfiles(customProfilesPath()));
    const QByteArray before = testkit::readFile(customProfilesPath());
    new CustomProfileSaver(&model, customProfilesPath());
    const QModelIndex a = model.idIndex.value("custom-a");
    const QModelIndex b = model.idIndex.value("custom-b");

    if (change == "add")
        QVERIFY(model.insertRow(model.rowCount(), customProfile("custom-c")));
    else if (change == "rename")
        QVERIFY(model.setData(a, "Renamed", ProfilesModel::NameRole));
    else if (change == "options")
        QVERIFY(model.setData(b, QVariant::fromValue(customProfile("custom-b", "320K")),
                              ProfilesModel::ItemDataRole));
    else if (change == "remove")
        QVERIFY(model.removeRows(a.row(), 1));
    else if (change == "remove all")
        QVERIFY(model.removeRows(a.row(), 2));
    else if (change == "builtin")
        QVERIFY(model.setData(model.index(firstBuiltinRow(model), 0), "Renamed",
                              ProfilesModel::NameRole));

    QCOMPARE(customOnDisk(), onDisk);
    if (change == "builtin")
        QCOMPARE(testkit::readFile(customProfilesPath()), before);
}

void TestCustomProfileSaver::damagedFileKeptAtFirstWrite()
{
    const QByteArray damaged = "<profiles><profile id='custom-old' name='Old' device='MP3' "
                               "ext='mp3' base-template='mp3-based'/><profile id='custom-cut'";
    QVERIFY(testkit::writeFile(customProfilesPath(), damaged));
    ProfilesModel model;
    model.readFromFile(customProfilesPath());
    QVERIFY(!model.isReadClean(customProfilesPath()));
    new CustomProfileSaver(&model, customProfilesPath());
    // Reading it changed nothing on the disk.
    QCOMPARE(testkit::readFile(customProfilesPath()), damaged);

    QVERIFY(model.insertRow(model.rowCount(), customProfile("custom-new")));
    QCOMPARE(testkit::readFile(customProfilesPath() + ".bak"), damaged);
    QCOMPARE(customOnDisk(), (QStringList{"custom-old Old ", "custom-new Mine 128K"}));
    // Only the first write keeps the old file.
    QVERIFY(model.removeRows(model.idIndex.value("custom-new").row(), 1));
    QCOMPARE(customOnDisk(), QStringList{"custom-old Old "});
    QCOMPARE(testkit::readFile(customProfilesPath() + ".bak"), damaged);
}

void TestCustomProfileSaver::failedWriteTriedAgain()
{
    // A folder where the file should be: nothing can be written over it.
    QVERIFY(QDir().mkpath(customProfilesPath()));
    ProfilesModel model;
    auto* saver = new CustomProfileSaver(&model, customProfilesPath());
    QSignalSpy failed(saver, &CustomProfileSaver::saveFailed);
    QVERIFY(model.insertRow(model.rowCount(), customProfile("custom-a")));
    QVERIFY(QFileInfo(customProfilesPath()).isDir());
    // Said once, with the reason, however often it fails.
    QVERIFY(model.setData(model.idIndex.value("custom-a"), "Again", ProfilesModel::NameRole));
    QCOMPARE(failed.size(), 1);
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());

    QVERIFY(QDir(customProfilesPath()).removeRecursively());
    QVERIFY(model.setData(model.idIndex.value("custom-a"), "Renamed", ProfilesModel::NameRole));
    QCOMPARE(customOnDisk(), QStringList{"custom-a Renamed 128K"});
    QCOMPARE(failed.size(), 1);
}

SONQUILL_TEST_GUI_MAIN(TestCustomProfileSaver)

#include "tst_customprofilesaver.moc"
