// The batch list model: its roles and texts, the audio-track rules, adding, copying and
// removing rows, and the information queue that feeds the extractor one file at a time.
#include "itunesxmlparser.h"
#include "metatypes.h"
#include "qpreparedmodel.h"
#include "stalledshare.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringListModel>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// The model with its queue in view.
class TestModel : public QPreparedModel
{
public:
    using QPreparedModel::extractor;
    using QPreparedModel::infoCurrent;
    using QPreparedModel::infoQueue;
    using QPreparedModel::QPreparedModel;
};

// Stands in for the rating lookup of the model's extractor: records each job as it runs,
// with the number of rows that were ready when it began, and can hold the first job until
// released. Shared with the jobs, so a job still running never outlives it.
struct JobGate
{
    // Guards jobs and readyAtStart, which are written by the jobs while the test's thread may be
    // reading.
    QMutex mutex;
    QStringList jobs;
    // One entry for each entry of jobs, in the same order. Both are appended under the same lock,
    // so the positions match.
    QList<int> readyAtStart;
    // Written by the model's signal handler without the mutex and read inside a job, hence atomic.
    std::atomic<int> readyRows{0};
    // Has to be set before the lookup is installed, and is not changed afterwards.
    bool holdFirst = false;
    // Gets one permit when the held job has arrived. Tests only look at available() and do not
    // take it, so the state can be polled.
    QSemaphore entered;
    // The held job waits here until release() or the holder's destructor adds a permit.
    QSemaphore released;

    QStringList taken()
    {
        // Gives back a copy made under the lock, so the caller can compare it while jobs go on
        // recording.
        QMutexLocker lock(&mutex);
        return jobs;
    }
};

// Installs a gate in the model's extractor. Where the model is a local variable the holder is
// declared after it and so is destroyed first, which lets its destructor free and await the jobs
// while the model still exists.
class GateHolder
{
public:
    explicit GateHolder(TestModel& model, bool holdFirst = false)
        : gate(QSharedPointer<JobGate>::create())
    {
        gate->holdFirst = holdFirst;
        // The lookup gets its own reference to the gate and does not capture the holder, so a job
        // may finish even after the holder has gone.
        QSharedPointer<JobGate> shared = gate;
        model.extractor.setRatingLookup([shared](const QString& path) {
            bool hold = false;
            {
                QMutexLocker lock(&shared->mutex);
                shared->jobs << path;
                shared->readyAtStart << shared->readyRows.load();
                // Decided under the lock, right after the append: the size is 1 for the first job
                // alone, so later jobs are never held.
                hold = shared->holdFirst && shared->jobs.size() == 1;
            }
            // The wait is outside the lock. If the job slept with the mutex held, taken() would
            // block the test that is supposed to release it.
            if (hold) {
                // The arrival is announced before the job starts waiting, so a test that sees the
                // permit knows the job has begun.
                shared->entered.release();
                shared->released.acquire();
            }
            return -1;
        });
        // With the model as context the connection ends with the model. This matters where a test
        // deletes the model before its holder.
        QObject::connect(&model, &QPreparedModel::extractInfoUpdated, &model, [this, &model] {
            // Counts all rows afresh instead of adding one, because the signal also comes when a
            // row is inserted and because rows can be removed.
            int ready = 0;
            for (int row = 0; row < model.rowCount(); ++row)
                ready += model.data(model.index(row, 0), QPreparedModel::InfoReadyRole).toBool();
            gate->readyRows = ready;
        });
    }
    ~GateHolder()
    {
        // A test that failed early must not leave a job waiting.
        gate->released.release(100);
        // Waits for the jobs to end, so that none of them runs on into the next test.
        MediaInfoExtractor::waitForJobs(60000);
    }
    void release() { gate->released.release(); }

    QSharedPointer<JobGate> gate;
};

// Lets the information queue come to rest: every job has ended, and the loop has delivered
// their answers and run the queue's next step.
bool settle()
{
    // Jobs first, events second: an answer is posted to the event loop by its job, so processing
    // events before the job ended could miss it.
    if (!MediaInfoExtractor::waitForJobs(60000))
        return false;
    // This is one round only. A job started by this very step is not waited for, so tests call
    // settle() after the rows they expect have become ready.
    QCoreApplication::processEvents();
    return true;
}

bool ready(const QPreparedModel& model, int row)
{
    // A row that does not exist reads as not ready, because an invalid value converts to false. A
    // QTRY_VERIFY on it just keeps trying.
    return model.data(model.index(row, 0), QPreparedModel::InfoReadyRole).toBool();
}

MediaFileInfo infoOf(const QPreparedModel& model, int row)
{
    // Gives a copy of the record, so what a test changes in it reaches the model only through
    // setData().
    return model.data(model.index(row, 0), QPreparedModel::MediaInfoRole).value<MediaFileInfo>();
}

QList<int> tracksOf(const QPreparedModel& model, int row)
{
    return model.data(model.index(row, 0), QPreparedModel::AudioTracksRole).value<QList<int>>();
}

// A row whose information is already there, so that the queue passes it by.
int addReadyRow(QPreparedModel& model, const QString& path,
                const MediaFileInfo& info = MediaFileInfo())
{
    // The new row goes to the end. Callers compare the returned number with the one they expect,
    // and -1 means that the insertion was refused.
    const int row = model.rowCount();
    if (!model.insertRow(row, path))
        return -1;
    // The row is marked ready before control returns to the event loop. Extraction starts from the
    // loop, so the queue finds the row already done and starts no job for it.
    model.setData(model.index(row, 0), true, QPreparedModel::InfoReadyRole);
    model.setData(model.index(row, 0), QVariant::fromValue(info), QPreparedModel::MediaInfoRole);
    return row;
}

MediaFileInfo measured(qint64 size, double duration, bool valid = true)
{
    MediaFileInfo info;
    // Kept apart from the measurements, so that a test can pair a failed probe with a real size or
    // duration.
    info.valid = valid;
    info.fileSize = size;
    info.duration = duration;
    return info;
}

// Writes the iTunes library with a modification time of its own, so that each version is
// read afresh however fast the test writes.
bool writeLibrary(const QByteArray& text)
{
    // Counts the calls over the whole run. The first file is dated 99999 seconds before now, the
    // second 99998, so a later version always has a later time, even when both are written within
    // one second.
    static int version = 0;
    const QString path = iTunesXMLParser::libraryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!testkit::writeFile(path, text))
        return false;
    // Opened again after the writing is done, as writing would set a new time. ReadWrite leaves
    // the contents alone, while WriteOnly would empty the file.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-100000 + ++version),
                               QFileDevice::FileModificationTime);
}

QByteArray libraryTrack(int id, const QString& path, int rating)
{
    // The path is filled in last. Its percent-encoding, such as "%20" for a space, looks like a
    // place marker to arg(), so no further arg() may run over it. The slash is left unencoded to
    // keep the path's structure.
    return QString(
               "<key>%1</key><dict><key>Track ID</key><integer>%1</integer>"
               "<key>Rating</key><integer>%2</integer><key>Location</key><string>file://localhost%3"
               "</string></dict>\n")
        .arg(id)
        .arg(rating)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")))
        .toUtf8();
}

QByteArray libraryOf(const QByteArray& tracks)
{
    // The playlist section in front of the tracks has a name entry too, so the reader has to get
    // past it before it comes to the real tracks.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>Playlists</key><array><dict><key>Name</key><string>Library</string></dict></"
           "array>\n"
           "<key>Tracks</key>\n<dict>\n"
           + tracks + "</dict>\n</dict>\n</plist>\n";
}

} // namespace

