// Output file names: the folder with its "~", the template filled from the row's tags with
// forbidden characters taken out, the profile's extension, numbered names for paths in use,
// overwriting, the "-copy" name for the source itself, and names other rows of the batch hold.
#include "metatypes.h"
#include "mydir.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <unistd.h>

namespace {

using Tags = QMap<QString, QString>;

const QString defaultTemplate = "{ARTIST}/{TRACK} - {TITLE}";

// Tags as the row gets them, read from a file (a value keeps only what a read tag holds),
// then edited.
MediaFileTags tagsOf(const Tags& values)
{
    // The blank file is encoded once, at the first call, and serves all later ones. The lambda is
    // called on the spot to fill the spec within the initialiser.
    static const QString blank = testkit::makeMedia("blank.mp3", [] {
        testkit::MediaSpec spec;
        spec.codec = "libmp3lame";
        spec.duration = 0.1;
        return spec;
    }());
    MediaFileTags tags;
    tags.read(blank);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        tags.setTag(it.key(), it.value());
    return tags;
}

} // namespace

// The queue with the naming options in view.
class NamingQueue : public TestQueue
{
public:
    using StatusModel::collisionPattern;
    using TestQueue::TestQueue;
};

// naming() tries one row alone, while pathsOfTheBatch() and namesTakenOnDisk() put a second row
// beside it. They share one way of working: build a folder tree, make a queue over the shared
// profiles, add rows with addRow(), ask generateOutputFilename() for a name and read it back with
// outputOf().
class TestOutputNaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void myDir_data();
    void myDir();
    void naming_data();
    void naming();
    void refusals();
    void pathsOfTheBatch_data();
    void pathsOfTheBatch();
    void namesTakenOnDisk_data();
    void namesTakenOnDisk();

private:
    // A row for the source, ready, with the profile, the output folder (or next to its
    // source when the folder is empty) and the tags.
    int addRow(NamingQueue& queue, const QString& source, const QString& profileId,
               const QString& folder, const Tags& tags = Tags());
    QString outputOf(const NamingQueue& queue, int row) const;

    QSharedPointer<ProfilesModel> profiles;
    // Counted up before each use by the three tests that build a tree, so that every tree is a new
    // folder and files left by an earlier case cannot take a name or shift the numbers.
    int caseNumber = 0;
};

void TestOutputNaming::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
    // A profile with an empty extension, for the data row that asks for "no-ext". Inserting at
    // rowCount() appends it, so the existing rows keep their positions.
    ProfilesModel::ItemData bare;
    bare.attributes = {{"device", "Test"}, {"name", "no extension"}, {"id", "no-ext"}, {"ext", ""}};
    QVERIFY(profiles->insertRow(profiles->rowCount(), bare));
}

void TestOutputNaming::cleanup()
{
    // First the jobs in the global pool end, then the events they queued for this thread are
    // delivered. The other way round, events posted by late jobs would reach the next test.
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
}

int TestOutputNaming::addRow(NamingQueue& queue, const QString& source, const QString& profileId,
                             const QString& folder, const Tags& tags)
{
    const int row = queue.rowCount();
    queue.insertRow(row, source);
    const QModelIndex indx = queue.index(row, 0);
    queue.setData(indx, true, QPreparedModel::InfoReadyRole);
    queue.setData(indx, profileId, QPreparedModel::ProfileIdRole);
    queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    queue.setData(indx, folder.isEmpty(), QPreparedModel::ToSourceFolderRole);
    queue.setData(indx, QVariant::fromValue(tagsOf(tags)), QPreparedModel::TagsRole);
    return row;
}

QString TestOutputNaming::outputOf(const NamingQueue& queue, int row) const
{
    return queue.data(queue.index(row, 0), StatusModel::OutputFileRole).toString();
}

void TestOutputNaming::myDir_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // "HOME" stands for the home folder

    QTest::newRow("home and a folder") << "~/Converted"
                                       << "HOME/Converted";
    QTest::newRow("home and folders") << "~/a/b"
                                      << "HOME/a/b";
    // Only "~/" at the very start stands for the home folder. A lone "~", a name such as "~user"
    // and a "~" further in are kept as they are.
    QTest::newRow("tilde alone") << "~"
                                 << "~";
    QTest::newRow("tilde with a name") << "~user/music"
                                       << "~user/music";
    QTest::newRow("tilde inside") << "/music/~/out"
                                  << "/music/~/out";
    QTest::newRow("plain folder") << "/music/out"
                                  << "/music/out";
}

