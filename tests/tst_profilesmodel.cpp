// The profile model: the built-in profiles as loaded, every role, the tooltip, columns,
// headers, pictures and colours, and the id table through inserts, removals and edits.
#include "builtinprofiles.h"
#include "testkit.h"

#include "profilefile.h"
#include "profilesmodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QMetaType>
#include <QPixmap>
#include <QResource>
#include <QSignalSpy>

using testkit::BuiltinProfile;
using testkit::builtinProfiles;

namespace {

// One profile from the text of its "profile" element.
ProfilesModel::ItemData profileFromXml(const QByteArray& xml)
{
    // The reader is given a whole document, so the element is wrapped in the root it stands under.
    // QBuffer works on this array without copying it, so the array must live as long as the
    // buffer.
    QByteArray document = "<profiles>" + xml + "</profiles>";
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    QList<ProfilesModel::ItemData> lstItems;
    // The callback runs during read() and collects the items in the local list, which is complete
    // when the call returns.
    ProfileFile::read(&buffer, [&](const ProfilesModel::ItemData& item) { lstItems << item; });
    // Text that yields no profile gives a default item instead of an access past the end of the
    // list.
    return lstItems.value(0);
}

// Appends a profile and returns its row.
int append(ProfilesModel& model, const QByteArray& xml)
{
    // The count before the insertion is the row the new profile will get. A refused insertion
    // gives -1, from which index() makes an invalid index, so the caller's role checks then see
    // empty answers.
    const int row = model.rowCount();
    return model.insertRow(row, profileFromXml(xml)) ? row : -1;
}

} // namespace

// Each test starts from a fresh model, which fills itself with the built-in profiles on
// construction. A profile added by append() therefore lands right behind them. The tests that
// change rows run under a model tester or watch the signals, since idIndex has to stay in step
// with both.
class TestProfilesModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtinOrder();
    void builtinRoles_data();
    void builtinRoles();
    void builtinFilesCompressed();
    void mp3Profile();
    void optionRoles_data();
    void optionRoles();
    void frameSize_data();
    void frameSize();
    void argumentLists_data();
    void argumentLists();
    void tooltip_data();
    void tooltip();
    void fullName_data();
    void fullName();
    void decorationAndColour();
    void columnsAndHeaders();
    void insertRow();
    void removeRows();
    void setData();
    void itemDataMetaType();
};

void TestProfilesModel::builtinOrder()
{
    ProfilesModel model;
    QStringList lstIds;
    for (int row = 0; row < model.rowCount(); ++row)
        lstIds << model.index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    QStringList lstExpected;
    for (const BuiltinProfile& profile : builtinProfiles())
        lstExpected << profile.id;
    // The literal number catches the case where the table of expected profiles and the model lose
    // the same entry. The equal size of the id table shows in addition that no two built-in
    // profiles share an id.
    QCOMPARE(model.rowCount(), 40);
    QCOMPARE(lstIds, lstExpected);
    QCOMPARE(model.idIndex.size(), 40);
    for (int row = 0; row < lstIds.size(); ++row)
        QCOMPARE(model.idIndex.value(lstIds.at(row)).row(), row);
    // An unknown id yields an invalid index, which callers can test, and not the index of some
    // other row.
    QVERIFY(!model.idIndex.value("mp3-2-44100-999").isValid());
    QVERIFY(model.isReadClean(":/profiles/mp3.pf"));
}

// One row for each built-in profile, tagged with its id, so a failure names the profile and not
// just a number.
void TestProfilesModel::builtinRoles_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < builtinProfiles().size(); ++row)
        QTest::newRow(builtinProfiles().at(row).id) << row;
}