// The media files are made once, in initTestCase(), and shared by all tests, which therefore must
// not change them. A test that needs a damaged or renamed file makes its own copy.
class TestQPreparedModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void metaTypes();
    void columnsAndHeaders();
    void insertColumn_data();
    void insertColumn();
    void sizeText_data();
    void sizeText();
    void durationText_data();
    void durationText();
    void pathRoles();
    void settableRoles_data();
    void settableRoles();
    void outsideTheTable();
    void decoration();
    void profileRoles();
    void audioTracksOfNewRows_data();
    void audioTracksOfNewRows();
    void trackRules_data();
    void trackRules();
    void tracksIgnoredUntilReady();
    void threeFilesOneAfterAnother();
    void removingRows_data();
    void removingRows();
    void probedBeforeItsTurn();
    void insertedInTheMiddle();
    void iTunesRating_data();
    void iTunesRating();
    void brokenFilesAllAnswer();
    void appendCopies();
    void removeSelection();
    void destroyedWhileExtracting();
    void stalledFolderHoldsItsOwnRows();

private:
    // Three formats that can be told apart by their tags: this one is made without tags, songB has
    // the title "Bee", and songC has the title "Sea" and a cover picture.
    QString songA;
    QString songB;
    QString songC;
    QString clip;  // video at 0, audio at 1 and 2
    QString mute;  // video only
    QString rated; // an MP3 rated 2 stars by its own tag
};

void TestQPreparedModel::initTestCase()
{
    sonquillRegisterMetaTypes();
    ffmpeg_init();
    songA = tagfixtures::makeAudio("a.wav", "pcm_s16le");
    songB = tagfixtures::makeAudio("b.flac", "flac", {{"title", "Bee"}});
    songC = tagfixtures::makeAudio("c.mp3", "libmp3lame", {{"title", "Sea"}}, "png");
    testkit::MediaSpec spec;
    spec.codec = "aac";
    spec.video = true;
    spec.videoSize = QSize(96, 64);
    // Together with the video this gives three streams. The track lists in the tests hold
    // positions among all streams, so the audio is at 1 and 2.
    spec.audioStreams = 2;
    spec.duration = 0.5;
    clip = testkit::makeMedia("clip.mkv", spec);
    // Without a codec no audio is made although audioStreams is still 2, so the same settings now
    // give a file with video only.
    spec.codec.clear();
    mute = testkit::makeMedia("mute.mkv", spec);
    rated = tagfixtures::makeAudio("rated.mp3", "libmp3lame", {{"title", "Two stars"}});
    // An empty path means that a file could not be made. Stopping here avoids misleading failures
    // in the tests that use it.
    QVERIFY(!songA.isEmpty() && !songB.isEmpty() && !songC.isEmpty() && !clip.isEmpty()
            && !mute.isEmpty() && !rated.isEmpty());
    // The rating is written into the finished file. The iTunes tests expect "2" wherever the
    // library has no rating to offer.
    QVERIFY(tagfixtures::editID3v2(rated, [](TagLib::ID3v2::Tag* tag) {
        tag->addFrame(tagfixtures::popularimeter("Windows Media Player 9 Series", 64));
    }));
}

void TestQPreparedModel::cleanup()
{
    // No job of one test may report into the next.
    QVERIFY(MediaInfoExtractor::waitForJobs(60000));
    // The jobs have ended, but their answers may still be waiting in the event loop. They are
    // delivered here, before the next test creates its model.
    QCoreApplication::processEvents();
    // Removed after each test, so that a rating from one library cannot reach a later test.
    // Usually there is no such file, so the result is not checked.
    QFile::remove(iTunesXMLParser::libraryPath());
}

void TestQPreparedModel::metaTypes()
{
    // A type that was not registered under its name would come back as an invalid QMetaType and
    // fail the comparison. The first name stands for a plain list of integers.
    QCOMPARE(QMetaType::fromName("AudioTracksList"), QMetaType::fromType<QList<int>>());
    QCOMPARE(QMetaType::fromName("TrackInclusion"), QMetaType::fromType<TrackInclusion>());
    QCOMPARE(QMetaType::fromName("MediaFileInfo"), QMetaType::fromType<MediaFileInfo>());
    QCOMPARE(QMetaType::fromName("MediaFileTags"), QMetaType::fromType<MediaFileTags>());
    // A sample value makes the trip into a variant and back, as it does when it is handed to
    // setData().
    const QVariant inclusion = QVariant::fromValue(TrackInclusion{2, true});
    QCOMPARE(inclusion.value<TrackInclusion>().track, 2);
    QVERIFY(inclusion.value<TrackInclusion>().included);
}

void TestQPreparedModel::columnsAndHeaders()
{
    // A null profiles pointer is enough here: the model has to work without profiles as long as
    // none is asked for.
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QCOMPARE(model.columnCount(), 4);
    const QStringList headers{"Filename", "Format", "Output", "Profile"};
    for (int section = 0; section < headers.size(); ++section)
        QCOMPARE(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                 headers[section]);
    // Past the last section, before the first, the vertical header and a role other than display
    // all give an invalid value, not an empty text.
    QVERIFY(!model.headerData(4, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // The keys are distances from Qt::UserRole. Some roles share a text, such as 5 and 7 with
    // "Profile", so the text alone does not identify a role.
    const QMap<int, QString> texts{
        {0, "Filename"}, {1, "Path"},       {2, "Format"},    {3, "Output"}, {5, "Profile"},
        {7, "Profile"},  {11, "File size"}, {12, "Duration"}, {14, "Tags"},  {15, "Tags"}};
    // Runs one step beyond both ends of the batch roles, which are 0 to 17. A number missing from
    // the map must have no header at all.
    for (int k = -1; k <= 18; ++k) {
        const QVariant header = model.headerData(Qt::UserRole + k);
        if (texts.contains(k))
            QCOMPARE(header.toString(), texts[k]);
        else
            QVERIFY2(!header.isValid(), qPrintable(QString("role 32+%1").arg(k)));
    }

    // Columns 1 and 2 were Format and Output. Filename and Profile are left, so Profile moves from
    // section 3 to section 1.
    QVERIFY(model.removeColumns(1, 2));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Profile"));
    // The same range now reaches past the two remaining columns and is refused as a whole.
    QVERIFY(!model.removeColumns(1, 2));
    QVERIFY(!model.removeColumns(-1, 1));
    QCOMPARE(model.columnCount(), 2);
}

void TestQPreparedModel::insertColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("inserted");

    // Format is one of the four columns from the start, and a role can be shown by one column
    // only.
    QTest::newRow("a role shown already") << 0 << int(QPreparedModel::FormatRole) << false;
    QTest::newRow("below the batch roles") << 0 << int(Qt::UserRole - 1) << false;
    QTest::newRow("above the batch roles") << 0 << int(Qt::UserRole + 18) << false;
    // 32 + 11 is 43, far below Qt::UserRole, so the number is not a batch role and is refused like
    // the one just below the range.
    QTest::newRow("the Qt numbering of old") << 0 << 32 + 11 << false;
    QTest::newRow("negative position") << -1 << int(QPreparedModel::FileSizeRole) << false;
    QTest::newRow("past the end") << 5 << int(QPreparedModel::FileSizeRole) << false;
    // There are four columns at first, so 4 is still a valid position and appends, while 5 in the
    // row above would leave a gap.
    QTest::newRow("at the end") << 4 << int(QPreparedModel::FileSizeRole) << true;
    QTest::newRow("first") << 0 << int(QPreparedModel::TrackInclusionRole) << true;
}

void TestQPreparedModel::insertColumn()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, inserted);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    // A refused insertion must also be silent, because a view would believe a signal sent without
    // a new column.
    QSignalSpy spy(&model, &QAbstractItemModel::columnsInserted);
    QCOMPARE(model.insertColumn(column, role), inserted);
    QCOMPARE(model.columnCount(), inserted ? 5 : 4);
    QCOMPARE(spy.size(), inserted ? 1 : 0);
    // The new column takes its heading from its role, and it is looked up at the position that was
    // asked for.
    if (inserted)
        QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole), model.headerData(role));
}

