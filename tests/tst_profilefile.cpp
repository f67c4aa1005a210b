// The .pf profile files: reading good and bad documents, presets, the written form, the
// round trip of every attribute, and saving "custom.pf" without ever losing profiles.
#include "testkit.h"

#include "datafolder.h"
#include "profilesmodel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QXmlStreamReader>

namespace {

// Checks what ProfilesModel takes from a profile file and what it writes back. Tests put a
// document at the custom path, read it into a new model, then compare the rows behind the built-in
// ones, isReadClean() and the bytes on disk. Built-in profiles come first in the model, so the row
// count taken before reading is the row of the first custom profile. The tests share the data
// folder, which init() deletes and customPath() makes again. Whether a read was clean decides if
// the next save must first set the old file aside as ".bak".
const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A device that takes nothing: every write fails.
class FailingDevice : public QIODevice
{
protected:
    // Overridden because it is pure virtual in QIODevice; the test opens the device for writing
    // only.
    qint64 readData(char*, qint64) override { return -1; }
    // Opening still succeeds, so the failure first shows when the document is written, unlike with
    // a null or read-only device.
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Callers pass the built-in row count as firstRow, which leaves just what the file added, in model
// order. A firstRow equal to rowCount() gives an empty list.
QStringList idsFrom(const ProfilesModel& model, int firstRow)
{
    QStringList lstIds;
    for (int row = firstRow; row < model.rowCount(); ++row)
        lstIds << model.index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    return lstIds;
}

// The whole profile travels in one QVariant, and value() returns it by value, so two models can be
// compared item by item. A row that does not exist would give a default-constructed ItemData.
ProfilesModel::ItemData itemAt(const ProfilesModel& model, int row)
{
    return model.index(row, 0).data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
}

// An attribute value as XML text: white space that XML would fold written as references.
QString attributeText(const QString& text)
{
    // This must come before the references are put in: the other way round, the "&" of "&#9;"
    // would itself be escaped to "&amp;#9;". Single quotes are left as they are, so the result
    // belongs in an attribute with double quotes.
    QString escaped = text.toHtmlEscaped();
    escaped.replace('\t', "&#9;").replace('\n', "&#10;").replace('\r', "&#13;");
    return escaped;
}

// init() has deleted the folder, so it is made again before the path is used. The file itself is
// not created, which missingFile() relies on.
QString customPath()
{
    makeDataFolder();
    return customProfilesPath();
}

} // namespace

// Qt Test runs the private slots as test functions, each filled from its "_data" slot where there
// is one. init() is run by the framework before each test function and before each row of a table,
// so no row sees files from the one before.
class TestProfileFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void reading_data();
    void reading();
    void missingFile();
    void profileContent();
    void presets_data();
    void presets();
    void writtenForm();
    void onlyCustomProfilesWritten();
    void roundTrip();
    void controlCharacters();
    void deviceFailures();
    void uncleanReadKeepsBackup();
    void cleanReadKeepsNoBackup();
    void unwritableSaveKeepsOldFile();
    void backupFailureKeepsOldFile();
    void unreadableFileMovedAside();
};

// Removing the folder whole also clears the backups, and the folders that some tests put in place
// of a file.
void TestProfileFile::init()
{
    QDir(dataFolderPath()).removeRecursively();
}

