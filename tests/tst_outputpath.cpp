// Output names from plain inputs, no queue: the template and its tag values, forbidden
// characters, tags that would climb out of the folder, names on disk (links and dangling
// links included), names the batch holds, overwriting and the source itself; the flush of a
// finished output.
#include "outputnaming.h"
#include "testkit.h"

#include <QDir>
#include <QFile>

namespace {

using Tags = QMap<QString, QString>;

} // namespace

// Both tests read one folder tree laid out before the first row, and nothing resets it between
// rows, so every expected name depends on that tree staying as it was made. The tables hold paths
// relative to the root, which is joined on just before the call and the comparison.
class TestOutputPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outputPath_data();
    void outputPath();
    void flushToDisk_data();
    void flushToDisk();

private:
    QString root;
};

void TestOutputPath::initTestCase()
{
    root = testkit::scratchPath() + "/names";
    // Leftovers would change the results: a stray out/song.mp3 would take the name the first row
    // expects, and QFile::link fails when the link's name already exists.
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root + "/src"));
    QVERIFY(QDir().mkpath(root + "/out"));
    for (const char* name :
         {"src/song.wav", "src/song.mp3", "out/taken.mp3", "out/taken-1.mp3", "out/elsewhere"})
        QVERIFY(testkit::writeFile(root + "/" + name, "x"));
    // The target is never created. QFile::exists follows links and says no here, although the name
    // is in use in the folder.
    QVERIFY(QFile::link(root + "/out/nowhere", root + "/out/dangling.mp3"));
    // Writing to this name would go through the link and change src/song.mp3.
    QVERIFY(QFile::link(root + "/src/song.mp3", root + "/out/tosource.mp3"));
}

void TestOutputPath::outputPath_data()
{
    QTest::addColumn<QString>("source"); // below root
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("batch"); // other rows' files, below root
    QTest::addColumn<QString>("expected");

    const Tags tags{{"artist", "Band"}, {"title", "Song"}, {"track", "3"}};
    auto row = [](const char* name, const QString& source, const QString& folder,
                  const QString& nameTemplate, const Tags& values, bool overwrite,
                  const QStringList& batch, const QString& expected) {
        QTest::newRow(name) << source << folder << nameTemplate << values << overwrite << batch
                            << expected;
    };
    row("source name", "src/song.wav", "out", "", {}, false, {}, "out/song.mp3");
    // The slash in the template makes a subfolder, and the upper-case fields find the lower-case
    // tag keys.
    row("template", "src/song.wav", "out", "{ARTIST}/{TRACK} - {TITLE}", tags, false, {},
        "out/Band/3 - Song.mp3");
    // One missing tag drops the whole template, so the result is the source's name, not " - Song".
    row("template lacking a tag", "src/song.wav", "out", "{ALBUM} - {TITLE}", tags, false, {},
        "out/song.mp3");
    // A slash inside a tag value is removed with the other characters and makes no folder:
    // "a/b:c?" becomes "abc".
    row("forbidden characters", "src/song.wav", "out", "{TITLE}", Tags{{"title", "a/b:c?"}}, false,
        {}, "out/abc.mp3");
    // Taken literally, this would give out/../x.mp3, outside the folder; the source's name is used
    // instead.
    row("a tag of ..", "src/song.wav", "out", "{ARTIST}/{TITLE}",
        Tags{{"artist", ".."}, {"title", "x"}}, false, {}, "out/song.mp3");
    // The source need not exist, only its name counts. Both taken.mp3 and taken-1.mp3 are there,
    // so the first free number is 2.
    row("a name on disk", "src/taken.wav", "out", "", {}, false, {}, "out/taken-2.mp3");
    row("a dangling link", "src/dangling.wav", "out", "", {}, false, {}, "out/dangling-1.mp3");
    row("a link overwritten", "src/dangling.wav", "out", "", {}, true, {}, "out/dangling.mp3");
    row("a file overwritten", "src/taken.wav", "out", "", {}, true, {}, "out/taken.mp3");
    // Overwriting covers what is on disk, not a name that belongs to another row of the batch.
    row("a name another row writes", "src/other.wav", "out", "", {}, true, {"out/other.mp3"},
        "out/other-1.mp3");
    row("a link to a batch source", "src/tosource.wav", "out", "", {}, true, {"src/song.mp3"},
        "out/tosource-1.mp3");
    row("next to the source", "src/song.mp3", "src", "", {}, false, {}, "src/song-1.mp3");
    // Even with overwriting on, the source keeps its name, and the output gets "-copy" instead of
    // a number.
    row("the source overwritten", "src/song.mp3", "src", "", {}, true, {}, "src/song-copy.mp3");
}

void TestOutputPath::outputPath()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, nameTemplate);
    // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
    // arguments.
    QFETCH(Tags, tags);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, batch);
    QFETCH(QString, expected);

    outputnaming::NameRequest request;
    request.source = root + "/" + source;
    request.sourceName = QFileInfo(source).completeBaseName();
    request.folder = root + "/" + folder;
    request.extension = "mp3";
    // An empty template column stands for the template being switched off.
    request.useTemplate = !nameTemplate.isEmpty();
    request.filenameTemplate = nameTemplate;
    request.tags = tags;
    request.overwrite = overwrite;
    QStringList lstBatch;
    for (const QString& path : batch)
        lstBatch << root + "/" + path;
    QCOMPARE(outputnaming::outputPath(request, outputfiles::BatchFiles(lstBatch)),
             root + "/" + expected);
}

// Only a regular file that is there is flushed; anything else says it was not.
void TestOutputPath::flushToDisk_data()
{
    QTest::addColumn<QString>("path"); // below root
    QTest::addColumn<bool>("flushed");

    QTest::newRow("a file") << "out/taken.mp3" << true;
    QTest::newRow("a missing file") << "out/missing.mp3" << false;
    QTest::newRow("a dangling link") << "out/dangling.mp3" << false;
    // A folder exists too, so being there is not enough to count as flushed.
    QTest::newRow("a folder") << "src" << false;
    QTest::newRow("in a missing folder") << "gone/song.mp3" << false;
}

void TestOutputPath::flushToDisk()
{
    QFETCH(QString, path);
    QFETCH(bool, flushed);
    QCOMPARE(outputfiles::flushToDisk(root + "/" + path), flushed);
}

QTEST_GUILESS_MAIN(TestOutputPath)
#include "tst_outputpath.moc"