void TestProfilesModel::builtinRoles()
{
    QFETCH(int, row);
    const BuiltinProfile& expected = builtinProfiles().at(row);
    ProfilesModel model;
    const QModelIndex indx = model.index(row, 0);

    QCOMPARE(indx.data(ProfilesModel::DeviceRole).toString(), QString(expected.device));
    QCOMPARE(indx.data(ProfilesModel::NameRole).toString(), QString(expected.name));
    QCOMPARE(indx.data(ProfilesModel::FullNameRole).toString(),
             QString(expected.device) + " - " + expected.name);
    // Column 0 displays the full name, so the plain display role must give the same answer.
    QCOMPARE(indx.data(Qt::DisplayRole), indx.data(ProfilesModel::FullNameRole));
    QCOMPARE(indx.data(ProfilesModel::ExtensionRole).toString(), QString(expected.ext));
    QCOMPARE(indx.data(ProfilesModel::ProfileIdRole).toString(), QString(expected.id));
    QCOMPARE(indx.data(ProfilesModel::AudioEnabledRole).toBool(), true);
    QCOMPARE(indx.data(ProfilesModel::VideoEnabledRole).toBool(), false);
    // The codec role keeps the stored name; only the argument list uses today's encoder.
    QCOMPARE(indx.data(ProfilesModel::AudioCodecRole).toString(), QString(expected.acodec));
    QCOMPARE(indx.data(ProfilesModel::AudioBitrateRole).toString(), QString(expected.ab));
    QCOMPARE(indx.data(ProfilesModel::SampleRateRole).toString(), QString::number(expected.ar));
    // Two channels are answered as a word, other counts in this table as a number. A mono entry
    // would need "Mono" here, which optionRoles() checks.
    QCOMPARE(indx.data(ProfilesModel::ChannelsRole).toString(),
             expected.ac == 2 ? QString("Stereo") : QString::number(expected.ac));
    QCOMPARE(indx.data(ProfilesModel::IsCustomRole).toBool(), false);
    QCOMPARE(indx.data(ProfilesModel::BaseTemplateRole).toString(), QString());

    // The list is built in the order of the option names: ab, ac, acodec, ar. A profile whose
    // expected bitrate is empty has no "-ab" at all, so the pair is added only when there is a
    // value.
    QStringList lstAudio;
    if (*expected.ab)
        lstAudio << "-ab" << expected.ab;
    const QString codec = QString(expected.acodec) == "libfaac" ? "aac" : expected.acodec;
    lstAudio << "-ac" << QString::number(expected.ac) << "-acodec" << codec << "-ar"
             << QString::number(expected.ar);
    QCOMPARE(indx.data(ProfilesModel::AudioArgsRole).toStringList(), lstAudio);
    // Built-in profiles switch video off by an option of their own, so their video list holds that
    // flag and is not empty.
    QCOMPARE(indx.data(ProfilesModel::VideoArgsRole).toStringList(), QStringList{"-vn"});
    QCOMPARE(indx.data(ProfilesModel::AdditionalArgsRole).toStringList(), QStringList());

    const auto item = indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
    QVERIFY(item.info.isEmpty());
    QVERIFY(item.additional.isEmpty());
    // The stored item backs up the argument list above: "vn" is the one video option, and it
    // carries no attributes.
    QCOMPARE(item.video.keys(), QStringList{"vn"});
    QVERIFY(item.video.value("vn").isEmpty());
    // The four attributes are all there is; in particular there is no "base-template", which would
    // make the profile a custom one.
    QCOMPARE(item.attributes.keys(), (QStringList{"device", "ext", "id", "name"}));
}

void TestProfilesModel::builtinFilesCompressed()
{
    for (const char* name : {"aac", "ac3", "aiff", "alac", "flac", "mp3", "ogg", "wav", "wma"}) {
        const QResource resource(QString(":/profiles/%1.pf").arg(name));
        QVERIFY2(resource.isValid(), name);
        // This looks at how the file is stored in the resources and not at its content. The name
        // is passed along so that a failure tells which file it was.
        QVERIFY2(resource.compressionAlgorithm() != QResource::NoCompression, name);
    }
}

void TestProfilesModel::mp3Profile()
{
    ProfilesModel model;
    const QModelIndex indx = model.idIndex.value("mp3-2-44100-320");
    QVERIFY(indx.isValid());
    // Video is off here, and these roles then give no answer at all. The codec role gives an empty
    // text and the two size roles give 0, as the next checks show.
    for (int role : {ProfilesModel::VideoBitrateRole, ProfilesModel::FrameSizeRole,
                     ProfilesModel::FrameRateRole, ProfilesModel::AspectRole})
        QVERIFY2(!indx.data(role).isValid(), qPrintable(QString::number(role)));
    QCOMPARE(indx.data(ProfilesModel::VideoCodecRole), QVariant(QString()));
    QCOMPARE(indx.data(ProfilesModel::FrameHeightRole), QVariant(0));
    QCOMPARE(indx.data(ProfilesModel::FrameWidthRole), QVariant(0));
    QCOMPARE(indx.data(ProfilesModel::AudioArgsRole).toStringList(),
             (QStringList{"-ab", "320K", "-ac", "2", "-acodec", "libmp3lame", "-ar", "44100"}));
    QVERIFY(!indx.data(Qt::ForegroundRole).isValid());
    // The edit role has no answer of its own, unlike in many Qt models where it repeats the
    // display. The role after it lies outside the model's own range.
    QVERIFY(!indx.data(Qt::EditRole).isValid());
    QVERIFY(!indx.data(Qt::UserRole + 24).isValid());
    // The display of each column is its role's answer.
    QCOMPARE(model.index(indx.row(), 1).data().toString(), QString("stereo, 44100Hz, 320kbps"));
    QCOMPARE(model.index(indx.row(), 3).data().toString(), QString("mp3"));
    // The column passes on the role's value with its type: the answer is a boolean and not a text
    // such as "yes".
    QCOMPARE(model.index(indx.row(), 4).data(), QVariant(true));
    QCOMPARE(model.index(indx.row(), 6).data().toString(), QString("320K"));
    // Column 11 shows the video bitrate, which has no answer for this profile, so the cell stays
    // empty.
    QVERIFY(!model.index(indx.row(), 11).data().isValid());
    QVERIFY(!model.index(model.rowCount(), 0).data(ProfilesModel::ProfileIdRole).isValid());
}