// "ids" lists the custom profiles that must survive the read, in order, and "clean" is the
// expected answer of isReadClean(). The two are independent: a document may yield profiles and
// still be unclean, or yield none and be clean.
void TestProfileFile::reading_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("clean");

    // An existing file with no root element is unclean, while a file that does not exist counts as
    // clean, see missingFile().
    QTest::newRow("empty file") << QByteArray() << QStringList() << false;
    QTest::newRow("not XML") << QByteArray("profiles: mp3") << QStringList() << false;
    // Well-formed XML is not enough: the root has to be "profiles", otherwise nothing is taken and
    // the read is unclean.
    QTest::newRow("a profile as root") << QByteArray("<profile id='a'/>") << QStringList() << false;
    QTest::newRow("another root") << QByteArray(
        "<presets><profiles><profile id='a'/></profiles></presets>")
                                  << QStringList() << false;
    // No profiles, but nothing was lost either, so this is a clean read.
    QTest::newRow("empty profiles") << declaration + "<profiles/>\n" << QStringList() << true;
    // The open "audio" makes the end tag of "b" a mismatch. A profile joins the model only when
    // its element is complete, so "b" is dropped although its id was read, and "c" lies behind the
    // error.
    QTest::newRow("the second of three malformed") << QByteArray(
        "<profiles><profile id='a'/><profile id='b'><audio></profile><profile id='c'/></profiles>")
                                                   << QStringList{"a"} << false;
    // The quote after x is missing, so the value of "name" runs into "<", which XML forbids there.
    // "a" and "b" were complete by then and stay.
    QTest::newRow("syntax error after two") << QByteArray(
        "<profiles><profile id='a'/><profile id='b'></profile><profile id='c' name='x></profiles>")
                                            << QStringList{"a", "b"} << false;
    // The data ends inside "b", which is therefore incomplete and left out.
    QTest::newRow("cut off") << QByteArray("<profiles><profile id='a'/><profile id='b'><info>")
                             << QStringList{"a"} << false;
    // Profiles count only as direct children of the root: "hidden" sits in an unknown group and
    // "inner" in an unknown element of "a". Skipping them, like comments, text and processing
    // instructions, does not make the read unclean.
    QTest::newRow("unknown elements skipped with their content") << QByteArray(
        "<?xml version='1.0'?><!-- mine --><profiles version='2'><group><profile id='hidden'/>"
        "</group>text<?pi data?><profile id='a'><extra><profile id='inner'/></extra></profile>"
        "</profiles>") << QStringList{"a"} << true;
    // The profile stays, without the preset's options, and the read is still clean because the
    // profile file itself was read to its end.
    QTest::newRow("missing preset file") << QByteArray(
        "<profiles><profile id='a'><preset file='none.xml' name='x'/></profile></profiles>")
                                         << QStringList{"a"} << true;
    QTest::newRow("non-ASCII ids")
        << QString("<profiles><profile id='mp3-Grüße ♫'/></profiles>").toUtf8()
        << QStringList{QString::fromUtf8("mp3-Grüße ♫")} << true;
}

// Runs once for each row of reading_data(), with a new model and an emptied data folder.
void TestProfileFile::reading()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, ids);
    QFETCH(bool, clean);

    const QString path = customPath();
    QVERIFY(testkit::writeFile(path, document));
    ProfilesModel model;
    // Taken before the read, since the file's profiles are appended behind the built-in ones.
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(idsFrom(model, builtin), ids);
    QCOMPARE(model.isReadClean(path), clean);
    // The answer is kept per path: a broken custom file must not change it for a built-in
    // resource.
    QVERIFY(model.isReadClean(":/profiles/aac.pf"));
}

// A file that is not there holds nothing a save could lose, so it counts as clean. Reading must
// not create it either, which the last check covers.
void TestProfileFile::missingFile()
{
    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(customPath());
    QCOMPARE(model.rowCount(), builtin);
    QVERIFY(model.isReadClean(customPath()));
    QVERIFY(!QFileInfo::exists(customPath()));
}

// Covers how gaps in a profile are filled and how its option groups are merged, with three
// profiles in one document.
void TestProfileFile::profileContent()
{
    const QString path = customPath();
    QVERIFY(testkit::writeFile(
        path, "<profiles>"
              "<profile device='MP3'><audio><ac value='1'/></audio></profile>"
              "<profile id='' device='AC-3' name='Stereo' colour='green'>"
              "  <audio><ab value='96K'/><ac value='1' display='one'/></audio>"
              "  <info><description value='d'>text<child a='1'/></description></info>"
              "  <audio><ac value='2'/></audio>"
              "  <audio><ab extra='x' value='128K'/></audio>"
              "  <video><vn/></video>"
              "  <surprise><audio><ar value='1'/></audio></surprise>"
              "</profile>"
              "<profile device='AC-3' name='Stereo'/>"
              "</profiles>"));
    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(model.rowCount(), builtin + 3);

    // Neither name nor id is given: the name becomes "Unknown", and the id is built from device
    // and name in lower case, "MP3" and "Unknown" giving "mp3-unknown".
    const ProfilesModel::ItemData unnamed = itemAt(model, builtin);
    QCOMPARE(unnamed.attributes.value("name"), QString("Unknown"));
    QCOMPARE(unnamed.id(), QString("mp3-unknown"));

    const ProfilesModel::ItemData item = itemAt(model, builtin + 1);
    // An id attribute that is present but empty is kept as it is. The third profile has the same
    // device and name but no id attribute, and does get one built.
    QCOMPARE(item.id(), QString());
    // Attributes the model has no use for are kept too, so that a save does not drop them.
    QCOMPARE(item.attributes.value("colour"), QString("green"));
    // A later option of the same name, also in a later group, replaces the earlier whole.
    QCOMPARE(item.audio.keys(), (QStringList{"ab", "ac"}));
    // The first "ac" had "value" and "display", the later one just "value". A size of 1 shows that
    // "display" was not carried over.
    QCOMPARE(item.audio.value("ac").size(), 1);
    QCOMPARE(item.audio.value("ac").value("value"), QStringView(u"2"));
    // The later "ab" replaces 96K with its own two attributes, "extra" and then "value".
    QCOMPARE(item.audio.value("ab").size(), 2);
    QCOMPARE(item.audio.value("ab").at(0).qualifiedName(), QStringView(u"extra"));
    QCOMPARE(item.audio.value("ab").at(1).value(), QStringView(u"128K"));
    // An option keeps its attributes only, never its content.
    QCOMPARE(item.info.keys(), QStringList{"description"});
    // The one attribute is "value"; the text and the child element inside "description" are gone.
    QCOMPARE(item.info.value("description").size(), 1);
    // The "ar" inside "surprise" must not land in another group: it is missing from the audio keys
    // above, and nothing appears here.
    QVERIFY(item.additional.isEmpty());
    // An option without attributes still counts, as a key with nothing under it.
    QCOMPARE(item.video.keys(), QStringList{"vn"});

    // The id is "AC-3" and "Stereo" in lower case, joined by a hyphen.
    QCOMPARE(itemAt(model, builtin + 2).id(), QString("ac-3-stereo"));
}