void TestOutputNaming::myDir()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    expected.replace("HOME", QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    QCOMPARE(MyDir(path).path(), expected);
    QCOMPARE(MyDir(path).path().startsWith(testkit::homePath()), path.startsWith("~/"));
}

void TestOutputNaming::naming_data()
{
    QTest::addColumn<QString>("source"); // under the case's folder
    QTest::addColumn<QString>("folder"); // output folder; empty: next to the source
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<QString>("nameTemplate"); // empty: no template
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<int>("ifFileExist");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QStringList>("existing"); // files made first, under the case's folder
    QTest::addColumn<QString>("expected");     // under the case's folder ("HOME/": the home folder)

    const Tags acdc{{"artist", "AC/DC"}, {"track", "3"}, {"title", "T.N.T."}};
    const QString mp3 = "mp3-2-44100-320";
    const QString aac = "aac-2-44100-128";
    // For rows that vary neither the pattern, the replacement nor the existing files: they get
    // "%1-%2", an empty replacement, with which forbidden characters simply vanish, and a tree
    // without extra files.
    auto row = [&](const char* name, const QString& source, const QString& folder,
                   const QString& profileId, const QString& nameTemplate, const Tags& tags,
                   int ifFileExist, const QString& expected) {
        QTest::newRow(name) << source << folder << profileId << nameTemplate << tags << ifFileExist
                            << "%1-%2"
                            << "" << QStringList() << expected;
    };

    // The "/" is taken out of "AC/DC" and the title keeps its own last point, so "ACDC/3 - T.N.T."
    // plus ".mp3" gives two points in a row.
    row("default template", "src/song.flac", "out", mp3, defaultTemplate, acdc, 0,
        "out/ACDC/3 - T.N.T..mp3");
    // One token without a value drops the whole template, and the source's base name is used. The
    // result is not a name with a gap, such as "ACDC/ - T.N.T.".
    row("no track gives up", "src/song.flac", "out", mp3, defaultTemplate,
        Tags{{"artist", "AC/DC"}, {"title", "T.N.T."}}, 0, "out/song.mp3");
    row("no template", "src/song.flac", "out", mp3, "", acdc, 0, "out/song.mp3");
    row("lower-case token kept", "src/song.flac", "out", mp3, "{artist} - {TITLE}", acdc, 0,
        "out/{artist} - T.N.T..mp3");
    row("token twice", "src/song.flac", "out", mp3, "{TITLE}/{TITLE}", Tags{{"title", "Song"}}, 0,
        "out/Song/Song.mp3");
    row("every token", "src/song.flac", "out", mp3,
        "{GENRE}/{YEAR}/{ALBUM}/{ARTIST}-{TRACK}-{TITLE}",
        Tags{{"artist", "A"},
             {"title", "T"},
             {"album", "Al"},
             {"track", "7"},
             {"year", "1999"},
             {"genre", "Rock"}},
        0, "out/Rock/1999/Al/A-7-T.mp3");
    row("title of question marks", "src/song.flac", "out", mp3, defaultTemplate,
        Tags{{"artist", "A"}, {"track", "1"}, {"title", "???"}}, 0, "out/song.mp3");
    row("every forbidden character", "src/song.flac", "out", mp3, "{TITLE}",
        Tags{{"title", "a\\b/c:d*e?f\"g>h<i|j"}}, 0, "out/abcdefghij.mp3");
    // A folder named ".." would lead out of the output folder, so such a value makes the name fall
    // back to the source's.
    row("artist of two points", "src/song.flac", "out", mp3, "{ARTIST}/{TITLE}",
        Tags{{"artist", ".."}, {"title", "T"}}, 0, "out/song.mp3");
    row("title of one point", "src/song.flac", "out", mp3, "{ARTIST}/{TITLE}",
        Tags{{"artist", "A"}, {"title", "."}}, 0, "out/song.mp3");
    // Here the value becomes ".." only when its "/" is removed, so the test for points has to come
    // after the removal.
    row("points made by removal", "src/song.flac", "out", mp3, "{ARTIST}/{TITLE}",
        Tags{{"artist", "./."}, {"title", "T"}}, 0, "out/song.mp3");
    // Only the last suffix is cut from the source's name: "live.at.home.flac" gives
    // "live.at.home".
    row("several points in the source", "src/live.at.home.flac", "out", mp3, "", Tags(), 0,
        "out/live.at.home.mp3");
    row("empty extension", "src/song.flac", "out", "no-ext", "", Tags(), 0, "out/song.");
    // An unknown profile behaves like one with an empty extension: the point is still added, with
    // nothing behind it.
    row("no profile", "src/song.flac", "out", "unknown-id", "", Tags(), 0, "out/song.");
    row("non-ASCII tags", "src/song.flac", "out", aac, "{ARTIST}/{TITLE}",
        Tags{{"artist", "Sigur Rós"}, {"title", "Hoppípolla – 東京"}}, 0,
        "out/Sigur Rós/Hoppípolla – 東京.m4a");
    row("home folder", "src/song.flac", "~/Converted", mp3, "", Tags(), 0,
        "HOME/Converted/song.mp3");
    row("next to the source", "src/song.flac", "", aac, "", Tags(), 0, "src/song.m4a");
    row("the source itself, numbered", "src/Song.mp3", "", mp3, "", Tags(), 0, "src/Song-1.mp3");
    // Overwriting must never hit the file being read, so the source's own name gets "-copy". In
    // the default mode the usual number is enough to keep the two apart.
    row("the source itself, overwritten", "src/Song.mp3", "", mp3, "", Tags(), 1,
        "src/Song-copy.mp3");
    // "link" leads to "src", as naming() sets it up, so the output would be the source under
    // another path: the two have to be compared as files, not as texts. The result still keeps the
    // link's path.
    row("the source through a link", "src/song.mp3", "link", mp3, "", Tags(), 1,
        "link/song-copy.mp3");
    row("the source through two points", "src/song.mp3", "src/../src", mp3, "", Tags(), 1,
        "src/song-copy.mp3");

    QTest::newRow("names in use, numbered")
        << "src/song.flac"
        << "out" << aac << "" << Tags() << 0 << "%1-%2"
        << "" << QStringList{"out/song.m4a", "out/song-1.m4a"} << "out/song-2.m4a";
    QTest::newRow("names in use, overwritten")
        << "src/song.flac"
        << "out" << aac << "" << Tags() << 1 << "%1-%2"
        << "" << QStringList{"out/song.m4a", "out/song-1.m4a"} << "out/song.m4a";
    // The slash at the end makes a folder of that name, which takes the name just as a file does.
    QTest::newRow("a folder of that name")
        << "src/song.flac"
        << "out" << aac << "" << Tags() << 0 << "%1-%2"
        << "" << QStringList{"out/song.m4a/"} << "out/song-1.m4a";
    QTest::newRow("a pattern of our own")
        << "src/song.flac"
        << "out" << aac << "" << Tags() << 0 << "%1 (%2)"
        << "" << QStringList{"out/song.m4a", "out/song (1).m4a"} << "out/song (2).m4a";
    // Without "%2" each try would give the same "song copy", so the expected name follows the
    // default "%1-%2" instead.
    QTest::newRow("a pattern without a number")
        << "src/song.flac"
        << "out" << aac << "" << Tags() << 0 << "%1 copy"
        << "" << QStringList{"out/song.m4a"} << "out/song-1.m4a";
    // The name holds a marker itself. Filling the pattern in two steps would turn "%1-%2" into
    // "100%2 live-%2" and then into "1001 live-1"; the name has to come through unchanged.
    QTest::newRow("a percent sign in the name")
        << "src/100%2 live.flac"
        << "out" << aac << "" << Tags() << 0 << "%1-%2"
        << "" << QStringList{"out/100%2 live.m4a"} << "out/100%2 live-1.m4a";
    QTest::newRow("a replacement text") << "src/song.flac"
                                        << "out" << mp3 << defaultTemplate << acdc << 0 << "%1-%2"
                                        << "_" << QStringList() << "out/AC_DC/3 - T.N.T..mp3";
}