void TestQPreparedModel::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << qint64(0) << true << "0";
    QTest::newRow("1023") << qint64(1023) << true << "1023";
    // From 1024 bytes on the size is divided by 1024 and shown with two decimals: 1536 / 1024
    // gives "1.50K".
    QTest::newRow("1024") << qint64(1024) << true << "1.00K";
    QTest::newRow("1536") << qint64(1536) << true << "1.50K";
    // The unit is chosen before rounding. 1048575 is still below a full M, and 1023.999 rounds up
    // to "1024.00K".
    QTest::newRow("1048575") << qint64(1048575) << true << "1024.00K";
    QTest::newRow("1048576") << qint64(1048576) << true << "1.00M";
    // The M is the largest unit, so 5 GiB become 5 * 1024 = 5120. The first factor is made a
    // qint64 because the product does not fit into an int.
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << true << "5120.00M";
    QTest::newRow("negative") << qint64(-5) << true << "-5";
    QTest::newRow("failed probe still shows the size") << qint64(2048) << false << "2.00K";
}

void TestQPreparedModel::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertColumn(4, QPreparedModel::FileSizeRole));
    // The event loop does not run in this test, so no extraction starts for this row and only the
    // values set below count.
    QVERIFY(model.insertRow(0, testkit::scratchPath("x.mp3")));
    // Before the information is ready the role gives an empty string, not an invalid value.
    // Setting the record alone does not change that; the ready flag does.
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FileSizeRole), QVariant(QString("")));
    model.setData(model.index(0, 0), QVariant::fromValue(measured(bytes, 1, valid)),
                  QPreparedModel::MediaInfoRole);
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FileSizeRole), QVariant(QString("")));
    model.setData(model.index(0, 0), true, QPreparedModel::InfoReadyRole);
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FileSizeRole).toString(), text);
    // The column at 4 shows through the display role what its own role returns.
    QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toString(), text);
    QCOMPARE(QPreparedModel::sizeText(bytes), text);
}

void TestQPreparedModel::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("infoReady");
    QTest::addColumn<QString>("text");

    QTest::newRow("0 s") << 0.0 << true << true << "00:00";
    // Fractions of a second are cut off, not rounded. So 59.9 does not become a minute, nor 3599.5
    // an hour.
    QTest::newRow("59.9 s") << 59.9 << true << true << "00:59";
    QTest::newRow("307 s") << 307.0 << true << true << "05:07";
    QTest::newRow("3599.5 s") << 3599.5 << true << true << "59:59";
    // From 3600 seconds on the hours are put in front without padding: 3725 = 3600 + 2 * 60 + 5
    // gives "1:02:05". The hours have no upper limit, and 1440000 / 3600 gives 400.
    QTest::newRow("3600 s") << 3600.0 << true << true << "1:00:00";
    QTest::newRow("3725 s") << 3725.0 << true << true << "1:02:05";
    QTest::newRow("36061 s") << 36061.0 << true << true << "10:01:01";
    QTest::newRow("400 hours") << 1440000.0 << true << true << "400:00:00";
    // Negative, not-a-number and infinite durations have no clock reading and give dashes. The
    // empty text is kept for rows whose information is missing or not valid.
    QTest::newRow("-1 s") << -1.0 << true << true << "--:--";
    QTest::newRow("not a number") << std::nan("") << true << true << "--:--";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << true << true << "--:--";
    QTest::newRow("info not valid") << 307.0 << false << true << "";
    QTest::newRow("not ready") << 307.0 << true << false << "";
}

void TestQPreparedModel::durationText()
{
    QFETCH(double, seconds);
    QFETCH(bool, valid);
    QFETCH(bool, infoReady);
    QFETCH(QString, text);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, testkit::scratchPath("x.mp3")));
    model.setData(model.index(0, 0), infoReady, QPreparedModel::InfoReadyRole);
    model.setData(model.index(0, 0), QVariant::fromValue(measured(1000, seconds, valid)),
                  QPreparedModel::MediaInfoRole);
    const QVariant duration = model.data(model.index(0, 0), QPreparedModel::DurationRole);
    // The type is checked as well, because an invalid value would also convert to the empty text
    // that some rows expect.
    QCOMPARE(duration.metaType(), QMetaType::fromType<QString>());
    QCOMPARE(duration.toString(), text);
}

void TestQPreparedModel::pathRoles()
{
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertColumn(4, QPreparedModel::FilePathRole));
    // The dot inside the name tells whether the split is made at the last one: "live.2011" is the
    // name and "mp3" the format.
    const QString path = testkit::scratchPath("Ärger über/live.2011.mp3");
    QVERIFY(model.insertRow(0, path));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("live.2011"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("mp3"));
    QCOMPARE(model.data(model.index(0, 4)).toString(), path);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString());

    // A relative path is made absolute against the current folder, so the folder has to be a known
    // one first.
    QVERIFY(QDir::setCurrent(testkit::scratchPath()));
    // The index points at the Profile column. The role decides what is set, the column does not
    // matter, and name and path are both derived from the new value.
    QVERIFY(model.setData(model.index(0, 3), "relative/song.ogg", QPreparedModel::FilePathRole));
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FilePathRole).toString(),
             testkit::scratchPath("relative/song.ogg"));
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FileNameRole).toString(),
             QString("song"));
}

