// Probing and picture extraction run on the GUI thread and on pool threads at once:
// several threads working through a mixed set of files give the results one thread
// gives, and FFmpeg's decoder opening waits for the shared lock; a read that waits on a
// share holds no other file's probe.
#include "ffmpeglock.h"
#include "frameextractor.h"
#include "mediafileinfo.h"
#include "stalledshare.h"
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

// Where the audio of an FLAC file begins, after its metadata blocks; -1 when it holds none.
qint64 flacAudioStart(const QByteArray& bytes)
{
    if (!bytes.startsWith("fLaC"))
        return -1;
    qint64 at = 4;
    for (bool bLast = false; !bLast && at + 4 <= bytes.size();) {
        const auto* header = reinterpret_cast<const uchar*>(bytes.constData() + at);
        bLast = header[0] & 0x80;
        at += 4 + ((qint64(header[1]) << 16) | (qint64(header[2]) << 8) | header[3]);
    }
    return at < bytes.size() ? at : -1;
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
    void stalledReadHoldsNoOtherProbe_data();
    void stalledReadHoldsNoOtherProbe();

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

// The decoder's opening waits for the lock; the probe, which reads the file, takes none.
void TestMediaConcurrency::waitsForTheLock_data()
{
    QTest::addColumn<bool>("extraction");
    QTest::addColumn<bool>("waits");

    QTest::newRow("probe") << false << false;
    QTest::newRow("extraction") << true << true;
}

void TestMediaConcurrency::waitsForTheLock()
{
    QFETCH(bool, extraction);
    QFETCH(bool, waits);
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
        if (waits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            waited = !done;
        } else {
            // Done while the lock is held; a probe that waited would never be.
            waited = !QTest::qWaitFor([&] { return done.load(); }, 30000);
        }
    }
    worker.join();
    QCOMPARE(waited, waits);
    QVERIFY(done);
    QVERIFY(succeeded);
}

// A file on a share that stopped answering in the middle of it: its probe or its picture
// waits there for as long, and every other file's probe and picture go on meanwhile.
void TestMediaConcurrency::stalledReadHoldsNoOtherProbe_data()
{
    QTest::addColumn<bool>("extraction");

    QTest::newRow("its probe waits") << false;
    QTest::newRow("its picture waits") << true;
}

void TestMediaConcurrency::stalledReadHoldsNoOtherProbe()
{
    QFETCH(bool, extraction);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    testkit::MediaSpec noise;
    noise.codec = "flac";
    noise.duration = 2;
    const QByteArray bytes = testkit::readFile(testkit::makeMedia("two seconds.flac", noise));
    const qint64 nAudio = flacAudioStart(bytes);
    QVERIFY(nAudio > 0);
    // Its header answers; its first frame does not, which the probe reads.
    stalledshare::StallingShare share(testkit::scratchPath("share"), {{"song.flac", bytes}},
                                      nAudio + 16);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString stalled = share.path() + "/song.flac";
    std::thread waiting([&] {
        if (extraction) {
            FrameExtractor extractor;
            extractor.extract(QFile::encodeName(stalled).constData());
        } else {
            MediaFileInfo info;
            info.GetInfo(stalled.toUtf8().constData());
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(share.waitingReads(), 1, 30000);

    std::atomic<int> nAgreed{0};
    std::thread others([&] {
        for (int indx = 0; indx < files.size(); ++indx)
            nAgreed += examine(files[indx]) == expected[indx];
    });
    std::atomic<bool> bOthersDone{false};
    std::thread watch([&] {
        others.join();
        bOthersDone = true;
    });
    const bool bDone = QTest::qWaitFor([&] { return bOthersDone.load(); }, 30000);
    // What waits on the share gets an error now.
    share.cut();
    watch.join();
    waiting.join();
    QVERIFY(bDone);
    QCOMPARE(nAgreed.load(), int(files.size()));
}

SONQUILL_TEST_CORE_MAIN(TestMediaConcurrency)
#include "tst_mediaconcurrency.moc"