void TestOutputNaming::naming()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, profileId);
    QFETCH(QString, nameTemplate);
    QFETCH(Tags, tags);
    QFETCH(int, ifFileExist);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    const QString root = QString("%1/naming-%2").arg(testkit::scratchPath()).arg(++caseNumber);
    QVERIFY(testkit::makeTree(root, QStringList{source, "out/"} + existing));
    QVERIFY(QFile::link(root + "/src", root + "/link"));
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    // Three kinds of path: "~/Converted" passes unchanged, because expanding it is what is being
    // tested; "HOME/Converted/song.mp3" becomes the home folder plus "/Converted/song.mp3", as
    // mid(4) keeps the slash; the rest goes under the case's root.
    auto placed = [&](const QString& path) {
        if (path.startsWith("~/"))
            return path;
        return path.startsWith("HOME/") ? home + path.mid(4) : root + "/" + path;
    };

    NamingQueue queue(profiles);
    queue.handDriven = true;
    queue.useFilenameTemplate = !nameTemplate.isEmpty();
    queue.filenameTemplate = nameTemplate;
    queue.ifFileExist = ifFileExist;
    queue.collisionPattern = pattern;
    queue.forbiddenCharReplacement = replacement;
    // An empty folder must not pass through placed(), which would turn it into the root itself and
    // so lose the next-to-source setting.
    const int row = addRow(queue, root + "/" + source, profileId,
                           folder.isEmpty() ? QString() : placed(folder), tags);
    // The index lies in column 1 while outputOf() reads column 0, so the name has to be stored for
    // the row, whichever of its cells the caller holds.
    QVERIFY(queue.generateOutputFilename(queue.index(row, 1)));
    QCOMPARE(outputOf(queue, row), placed(expected));
}