void TestQPreparedModel::settableRoles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<QVariant>("readBack"); // invalid: not compared

    // The refused rows down to the duration are values that the model works out from the path, the
    // profile or the record, so they cannot be set by themselves.
    QTest::newRow("file name") << int(QPreparedModel::FileNameRole) << QVariant("x") << false
                               << QVariant();
    QTest::newRow("format") << int(QPreparedModel::FormatRole) << QVariant("ogg") << false
                            << QVariant();
    QTest::newRow("profile name") << int(QPreparedModel::ProfileNameRole) << QVariant("x") << false
                                  << QVariant();
    QTest::newRow("profile full name")
        << int(QPreparedModel::ProfileFullNameRole) << QVariant("x") << false << QVariant();
    QTest::newRow("file size") << int(QPreparedModel::FileSizeRole) << QVariant(5) << false
                               << QVariant();
    QTest::newRow("duration") << int(QPreparedModel::DurationRole) << QVariant(5) << false
                              << QVariant();
    QTest::newRow("display") << int(Qt::DisplayRole) << QVariant("x") << false << QVariant();
    QTest::newRow("edit") << int(Qt::EditRole) << QVariant("x") << false << QVariant();
    QTest::newRow("past the batch roles")
        << int(Qt::UserRole + 18) << QVariant("x") << false << QVariant();
    QTest::newRow("output folder")
        << int(QPreparedModel::OutputFolderRole) << QVariant("/out") << true << QVariant("/out");
    QTest::newRow("next to source")
        << int(QPreparedModel::ToSourceFolderRole) << QVariant(true) << true << QVariant(true);
    // The text is converted when it is stored and reads back as a bool.
    QTest::newRow("next to source from text")
        << int(QPreparedModel::ToSourceFolderRole) << QVariant("true") << true << QVariant(true);
    // Set with a bool, read as a translated word. The expected text therefore goes through tr() as
    // well.
    QTest::newRow("write tags text off") << int(QPreparedModel::WriteTagsTextRole)
                                         << QVariant(false) << true << QVariant(QObject::tr("No"));
    QTest::newRow("write tags text on") << int(QPreparedModel::WriteTagsTextRole) << QVariant(true)
                                        << true << QVariant(QObject::tr("Yes"));
    QTest::newRow("write tags off")
        << int(QPreparedModel::WriteTagsRole) << QVariant(false) << true << QVariant(false);
    QTest::newRow("info ready") << int(QPreparedModel::InfoReadyRole) << QVariant(true) << true
                                << QVariant(true);
    // No value to compare, since an image is judged by its size further down.
    QTest::newRow("picture") << int(QPreparedModel::PictureRole)
                             << QVariant(QImage(4, 3, QImage::Format_RGB888)) << true << QVariant();
    // A text cannot become an image. The call still succeeds and leaves the row without a picture.
    QTest::newRow("picture from text: none")
        << int(QPreparedModel::PictureRole) << QVariant("x") << true << QVariant(QImage());
    // The id is accepted even though no profile has it. The row then simply has no profile and
    // reads back an empty id.
    QTest::newRow("unknown profile id") << int(QPreparedModel::ProfileIdRole)
                                        << QVariant("mp3-9-1-1") << true << QVariant(QString());
    // This role carries an instruction that changes the track list. It holds no value of its own
    // to read.
    QTest::newRow("track inclusion reads as nothing")
        << int(QPreparedModel::TrackInclusionRole) << QVariant::fromValue(TrackInclusion{0, true})
        << true << QVariant();
}

void TestQPreparedModel::settableRoles()
{
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, settable);
    QFETCH(QVariant, readBack);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    // Two ready rows: the second is changed and the first serves as the control. Being ready,
    // neither starts an extraction that could add signals.
    QCOMPARE(addReadyRow(model, songA), 0);
    QCOMPARE(addReadyRow(model, songB), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.setData(model.index(1, 2), value, role), settable);
    // A refused value must not report a change.
    QCOMPARE(changed.size(), settable ? 1 : 0);
    if (settable) {
        // The signal covers all four columns of the row whichever column was addressed, because
        // one value can show in several of them.
        QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, 0));
        QCOMPARE(changed.first().at(1).toModelIndex(), model.index(1, 3));
        // Setting the same value again still reports the row.
        QVERIFY(model.setData(model.index(1, 0), value, role));
        QCOMPARE(changed.size(), 2);
    }
    if (readBack.isValid())
        QCOMPARE(model.data(model.index(1, 0), role), readBack);
    // In Qt 6 a variant that holds a null image is not itself null, so only the row without an
    // expected value gets here. The row set from text was compared above.
    if (role == QPreparedModel::PictureRole && readBack.isNull())
        QCOMPARE(model.data(model.index(1, 0), role).value<QImage>().size(), QSize(4, 3));
    if (role == QPreparedModel::TrackInclusionRole)
        QVERIFY(!model.data(model.index(1, 0), role).isValid());
    // The other row is left alone.
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::OutputFolderRole).toString(), QString());
    // Also pins the defaults of a new row: no output folder, and tags are written.
    QVERIFY(model.data(model.index(0, 0), QPreparedModel::WriteTagsRole).toBool());
}

void TestQPreparedModel::outsideTheTable()
{
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QCOMPARE(addReadyRow(model, songA), 0);
    QCOMPARE(addReadyRow(model, songB), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Beyond the last row or column index() already gives an invalid index, and data() has to
    // answer it with an invalid value.
    QVERIFY(!model.data(model.index(2, 0)).isValid());
    QVERIFY(!model.data(model.index(0, 4)).isValid());
    QVERIFY(!model.data(QModelIndex(), QPreparedModel::FilePathRole).isValid());
    QStringListModel other(QStringList{"a", "b", "c"});
    QVERIFY(!model.data(other.index(2, 0), QPreparedModel::FilePathRole).isValid());

    QVERIFY(!model.setData(QModelIndex(), "/x", QPreparedModel::OutputFolderRole));
    // Row 1 exists in this model too, so only the model the index belongs to can be the reason for
    // the refusal.
    QVERIFY(!model.setData(other.index(1, 0), "/x", QPreparedModel::OutputFolderRole));
    QCOMPARE(changed.size(), 0);

    // The range starts inside the table but ends past it. Such a range is refused as a whole, not
    // cut down to the one row that exists.
    QVERIFY(!model.removeRows(1, 2));
    QVERIFY(!model.removeRows(-1, 1));
    QVERIFY(!model.removeRows(2, 1));
    QVERIFY(!model.removeRows(0, -1));
    // Removing no rows succeeds, even at the position after the last row, whereas inserting no
    // rows is refused below.
    QVERIFY(model.removeRows(2, 0));
    QVERIFY(!model.removeRows(0, 1, model.index(0, 0)));
    QVERIFY(!model.removeColumns(0, 1, model.index(0, 0)));
    QVERIFY(!model.insertRows(3, 1));
    QVERIFY(!model.insertRows(0, 0));
    QVERIFY(!model.insertRows(-1, 1));
    QVERIFY(!model.insertRow(3, songC));
    QCOMPARE(model.rowCount(), 2);
    // The table is flat: an item has no rows and no columns below it.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    // Values are changed through the roles. The items can be selected but are not edited in place.
    QCOMPARE(model.flags(model.index(0, 0))
                 & (Qt::ItemIsEditable | Qt::ItemIsSelectable | Qt::ItemIsEnabled),
             Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void TestQPreparedModel::decoration()
{
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QCOMPARE(addReadyRow(model, songC), 0);
    const QVariant icon = model.data(model.index(0, 0), Qt::DecorationRole);
    // Only the type is checked, as the picture itself can depend on the platform's icon theme. The
    // icon belongs to the first column alone.
    QCOMPARE(icon.metaType(), QMetaType::fromType<QIcon>());
    QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
}

void TestQPreparedModel::profileRoles()
{
    auto profiles = QSharedPointer<ProfilesModel>::create();
    const QString id = "mp3-2-44100-320";
    // Checked first, because value() would quietly give an invalid index for an unknown id and the
    // comparisons below would then mean nothing.
    QVERIFY(profiles->idIndex.contains(id));
    const QPersistentModelIndex profile = profiles->idIndex.value(id);

    QPreparedModel model(profiles);
    QCOMPARE(addReadyRow(model, songA), 0);
    const QModelIndex row = model.index(0, 0);
    // A row without a profile answers with an invalid name but with an empty id and an empty full
    // name. The three roles have to be told apart here.
    QVERIFY(!model.data(row, QPreparedModel::ProfileNameRole).isValid());
    QCOMPARE(model.data(row, QPreparedModel::ProfileIdRole), QVariant(QString()));
    QCOMPARE(model.data(row, QPreparedModel::ProfileFullNameRole), QVariant(QString()));

    QVERIFY(model.setData(row, id, QPreparedModel::ProfileIdRole));
    QCOMPARE(model.data(row, QPreparedModel::ProfileIdRole).toString(), id);
    QCOMPARE(model.data(row, QPreparedModel::ProfileNameRole), profile.data(Qt::DisplayRole));
    QCOMPARE(model.data(model.index(0, 3)), profile.data(Qt::DisplayRole));
    QCOMPARE(model.data(row, QPreparedModel::ProfileFullNameRole).toString(),
             profile.data(ProfilesModel::FullNameRole).toString());
    // Makes sure that the comparison before it was not between two empty texts.
    QVERIFY(!model.data(row, QPreparedModel::ProfileFullNameRole).toString().isEmpty());

    // The profile going away leaves the row without one.
    QVERIFY(profiles->removeRows(profile.row(), 1));
    QVERIFY(!model.data(row, QPreparedModel::ProfileNameRole).isValid());
    QCOMPARE(model.data(row, QPreparedModel::ProfileIdRole), QVariant(QString()));
    // The id was valid a moment ago but is gone from the profiles. Setting it is accepted and
    // leaves the row without a profile, as for any unknown id.
    QVERIFY(model.setData(row, id, QPreparedModel::ProfileIdRole));
    QCOMPARE(model.data(row, QPreparedModel::ProfileIdRole), QVariant(QString()));
}

void TestQPreparedModel::audioTracksOfNewRows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("tracks");

    // A new row starts with the first audio stream only. The number is the position among all
    // streams, so it is 1 after the video and 0 where the audio comes first.
    QTest::newRow("video and two audio streams") << clip << QList<int>{1};
    QTest::newRow("video only") << mute << QList<int>{};
    QTest::newRow("audio only") << songC << QList<int>{0};
    // A failed probe still makes the row ready, with nothing to choose from.
    QTest::newRow("probe failed") << testkit::scratchPath("missing.wav") << QList<int>{};
}

void TestQPreparedModel::audioTracksOfNewRows()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, tracks);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, path));
    // QTRY_VERIFY runs the event loop while it waits. This starts the extraction and delivers its
    // answer.
    QTRY_VERIFY(ready(model, 0));
    QCOMPARE(tracksOf(model, 0), tracks);
}