// Each row gives one profile and the additional arguments expected from it. The arguments come out
// sorted by option name, not in document order.
void TestProfileFile::presets_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QStringList>("additional"); // the additional argument list

    // The preset replaces the options read before it, so "map" goes from 1 to 0:0 and "threads"
    // from 1 to 4, while "ab" stays because the preset does not set it. The 99 inside the "preset"
    // element is ignored, and the group behind it still adds "y".
    QTest::newRow("first preset of the name, between the groups") << QByteArray(
        "<profile><additional><map value='1'/><threads value='1'/><ab value='1'/>"
        "</additional><preset file='test-presets.xml' name='fast'>"
        "<threads value='99'/></preset><additional><y value='later'/></additional></profile>")
                                                                  << QStringList{
                                                                         "-ab", "1",        "-map",
                                                                         "0:0", "-threads", "4",
                                                                         "-y",  "later"};
    // Preset names are compared with regard to case: "Fast" does not find "fast".
    QTest::newRow("no preset of that name")
        << QByteArray("<profile><preset file='test-presets.xml' name='Fast'/></profile>")
        << QStringList();
    // Options read before the error in the preset file are applied, just as complete profiles
    // before an error are kept.
    QTest::newRow("malformed presets keep what came first")
        << QByteArray("<profile><preset file='broken-presets.xml' name='fast'/></profile>")
        << QStringList{"-map", "0:0", "-threads", "4"};
    QTest::newRow("another root") << QByteArray(
        "<profile><preset file='wrong-root-presets.xml' name='fast'/></profile>")
                                  << QStringList();
    QTest::newRow("missing file") << QByteArray(
        "<profile><preset file='no-such.xml' name='fast'/></profile>")
                                  << QStringList();
    // The ".." is followed within the resource tree, so the path leads back to the same presets
    // file.
    QTest::newRow("a path up and back stays in the resources") << QByteArray(
        "<profile><preset file='../profiles/test-presets.xml' name='other'/></profile>")
                                                               << QStringList{"-ar", "8000"};
}

// Whatever becomes of the preset, the profile itself must be added.
void TestProfileFile::presets()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, additional);

    const QString path = customPath();
    QVERIFY(testkit::writeFile(path, "<profiles>" + profile + "</profiles>"));
    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(model.rowCount(), builtin + 1);
    // Trouble in a preset file does not count against the profile file, so a later save needs no
    // backup because of it.
    QVERIFY(model.isReadClean(path));
    QCOMPARE(model.index(builtin, 0).data(ProfilesModel::AdditionalArgsRole).toStringList(),
             additional);
}