// Roles read from a profile's options: enabled flags, values, the empty text.
void TestProfilesModel::optionRoles_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // An invalid variant stands for a role that does not answer. It is different from an empty
    // text, which says that the group is on but the option has no value.
    const QVariant none;
    // The sample rate is given with an empty value and the bitrate is left out. With audio on,
    // both cases are answered by an empty text.
    const QByteArray mono = "<profile device='MP3' name='m'><audio><acodec value='libmp3lame'/>"
                            "<ac value='1'/><ar value=''/></audio><video><vn/></video></profile>";
    QTest::newRow("mono") << mono << int(ProfilesModel::ChannelsRole) << QVariant("Mono");
    QTest::newRow("empty rate") << mono << int(ProfilesModel::SampleRateRole) << QVariant("");
    QTest::newRow("missing bitrate")
        << mono << int(ProfilesModel::AudioBitrateRole) << QVariant("");
    const QByteArray six = "<profile><audio><ac value='6'/></audio></profile>";
    QTest::newRow("six channels") << six << int(ProfilesModel::ChannelsRole) << QVariant("6");
    QTest::newRow("no codec") << six << int(ProfilesModel::AudioCodecRole) << QVariant("");
    // The "an" option switches audio off although a codec and a bitrate are given. The codec role
    // then answers an empty text, while bitrate, rate and channels do not answer.
    const QByteArray off =
        "<profile><audio><acodec value='mp3'/><an/><ab value='1K'/></audio></profile>";
    QTest::newRow("an: audio off")
        << off << int(ProfilesModel::AudioEnabledRole) << QVariant(false);
    QTest::newRow("an: no codec") << off << int(ProfilesModel::AudioCodecRole) << QVariant("");
    QTest::newRow("an: no bitrate") << off << int(ProfilesModel::AudioBitrateRole) << none;
    QTest::newRow("an: no rate") << off << int(ProfilesModel::SampleRateRole) << none;
    QTest::newRow("an: no channels") << off << int(ProfilesModel::ChannelsRole) << none;
    // Switching audio off hides values from the roles but removes nothing from the arguments: all
    // three options are listed by name, with "-an" last and without a value.
    QTest::newRow("an: list kept") << off << int(ProfilesModel::AudioArgsRole)
                                   << QVariant(QStringList{"-ab", "1K", "-acodec", "mp3", "-an"});
    // A group without options counts as switched off, the same as one that is missing, which the
    // case without an audio group below covers.
    const QByteArray empty = "<profile><audio/><video/></profile>";
    QTest::newRow("empty audio group")
        << empty << int(ProfilesModel::AudioEnabledRole) << QVariant(false);
    QTest::newRow("empty video group")
        << empty << int(ProfilesModel::VideoEnabledRole) << QVariant(false);
    QTest::newRow("empty: no video bitrate")
        << empty << int(ProfilesModel::VideoBitrateRole) << none;
    const QByteArray video =
        "<profile><video><vcodec value='libx264'/><vb value='1000k'/>"
        "<r value='25'/><aspect value='16:9'/><s value='640x480'/></video></profile>";
    QTest::newRow("video on") << video << int(ProfilesModel::VideoEnabledRole) << QVariant(true);
    QTest::newRow("video codec") << video << int(ProfilesModel::VideoCodecRole)
                                 << QVariant("libx264");
    QTest::newRow("video bitrate")
        << video << int(ProfilesModel::VideoBitrateRole) << QVariant("1000k");
    QTest::newRow("frame size") << video << int(ProfilesModel::FrameSizeRole)
                                << QVariant("640x480");
    QTest::newRow("frame rate") << video << int(ProfilesModel::FrameRateRole) << QVariant("25");
    QTest::newRow("aspect") << video << int(ProfilesModel::AspectRole) << QVariant("16:9");
    QTest::newRow("no audio group")
        << video << int(ProfilesModel::AudioEnabledRole) << QVariant(false);
    // A missing name is shown as "Unknown", whereas a missing device stays empty.
    QTest::newRow("unnamed") << QByteArray("<profile device='X'/>") << int(ProfilesModel::NameRole)
                             << QVariant("Unknown");
    QTest::newRow("no device") << QByteArray("<profile name='n'/>")
                               << int(ProfilesModel::DeviceRole) << QVariant("");
    // The attribute alone does not make a profile custom; it must also have a value.
    QTest::newRow("empty base template") << QByteArray("<profile base-template=''/>")
                                         << int(ProfilesModel::IsCustomRole) << QVariant(false);
    QTest::newRow("custom") << QByteArray("<profile base-template='mp3-2-44100-128'/>")
                            << int(ProfilesModel::IsCustomRole) << QVariant(true);
}

