// The background extraction: one job at a time, the newest request wins, and every job
// gives its answer: the probe, a picture (a video frame, else the first embedded picture),
// the tags and the rating found outside the file.
#include "mediainfoextractor.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>

namespace {

// Records the files the jobs looked a rating up for: one entry per job that ran.
struct JobLog
{
    // The lookup runs inside a job while the test reads the list from its own thread, so both take
    // this lock.
    QMutex mutex;
    QStringList paths;
    // -1 stands for no rating found; a test sets another value before it starts a job.
    int rating = -1;

    RatingLookup lookup()
    {
        // The function keeps a pointer to this log, so the log must outlive the last job that may
        // call it.
        return [this](const QString& path) {
            QMutexLocker lock(&mutex);
            paths << path;
            return rating;
        };
    }
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return paths;
    }
};

QStringList debugLines;
QtMessageHandler previousHandler = nullptr;
void recordDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg)
        debugLines << message;
    // Passing each message on keeps the normal test output intact while the lines are recorded.
    previousHandler(type, context, message);
}

} // namespace

class TestMediaInfoExtractor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newestRequestWins_data();
    void newestRequestWins();
    void results_data();
    void results();
    void startLinePerCall();
    void extractorGoneBeforeResult();

private:
    // The fixtures are made once in initTestCase() and then only read, so the tests can share
    // them.
    QString coverMp3;
    QString ratedMp3;
    QString plainWav;
    QString coverVideo;
};

void TestMediaInfoExtractor::initTestCase()
{
    ffmpeg_init();
    coverMp3 = tagfixtures::makeAudio("cover.mp3", "libmp3lame", {{"title", "With cover"}}, "png");
    ratedMp3 = tagfixtures::makeAudio("rated.mp3", "libmp3lame", {{"title", "Two stars"}});
    QVERIFY(!coverMp3.isEmpty() && !ratedMp3.isEmpty());
    QVERIFY(tagfixtures::editID3v2(ratedMp3, [](TagLib::ID3v2::Tag* tag) {
        // The value 64 reads back as 2 stars, the rating that the outside ratings in
        // results_data() compete with.
        tag->addFrame(tagfixtures::popularimeter("Windows Media Player 9 Series", 64));
    }));
    plainWav = tagfixtures::makeAudio("plain.wav", "pcm_s16le");
    testkit::MediaSpec clip;
    clip.codec = "aac";
    clip.video = true;
    clip.videoSize = QSize(160, 120);
    // The clip carries a cover as well as a video stream, so the extractor has to choose between
    // them; the frame size of 160 by 120 tells which one it took.
    clip.cover = "png";
    clip.duration = 0.5;
    coverVideo = testkit::makeMedia("clip.m4v", clip);
    QVERIFY(!plainWav.isEmpty() && !coverVideo.isEmpty());
    MediaFileTags tags;
    QVERIFY(tags.read(coverVideo));
    // Without this check, a clip that lost its cover would still pass the frame test and prove
    // nothing about the choice.
    QVERIFY2(!tags.pictures.isEmpty(), "the video fixture needs a cover to ignore");
}

void TestMediaInfoExtractor::newestRequestWins_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("jobs");

    // Every request after the first is made while the first job runs.
    QTest::newRow("A, then B") << QStringList{"A", "B"} << QStringList{"A", "B"};
    // Only the latest waiting request is kept: C replaces B before B gets a job.
    QTest::newRow("A, then B and C") << QStringList{"A", "B", "C"} << QStringList{"A", "C"};
    QTest::newRow("A twice") << QStringList{"A", "A"} << QStringList{"A"};
    // The running job already answers the last request, so B is dropped and A does not run a
    // second time.
    QTest::newRow("A, B, back to A") << QStringList{"A", "B", "A"} << QStringList{"A"};
}

void TestMediaInfoExtractor::newestRequestWins()
{
    QFETCH(QStringList, requests);
    QFETCH(QStringList, jobs);

    const QMap<QString, QString> files{{"A", coverMp3}, {"B", ratedMp3}, {"C", plainWav}};
    JobLog log;
    MediaInfoExtractor extractor;
    // The lookup is set before the first request so that the log has an entry for the first job
    // too.
    extractor.setRatingLookup(log.lookup());
    QSignalSpy results(&extractor, &MediaInfoExtractor::infoExtracted);

    // No event is processed in between, so the first job cannot report before the last request.
    for (const QString& name : std::as_const(requests))
        extractor.extract(files[name]);
    QVERIFY(extractor.isBusy());

    // Exactly one answer is expected even where two jobs run: the result of A is dropped when the
    // newest request is for another file.
    QTRY_COMPARE(results.size(), 1);
    // Once no job is left and the loop has delivered what they sent, no answer can follow.
    QVERIFY(MediaInfoExtractor::waitForJobs(30000));
    // A finished job may still have its answer queued for this thread; this delivers it, so a
    // surplus answer would show in the count below.
    QCoreApplication::processEvents();
    QCOMPARE(results.size(), 1);
    QVERIFY(!extractor.isBusy());
    const QString last = files[requests.last()];
    QCOMPARE(results.first().at(0).toString(), last);
    QCOMPARE(results.first().at(1).value<MediaFileInfo>().filePath, last);
    QStringList expected;
    for (const QString& name : std::as_const(jobs))
        expected << files[name];
    // The log shows which jobs ran and in what order, which the single answer cannot tell.
    QCOMPARE(log.taken(), expected);
}