// Compares whole files byte by byte, so a change in order, spacing or line ends fails here.
void TestProfileFile::writtenForm()
{
    const QString path = customPath();
    QVERIFY(testkit::writeFile(
        path, "<?xml version=\"1.0\"?>\n<profiles>\n"
              "  <profile name=\"mono, 22050Hz, 96kbps\" device=\"MP3\" id=\"mp3-1-22050-96\" "
              "ext=\"mp3\"\n"
              "           base-template=\"mp3-2-44100-128\">\n"
              "    <audio><acodec value=\"libmp3lame\"/><ab value=\"96K\"/><ar value=\"22050\"/>"
              "<ac value=\"1\"/></audio>\n"
              "    <video>\n      <vn/>\n    </video>\n"
              "  </profile>\n</profiles>\n"));
    {
        // The input has its attributes out of order and is spread over several lines, so that the
        // fixed order and the compact form cannot come from the source.
        ProfilesModel model;
        model.readFromFile(path);
        QVERIFY(model.saveCustomProfiles(path));
    }
    // Profile attributes are sorted by name. The groups follow as info, video, audio, additional,
    // with empty ones written as "<info/>", and options within a group are sorted too: ab, ac,
    // acodec, ar.
    QCOMPARE(
        testkit::readFile(path),
        declaration
            + "<profiles><profile base-template=\"mp3-2-44100-128\" device=\"MP3\" ext=\"mp3\" "
              "id=\"mp3-1-22050-96\" name=\"mono, 22050Hz, "
              "96kbps\"><info/><video><vn/></video><audio>"
              "<ab value=\"96K\"/><ac value=\"1\"/><acodec value=\"libmp3lame\"/><ar "
              "value=\"22050\"/>"
              "</audio><additional/></profile></profiles>\n");

    // With the built-in profiles alone the document is empty.
    ProfilesModel builtinOnly;
    // This model has not read the path, so the profile saved there a moment ago is replaced by an
    // empty document.
    QVERIFY(builtinOnly.saveCustomProfiles(path));
    QCOMPARE(testkit::readFile(path), declaration + "<profiles/>\n");
    // Neither save left a backup: the first model had read the file cleanly, and the second had
    // not read it at all.
    QVERIFY(!QFileInfo::exists(path + ".bak"));
}

// A base-template that is not empty marks a profile as custom. All three are read and listed, but
// "plain" has none and "empty" has an empty one, so only "mine" is written.
void TestProfileFile::onlyCustomProfilesWritten()
{
    const QString path = customPath();
    QVERIFY(testkit::writeFile(
        path, "<profiles><profile id='plain'/><profile id='empty' base-template=''/>"
              "<profile id='mine' base-template='x'/></profiles>"));
    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(idsFrom(model, builtin), (QStringList{"plain", "empty", "mine"}));

    // Uses the overload that takes a device, which must already be open for writing.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(model.saveCustomProfiles(&buffer));
    // The name "Unknown" was filled in at reading, and is from then on written like a given one.
    QCOMPARE(buffer.data(),
             declaration
                 + "<profiles><profile base-template=\"x\" id=\"mine\" name=\"Unknown\">"
                   "<info/><video/><audio/><additional/></profile></profiles>\n");
}

// Reads a document, saves it, reads the copy and saves again, comparing the items after the first
// save and the bytes after the second.
void TestProfileFile::roundTrip()
{
    // Holds the XML markup characters, both kinds of quote, a character outside the basic plane
    // (two QChars), and a tab, newline and carriage return, which an XML reader turns into spaces
    // unless they are written as references.
    const QString special = QString::fromUtf8("a & b < c > d \"q\" 'a' Grüße ♫ 𝄞\ttab\nline\r");
    // 1 << 20 is 1048576, so with "end" the value has 1048579 characters. A value cut short
    // anywhere would fail the size check below.
    const QString huge = QString(1 << 20, QChar('x')) + "end";
    const QString path = customPath();
    QVERIFY(testkit::writeFile(
        path,
        ("<profiles xmlns:ext='urn:x'>"
         "<profile id='mine' name=\""
         + attributeText(special)
         + "\" base-template='t' ext:note='kept' zz='last'>"
           "<info><description display='&#9;&amp;&#10;'/></info>"
           "<audio><acodec value='libmp3lame' z='1' a='2' m='3'/><ab value='"
         + huge
         + "'/></audio>"
           "<additional><metadata value='title=&quot;x&quot;' ext:raw='&lt;&gt;'/></additional>"
           "<video><vn/></video>"
           "</profile>"
           "<profile id='second' base-template='t' name='Ünïcode'><video><s "
           "value='640x480'/></video></profile>"
           "</profiles>")
            .toUtf8()));

    ProfilesModel first;
    const int builtin = first.rowCount();
    first.readFromFile(path);
    QVERIFY(first.isReadClean(path));
    QCOMPARE(first.rowCount(), builtin + 2);
    const ProfilesModel::ItemData mine = itemAt(first, builtin);
    QCOMPARE(mine.attributes.value("name"), special);
    // The attribute is stored under its name with the prefix, not under "note".
    QCOMPARE(mine.attributes.value("ext:note"), QString("kept"));
    QCOMPARE(mine.audio.value("ab").value("value").size(), huge.size());
    // The attributes of an option keep their document order, value, z, a, m, unlike those of a
    // profile, which are sorted when written.
    QCOMPARE(mine.audio.value("acodec").at(0).qualifiedName(), QStringView(u"value"));
    QCOMPARE(mine.audio.value("acodec").at(1).qualifiedName(), QStringView(u"z"));
    QCOMPARE(mine.audio.value("acodec").at(3).qualifiedName(), QStringView(u"m"));

    const QString copy = testkit::scratchPath() + "/copy.pf";
    QVERIFY(first.saveCustomProfiles(copy));
    ProfilesModel second;
    second.readFromFile(copy);
    // This also covers the "ext:" attributes: their prefix was declared on the old root element,
    // and the copy must still be XML that a reader accepts.
    QVERIFY(second.isReadClean(copy));
    QCOMPARE(second.rowCount(), builtin + 2);
    // The items are compared whole, so any attribute or option lost or changed on the way fails
    // here.
    QCOMPARE(itemAt(second, builtin), mine);
    QCOMPARE(itemAt(second, builtin + 1), itemAt(first, builtin + 1));

    // A second save of what was read gives the same bytes.
    const QString again = testkit::scratchPath() + "/again.pf";
    QVERIFY(second.saveCustomProfiles(again));
    QCOMPARE(testkit::readFile(again), testkit::readFile(copy));
}