void TestProfilesModel::optionRoles()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    ProfilesModel model;
    const int row = append(model, xml);
    QVERIFY(row >= 0);
    const QVariant value = model.index(row, 0).data(role);
    // Validity is compared first, so an empty text where no answer is expected fails as clearly as
    // the reverse.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value, expected);
}

void TestProfilesModel::frameSize_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");

    QTest::newRow("both") << "640x480" << 480 << 640;
    // A side that is left out counts as 0 and the other is still read, as long as the small "x" is
    // there.
    QTest::newRow("height only") << "x480" << 480 << 0;
    QTest::newRow("width only") << "640x" << 0 << 640;
    QTest::newRow("no x") << "640" << 0 << 0;
    // A size that does not fit the pattern as a whole gives 0 for both sides. The 640 in front of
    // the "x" is not used on its own.
    QTest::newRow("trailing text") << "640x480p" << 0 << 0;
    QTest::newRow("capital X") << "640X480" << 0 << 0;
    QTest::newRow("blank") << "" << 0 << 0;
}

void TestProfilesModel::frameSize()
{
    QFETCH(QString, size);
    QFETCH(int, height);
    QFETCH(int, width);

    ProfilesModel model;
    // The size is put into the XML as it stands, so a new test value holding a quote or an
    // ampersand would have to be escaped first.
    const int row = append(model, QString("<profile><video><vcodec value='mpeg4'/><s value='%1'/>"
                                          "</video></profile>")
                                      .arg(size)
                                      .toUtf8());
    const QModelIndex indx = model.index(row, 0);
    // The size role hands back the stored text even when no numbers can be read from it; only
    // height and width fall back to 0.
    QCOMPARE(indx.data(ProfilesModel::FrameSizeRole).toString(), size);
    QCOMPARE(indx.data(ProfilesModel::FrameHeightRole).toInt(), height);
    QCOMPARE(indx.data(ProfilesModel::FrameWidthRole).toInt(), width);
}

void TestProfilesModel::argumentLists_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<QStringList>("video");
    QTest::addColumn<QStringList>("additional");

    // Options are sorted by name with capitals first, so "B" comes before "aspect", whatever the
    // order in the XML. The "s" option is dropped from all three groups, and the audio codec
    // libfaac is passed as aac.
    QTest::newRow("options by name, frame size left out")
        << QByteArray("<profile><video><vcodec value='libx264'/><s value='640x480'/>"
                      "<aspect value='4:3'/><B value='upper first'/></video>"
                      "<additional><s value='1x1'/><threads value='2'/></additional>"
                      "<audio><s/><acodec value='libfaac'/><ab value='128K'/></audio></profile>")
        << QStringList{"-ab", "128K", "-acodec", "aac"}
        << QStringList{"-B", "upper first", "-aspect", "4:3", "-vcodec", "libx264"}
        << QStringList{"-threads", "2"};
    // ffmpeg takes an empty entry for an output file name: an empty value is never passed.
    QTest::newRow("empty values give the flag alone")
        << QByteArray(
               "<profile><audio><ab value=''/><strict/></audio><video><vn/></video>"
               "<additional><y display='overwrite'/><map value=''/><sn/></additional></profile>")
        << QStringList{"-ab", "-strict"} << QStringList{"-vn"} << QStringList{"-map", "-sn", "-y"};
    // The replacement needs both the option "acodec" and exactly this value. The same text under
    // "metadata" stays, and so does the longer name "libfaac2".
    QTest::newRow("libfaac only as the codec")
        << QByteArray("<profile><audio><acodec value='libfaac'/><metadata value='libfaac'/></audio>"
                      "<additional><acodec value='libfaac2'/></additional></profile>")
        << QStringList{"-acodec", "aac", "-metadata", "libfaac"} << QStringList()
        << QStringList{"-acodec", "libfaac2"};
    // Groups that are absent add nothing. In particular no "-vn" or "-an" is made up for them.
    QTest::newRow("no groups") << QByteArray("<profile/>") << QStringList() << QStringList()
                               << QStringList();
}

void TestProfilesModel::argumentLists()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, audio);
    QFETCH(QStringList, video);
    QFETCH(QStringList, additional);

    ProfilesModel model;
    // The inner append() runs before index() is called, so the index is taken from the model with
    // the new row in it.
    const QModelIndex indx = model.index(append(model, xml), 0);
    QCOMPARE(indx.data(ProfilesModel::AudioArgsRole).toStringList(), audio);
    QCOMPARE(indx.data(ProfilesModel::VideoArgsRole).toStringList(), video);
    QCOMPARE(indx.data(ProfilesModel::AdditionalArgsRole).toStringList(), additional);
    for (const QString& entry : audio + video + additional)
        QVERIFY(!entry.isEmpty());
}