void TestQPreparedModel::trackRules_data()
{
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<QList<int>>("tracks");

    const int inclusion = QPreparedModel::TrackInclusionRole;
    const int list = QPreparedModel::AudioTracksRole;
    auto include = [](int track, bool included) {
        return QVariant::fromValue(TrackInclusion{track, included});
    };
    auto tracks = [](const QList<int>& lst) { return QVariant::fromValue(lst); };

    // Including a track that is not in the list replaces the whole list: {1} becomes {2}, not {1,
    // 2}. A track that is already there changes nothing, so {1, 2} stays as it is.
    QTest::newRow("include 2") << QList<int>{1} << include(2, true) << inclusion << QList<int>{2};
    QTest::newRow("include 2 twice")
        << QList<int>{2} << include(2, true) << inclusion << QList<int>{2};
    QTest::newRow("include the one there of two")
        << QList<int>{1, 2} << include(2, true) << inclusion << QList<int>{1, 2};
    // Excluding takes out the one track and keeps the rest. The list may become empty this way.
    QTest::newRow("exclude 2") << QList<int>{2} << include(2, false) << inclusion << QList<int>{};
    QTest::newRow("exclude one of two")
        << QList<int>{1, 2} << include(1, false) << inclusion << QList<int>{2};
    // Only positions of audio streams can be included. 0 is the video, and 3 and -1 lie outside
    // the three streams, so the list stays.
    QTest::newRow("include the video")
        << QList<int>{} << include(0, true) << inclusion << QList<int>{};
    QTest::newRow("include past the streams")
        << QList<int>{1} << include(3, true) << inclusion << QList<int>{1};
    QTest::newRow("include negative")
        << QList<int>{1} << include(-1, true) << inclusion << QList<int>{1};
    QTest::newRow("list: both") << QList<int>{1} << tracks({1, 2}) << list << QList<int>{1, 2};
    // A list is compared as a set. The same tracks in another order, or named twice, keep the
    // stored order.
    QTest::newRow("list: same set")
        << QList<int>{1, 2} << tracks({2, 1}) << list << QList<int>{1, 2};
    QTest::newRow("list: same set repeated")
        << QList<int>{1, 2} << tracks({2, 1, 2}) << list << QList<int>{1, 2};
    // 0 is the video and 9 does not exist, so only 2 is left of the given list.
    QTest::newRow("list: only audio kept")
        << QList<int>{1, 2} << tracks({2, 0, 9}) << list << QList<int>{2};
    // The set differs from the stored one, so the new list is taken over together with its order.
    QTest::newRow("list: given order")
        << QList<int>{1} << tracks({2, 1}) << list << QList<int>{2, 1};
    QTest::newRow("list: emptied") << QList<int>{1} << tracks({}) << list << QList<int>{};
    // A text does not convert to a list of numbers. It counts as an empty list, and the 1 in it is
    // not read.
    QTest::newRow("list from text: emptied")
        << QList<int>{1} << QVariant("1") << list << QList<int>{};
}

void TestQPreparedModel::trackRules()
{
    QFETCH(QList<int>, start);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(QList<int>, tracks);

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, clip));
    QTRY_VERIFY(ready(model, 0));
    const MediaFileInfo info = infoOf(model, 0);
    // Confirms the layout on which the track numbers of the data table rest.
    QCOMPARE(info.streams.size(), 3);
    QCOMPARE(info.streams.at(0)->type, StreamVideo);
    QCOMPARE(info.streams.at(2)->type, StreamAudio);

    const QModelIndex row = model.index(0, 0);
    // A new row has {1}. The list is first filled and then emptied one track at a time, so that
    // each case starts from nothing.
    QVERIFY(
        model.setData(row, QVariant::fromValue(QList<int>{1, 2}), QPreparedModel::AudioTracksRole));
    QVERIFY(model.setData(row, QVariant::fromValue(TrackInclusion{1, false}),
                          QPreparedModel::TrackInclusionRole));
    QVERIFY(model.setData(row, QVariant::fromValue(TrackInclusion{2, false}),
                          QPreparedModel::TrackInclusionRole));
    // Tracks are added one by one to what is there: for {1, 2} the list goes from {} to {1} and
    // then to {1, 2}.
    for (int track : std::as_const(start))
        QVERIFY(model.setData(row, QVariant::fromValue(QList<int>(tracksOf(model, 0)) << track),
                              QPreparedModel::AudioTracksRole));
    QCOMPARE(tracksOf(model, 0), start);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(row, value, role));
    // There is exactly one signal for each accepted call, even where the rules leave the list as
    // it was.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(tracksOf(model, 0), tracks);

    // A new record of the same file keeps the positions that still name audio streams; one
    // that is not valid empties the list.
    QVERIFY(model.setData(row, QVariant::fromValue(info), QPreparedModel::MediaInfoRole));
    // An emptied list falls back to the first audio stream when a record arrives, as for a new
    // row. The exclusion of all tracks therefore does not survive a new record.
    QCOMPARE(tracksOf(model, 0), tracks.isEmpty() ? QList<int>{1} : tracks);
    QVERIFY(
        model.setData(row, QVariant::fromValue(MediaFileInfo()), QPreparedModel::MediaInfoRole));
    QCOMPARE(tracksOf(model, 0), QList<int>{});
}