// The item is inserted directly, because no XML file could bring these characters into the model.
void TestProfileFile::controlCharacters()
{
    ProfilesModel model;
    ProfilesModel::ItemData item;
    // QChar(1) is a control character and 0xD800 half of a surrogate pair. The base-template is
    // needed for the profile to be saved at all.
    item.attributes = {{"id", "ctl"},
                       {"name", QString("a") + QChar(1) + "b" + QChar(0xD800)},
                       {"base-template", "t"}};
    // Without the escape character in the middle this is "96K", the value expected after
    // rereading.
    item.audio["ab"].append("value", QString("9") + QChar(0x1B) + "6K");
    QVERIFY(model.insertRow(model.rowCount(), item));

    // XML cannot hold them; they are dropped and the rest is saved.
    const QString path = customPath();
    QVERIFY(model.saveCustomProfiles(path));
    ProfilesModel reread;
    const int builtin = reread.rowCount();
    reread.readFromFile(path);
    QVERIFY(reread.isReadClean(path));
    QCOMPARE(reread.rowCount(), builtin + 1);
    QCOMPARE(reread.index(builtin, 0).data(ProfilesModel::NameRole).toString(), QString("ab"));
    QCOMPARE(reread.index(builtin, 0).data(ProfilesModel::AudioArgsRole).toStringList(),
             (QStringList{"-ab", "96K"}));
}

void TestProfileFile::deviceFailures()
{
    ProfilesModel model;
    // The cast names the overload for a device, not the one for a path.
    QVERIFY(!model.saveCustomProfiles(static_cast<QIODevice*>(nullptr)));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QVERIFY(!model.saveCustomProfiles(&readOnly));
    FailingDevice failing;
    failing.open(QIODevice::WriteOnly);
    // The model holds built-in profiles alone, so the document is nearly empty; even then a failed
    // write must be reported.
    QVERIFY(!model.saveCustomProfiles(&failing));
}

void TestProfileFile::uncleanReadKeepsBackup()
{
    const QString path = customPath();
    // The error is in "c". "d" would be valid but lies behind it, so both exist in the file alone,
    // and saving the model over it would lose them.
    const QByteArray original =
        "<profiles><profile id='a' base-template='t'/><profile id='b' base-template='t'/>"
        "<profile id='c' base-template='t' name='broken></profile><profile id='d' "
        "base-template='t'/></profiles>";
    QVERIFY(testkit::writeFile(path, original));

    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(idsFrom(model, builtin), (QStringList{"a", "b"}));
    QVERIFY(!model.isReadClean(path));

    QVERIFY(model.saveCustomProfiles(path));
    // The backup must hold the old bytes unchanged, including the part that could not be read.
    QCOMPARE(testkit::readFile(path + ".bak"), original);
    ProfilesModel reread;
    reread.readFromFile(path);
    QCOMPARE(idsFrom(reread, builtin), (QStringList{"a", "b"}));

    // The file now holds what the model holds: a later save keeps the first backup.
    QVERIFY(model.isReadClean(path));
    // Changes the model, so that the second save writes something else. If that save made a backup
    // again, it would replace the original with the shortened file.
    QVERIFY(model.removeRows(builtin, 1));
    QVERIFY(model.saveCustomProfiles(path));
    QCOMPARE(testkit::readFile(path + ".bak"), original);
    // Hidden files are listed too, so a temporary file left behind by a save would show.
    QCOMPARE(QDir(dataFolderPath()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"custom.pf", "custom.pf.bak"}));
}