// A tooltip starts with the description and the file format in capitals, followed by a block for
// video and one for audio. Only options that are present get a line, indented by one space under
// their format line.
void TestProfilesModel::tooltip_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("description display wins over its value")
        << QByteArray(
               "<profile device='MP3' ext='mp3'><info><description value='v' display='For phones'/>"
               "</info><audio><acodec value='libmp3lame'/><ac value='1'/></audio></profile>")
        << "For phones\nFile format : MP3\nAudio format : libmp3lame\n Channels: 1";
    // The "an" option removes the audio block altogether, although the codec is given.
    QTest::newRow("description value alone") << QByteArray(
        "<profile device='OGG' ext='ogg'><info><description value='Small files'/></info>"
        "<audio><an/><acodec value='libvorbis'/></audio></profile>")
                                             << "Small files\nFile format : OGG";
    // A display text that is present but empty does not fall back to the value "v"; the general
    // sentence with the device is used in its place.
    QTest::newRow("empty description display")
        << QByteArray(
               "<profile device='WAV' ext='wav'><info><description value='v' display=''/></info>"
               "<audio><acodec value='pcm_s16le'/><ar value='48000'/></audio></profile>")
        << "This profile is optimized for WAV\nFile format : WAV\nAudio format : pcm_s16le\n"
           " Samplerate: 48000";
    // The video block comes first although the audio group does in the XML. The codec is shown by
    // its stored name, not the one passed as an argument, and a display text such as "good"
    // replaces the value.
    QTest::newRow("video lines before audio lines, display texts")
        << QByteArray("<profile device='MP4' ext='mp4'><audio><acodec value='libfaac'/>"
                      "<ab value='128K' display='good'/></audio><video><vcodec value='libx264'/>"
                      "<vb value='1000k'/><s value='640x480'/></video></profile>")
        << "This profile is optimized for MP4\nFile format : MP4\nVideo format : libx264\n"
           " Bitrate: 1000k\n Size: 640x480\nAudio format : libfaac\n Bitrate: good";
    // The missing device leaves the sentence with a space at its end, which is part of the
    // expected text. The empty audio group counts as off and gets no block.
    QTest::newRow("neither audio nor video") << QByteArray("<profile ext='Ac3'><audio/></profile>")
                                             << "This profile is optimized for \nFile format : AC3";
}

void TestProfilesModel::tooltip()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, tooltip);

    ProfilesModel model;
    // Asked at column 3 on purpose: the tooltip describes the whole profile and does not depend on
    // the column.
    QCOMPARE(model.index(append(model, xml), 3).data(Qt::ToolTipRole).toString(), tooltip);

    // The channels appear as the stored "2" here, while the channels role would answer "Stereo".
    const QModelIndex mp3 = model.idIndex.value("mp3-2-44100-320");
    QCOMPARE(
        mp3.data(Qt::ToolTipRole).toString(),
        QString("This profile is optimized for MP3\nFile format : MP3\nAudio format : libmp3lame\n"
                " Bitrate: 320K\n Samplerate: 44100\n Channels: 2"));
}

// The role and generateFullName() agree when both parts are given or the name is empty. They
// differ when only the device is empty: the role then answers the name alone and the function an
// empty text.
void TestProfilesModel::fullName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fullName");  // as the role answers it
    QTest::addColumn<QString>("generated"); // generateFullName

    QTest::newRow("both") << "FLAC"
                          << "best"
                          << "FLAC - best"
                          << "FLAC - best";
    QTest::newRow("no name") << "FLAC"
                             << ""
                             << ""
                             << "";
    QTest::newRow("no device") << ""
                               << "best"
                               << "best"
                               << "";
    QTest::newRow("neither") << ""
                             << ""
                             << ""
                             << "";
}

void TestProfilesModel::fullName()
{
    QFETCH(QString, device);
    QFETCH(QString, name);
    QFETCH(QString, fullName);
    QFETCH(QString, generated);

    ProfilesModel model;
    ProfilesModel::ItemData item;
    // With an id of its own the item does not get one made from device and name, which are empty
    // in some of the rows.
    item.attributes = {{"device", device}, {"name", name}, {"id", "x"}};
    QVERIFY(model.insertRow(0, item));
    QCOMPARE(model.index(0, 0).data(ProfilesModel::FullNameRole).toString(), fullName);
    QCOMPARE(model.index(0, 0).data().toString(), fullName);
    QCOMPARE(model.generateFullName(device, name), generated);
}