void TestQPreparedModel::tracksIgnoredUntilReady()
{
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, clip));
    QTRY_VERIFY(ready(model, 0));
    const MediaFileInfo info = infoOf(model, 0);
    const QModelIndex row = model.index(0, 0);

    // With the flag taken back, both ways of choosing tracks still report success but leave the
    // list at {1}.
    QVERIFY(model.setData(row, false, QPreparedModel::InfoReadyRole));
    QVERIFY(
        model.setData(row, QVariant::fromValue(QList<int>{2}), QPreparedModel::AudioTracksRole));
    QVERIFY(model.setData(row, QVariant::fromValue(TrackInclusion{2, true}),
                          QPreparedModel::TrackInclusionRole));
    QCOMPARE(tracksOf(model, 0), QList<int>{1});
    QVERIFY(model.setData(row, true, QPreparedModel::InfoReadyRole));
    MediaFileInfo broken = info;
    // The streams are still in this record and only the flag is cleared. The list is emptied and
    // takes no tracks, so the flag decides, not the streams.
    broken.valid = false;
    QVERIFY(model.setData(row, QVariant::fromValue(broken), QPreparedModel::MediaInfoRole));
    QVERIFY(model.setData(row, QVariant::fromValue(TrackInclusion{2, true}),
                          QPreparedModel::TrackInclusionRole));
    QCOMPARE(tracksOf(model, 0), QList<int>{});
}

void TestQPreparedModel::threeFilesOneAfterAnother()
{
    TestModel model{QSharedPointer<ProfilesModel>()};
    GateHolder holder(model);
    QSignalSpy updated(&model, &QPreparedModel::extractInfoUpdated);
    const QStringList files{songA, songB, songC};
    for (const QString& path : files)
        QVERIFY(model.insertRow(model.rowCount(), path));
    // Each insertion reports once by itself, before any file has been looked at. The event loop
    // has not run yet, so all three rows are still queued.
    QCOMPARE(updated.size(), 3);
    QCOMPARE(model.infoQueue.size(), 3);

    QTRY_VERIFY(ready(model, 2));
    QCOMPARE(holder.gate->taken(), files);
    // The first job began with no row ready, the second with one and the third with two. So each
    // job starts only after the answer of the one before it has been stored.
    QCOMPARE(holder.gate->readyAtStart, (QList<int>{0, 1, 2}));
    // Three signals from the insertions and three from the answers.
    QCOMPARE(updated.size(), 6);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(infoOf(model, row).filePath, files[row]);
    QCOMPARE(model.data(model.index(1, 0), QPreparedModel::TagsRole).value<MediaFileTags>().title(),
             QString("Bee"));
    QVERIFY(!model.data(model.index(2, 0), QPreparedModel::PictureRole).value<QImage>().isNull());
    // At rest the queue is empty, no row is current and the extractor is idle. A row left over in
    // any of them would block later extractions.
    QVERIFY(model.infoQueue.isEmpty());
    QVERIFY(!model.infoCurrent.isValid());
    QVERIFY(!model.extractor.isBusy());
}

void TestQPreparedModel::removingRows_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("jobs");

    // The job for "a" has begun and cannot be taken back, so it is recorded although its row is
    // gone. A row that is still waiting, as in the next case, gets no job at all.
    QTest::newRow("the running row") << 0 << QStringList{"a", "b", "c"};
    QTest::newRow("a waiting row") << 1 << QStringList{"a", "c"};
}

void TestQPreparedModel::removingRows()
{
    QFETCH(int, removed);
    QFETCH(QStringList, jobs);

    const QMap<QString, QString> files{{"a", songA}, {"b", songB}, {"c", songC}};
    TestModel model{QSharedPointer<ProfilesModel>()};
    // The first job is held, so the rows are removed while it is certain to be running.
    GateHolder holder(model, true);
    QStringList remaining{songA, songB, songC};
    for (const QString& path : std::as_const(remaining))
        QVERIFY(model.insertRow(model.rowCount(), path));
    // The job is started from the event loop, which QTRY_VERIFY keeps running until the job has
    // reported its arrival.
    QTRY_VERIFY(holder.gate->entered.available() > 0);
    QCOMPARE(model.infoCurrent.row(), 0);

    QVERIFY(model.removeRows(removed, 1));
    remaining.removeAt(removed);
    // Two in both cases: the running row stays in the queue until its answer is in. Removing "a"
    // leaves b and c, and removing "b" leaves a and c.
    QCOMPARE(model.infoQueue.size(), 2);
    holder.release();

    QTRY_VERIFY(ready(model, 1));
    QVERIFY(ready(model, 0));
    // Lets a late answer for the removed row arrive before the checks, so that an effect on the
    // wrong row would show.
    QVERIFY(settle());
    QStringList expected;
    for (const QString& name : std::as_const(jobs))
        expected << files[name];
    QCOMPARE(holder.gate->taken(), expected);
    QCOMPARE(model.rowCount(), 2);
    // Path and record have to name the same file. After the removal the row numbers have shifted,
    // so an answer stored by its old number would end up in the neighbouring row.
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(model.data(model.index(row, 0), QPreparedModel::FilePathRole).toString(),
                 remaining[row]);
        QCOMPARE(infoOf(model, row).filePath, remaining[row]);
    }
    QVERIFY(model.infoQueue.isEmpty());
    QVERIFY(!model.extractor.isBusy());
}

void TestQPreparedModel::probedBeforeItsTurn()
{
    TestModel model{QSharedPointer<ProfilesModel>()};
    GateHolder holder(model, true);
    QVERIFY(model.insertRow(0, songA));
    QVERIFY(model.insertRow(1, songB));
    // Row 0 is being extracted and held, so row 1 is certain to be still waiting while its record
    // is set below.
    QTRY_VERIFY(holder.gate->entered.available() > 0);

    // As the queue does when it starts a row whose information has not arrived.
    MediaFileInfo info;
    QVERIFY(info.GetInfo(songB.toUtf8().constData()));
    QVERIFY(
        model.setData(model.index(1, 0), QVariant::fromValue(info), QPreparedModel::MediaInfoRole));
    // The ready flag is what makes the queue pass the row by when its turn comes.
    QVERIFY(model.setData(model.index(1, 0), true, QPreparedModel::InfoReadyRole));
    holder.release();

    QTRY_VERIFY(ready(model, 0));
    QVERIFY(settle());
    // songB never reached the extractor. Its empty title below confirms this, as the file itself
    // has the title "Bee".
    QCOMPARE(holder.gate->taken(), QStringList{songA});
    QVERIFY(model.infoQueue.isEmpty());
    QVERIFY(!model.extractor.isBusy());
    // What the queue stored stays; the tags were never read for it.
    QCOMPARE(infoOf(model, 1).filePath, songB);
    QCOMPARE(model.data(model.index(1, 0), QPreparedModel::TagsRole).value<MediaFileTags>().title(),
             QString());
}

void TestQPreparedModel::insertedInTheMiddle()
{
    // Rows added before waiting rows while the running row has gone: each row still gets
    // the answer for its own file.
    TestModel model{QSharedPointer<ProfilesModel>()};
    GateHolder holder(model, true);
    QVERIFY(model.insertRow(0, songA));
    QVERIFY(model.insertRow(1, songB));
    QTRY_VERIFY(holder.gate->entered.available() > 0);
    // The running row goes first, so its answer has no row any more while row 0 is taken by
    // others.
    QVERIFY(model.removeRows(0, 1));
    QVERIFY(model.insertRow(0, songC));
    // Adds a row without a path, which is filled in by the next line. The event loop does not run
    // in between, so the row cannot be taken up without its path.
    QVERIFY(model.insertRows(0, 1));
    QVERIFY(model.setData(model.index(0, 0), clip, QPreparedModel::FilePathRole));
    holder.release();

    QTRY_VERIFY(ready(model, 0) && ready(model, 1) && ready(model, 2));
    // The final order after both insertions at the front. It differs from the order in which the
    // rows were queued.
    const QStringList paths{clip, songC, songB};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(infoOf(model, row).filePath, paths[row]);
}