void TestMediaInfoExtractor::results_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("outsideRating");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QSize>("imageSize"); // empty: a null image
    QTest::addColumn<QString>("rating");
    QTest::addColumn<QString>("title");

    QTest::newRow("audio with a cover: the cover")
        << coverMp3 << -1 << true << QSize(64, 64) << QString() << "With cover";
    QTest::newRow("video with a cover: the frame")
        << coverVideo << -1 << true << QSize(160, 120) << QString() << QString();
    QTest::newRow("audio without a cover: none")
        << plainWav << -1 << true << QSize() << QString() << QString();
    // The expected stars fit the outside rating divided by 20 with the remainder dropped: 100
    // gives 5, 79 gives 3 and 10 gives 0. A rating above 0 replaces the stars in the file even
    // when it comes out as 0, whereas 0 and -1 leave them alone.
    QTest::newRow("outside rating 100 over 2 stars") << ratedMp3 << 100 << true << QSize() << "5"
                                                     << "Two stars";
    QTest::newRow("outside rating 10 over 2 stars") << ratedMp3 << 10 << true << QSize() << "0"
                                                    << "Two stars";
    QTest::newRow("outside rating 79 over 2 stars") << ratedMp3 << 79 << true << QSize() << "3"
                                                    << "Two stars";
    QTest::newRow("outside rating 0 keeps 2 stars") << ratedMp3 << 0 << true << QSize() << "2"
                                                    << "Two stars";
    QTest::newRow("no outside rating keeps 2 stars") << ratedMp3 << -1 << true << QSize() << "2"
                                                     << "Two stars";
    // A missing file still gets its answer, marked invalid, and the outside rating of 100 is not
    // put into its tags.
    QTest::newRow("missing file") << testkit::scratchPath() + "/missing.mp3" << 100 << false
                                  << QSize() << QString() << QString();
}

void TestMediaInfoExtractor::results()
{
    QFETCH(QString, path);
    QFETCH(int, outsideRating);
    QFETCH(bool, valid);
    QFETCH(QSize, imageSize);
    QFETCH(QString, rating);
    QFETCH(QString, title);

    JobLog log;
    log.rating = outsideRating;
    MediaInfoExtractor extractor;
    extractor.setRatingLookup(log.lookup());
    QSignalSpy results(&extractor, &MediaInfoExtractor::infoExtracted);
    extractor.extract(path);
    QTRY_COMPARE(results.size(), 1);

    const QList<QVariant> result = results.first();
    QCOMPARE(result.at(0).toString(), path);
    const MediaFileInfo info = result.at(1).value<MediaFileInfo>();
    QCOMPARE(info.valid, valid);
    const QImage image = result.at(2).value<QImage>();
    // A default QSize counts as empty, so rows without a size demand a null image.
    QCOMPARE(image.isNull(), imageSize.isEmpty());
    if (!imageSize.isEmpty())
        QCOMPARE(image.size(), imageSize);
    const MediaFileTags tags = result.at(3).value<MediaFileTags>();
    QCOMPARE(tags.rating(), rating);
    QCOMPARE(tags.title(), title);
    if (!valid)
        QVERIFY(tags.pictures.isEmpty());
    // The lookup is made exactly once per job, for the missing file as well.
    QCOMPARE(log.taken(), QStringList{path});
}

void TestMediaInfoExtractor::startLinePerCall()
{
    debugLines.clear();
    // The handler is global to the process, so the earlier one is kept for forwarding and put back
    // once the result has arrived.
    previousHandler = qInstallMessageHandler(recordDebug);
    MediaInfoExtractor extractor;
    QSignalSpy results(&extractor, &MediaInfoExtractor::infoExtracted);
    extractor.extract(plainWav);
    extractor.startExtraction(); // a job runs: only the line
    QTRY_COMPARE(results.size(), 1);
    qInstallMessageHandler(previousHandler);

    const QString start = "Starting info extraction for " + plainWav;
    // Both calls write the start line, but only the first starts a job, so the closing line
    // appears once.
    QCOMPARE(debugLines.count(start), 2);
    QCOMPARE(debugLines.count("Info extracted for " + plainWav), 1);
}

void TestMediaInfoExtractor::extractorGoneBeforeResult()
{
    JobLog log;
    auto* extractor = new MediaInfoExtractor;
    extractor->setRatingLookup(log.lookup());
    extractor->extract(coverVideo);
    // No event has been processed since the request, so the job's answer cannot have been
    // delivered before the extractor goes away.
    delete extractor;
    // The wait is static and works without an extractor. It also keeps the log alive until the job
    // has made its lookup.
    QVERIFY(MediaInfoExtractor::waitForJobs(30000));
    // Anything the job queued for the deleted extractor would be delivered here, and must do no
    // harm.
    QCoreApplication::processEvents();
    // The job ran to its end; its answer reached nobody and started nothing more.
    QCOMPARE(log.taken(), QStringList{coverVideo});
    // With a limit of 0 there is no time to wait, so this holds only if no further job is running.
    QVERIFY(MediaInfoExtractor::waitForJobs(0));
}

SONQUILL_TEST_GUI_MAIN(TestMediaInfoExtractor)
#include "tst_mediainfoextractor.moc"