void TestProfilesModel::decorationAndColour()
{
    ProfilesModel model;
    // The device text has capitals and spaces around it, and the picture is still found, so the
    // lookup has to trim it and ignore case.
    const int spaced = append(model, "<profile device=' Mp3 ' base-template='mp3-2-44100-128'/>");
    const QModelIndex custom = model.index(spaced, 0);
    const QPixmap picture = custom.data(Qt::DecorationRole).value<QPixmap>();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QPixmap(":/devices/mp3.png").size());
    // The picture belongs to column 0; a view showing more columns would otherwise repeat it in
    // each.
    QVERIFY(!model.index(spaced, 1).data(Qt::DecorationRole).isValid());
    // The base template makes this a custom profile, and those are written in blue. Columns 0 and
    // 5 are both asked, since the colour applies to the row and not to one cell.
    QCOMPARE(custom.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255, 255));
    QCOMPARE(model.index(spaced, 5).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));

    // These devices have no picture and give a null pixmap. The ids have to match the stored
    // spelling letter by letter, because an unknown one would give an invalid index.
    for (const char* id : {"ac3-2-44100-128", "aiff-2-44100", "apple loseless-2-44100"})
        QVERIFY2(model.idIndex.value(id).data(Qt::DecorationRole).value<QPixmap>().isNull(), id);
    for (const char* id :
         {"aac-2-44100-128", "flac-2-44100", "ogg-2-44100-128", "wav-2-44100", "wma-2-44100-128"})
        QVERIFY2(!model.idIndex.value(id).data(Qt::DecorationRole).value<QPixmap>().isNull(), id);
}

void TestProfilesModel::columnsAndHeaders()
{
    ProfilesModel model;
    // The empty text stands for a column without a header, whose answer must be an invalid
    // variant. Here that is the base template at column 2.
    const QStringList lstHeaders{"Full name",
                                 "Name",
                                 "",
                                 "Extension",
                                 "Audio enabled",
                                 "Audio codec",
                                 "Audio bitrate",
                                 "Audio samplerate",
                                 "Audio channels",
                                 "Video enabled",
                                 "Video codec",
                                 "Video bitrate",
                                 "Frame size",
                                 "Frame rate",
                                 "Aspect ratio"};
    QCOMPARE(model.columnCount(), lstHeaders.size());
    for (int column = 0; column < lstHeaders.size(); ++column) {
        const QVariant header = model.headerData(column, Qt::Horizontal);
        QCOMPARE(header.isValid(), !lstHeaders.at(column).isEmpty());
        QCOMPARE(header.toString(), lstHeaders.at(column));
    }
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(15, Qt::Horizontal).isValid());
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled
                                                 | Qt::ItemIsEditable | Qt::ItemNeverHasChildren);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);

    // A role can be shown by one column at a time. The full name becomes free only when its column
    // is removed, which the last check of this test makes use of.
    QVERIFY(!model.insertColumn(1, ProfilesModel::FullNameRole)); // column 0 shows it
    // One role just below the range of the model's own roles and one just above it. The position 0
    // is valid, so the role is the reason for the refusal.
    QVERIFY(!model.insertColumn(0, Qt::UserRole - 1));
    QVERIFY(!model.insertColumn(0, Qt::UserRole + 24));
    // The device role is not shown yet, so only the position can be at fault: with 15 columns, 0
    // to 15 are allowed.
    QVERIFY(!model.insertColumn(16, ProfilesModel::DeviceRole));
    QVERIFY(!model.insertColumn(-1, ProfilesModel::DeviceRole));
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QVERIFY(model.insertColumn(15, ProfilesModel::DeviceRole));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.headerData(15, Qt::Horizontal).toString(), QString("Device"));
    QCOMPARE(model.index(0, 15).data().toString(), QString("AAC"));

    // The id has no header text either, but its cells are filled like those of other columns.
    QVERIFY(model.insertColumn(16, ProfilesModel::ProfileIdRole));
    QVERIFY(!model.headerData(16, Qt::Horizontal).isValid());
    QCOMPARE(model.index(0, 16).data().toString(), QString("aac-2-44100-96"));

    // There are 17 columns now, so two from column 16 would reach past the end. Nothing is removed
    // then, not even the one that exists.
    QVERIFY(!model.removeColumns(16, 2));
    QVERIFY(!model.removeColumns(0, 1, model.index(0, 0)));
    QVERIFY(model.removeColumns(3, 0));
    // Removing full name and name leaves 15 of the 17 columns. The base template moves from column
    // 2 to 0 and the extension from 3 to 1.
    QVERIFY(model.removeColumns(0, 2));
    QCOMPARE(model.columnCount(), 15);
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant()); // base template, no text
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Extension"));
    QVERIFY(model.insertColumn(0, ProfilesModel::FullNameRole)); // free again
}