void TestQPreparedModel::iTunesRating_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("rating");

    const QString plain = testkit::scratchPath("rated.mp3");
    // Contains letters beyond ASCII, spaces and a "#", all of which are percent-encoded in the
    // library and must be decoded to match the path.
    const QString foreign = testkit::scratchPath("Ärger über Сплин/東京 song #1.mp3");
    const QByteArray other = libraryTrack(1, testkit::scratchPath("other.mp3"), 100);

    // The library counts to 100 and the result to 5, so 60 / 20 gives "3". Another track stands
    // before the wanted one, so the match has to be made by path.
    QTest::newRow("60 in the library")
        << plain << libraryOf(other + libraryTrack(2, plain, 60)) << "3";
    QTest::newRow("100, non-ASCII path percent-encoded")
        << foreign << libraryOf(libraryTrack(2, foreign, 100)) << "5";
    QTest::newRow("not in the library: the file's own") << plain << libraryOf(other) << "2";
    // A rating of 0 means not rated, so the file's own 2 stars are used.
    QTest::newRow("0 in the library: the file's own")
        << plain << libraryOf(libraryTrack(2, plain, 0)) << "2";
    QTest::newRow("no library: the file's own") << plain << QByteArray() << "2";
    QByteArray cut = libraryOf(libraryTrack(2, plain, 80) + other);
    // Keeps the text up to 20 bytes into the second track. The wanted track before it is complete,
    // and its 80 / 20 = 4 counts although the file ends in the middle.
    cut.chop(cut.size() - cut.indexOf(other) - 20);
    QTest::newRow("cut after the track") << plain << cut << "4";
    // An element inside a text value is an error in the file. The track with rating 60 follows it
    // and is not used, so the file's own rating stands.
    QTest::newRow("value holding elements before the track")
        << plain
        << libraryOf("<key>1</key><dict><key>Name</key><string>a<b>c</b></string></dict>\n"
                     + libraryTrack(2, plain, 60))
        << "2";
    // The length is given because the text starts with a zero byte, at which a plain string
    // constructor would stop.
    QTest::newRow("not XML at all") << plain << QByteArray("\x00\xff garbage <<<", 14) << "2";
}

void TestQPreparedModel::iTunesRating()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, library);
    QFETCH(QString, rating);

    // Only the path with the special characters needs a copy. The plain path is the rated file
    // itself.
    if (!QFileInfo::exists(file)) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(QFile::copy(rated, file));
    }
    // A null array means that no library is written at all, which is a case of its own next to a
    // library without the track.
    if (!library.isNull())
        QVERIFY(writeLibrary(library));

    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, file));
    QTRY_VERIFY(ready(model, 0));
    const MediaFileTags tags =
        model.data(model.index(0, 0), QPreparedModel::TagsRole).value<MediaFileTags>();
    // The title comes from the file's own tag. It shows that the tags were read even where the
    // rating comes from the library.
    QCOMPARE(tags.title(), QString("Two stars"));
    QCOMPARE(tags.rating(), rating);
}

void TestQPreparedModel::brokenFilesAllAnswer()
{
    // Files a user may add that are not what they claim or are damaged, with a library
    // beside them that is broken too.
    QVERIFY(
        writeLibrary(libraryOf("<key>1</key><dict><key>Location</key><string>file://localhost/x<i/>"
                               "</string></dict>")));
    const QString folder = testkit::scratchPath("broken");
    // This is a folder with the name of a song. It exists, yet it cannot be read as a file.
    QVERIFY(QDir().mkpath(folder + "/folder.mp3"));
    QVERIFY(testkit::writeFile(folder + "/empty.mp3", QByteArray()));
    QVERIFY(testkit::writeFile(folder + "/notes.mp3", "Track list\n1. Overture\n2. Finale\n"));
    QByteArray noise(65536, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    QVERIFY(testkit::writeFile(folder + "/noise.mp3", noise));
    const QByteArray song = testkit::readFile(songC);
    QVERIFY(testkit::writeFile(folder + "/half.mp3", song.left(song.size() / 2)));
    QByteArray zeroed = song;
    // The length stays the same, only the start is wiped. The tag that begins there is lost, while
    // the audio after it can still be found.
    zeroed.replace(0, 1024, QByteArray(1024, '\0'));
    QVERIFY(testkit::writeFile(folder + "/zeroed.mp3", zeroed));
    const QByteArray video = testkit::readFile(clip);
    QVERIFY(testkit::writeFile(folder + "/cut.mkv", video.left(video.size() / 3)));

    // The flag says whether the probe is expected to succeed. A file that is cut or partly wiped
    // can still be valid, and the intact song at the end shows that the queue got through all the
    // others.
    const QList<QPair<QString, bool>> files{{folder + "/missing.mp3", false},
                                            {folder + "/folder.mp3", false},
                                            {folder + "/empty.mp3", false},
                                            {folder + "/notes.mp3", false},
                                            {folder + "/noise.mp3", false},
                                            {folder + "/half.mp3", true},
                                            {folder + "/zeroed.mp3", true},
                                            {folder + "/cut.mkv", true},
                                            {songA, true}};
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertColumn(4, QPreparedModel::FileSizeRole));
    QVERIFY(model.insertColumn(5, QPreparedModel::DurationRole));
    for (const auto& file : files)
        QVERIFY(model.insertRow(model.rowCount(), file.first));
    // Waits for the last row only. The loop below then checks that no earlier row was left without
    // an answer.
    QTRY_VERIFY_WITH_TIMEOUT(ready(model, int(files.size()) - 1), 60000);

    for (int row = 0; row < files.size(); ++row) {
        const QString name = QFileInfo(files[row].first).fileName();
        QVERIFY2(ready(model, row), qPrintable(name));
        const MediaFileInfo info = infoOf(model, row);
        QVERIFY2(info.valid == files[row].second, qPrintable(name));
        // The duration has a text exactly when the probe succeeded, unlike the size, which is
        // known for a failed probe too.
        QCOMPARE(model.data(model.index(row, 5)).toString().isEmpty(), !info.valid);
        if (!info.valid)
            QCOMPARE(tracksOf(model, row), QList<int>{});
    }
    QCOMPARE(model.data(model.index(2, 4)).toString(), QString("0"));
    // The three lines of notes.mp3 have 11 + 12 + 10 = 33 bytes.
    QCOMPARE(model.data(model.index(3, 4)).toString(), QString("33"));
}

