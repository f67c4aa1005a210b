// One batch through the whole engine with the real ffmpeg: sources of every kind (WAV, an MP3
// with ID3v2.3 tags and a cover, a FLAC with non-ASCII tags, an M4A with a cover, a video with
// two audio streams, a broken file, a long file stopped mid-way) converted into each of the
// nine built-in formats under the template {ARTIST}/{ALBUM}/{TRACK} - {TITLE}, with the
// sources deleted and the converted rows taken out of the list.
#include "builtinprofiles.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>

namespace {

using Tags = QMap<QString, QString>;

const char* const tagKeys[] = {"title", "artist", "album", "track", "year", "genre"};

// One row of the batch: its source (copied from a fixture), its profile, what it becomes.
struct Row
{
    QString source;  // file name in the sources folder
    QString fixture; // the generated file it is a copy of
    QString profileId;
    QString output;       // expected, under the output folder; empty: none
    QList<int> tracks;    // included audio streams; empty: as probed
    int audioStreams = 1; // in the output
    bool cover = false;   // the output holds the source's front cover
    bool tagsReadable = true;
};

const testkit::BuiltinProfile* builtin(const QString& id)
{
    for (const testkit::BuiltinProfile& profile : testkit::builtinProfiles())
        if (id == QLatin1String(profile.id))
            return &profile;
    return nullptr;
}

QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestEngineSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void wholeBatch();

private:
    QMap<QString, QString> fixtures;
};

void TestEngineSession::initTestCase()
{
    sonquillRegisterMetaTypes();
    auto make = [this](const QString& key, const QString& fileName, testkit::MediaSpec spec) {
        spec.duration = 1.0;
        fixtures[key] = testkit::makeMedia(fileName, spec);
        QVERIFY2(!fixtures[key].isEmpty(), qPrintable(key));
    };
    make("wav", "fixture.wav", testkit::MediaSpec());

    testkit::MediaSpec mp3;
    mp3.codec = "libmp3lame";
    mp3.cover = "png";
    mp3.extraArgs = QStringList{"-id3v2_version", "3"};
    mp3.tags = Tags{{"artist", "Mp3 Artist"}, {"album", "Mp3 Album"}, {"track", "2"},
                    {"title", "Mp3 Title"},   {"date", "2001"},       {"genre", "Jazz"}};
    make("mp3", "fixture.mp3", mp3);

    testkit::MediaSpec flac;
    flac.codec = "flac";
    flac.tags = Tags{{"artist", "Sigur Rós"},
                     {"album", "Ágætis byrjun"},
                     {"track", "4"},
                     {"title", "Starálfur – 星"}};
    make("flac", "fixture.flac", flac);

    testkit::MediaSpec m4a;
    m4a.codec = "aac";
    m4a.cover = "png";
    m4a.tags = Tags{
        {"artist", "M4a Artist"}, {"album", "M4a Album"}, {"track", "5"}, {"title", "M4a Title"}};
    make("m4a", "fixture.m4a", m4a);

    testkit::MediaSpec video;
    video.codec = "aac";
    video.video = true;
    video.audioStreams = 2;
    video.tags = Tags{{"artist", "Video Artist"},
                      {"album", "Video Album"},
                      {"track", "6"},
                      {"title", "Video Title"}};
    make("video", "fixture.mp4", video);

    fixtures["long"] = queuekit::makeLongSource("fixture-long.flac", 600);
    QVERIFY(!fixtures["long"].isEmpty());
}