// After a clean read the model holds every profile of the file, so a backup would add nothing.
void TestProfileFile::cleanReadKeepsNoBackup()
{
    const QString path = customPath();
    QVERIFY(testkit::writeFile(path, "<profiles><profile id='a' base-template='t'/></profiles>"));
    ProfilesModel model;
    model.readFromFile(path);
    QVERIFY(model.isReadClean(path));
    QVERIFY(model.saveCustomProfiles(path));
    QVERIFY(!QFileInfo::exists(path + ".bak"));
    // Without this the test would also pass if the save had written a document without the
    // profile.
    QVERIFY(testkit::readFile(path).contains("id=\"a\""));
}

// The path goes through a regular file as if it were a folder. That fails whatever rights the user
// has, whereas a write-protected folder would not stop an administrator.
void TestProfileFile::unwritableSaveKeepsOldFile()
{
    const QString folder = testkit::scratchPath() + "/blocked";
    QVERIFY(QDir().mkpath(folder));
    const QString blocker = folder + "/regular-file";
    QVERIFY(testkit::writeFile(blocker, "not a folder"));
    const QString path = blocker + "/custom.pf";

    ProfilesModel model;
    model.readFromFile(path);
    QVERIFY(model.isReadClean(path)); // nothing there to read
    ProfilesModel::ItemData item;
    item.attributes = {{"id", "a"}, {"base-template", "t"}};
    QVERIFY(model.insertRow(model.rowCount(), item));
    QVERIFY(!model.saveCustomProfiles(path));
    QCOMPARE(testkit::readFile(blocker), QByteArray("not a folder"));
    // Nothing may be left next to the blocker, neither a temporary file nor a backup.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"regular-file"});
}

// The document breaks off inside "b", so the save has to make a backup first, and the folder in
// its place prevents that.
void TestProfileFile::backupFailureKeepsOldFile()
{
    const QString path = customPath();
    const QByteArray original = "<profiles><profile id='a' base-template='t'/><profile id='b'";
    QVERIFY(testkit::writeFile(path, original));
    // A folder where the backup should go, with something in it.
    QVERIFY(QDir().mkpath(path + ".bak/inside"));

    ProfilesModel model;
    model.readFromFile(path);
    QVERIFY(!model.isReadClean(path));
    // Without a backup the save must give up, since the old file is the one place that holds the
    // unread rest.
    QVERIFY(!model.saveCustomProfiles(path));
    QCOMPARE(testkit::readFile(path), original);
    QVERIFY(QFileInfo(path + ".bak/inside").isDir());
    // The failed save must not clear this state, or the next one would overwrite the original
    // without a backup.
    QVERIFY(!model.isReadClean(path));
}

void TestProfileFile::unreadableFileMovedAside()
{
    // A folder in place of the file: it cannot be read, so it is kept whole.
    const QString path = customPath();
    // The folder has content, so the check at the end can tell that it was moved and not made
    // anew.
    QVERIFY(QDir().mkpath(path + "/kept"));
    ProfilesModel model;
    const int builtin = model.rowCount();
    model.readFromFile(path);
    QCOMPARE(model.rowCount(), builtin);
    // Something is there but cannot be read, which is unclean, unlike a path with nothing at it.
    QVERIFY(!model.isReadClean(path));

    ProfilesModel::ItemData item;
    item.attributes = {{"id", "a"}, {"base-template", "t"}};
    QVERIFY(model.insertRow(model.rowCount(), item));
    // The folder moves to the ".bak" name, which frees the path for a regular file.
    QVERIFY(model.saveCustomProfiles(path));
    QVERIFY(QFileInfo(path + ".bak/kept").isDir());
    ProfilesModel reread;
    reread.readFromFile(path);
    QCOMPARE(idsFrom(reread, builtin), QStringList{"a"});
}

SONQUILL_TEST_GUI_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