void TestProfilesModel::insertRow()
{
    ProfilesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int builtin = model.rowCount();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    ProfilesModel::ItemData item = profileFromXml(
        "<profile id='custom-a' device='MP3' name='A' base-template='mp3-2-44100-128'/>");
    // Valid places run from 0 to the row count. A refused insertion must not emit anything, or
    // views would expect a row that is not there.
    QVERIFY(!model.insertRow(builtin + 1, item));
    QVERIFY(!model.insertRow(-1, item));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.rowCount(), builtin);

    QVERIFY(model.insertRow(builtin, item));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), builtin);
    QCOMPARE(model.idIndex.value("custom-a").row(), builtin);

    // A row inserted in front moves every recorded index with it.
    ProfilesModel::ItemData first = item;
    first.attributes["id"] = "custom-first";
    // The id table has to follow the shift: "custom-a" moves from row 40 to 41 and the first
    // built-in profile from 0 to 1. A table of plain row numbers would now be wrong for all of
    // them.
    QVERIFY(model.insertRow(0, first));
    QCOMPARE(model.idIndex.value("custom-first").row(), 0);
    QCOMPARE(model.idIndex.value("custom-a").row(), builtin + 1);
    QCOMPARE(model.idIndex.value("aac-2-44100-96").row(), 1);

    ProfilesModel::ItemData twin = item;
    twin.attributes["name"] = "Twin";
    // The message must be announced before the call that prints it, and it has to match to the
    // letter. QtTest fails the test if it does not come.
    QTest::ignoreMessage(QtDebugMsg,
                         "ProfilesModel::insertRow : Added not unique index [ \"custom-a\" ]");
    // A second profile with the same id is accepted as a row of its own, but the table goes on
    // pointing at the first one.
    QVERIFY(model.insertRow(model.rowCount(), twin));
    QCOMPARE(model.rowCount(), builtin + 3);
    QCOMPARE(model.idIndex.value("custom-a").row(), builtin + 1);
    QCOMPARE(model.index(builtin + 2, 0).data(ProfilesModel::NameRole).toString(), QString("Twin"));

    QVERIFY(!model.insertRows(0, 1));
    QCOMPARE(model.rowCount(), builtin + 3);
}

void TestProfilesModel::removeRows()
{
    ProfilesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int builtin = model.rowCount();
    const int custom = append(model, "<profile id='custom-a' base-template='mp3-2-44100-128'/>");
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // One row is left from this position, the custom profile. Asking for two is refused as a whole
    // and does not remove that one.
    QVERIFY(!model.removeRows(builtin, 2));
    QVERIFY(!model.removeRows(-1, 1));
    QVERIFY(!model.removeRows(0, -1));
    QVERIFY(!model.removeRows(0, 1, model.index(0, 0)));
    // Removing no rows succeeds but must stay silent: Qt's removal signals need at least one row
    // to name.
    QVERIFY(model.removeRows(0, 0));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowCount(), builtin + 1);

    QVERIFY(model.removeRows(custom, 1));
    QCOMPARE(removed.count(), 1);
    QVERIFY(!model.idIndex.value("custom-a").isValid());
    // An index whose row is gone is invalid too, so the check before would pass with a dead entry
    // in the table. This one shows that the id itself was taken out.
    QVERIFY(!model.idIndex.contains("custom-a"));

    // Removing rows before others moves their indexes; removing several drops all their ids.
    QVERIFY(model.removeRows(0, 5));
    // The five rows removed are the first built-in ones, with these two ids among them. The next
    // profile then answers as row 0, and the table shrinks by exactly five.
    for (const char* id : {"aac-2-44100-96", "aac-2-44100-320"})
        QVERIFY(!model.idIndex.value(id).isValid());
    QCOMPARE(model.idIndex.value("ac3-2-44100-128").row(), 0);
    QCOMPARE(model.idIndex.size(), builtin - 5);

    // Removing the twin of an id keeps the id pointing at its first row.
    const int first = append(model, "<profile id='dup' name='first'/>");
    QTest::ignoreMessage(QtDebugMsg,
                         "ProfilesModel::insertRow : Added not unique index [ \"dup\" ]");
    const int twin = append(model, "<profile id='dup' name='twin'/>");
    // Both rows have the id "dup". Removing an entry by id alone would lose the first row here, so
    // the table must look at which row the id belongs to.
    QVERIFY(model.removeRows(twin, 1));
    QCOMPARE(model.idIndex.value("dup").row(), first);
    QCOMPARE(model.idIndex.value("dup").data(ProfilesModel::NameRole).toString(), QString("first"));
}