void TestEngineSession::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestEngineSession::wholeBatch()
{
    const QString mp3Path = "Mp3 Artist/Mp3 Album/2 - ";
    const QString flacPath = "Sigur Rós/Ágætis byrjun/4 - Starálfur – 星";
    const QString m4aPath = "M4a Artist/M4a Album/5 - M4a Title";
    const QString videoPath = "Video Artist/Video Album/6 - Video Title";
    // The long row goes first, so that it runs at once and can be stopped while it runs.
    const QList<Row> rows{
        {"long.flac", "long", "mp3-2-44100-128", "", {}, 0},
        {"tone.wav", "wav", "mp3-2-44100-320", "tone.mp3"},
        {"song.mp3", "mp3", "apple loseless-2-44100", mp3Path + "Edited Title.m4a", {}, 1, true},
        {"song.flac", "flac", "ogg-2-44100-128", flacPath + ".ogg"},
        // The same tags into the same format: the second name is numbered.
        {"twin.flac", "flac", "ogg-2-44100-128", flacPath + "-1.ogg"},
        {"song.m4a", "m4a", "wma-2-44100-128", m4aPath + ".wma", {}, 1, true},
        {"both tracks.mp4", "video", "aac-2-44100-128", videoPath + ".m4a", {1, 2}, 2},
        {"first track.mp4", "video", "mp3-2-44100-192", videoPath + ".mp3", {1, 2}, 1},
        {"tone48.wav", "wav", "flac-2-48000", "tone48.flac"},
        {"again.mp3", "mp3", "wav-2-32000", mp3Path + "Mp3 Title.wav"},
        {"again.flac", "flac", "aiff-2-44100", flacPath + ".aif"},
        {"again.m4a", "m4a", "ac3-2-44100-128", m4aPath + ".ac3", {}, 1, false, false},
        {"broken.wav", "", "mp3-2-44100-320", ""},
    };

    const QString sources = testkit::scratchPath() + "/sources";
    const QString out = testkit::scratchPath() + "/converted";
    QVERIFY(QDir().mkpath(sources));
    auto sourceOf = [&](const Row& row) { return sources + "/" + row.source; };
    for (const Row& row : rows) {
        if (row.fixture.isEmpty())
            QVERIFY(testkit::writeFile(sourceOf(row), QByteArray("RIFF not really a wave file")
                                                          + QByteArray(5000, '\x7f')));
        else
            QVERIFY(QFile::copy(fixtures.value(row.fixture), sourceOf(row)));
    }

    auto profiles = QSharedPointer<ProfilesModel>::create();
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    for (const Row& row : rows)
        QVERIFY(queue.insertRow(queue.rowCount(), sourceOf(row)));
    QVERIFY(queuekit::waitInfoReady(queue));

    // The main window's start: the rows join the session with the profile and the options.
    QMap<QString, MediaFileTags> rowTags;
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex indx = queue.index(i, 0);
        queue.sessionAddToCurrent(indx);
        QVERIFY(queue.setData(indx, rows[i].profileId, QPreparedModel::ProfileIdRole));
        QVERIFY(queue.setData(indx, out, QPreparedModel::OutputFolderRole));
        if (!rows[i].tracks.isEmpty())
            QVERIFY(queue.setData(indx, QVariant::fromValue(rows[i].tracks),
                                  QPreparedModel::AudioTracksRole));
        MediaFileTags tags =
            qvariant_cast<MediaFileTags>(queue.data(indx, QPreparedModel::TagsRole));
        if (rows[i].source == "song.mp3") {
            QCOMPARE(tags.title(), QString("Mp3 Title"));
            QCOMPARE(tags.pictures.size(), 1);
            tags.setTag("title", "Edited Title");
            QVERIFY(queue.setData(indx, QVariant::fromValue(tags), QPreparedModel::TagsRole));
        }
        rowTags[QDir::toNativeSeparators(sourceOf(rows[i]))] = tags;
    }
    queue.deleteSourceFile = true;
    queue.removeCompleted = true;
    queue.useFilenameTemplate = true;
    queue.filenameTemplate = "{ARTIST}/{ALBUM}/{TRACK} - {TITLE}";
    QMap<QString, QString> history; // source → output of each complete row
    connect(&queue, &StatusModel::appendToHistory, this,
            [&](const QString& strSource, const QString& strOutput) {
                history[strSource] = strOutput;
            });
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();

    // The long row is stopped once it is under way.
    QVERIFY(QTest::qWaitFor(
        [&] { return queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() > 0; },
        60000));
    const QString longOutput =
        queue.data(queue.index(0, 0), StatusModel::OutputFileRole).toString();
    // ffmpeg writes a file of the queue's own beside it; the name stays free meanwhile.
    QVERIFY(!QFile::exists(longOutput));
    const QDir longFolder = QFileInfo(longOutput).absoluteDir();
    QVERIFY(!longFolder.entryList({".sonquill-*.mp3"}, QDir::Files | QDir::Hidden).isEmpty());
    queue.stop(QItemSelection(queue.index(0, 0), queue.index(0, 1)), false);
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 120000));
    QCOMPARE(watch.check(), QString());

    // Only the stopped and the broken rows are left in the list.
    QCOMPARE(queue.rowCount(), 2);
    QCOMPARE(queue.data(queue.index(0, 0), QPreparedModel::FileNameRole).toString(),
             QString("long"));
    QCOMPARE(queue.data(queue.index(0, 0), StatusModel::StateRole).toInt(),
             int(StatusModel::Aborted));
    QCOMPARE(queue.data(queue.index(1, 0), QPreparedModel::FileNameRole).toString(),
             QString("broken"));
    QCOMPARE(queue.data(queue.index(1, 0), StatusModel::StateRole).toInt(),
             int(StatusModel::Error));
    QVERIFY2(queue.data(queue.index(1, 0), StatusModel::StatusTextRole)
                 .toString()
                 .contains("Invalid data found when processing input"),
             qPrintable(queue.data(queue.index(1, 0), StatusModel::StatusTextRole).toString()));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(queue.data(queue.index(i, 0), StatusModel::OutputFileRole).toString(), QString());
    QVERIFY(!QFile::exists(longOutput));
    // The converted rows count although they left the list.
    QCOMPARE(finished[0][0].toInt(), int(rows.size()) - 2);
    QCOMPARE(finished[0][1].toInt(), 2);

    for (const Row& row : rows) {
        const QString source = QDir::toNativeSeparators(sourceOf(row));
        if (row.output.isEmpty()) {
            QVERIFY2(!history.contains(source), qPrintable(row.source));
            QVERIFY2(QFile::exists(source), qPrintable(row.source));
            continue;
        }
        const QString output = out + "/" + row.output;
        QCOMPARE(history.value(source), output);
        QVERIFY2(!QFile::exists(source), qPrintable(row.source));

        const testkit::BuiltinProfile* profile = builtin(row.profileId);
        QVERIFY(profile);
        const QList<QJsonObject> streams = testkit::probeStreams(testkit::probe(output), "audio");
        QVERIFY2(streams.size() == row.audioStreams, qPrintable(row.output));
        for (const QJsonObject& stream : streams) {
            QCOMPARE(stream.value("codec_name").toString(),
                     QString::fromLatin1(profile->probedCodec));
            QCOMPARE(stream.value("sample_rate").toString().toInt(), profile->ar);
            QCOMPARE(stream.value("channels").toInt(), profile->ac);
        }
        if (!row.tagsReadable)
            continue;

        MediaFileTags written;
        QVERIFY2(written.read(output), qPrintable(row.output));
        const MediaFileTags expected = rowTags.value(source);
        for (const char* key : tagKeys)
            QVERIFY2(written.getStringTag(key) == expected.getStringTag(key),
                     qPrintable(QString("%1 %2: %3, not %4")
                                    .arg(row.output, key, written.getStringTag(key),
                                         expected.getStringTag(key))));
        if (row.cover) {
            QCOMPARE(written.pictures.size(), 1);
            QCOMPARE(written.pictures[0].type, 3);
            QCOMPARE(comparable(written.pictures[0].image),
                     comparable(expected.pictures.value(0).image));
        }
    }
    // Nothing else was left in the output folder: no partial file, no stray name, no file of
    // the queue's own.
    QStringList made;
    for (const Row& row : rows)
        if (!row.output.isEmpty())
            made << QDir::cleanPath(out + "/" + row.output);
    QStringList found;
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir::cleanPath(it.next());
    std::sort(made.begin(), made.end());
    std::sort(found.begin(), found.end());
    QCOMPARE(found, made);
}

SONQUILL_TEST_GUI_MAIN(TestEngineSession)
#include "tst_enginesession.moc"