void TestQPreparedModel::appendCopies()
{
    TestModel model{QSharedPointer<ProfilesModel>()};
    QVERIFY(model.insertRow(0, songA));
    QVERIFY(model.insertRow(1, songB));
    QVERIFY(model.insertRow(2, songC));
    QTRY_VERIFY(ready(model, 2));
    // Set on the source row before copying, so that the copy can be seen to carry the row's
    // settings and not just its path.
    QVERIFY(model.setData(model.index(2, 0), "/out", QPreparedModel::OutputFolderRole));
    QVERIFY(model.insertRow(3, clip)); // not ready when copied

    // Rows 2 and 0, each selected over several columns: one copy each, in list order.
    QItemSelection selection(model.index(2, 0), model.index(2, 3));
    selection.select(model.index(0, 1), model.index(0, 2));
    selection.select(model.index(3, 0), model.index(3, 0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QItemSelection copies = model.append(selection);
    QCOMPARE(model.rowCount(), 7);
    // The three copies are inserted in one step, at the end, as rows 4 to 6.
    QCOMPARE(inserted.size(), 1);
    // The returned selection covers the new rows in full, over all columns, whatever part of the
    // source rows was selected.
    QCOMPARE(copies, QItemSelection(model.index(4, 0), model.index(6, 3)));
    const QStringList paths{songA, songB, songC, clip, songA, songC, clip};
    for (int row = 0; row < paths.size(); ++row)
        QCOMPARE(model.data(model.index(row, 0), QPreparedModel::FilePathRole).toString(),
                 paths[row]);
    QCOMPARE(infoOf(model, 5).filePath, songC);
    QCOMPARE(model.data(model.index(5, 0), QPreparedModel::OutputFolderRole).toString(),
             QString("/out"));
    // The source was ready, so its copy is ready at once and needs no extraction.
    QVERIFY(ready(model, 4));

    // The copy of a row still waiting is not queued; the row itself is.
    QTRY_VERIFY(ready(model, 3));
    QVERIFY(settle());
    // After everything has come to rest, the copy of clip still has no information, although the
    // row it was copied from has been answered.
    QVERIFY(!ready(model, 6));
    QVERIFY(model.infoQueue.isEmpty());

    // From another batch model, and from models that are not one.
    QPreparedModel other{QSharedPointer<ProfilesModel>()};
    // The rows are read from the model the selection belongs to, which need not be the one that
    // receives them.
    const QItemSelection copied =
        other.append(QItemSelection(model.index(1, 0), model.index(1, 0)));
    QCOMPARE(copied, QItemSelection(other.index(0, 0), other.index(0, 3)));
    QCOMPARE(other.data(other.index(0, 0), QPreparedModel::FilePathRole).toString(), songB);
    QVERIFY(other.append(QItemSelection()).isEmpty());
    QStringListModel list(QStringList{"a", "b"});
    // Rows of a model of another kind are not taken, and nothing is inserted for them.
    QVERIFY(other.append(QItemSelection(list.index(0, 0), list.index(1, 0))).isEmpty());
    QCOMPARE(other.rowCount(), 1);
}

void TestQPreparedModel::removeSelection()
{
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    const QStringList paths{songA, songB, songC, clip, mute};
    for (int row = 0; row < paths.size(); ++row)
        QCOMPARE(addReadyRow(model, paths[row]), row);

    // Overlaps and order do not matter: the ranges name rows 3, 4, 0 and 2 by their numbers before
    // the removal. Only row 1 is left, so the shifting of rows on the way must not affect which
    // ones go.
    QItemSelection selection(model.index(3, 0), model.index(4, 3));
    selection.select(model.index(0, 2), model.index(0, 2));
    selection.select(model.index(2, 0), model.index(2, 0));
    QVERIFY(model.remove(selection));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0), QPreparedModel::FilePathRole).toString(), songB);
    // Having nothing to remove counts as success.
    QVERIFY(model.remove(QItemSelection()));
    QCOMPARE(model.rowCount(), 1);
}

void TestQPreparedModel::destroyedWhileExtracting()
{
    // Before the queue moved on, and while a job runs: what is still on its way reaches nobody.
    auto* waiting = new TestModel(QSharedPointer<ProfilesModel>());
    // The models are on the heap so that the test can delete them. The holders stay on the stack
    // and keep the gates readable after the models have gone.
    GateHolder waitingJobs(*waiting);
    QVERIFY(waiting->insertRow(0, songA));
    // The event loop has not run since the insertion, so the extraction was only announced and
    // never begun.
    delete waiting;
    auto* running = new TestModel(QSharedPointer<ProfilesModel>());
    GateHolder runningJobs(*running);
    QVERIFY(running->insertRow(0, clip));
    QVERIFY(running->insertRow(1, songB));
    // Starts the first job. Its answer cannot have been stored yet, so the extractor is busy when
    // the model is deleted.
    QCoreApplication::processEvents();
    QVERIFY(running->extractor.isBusy());
    delete running;
    QVERIFY(MediaInfoExtractor::waitForJobs(30000));
    // Gives a late answer, or a next step of the queue, its chance to arrive before the records
    // are checked.
    QCoreApplication::processEvents();
    // The running job ended into nothing, and no model that is gone started another.
    QCOMPARE(waitingJobs.gate->taken(), QStringList());
    // Only the first file had begun. The second was waiting in the deleted model and got no job.
    QCOMPARE(runningJobs.gate->taken(), QStringList{clip});
    // With no time to wait this is true only if no job is left at all.
    QVERIFY(MediaInfoExtractor::waitForJobs(0));
}

namespace {

// A message handler is a plain function without data of its own, so what it records has to be kept
// outside it.
QStringList startedJobs;

void recordStart(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    // The text has to match the extractor's own message word for word, or no start is recorded.
    // What follows the prefix is the path.
    const QString prefix = "Starting info extraction for ";
    if (strMessage.startsWith(prefix))
        startedJobs << strMessage.mid(prefix.size());
}

} // namespace

void TestQPreparedModel::stalledFolderHoldsItsOwnRows()
{
    // The test itself runs in a child process only. The parent starts it, leaves the checking to
    // that call and returns.
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    // Two shares that stopped answering, the first with three files of the batch, between
    // files of a folder that answers.
    const QString first = testkit::scratchPath("first share");
    const QString second = testkit::scratchPath("second share");
    stalledshare::StalledShare firstShare(first);
    stalledshare::StalledShare secondShare(second);
    // Where the shares cannot be set up the test is skipped, not failed, and both reasons are
    // given.
    if (!firstShare.error().isEmpty() || !secondShare.error().isEmpty())
        QSKIP(qPrintable(firstShare.error() + secondShare.error()));
    const QStringList paths{first + "/one.wav",
                            songA,
                            first + "/two.wav",
                            first + "/three.wav",
                            second + "/four.wav",
                            songB,
                            songC};
    startedJobs.clear();
    // Installed before the first row is added, so that no start is missed. While it is in place
    // other messages are dropped, so the previous handler is put back further down.
    const QtMessageHandler previous = qInstallMessageHandler(recordStart);
    TestModel model{QSharedPointer<ProfilesModel>()};
    for (const QString& path : paths)
        QVERIFY(model.insertRow(model.rowCount(), path));
    // Rows 1, 5 and 6 are in the folder that answers. They have to get through although stalled
    // rows stand before and between them.
    QTRY_VERIFY_WITH_TIMEOUT(ready(model, 1) && ready(model, 5) && ready(model, 6), 30000);
    for (int row : {0, 2, 3, 4})
        QVERIFY(!ready(model, row));
    QCOMPARE(model.data(model.index(6, 0), QPreparedModel::TagsRole).value<MediaFileTags>().title(),
             QString("Sea"));
    // A file that does not answer holds its own row only: the second file of the first share
    // gets a job of its own; the third waits for its turn once two jobs wait there.
    QCOMPARE(startedJobs.filter(first), (QStringList{first + "/one.wav", first + "/two.wav"}));
    QCOMPARE(startedJobs.filter(second).size(), 1);

    // Once the shares give up, their rows get what there is to know: nothing.
    firstShare.cut();
    secondShare.cut();
    QTRY_VERIFY_WITH_TIMEOUT(
        ready(model, 0) && ready(model, 2) && ready(model, 3) && ready(model, 4), 30000);
    qInstallMessageHandler(previous);
    // The third file has had its turn as well, once the earlier jobs of that share were over.
    QCOMPARE(startedJobs.filter(first).size(), 3);
    // The rows are ready but their records are not valid, just as for a file that is missing.
    for (int row : {0, 2, 3, 4})
        QVERIFY(!infoOf(model, row).valid);
}

SONQUILL_TEST_GUI_MAIN(TestQPreparedModel)
#include "tst_qpreparedmodel.moc"