void TestOutputNaming::refusals()
{
    NamingQueue queue(profiles);
    queue.handDriven = true;
    addRow(queue, testkit::scratchPath() + "/song.flac", "mp3-2-44100-320", testkit::scratchPath());
    NamingQueue other(profiles);
    other.handDriven = true;
    addRow(other, testkit::scratchPath() + "/song.flac", "mp3-2-44100-320", testkit::scratchPath());

    // Three indexes to refuse: an invalid one, one asked for past the end, and a valid one of
    // another queue with the same row and column, which only a look at its model tells apart.
    QVERIFY(!queue.generateOutputFilename(QModelIndex()));
    QVERIFY(!queue.generateOutputFilename(queue.index(1, 0)));
    QVERIFY(!queue.generateOutputFilename(other.index(0, 0)));
    QCOMPARE(outputOf(queue, 0), QString());
    QVERIFY(queue.generateOutputFilename(queue.index(0, 0)));
    QCOMPARE(outputOf(queue, 0), testkit::scratchPath() + "/song.mp3");
}

// Paths another row of the batch holds: the output of a running row, of a row completed in
// this session and the source of any other row are never given out again, in either mode;
// the output of a row completed in an earlier session is a file like any other.
void TestOutputNaming::pathsOfTheBatch_data()
{
    QTest::addColumn<QString>("otherSource"); // the other row's source, under the case's folder
    QTest::addColumn<int>("otherState");      // its state; -1: never started
    QTest::addColumn<bool>("earlierSession"); // it ran in the session before this one
    QTest::addColumn<bool>("otherWrote");     // its output, song.mp3 in "out", exists already
    QTest::addColumn<QString>("source");      // this row's source
    QTest::addColumn<QString>("folder");      // this row's output folder; empty: next to its source
    QTest::addColumn<QString>("numbered");    // this row's output in the default mode
    QTest::addColumn<QString>("overwritten"); // and in overwrite mode

    // The name is not on disk yet, so a look at the files alone would find it free. The running
    // row holds it, and overwrite mode does not release it.
    QTest::newRow("running, its output not made yet")
        << "a/song.wav" << int(StatusModel::Running) << false << false << "b/song.flac"
        << "out"
        << "out/song-1.mp3"
        << "out/song-1.mp3";
    QTest::newRow("running, its output made")
        << "a/song.wav" << int(StatusModel::Running) << false << true << "b/song.flac"
        << "out"
        << "out/song-1.mp3"
        << "out/song-1.mp3";
    QTest::newRow("the same source twice")
        << "b/song.flac" << int(StatusModel::Running) << false << false << "b/song.flac"
        << "out"
        << "out/song-1.mp3"
        << "out/song-1.mp3";
    QTest::newRow("complete in this session")
        << "a/song.wav" << int(StatusModel::Complete) << false << true << "b/song.flac"
        << "out"
        << "out/song-1.mp3"
        << "out/song-1.mp3";
    // In the default mode the old file on disk takes the name. In overwrite mode it is replaced,
    // because a row of an earlier session no longer holds its output.
    QTest::newRow("complete in an earlier session")
        << "a/song.wav" << int(StatusModel::Complete) << true << true << "b/song.flac"
        << "out"
        << "out/song-1.mp3"
        << "out/song.mp3";
    // A failed row gives its name back: nothing lies there on disk, so both modes get the plain
    // name.
    QTest::newRow("failed") << "a/song.wav" << int(StatusModel::Error) << false << false
                            << "b/song.flac"
                            << "out"
                            << "out/song.mp3"
                            << "out/song.mp3";
    // With no folder given the output goes beside b/song.flac, where the other row's source
    // already has the name. It is not this row's own source, so the result gets a number and not
    // "-copy", even in overwrite mode.
    QTest::newRow("a waiting row's source next to this one")
        << "b/song.mp3" << -1 << false << false << "b/song.flac"
        << ""
        << "b/song-1.mp3"
        << "b/song-1.mp3";
    // Failing frees a row's output name but not the path of its source.
    QTest::newRow("a failed row's source next to this one")
        << "b/song.mp3" << int(StatusModel::Error) << false << false << "b/song.flac"
        << ""
        << "b/song-1.mp3"
        << "b/song-1.mp3";
}

