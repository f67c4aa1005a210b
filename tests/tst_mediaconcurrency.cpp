// Probing and picture extraction run on the GUI thread and on pool threads at once:
// several threads working through a mixed set of files give the results one thread
// gives, and FFmpeg's decoder opening and the stream probe wait for the shared lock.
#include "ffmpeglock.h"
#include "frameextractor.h"
#include "mediafileinfo.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Outcome
{
    bool probed = false;
    double duration = 0;
    QList<int> streamTypes;
    bool extracted = false;
    QImage picture;

    bool operator==(const Outcome& other) const
    {
        return probed == other.probed && duration == other.duration
               && streamTypes == other.streamTypes && extracted == other.extracted
               && picture == other.picture;
    }
};

Outcome examine(const QString& path)
{
    Outcome outcome;
    MediaFileInfo info;
    outcome.probed = info.GetInfo(path.toUtf8().constData());
    outcome.duration = info.duration;
    for (const StreamInfo* stream : info.streams)
        outcome.streamTypes << stream->type;
    FrameExtractor extractor;
    outcome.extracted = extractor.extract(QFile::encodeName(path).constData());
    if (outcome.extracted)
        outcome.picture = extractor.picture;
    return outcome;
}

} // namespace

class TestMediaConcurrency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void threadsAgree();
    void waitsForTheLock_data();
    void waitsForTheLock();

private:
    QStringList files;
    QList<Outcome> expected;
};

void TestMediaConcurrency::initTestCase()
{
    ffmpeg_init();

    struct Fixture
    {
        const char* name;
        testkit::MediaSpec spec;
    };
    QList<Fixture> fixtures;
    testkit::MediaSpec spec;
    fixtures.append({"tone.wav", spec});
    spec.codec = "flac";
    fixtures.append({"tone.flac", spec});
    spec.codec = "libmp3lame";
    spec.cover = "png";
    fixtures.append({"cover.mp3", spec});
    spec.codec = "aac";
    spec.cover = "jpg";
    fixtures.append({"cover.m4a", spec});
    spec.cover.clear();
    spec.video = true;
    spec.videoSize = QSize(160, 120);
    fixtures.append({"clip.mkv", spec});
    spec.videoCodec = "mjpeg";
    spec.extraArgs = {"-pix_fmt", "yuvj420p"};
    fixtures.append({"clip.avi", spec});
    spec.codec = "libvorbis";
    spec.videoCodec = "libvpx-vp9";
    spec.videoSize = QSize(128, 96);
    spec.extraArgs.clear();
    fixtures.append({"clip.webm", spec});
    for (const Fixture& fixture : fixtures) {
        const QString path = testkit::makeMedia(fixture.name, fixture.spec);
        QVERIFY(!path.isEmpty());
        files << path;
    }
    files << testkit::scratchPath() + "/missing.mp3";
    const QString text = testkit::scratchPath() + "/notes.mp3";
    QVERIFY(testkit::writeFile(text, "not a song\n"));
    files << text;

    for (const QString& path : files)
        expected << examine(path);
    int pictures = 0;
    for (const Outcome& outcome : expected)
        pictures += outcome.extracted;
    QCOMPARE(pictures, 3);
}

void TestMediaConcurrency::threadsAgree()
{
    constexpr int threadCount = 4;
    constexpr int rounds = 4;
    std::vector<QStringList> failures(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int round = 0; round < rounds; ++round) {
                // Each thread starts elsewhere in the list, so different files overlap.
                for (int i = 0; i < files.size(); ++i) {
                    const int indx = (i + t * 3 + round) % files.size();
                    if (!(examine(files[indx]) == expected[indx]))
                        failures[t]
                            << QString("thread %1 round %2: %3").arg(t).arg(round).arg(files[indx]);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QStringList all;
    for (const QStringList& list : failures)
        all << list;
    QVERIFY2(all.isEmpty(), qPrintable(all.join('\n')));
}

void TestMediaConcurrency::waitsForTheLock_data()
{
    QTest::addColumn<bool>("extraction");

    QTest::newRow("probe") << false;
    QTest::newRow("extraction") << true;
}

void TestMediaConcurrency::waitsForTheLock()
{
    QFETCH(bool, extraction);
    const QString path = files[4];
    QVERIFY(expected[4].extracted);

    std::atomic<bool> done{false};
    bool waited = false;
    bool succeeded = false;
    std::thread worker;
    {
        FFmpegLock lock;
        worker = std::thread([&] {
            if (extraction) {
                FrameExtractor extractor;
                succeeded = extractor.extract(QFile::encodeName(path).constData());
            } else {
                MediaFileInfo info;
                succeeded = info.GetInfo(path.toUtf8().constData());
            }
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waited = !done;
    }
    worker.join();
    QVERIFY(waited);
    QVERIFY(done);
    QVERIFY(succeeded);
}

SONQUILL_TEST_CORE_MAIN(TestMediaConcurrency)
#include "tst_mediaconcurrency.moc"