void TestProfilesModel::setData()
{
    ProfilesModel model;
    const int row =
        append(model, "<profile device='MP3' name='Mine' base-template='mp3-2-44100-128'>"
                      "<audio><ab value='96K'/></audio></profile>");
    const QModelIndex indx = model.index(row, 0);
    // The profile has no "id" attribute, so its id is made from device and name in lower case. The
    // replacement below depends on this.
    QCOMPARE(indx.data(ProfilesModel::ProfileIdRole).toString(), QString("mp3-mine"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The copy gets another id and an emptied bitrate. Replacing an item requires the same id, and
    // the unchanged 96K at the end shows that no part of it was taken over.
    auto other = indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
    other.attributes["id"] = "mp3-other";
    other.audio["ab"] = QXmlStreamAttributes();
    QVERIFY(!model.setData(indx, QVariant::fromValue(other), ProfilesModel::ItemDataRole));
    QVERIFY(!model.setData(indx, QVariant(), ProfilesModel::ItemDataRole));
    QVERIFY(!model.setData(indx, "x", Qt::EditRole));
    // Roles that are read from the attributes are not all writable: name and device are, the
    // extension is not.
    QVERIFY(!model.setData(indx, "x", ProfilesModel::ExtensionRole));
    QVERIFY(!model.setData(model.index(model.rowCount(), 0), "x", ProfilesModel::NameRole));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(indx.data(ProfilesModel::AudioBitrateRole).toString(), QString("96K"));

    // This item has no "id" attribute either, but its device and name give "mp3-mine" again, so it
    // may replace the old one. Base template, extension and options are free to differ.
    ProfilesModel::ItemData same =
        profileFromXml("<profile device='MP3' name='Mine' base-template='t' ext='mp3'><audio><ab "
                       "value='128K'/></audio>"
                       "<additional><y/></additional></profile>");
    QVERIFY(model.setData(indx, QVariant::fromValue(same), ProfilesModel::ItemDataRole));
    QCOMPARE(changed.count(), 1);
    // One signal covers the row from the first to the last column, because any of them may show
    // something the new item changed.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(row, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(row, model.columnCount() - 1));
    QCOMPARE(indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>(), same);
    QCOMPARE(indx.data(ProfilesModel::AudioBitrateRole).toString(), QString("128K"));

    // Renaming answers the new name at once; the id table keeps the old id.
    QVERIFY(model.setData(model.index(row, 4), "Renamed", ProfilesModel::NameRole));
    QCOMPARE(changed.count(), 2);
    // The name was set through column 4, yet the signal starts at column 0: the full name shown
    // there changes with it.
    QCOMPARE(changed.at(1).at(0).toModelIndex(), model.index(row, 0));
    QCOMPARE(indx.data(ProfilesModel::NameRole).toString(), QString("Renamed"));
    // The id role works from the current name and answers the new id, while the table is still
    // entered under the old one. Code holding "mp3-mine" can therefore go on finding the row.
    QCOMPARE(indx.data(ProfilesModel::ProfileIdRole).toString(), QString("mp3-renamed"));
    QCOMPARE(model.idIndex.value("mp3-mine").row(), row);
    QVERIFY(model.setData(indx, "OGG", ProfilesModel::DeviceRole));
    QCOMPARE(indx.data(ProfilesModel::FullNameRole).toString(), QString("OGG - Renamed"));
}

void TestProfilesModel::itemDataMetaType()
{
    ProfilesModel model;
    // A type is found by name only after it has been registered, so the model is created first and
    // the name must be known by then.
    const QMetaType type = QMetaType::fromName("ProfilesModel::ItemData");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<ProfilesModel::ItemData>());
    const QVariant value = model.index(0, 0).data(ProfilesModel::ItemDataRole);
    QCOMPARE(value.metaType(), type);
    QCOMPARE(value.value<ProfilesModel::ItemData>().id(), QString("aac-2-44100-96"));
    // Comparing variants of an own type relies on its equality operator. The item is the same from
    // whichever column it is asked, and it differs between rows.
    QCOMPARE(value, model.index(0, 5).data(ProfilesModel::ItemDataRole));
    QVERIFY(value != model.index(1, 0).data(ProfilesModel::ItemDataRole));

    // The id rule: an "id" attribute, also an empty one, or device and name in lower case.
    ProfilesModel::ItemData item;
    // Without device and name only the hyphen that joins them is left.
    QCOMPARE(item.id(), QString("-"));
    item.attributes = {{"device", "AC-3"}, {"name", "Stereo Test"}};
    // Nothing but the case is changed: the hyphen inside the device and the space inside the name
    // stay in the id.
    QCOMPARE(item.id(), QString("ac-3-stereo test"));
    item.attributes["id"] = "";
    // The attribute wins as soon as it exists. With an empty value the id is empty and is not made
    // from device and name.
    QCOMPARE(item.id(), QString());
}

// The decoration role hands out pixmaps, and QPixmap needs a QGuiApplication to exist before it is
// used.
SONQUILL_TEST_GUI_MAIN(TestProfilesModel)
#include "tst_profilesmodel.moc"