void TestOutputNaming::pathsOfTheBatch()
{
    QFETCH(QString, otherSource);
    QFETCH(int, otherState);
    QFETCH(bool, earlierSession);
    QFETCH(bool, otherWrote);
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, numbered);
    QFETCH(QString, overwritten);

    for (int ifFileExist : {0, 1}) {
        const QString root = QString("%1/batch-%2").arg(testkit::scratchPath()).arg(++caseNumber);
        QVERIFY(testkit::makeTree(
            root, QStringList{otherSource, source, "out/"}
                      + (otherWrote ? QStringList{"out/song.mp3"} : QStringList())));
        NamingQueue queue(profiles);
        queue.handDriven = true;
        queue.ifFileExist = ifFileExist;
        const int other = addRow(queue, root + "/" + otherSource, "mp3-2-44100-320", root + "/out");
        const int row = addRow(queue, root + "/" + source, "mp3-2-44100-320",
                               folder.isEmpty() ? QString() : root + "/" + folder);
        queue.sessionAddToCurrent(queue.index(other, 0));
        queue.sessionAddToCurrent(queue.index(row, 0));
        queue.sessionStart();
        // The row goes through Running before its output path and final state are set. For a row
        // that is to stay Running, the last call sets the same state again and must still succeed.
        if (otherState >= 0) {
            QVERIFY(
                queue.setData(queue.index(other, 0), StatusModel::Running, StatusModel::StateRole));
            QVERIFY(queue.setData(queue.index(other, 0), root + "/out/song.mp3",
                                  StatusModel::OutputFileRole));
            QVERIFY(queue.setData(queue.index(other, 0), otherState, StatusModel::StateRole));
        }
        // Only the row under test joins the new session. The other one stays behind in the ended
        // session, and that is what makes its output an ordinary file.
        if (earlierSession) {
            queue.sessionEnd();
            queue.sessionAddNew();
            queue.sessionAddToCurrent(queue.index(row, 0));
        }
        QVERIFY(queue.generateOutputFilename(queue.index(row, 0)));
        QCOMPARE(outputOf(queue, row), root + "/" + (ifFileExist ? overwritten : numbered));
    }
}

// What lies at the name already: a link of any kind takes it unless files are overwritten, and
// then only the link itself is replaced, never a file of the batch it leads to, whatever its
// name; a folder is never replaced.
void TestOutputNaming::namesTakenOnDisk_data()
{
    QTest::addColumn<QString>("entry");       // what is at out/song.mp3
    QTest::addColumn<QString>("numbered");    // this row's output in the default mode
    QTest::addColumn<QString>("overwritten"); // and in overwrite mode

    QTest::newRow("symlink to another row's source") << "symlink:src/other.mp3"
                                                     << "song-1.mp3"
                                                     << "song-1.mp3";
    // A hard link has no target to follow, so the clash shows only when the files themselves are
    // compared, by identity rather than by path.
    QTest::newRow("hard link to another row's source") << "hard link:src/other.mp3"
                                                       << "song-1.mp3"
                                                       << "song-1.mp3";
    QTest::newRow("symlink to a row's output of this session") << "symlink:done/other.mp3"
                                                               << "song-1.mp3"
                                                               << "song-1.mp3";
    // In overwrite mode this is the source itself under another name, so the output gets "-copy"
    // as in naming().
    QTest::newRow("hard link to this row's source") << "hard link:src/song.flac"
                                                    << "song-1.mp3"
                                                    << "song-copy.mp3";
    QTest::newRow("symlink to a file outside the batch") << "symlink:elsewhere/file.mp3"
                                                         << "song-1.mp3"
                                                         << "song.mp3";
    // QFile::exists() is false for a link whose target does not exist, yet the link takes the name
    // in the default mode, so the link itself has to be looked at.
    QTest::newRow("dangling symlink") << "symlink:elsewhere/nothing.mp3"
                                      << "song-1.mp3"
                                      << "song.mp3";
    QTest::newRow("symlink to a folder") << "symlink:elsewhere"
                                         << "song-1.mp3"
                                         << "song.mp3";
    QTest::newRow("folder") << "folder"
                            << "song-1.mp3"
                            << "song-1.mp3";
}

void TestOutputNaming::namesTakenOnDisk()
{
    QFETCH(QString, entry);
    QFETCH(QString, numbered);
    QFETCH(QString, overwritten);

    for (int ifFileExist : {0, 1}) {
        const QString root = QString("%1/on-disk-%2").arg(testkit::scratchPath()).arg(++caseNumber);
        QVERIFY(testkit::makeTree(root, {"src/song.flac", "src/other.mp3", "out/", "done/other.mp3",
                                         "elsewhere/file.mp3"}));
        const QString name = root + "/out/song.mp3";
        // section(':', 1) gives the text behind the first colon: "hard link:src/other.mp3" names
        // src/other.mp3 below the root. For "folder" it is empty, and the target is not used.
        const QString target = root + "/" + entry.section(':', 1);
        if (entry == "folder")
            QVERIFY(QDir().mkpath(name));
        else if (entry.startsWith("symlink:"))
            QVERIFY(QFile::link(target, name));
        else
            QCOMPARE(
                ::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()),
                0);

        NamingQueue queue(profiles);
        queue.handDriven = true;
        queue.ifFileExist = ifFileExist;
        // The other row's output folder is "done", so its own output does not compete for
        // out/song.mp3. A clash comes only through what lies at that name.
        const int other = addRow(queue, root + "/src/other.mp3", "mp3-2-44100-320", root + "/done");
        const int row = addRow(queue, root + "/src/song.flac", "mp3-2-44100-320", root + "/out");
        queue.sessionAddToCurrent(queue.index(other, 0));
        queue.sessionAddToCurrent(queue.index(row, 0));
        queue.sessionStart();
        QVERIFY(queue.setData(queue.index(other, 0), StatusModel::Running, StatusModel::StateRole));
        QVERIFY(queue.setData(queue.index(other, 0), root + "/done/other.mp3",
                              StatusModel::OutputFileRole));
        // The row is completed in the session still running, so the batch holds both its source
        // and its output while the name is chosen.
        QVERIFY(
            queue.setData(queue.index(other, 0), StatusModel::Complete, StatusModel::StateRole));
        QVERIFY(queue.generateOutputFilename(queue.index(row, 0)));
        QCOMPARE(outputOf(queue, row), root + "/out/" + (ifFileExist ? overwritten : numbered));
    }
}

SONQUILL_TEST_GUI_MAIN(TestOutputNaming)
#include "tst_outputnaming.moc"
