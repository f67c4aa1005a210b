// Probing real files made by ffmpeg: durations, stream records and their container
// indexes, the value semantics of a probe result, and decoder names.
#include "damagedfiles.h"
#include "mediafileinfo.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QVariant>

#include <memory>

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace {

// GetInfo takes a plain char pointer, so callers write utf8(path).constData() inside the call
// itself: the temporary array lives until that full expression ends. Storing the pointer in a
// variable first would leave it dangling.
QByteArray utf8(const QString& path)
{
    return path.toUtf8();
}

// Turns ffprobe's codec_name into the id a stream record holds. The lookup goes through codec
// descriptors because ffprobe prints the codec's name ("mp3"), which can differ from the decoder's
// ("mp3float"). A name without a descriptor gives AV_CODEC_ID_NONE.
AVCodecID codecIdOf(const QJsonObject& stream)
{
    const AVCodecDescriptor* descriptor =
        avcodec_descriptor_get_by_name(stream.value("codec_name").toString().toUtf8().constData());
    return descriptor ? descriptor->id : AV_CODEC_ID_NONE;
}

// ffprobe's JSON writes some numbers as strings, such as a bit_rate of "64000", and others as
// plain numbers. QJsonValue::toInt() gives 0 for a string, so the two are read apart. A missing
// key also ends as 0.
int intOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().toInt() : value.toInt();
}

// "16:9" as a pair; "0:1" when ffprobe names no ratio.
QPair<int, int> ratioOf(const QJsonObject& object, const QString& key)
{
    // An absent key becomes an empty string, which does not split into two parts and so takes the
    // 0:1 branch; "1:1" gives {1, 1}.
    const QStringList parts = object.value(key).toString().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return {0, 1};
    return {parts[0].toInt(), parts[1].toInt()};
}

} // namespace

// Qt Test runs initTestCase() once, ahead of the other slots, and calls each X_data() before X()
// to supply its rows. The two multi-stream files are made once and shared, so a test must leave
// them unchanged; the other tests make their own files.
class TestMediaFileInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void audioFiles_data();
    void audioFiles();
    void noDuration();
    void lengthKind_data();
    void lengthKind();
    void inputFormat_data();
    void inputFormat();
    void videoDataAudio();
    void videoAudioSubtitles();
    void coverPicture_data();
    void coverPicture();
    void findStreamByType();
    void copies();
    void clear();
    void streamRecordEquality();
    void codecNames_data();
    void codecNames();

private:
    // Container order is video 0, data 1, audio 2, so the audio's index differs from its place
    // among the probe's records.
    QString videoDataAudioPath;
    // Video 0, audio 1 (eng), subtitles 2 (fre), with no stream the probe skips, so here a
    // record's position equals its container index.
    QString threeStreamsPath;
};

// A failed check here makes Qt Test skip the remaining test functions, so they can use both paths
// without testing them again.
void TestMediaFileInfo::initTestCase()
{
    ffmpeg_init();

    // A timecode track gives a data stream; remuxing puts it between video and audio.
    testkit::MediaSpec spec;
    spec.codec = "aac";
    spec.video = true;
    spec.videoSize = QSize(160, 120);
    spec.extraArgs = {"-timecode", "00:00:00:00"};
    const QString timecode = testkit::makeMedia("timecode.mov", spec);
    QVERIFY(!timecode.isEmpty());
    videoDataAudioPath = testkit::scratchPath() + "/video-data-audio.mov";
    QString error;
    // The order of the -map options sets the order of the output streams, and -c copy moves the
    // packets over without encoding them again. With the data stream in the middle, the audio gets
    // container index 2.
    QVERIFY2(testkit::runFfmpeg({"-y", "-i", timecode, "-map", "0:v", "-map", "0:d", "-map", "0:a",
                                 "-c", "copy", videoDataAudioPath},
                                nullptr, &error),
             qPrintable(error));

    // The one cue ends at 0.9 s, inside the one second of picture and sound.
    const QString subtitles = testkit::scratchPath() + "/subtitles.srt";
    QVERIFY(testkit::writeFile(subtitles, "1\n00:00:00,000 --> 00:00:00,900\nBonjour\n"));
    threeStreamsPath = testkit::scratchPath() + "/three-streams.mkv";
    // Inputs are numbered as they appear: 0 is the test picture, 1 the sine, 2 the subtitle file,
    // and the three -map options put them out in that order. The sine source has no end of its
    // own, so -t 1 stops it. The size, the rate of 25, the mpeg4 codec and both languages are
    // compared literally in videoAudioSubtitles(), so a change here needs one there.
    QVERIFY2(testkit::runFfmpeg({"-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=320x240:rate=25:duration=1",
                                 "-f",
                                 "lavfi",
                                 "-t",
                                 "1",
                                 "-i",
                                 "sine",
                                 "-i",
                                 subtitles,
                                 "-map",
                                 "0:v",
                                 "-map",
                                 "1:a",
                                 "-map",
                                 "2:s",
                                 "-c:v",
                                 "mpeg4",
                                 "-c:a",
                                 "libvorbis",
                                 "-c:s",
                                 "srt",
                                 "-metadata:s:a:0",
                                 "language=eng",
                                 "-metadata:s:s:0",
                                 "language=fre",
                                 threeStreamsPath},
                                nullptr, &error),
             qPrintable(error));
}

// The seconds column is what the encoder is asked for; the last two bound what the probe may
// answer, since lossy codecs work in whole frames. An empty bitrate also means that the row does
// not insist on a bit rate above zero.
void TestMediaFileInfo::audioFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("bitrate");
    QTest::addColumn<double>("minDuration");
    QTest::addColumn<double>("maxDuration");

    // PCM has no frames to fill: 200 s at 8000 Hz is exactly 1,600,000 samples, so both bounds are
    // 200.0 and the duration has to match exactly.
    QTest::newRow("wav 3:20") << "long.wav"
                              << "pcm_s16le" << 200.0 << 1 << 8000 << "" << 200.0 << 200.0;
    // Its last frame is padded to a whole frame, so an MP3 lasts slightly longer.
    QTest::newRow("mp3 3:20") << "long.mp3"
                              << "libmp3lame" << 200.0 << 1 << 22050 << "64k" << 200.0001 << 200.2;
    // Six channels show that the channel count comes from the stream and is not assumed to be mono
    // or stereo.
    QTest::newRow("flac 5.1") << "six.flac"
                              << "flac" << 1.0 << 6 << 48000 << "" << 0.99 << 1.01;
    QTest::newRow("m4a aac") << "tune.m4a"
                             << "aac" << 1.0 << 2 << 44100 << "128k" << 0.99 << 1.1;
    QTest::newRow("ogg vorbis") << "tune.ogg"
                                << "libvorbis" << 1.0 << 2 << 44100 << "" << 0.99 << 1.01;
    QTest::newRow("wma") << "tune.wma"
                         << "wmav2" << 1.0 << 2 << 22050 << "64k" << 0.99 << 1.2;
}

// Checks a probe against two sources: the values the file was made with, and ffprobe's reading of
// the same file for the codec id and bit rate, which the encoder may choose itself.
void TestMediaFileInfo::audioFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(double, seconds);
    QFETCH(int, channels);
    QFETCH(int, sampleRate);
    QFETCH(QString, bitrate);
    QFETCH(double, minDuration);
    QFETCH(double, maxDuration);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = seconds;
    spec.channels = channels;
    spec.sampleRate = sampleRate;
    spec.bitrate = bitrate;
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(path).constData()));
    QVERIFY(info.valid);
    // The path went in as UTF-8 bytes and has to come back as the same string.
    QCOMPARE(info.filePath, path);
    QCOMPARE(info.fileSize, QFileInfo(path).size());
    QVERIFY2(info.duration >= minDuration && info.duration <= maxDuration,
             qPrintable(QString::number(info.duration, 'f', 6)));
    QVERIFY(!info.isVideo());
    QCOMPARE(info.streams.size(), 1);

    // value(0) gives an empty object when ffprobe lists no audio stream, so the next check fails
    // cleanly where an index would run out of range.
    const QJsonObject probed = testkit::probeStreams(testkit::probe(path), "audio").value(0);
    QVERIFY(!probed.isEmpty());
    const StreamInfo* stream = info.streams[0];
    QCOMPARE(stream->type, StreamAudio);
    QVERIFY(stream->valid);
    QCOMPARE(stream->index, 0);
    // The downcast relies on the type check above: a failed QCOMPARE returns from the test, so a
    // record of another type never gets this far.
    const auto* audio = static_cast<const StreamAudioInfo*>(stream);
    QCOMPARE(audio->channels, channels);
    QCOMPARE(audio->sampleRate, sampleRate);
    QCOMPARE(audio->codecId, codecIdOf(probed));
    // When ffprobe names no bit rate, intOf() gives 0 and the record must hold 0 as well.
    QCOMPARE(audio->bitRate, intOf(probed, "bit_rate"));
    // Without this, a row that asks for a bit rate would pass if the probe and ffprobe both came
    // up with 0.
    if (!bitrate.isEmpty())
        QVERIFY(audio->bitRate > 0);
}

void TestMediaFileInfo::noDuration()
{
    // A live Matroska stream carries no duration.
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.format = "matroska";
    spec.extraArgs = {"-live", "1"};
    const QString path = testkit::makeMedia("live.mka", spec);
    QVERIFY(!path.isEmpty());

    MediaFileInfo info;
    // A leftover value from earlier use. Clear() keeps the duration, so GetInfo has to write the 0
    // itself when the file names no length; otherwise 12.5 would remain.
    info.duration = 12.5;
    QVERIFY(info.GetInfo(utf8(path).constData()));
    QVERIFY(info.valid);
    QCOMPARE(info.duration, 0.0);
    QCOMPARE(info.streams.size(), 1);
}

// How far a probed length can be trusted: read from the header or the streams, estimated from
// the bit rate, or not known because the sound data runs past what the header declares (the
// probe's length then stops short of the file's end). A copy keeps it.
void TestMediaFileInfo::lengthKind_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("damage"); // see damagedfiles::damage(); empty: none
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("leadIn");

    // The column is declared as int, so the enumerators are converted once here, and lengthKind()
    // converts the probed value the same way.
    const int exact = MediaFileInfo::LengthExact;
    const int estimated = MediaFileInfo::LengthEstimated;
    const int unknown = MediaFileInfo::LengthUnknown;
    const QStringList none;
    QTest::newRow("WAV") << "a.wav"
                         << "pcm_s16le" << none << "" << exact << 6.0 << 0.0;
    // Bytes after the sound data are not proof of a wrong header: a further chunk there leaves the
    // length exact.
    QTest::newRow("WAV with a chunk after its data")
        << "b.wav"
        << "pcm_s16le" << none << "chunk after" << exact << 6.0 << 0.0;
    // The file is made 6 s long; a size that says a third gives 6 / 3 = 2.0 s, while sound goes on
    // behind it. That is why the kind is unknown although a length was read.
    QTest::newRow("WAV whose data size says a third")
        << "c.wav"
        << "pcm_s16le" << none << "data short" << unknown << 2.0 << 0.0;
    // "-rf64 always" forces the RF64 header, which keeps its data size in a separate 64-bit field,
    // even on a file this small.
    QTest::newRow("RF64 whose data size says a third")
        << "d.wav"
        << "pcm_s16le" << QStringList{"-rf64", "always"} << "data short" << unknown << 2.0 << 0.0;
    // Its frame count still says the whole: FFmpeg stops at the end of the sound chunk all
    // the same.
    QTest::newRow("AIFF whose sound chunk says a third")
        << "e.aiff"
        << "pcm_s16be" << none << "data short" << unknown << 6.0 << 0.0;
    // Here the probed length itself drops to 2.0, where the row above still reads 6.0; both have
    // to come out as unknown.
    QTest::newRow("AIFF cut to a third")
        << "f.aiff"
        << "pcm_s16be" << none << "frames short" << unknown << 2.0 << 0.0;
    // FFmpeg does not take a data size past the end of the file: it estimates what is there.
    QTest::newRow("WAV cut in half") << "g.wav"
                                     << "pcm_s16le" << none << "cut" << estimated << 3.0 << 0.0;
    // "-write_xing 0" leaves out the header frame that holds the frame count, so the length has to
    // be worked out from the bit rate.
    QTest::newRow("MP3 without a frame count")
        << "h.mp3"
        << "libmp3lame" << QStringList{"-write_xing", "0"} << "" << estimated << 6.0 << 0.0;
    // The offset moves every timestamp by 100 s, so the duration is where the sound ends: 100 + 6
    // = 106. Taking off the lead-in of 100 gives the 6 s that can be heard.
    QTest::newRow("Matroska from 100 s")
        << "i.mka"
        << "flac" << QStringList{"-output_ts_offset", "100"} << "" << exact << 106.0 << 100.0;
    QTest::newRow("MP4 from 100 s")
        << "k.m4a"
        << "alac" << QStringList{"-output_ts_offset", "100"} << "" << exact << 106.0 << 100.0;
    // The same offset as in the two rows above, yet the length is already counted from the first
    // sound: 6.0 with no lead-in, so taking 100 off again would be wrong.
    QTest::newRow("Ogg from 100 s, its length from there")
        << "l.ogg"
        << "libvorbis" << QStringList{"-output_ts_offset", "100"} << "" << exact << 6.0 << 0.0;
    // The same kind of file as in noDuration(): the length is 0.0, and the kind tells that this
    // means not known, not an empty file.
    QTest::newRow("Matroska written as a stream")
        << "j.mka"
        << "flac" << QStringList{"-live", "1"} << "" << unknown << 0.0 << 0.0;
}

void TestMediaFileInfo::lengthKind()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, damage);
    QFETCH(int, kind);
    QFETCH(double, duration);
    QFETCH(double, leadIn);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = 6;
    spec.extraArgs = extraArgs;
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());
    // The damage is done to the finished file, so the encoder has written a correct header first
    // and only the named part is off.
    if (!damage.isEmpty())
        QVERIFY(damagedfiles::damage(path, damage));

    MediaFileInfo probed;
    QVERIFY(probed.GetInfo(utf8(path).constData()));
    // All checks below read the copy that went through QVariant, so a field left out of the
    // copying fails here just like one probed wrongly.
    const MediaFileInfo info = qvariant_cast<MediaFileInfo>(QVariant::fromValue(probed));
    QCOMPARE(int(info.lengthKind), kind);
    // The 0.1 s leaves room for codecs that pad their last frame; one MP3 frame at 44100 Hz lasts
    // about 0.026 s. The lead-in is held to 0.01 s.
    QVERIFY2(qAbs(info.duration - duration) < 0.1, qPrintable(QString::number(info.duration)));
    QVERIFY2(qAbs(info.leadIn - leadIn) < 0.01, qPrintable(QString::number(info.leadIn)));
}

// The format the probe read a file as, by the name ffmpeg's "-f" takes: the first of a demuxer's
// names; a large ID3v2 tag in front changes nothing. A copy keeps it.
void TestMediaFileInfo::inputFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("largeId3v2");
    // A demuxer may carry several names in one string: Matroska's is "matroska,webm", of which the
    // first is expected. An M4A file therefore reads as "mov".
    QTest::addColumn<QString>("format");

    QTest::newRow("M4A") << "a.m4a"
                         << "aac" << false << "mov";
    QTest::newRow("Matroska") << "a.mka"
                              << "flac" << false << "matroska";
    QTest::newRow("MP3") << "a.mp3"
                         << "libmp3lame" << false << "mp3";
    QTest::newRow("WAV") << "a.wav"
                         << "pcm_s16le" << false << "wav";
    // From here on a large tag stands before the sound, so the file's first bytes are not the
    // format's own and the probe has to look behind them.
    QTest::newRow("ADTS AAC behind a large ID3v2") << "b.aac"
                                                   << "aac" << true << "aac";
    QTest::newRow("FLAC behind a large ID3v2") << "b.flac"
                                               << "flac" << true << "flac";
    QTest::newRow("TTA behind a large ID3v2") << "b.tta"
                                              << "tta" << true << "tta";
    QTest::newRow("AC-3 behind a large ID3v2") << "b.ac3"
                                               << "ac3" << true << "ac3";
    // The codec and the format differ in name here: the encoder is "dca", the demuxer "dts".
    QTest::newRow("DTS behind a large ID3v2") << "b.dts"
                                              << "dca" << true << "dts";
}

void TestMediaFileInfo::inputFormat()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(bool, largeId3v2);
    QFETCH(QString, format);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = 2;
    // FFmpeg marks its dca encoder as experimental and refuses to use it without "-strict -2".
    if (codec == "dca")
        spec.extraArgs << "-strict" << "-2";
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());
    if (largeId3v2)
        QVERIFY(damagedfiles::prependLargeId3v2(path));

    MediaFileInfo probed;
    QVERIFY(probed.GetInfo(utf8(path).constData()));
    const MediaFileInfo info = qvariant_cast<MediaFileInfo>(QVariant::fromValue(probed));
    QCOMPARE(info.inputFormat, format);
}

void TestMediaFileInfo::videoDataAudio()
{
    // Checks the fixture with ffprobe first: were the data stream missing or elsewhere, the index
    // checks below would prove nothing.
    const QJsonArray probed = testkit::probe(videoDataAudioPath).value("streams").toArray();
    QCOMPARE(probed.size(), 3);
    QCOMPARE(probed[1].toObject().value("codec_type").toString(), QString("data"));

    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(videoDataAudioPath).constData()));
    // The data stream gets no record, so the list closes up while each record keeps its container
    // index: positions 0 and 1 hold indexes 0 and 2. Code that hands an index to FFmpeg must take
    // it from the record, not from the position.
    QCOMPARE(info.streams.size(), 2);
    QCOMPARE(info.streams[0]->type, StreamVideo);
    QCOMPARE(info.streams[0]->index, 0);
    QCOMPARE(info.streams[1]->type, StreamAudio);
    QCOMPARE(info.streams[1]->index, 2);
    // The search starts at position 0, passes over the video and stops at the first audio record.
    QCOMPARE(info.findStreamByType(StreamAudio, 0), info.streams[1]);
    QVERIFY(info.isVideo());
    QCOMPARE(info.findVideoStream(), info.streams[0]);
}

void TestMediaFileInfo::videoAudioSubtitles()
{
    const QJsonObject probed = testkit::probe(threeStreamsPath);
    // Only the pixel aspect ratio is taken from ffprobe; the other expected values are fixed by
    // the command in initTestCase().
    const QJsonObject probedVideo = testkit::probeStreams(probed, "video").value(0);

    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(threeStreamsPath).constData()));
    QCOMPARE(info.streams.size(), 3);
    QCOMPARE(info.streams[0]->type, StreamVideo);
    QCOMPARE(info.streams[1]->type, StreamAudio);
    QCOMPARE(info.streams[2]->type, StreamSubtitles);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(info.streams[i]->index, i);

    const auto* video = static_cast<const StreamVideoInfo*>(info.streams[0]);
    QCOMPARE(video->width, 320);
    QCOMPARE(video->height, 240);
    QCOMPARE(video->frameRateNum, 25);
    QCOMPARE(video->frameRateDen, 1);
    QCOMPARE(video->codecId, AV_CODEC_ID_MPEG4);
    const QPair<int, int> aspect = ratioOf(probedVideo, "sample_aspect_ratio");
    QCOMPARE(video->aspectNum, aspect.first);
    QCOMPARE(video->aspectDen, aspect.second);
    QCOMPARE(static_cast<const StreamAudioInfo*>(info.streams[1])->language, QString("eng"));
    QCOMPARE(static_cast<const StreamSubtitlesInfo*>(info.streams[2])->language, QString("fre"));
}

void TestMediaFileInfo::coverPicture_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");

    QTest::newRow("mp3") << "cover.mp3"
                         << "libmp3lame";
    QTest::newRow("m4a") << "cover.m4a"
                         << "aac";
    QTest::newRow("flac") << "cover.flac"
                          << "flac";
}

void TestMediaFileInfo::coverPicture()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.cover = "png";
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());
    // ffprobe counts an embedded cover as a video stream, so one is expected here, while the probe
    // below must give no record for it. Otherwise a song with a cover would pass for a video.
    QCOMPARE(testkit::probeStreams(testkit::probe(path), "video").size(), 1);

    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(path).constData()));
    QCOMPARE(info.streams.size(), 1);
    QCOMPARE(info.streams[0]->type, StreamAudio);
    QCOMPARE(info.streams[0]->index, 0);
    QVERIFY(!info.isVideo());
    QVERIFY(!info.findVideoStream());
}

// The second argument is the list position where the search begins. It goes forward only and
// returns the first record of the type, or null.
void TestMediaFileInfo::findStreamByType()
{
    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(threeStreamsPath).constData()));
    // A negative start finds the same record as a start at 0.
    QCOMPARE(info.findStreamByType(StreamVideo, -5), info.streams[0]);
    QCOMPARE(info.findStreamByType(StreamAudio, 1), info.streams[1]);
    QCOMPARE(info.findStreamByType(StreamSubtitles, 2), info.streams[2]);
    // The audio is at position 1, so a start at 2 is already past it; the search does not wrap
    // round.
    QVERIFY(!info.findStreamByType(StreamAudio, 2));
    QVERIFY(!info.findStreamByType(StreamVideo, 1));
    // With three records, 3 is one past the end: the answer is null, not a read out of range.
    QVERIFY(!info.findStreamByType(StreamVideo, 3));

    // A record that is not valid answers nothing, whatever it still holds.
    info.valid = false;
    QVERIFY(!info.findStreamByType(StreamVideo, 0));
    QVERIFY(!info.isVideo());

    MediaFileInfo empty;
    QVERIFY(!empty.valid);
    QVERIFY(!empty.findVideoStream());
    QVERIFY(!empty.isVideo());
}

void TestMediaFileInfo::copies()
{
    // On the heap so that it can be deleted halfway through, to show that the value in the
    // QVariant does not depend on it.
    auto* source = new MediaFileInfo;
    QVERIFY(source->GetInfo(utf8(threeStreamsPath).constData()));
    QCOMPARE(source->streams.size(), 3);

    {
        // The inner scope destroys this copy before the source is looked at again; had the two
        // shared their stream records, the source would be left with freed ones.
        MediaFileInfo copy(*source);
        QCOMPARE(copy.valid, true);
        QCOMPARE(copy.filePath, source->filePath);
        QCOMPARE(copy.duration, source->duration);
        QCOMPARE(copy.fileSize, source->fileSize);
        QCOMPARE(copy.streams.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Different pointers with equal contents: each object owns its own records.
            QVERIFY(copy.streams[i] != source->streams[i]);
            QVERIFY(copy.streams[i]->isEqual(source->streams[i]));
        }
        QCOMPARE(static_cast<StreamSubtitlesInfo*>(copy.streams[2])->language, QString("fre"));
    }
    // The copy is gone; the source's records are still whole.
    QCOMPARE(static_cast<StreamAudioInfo*>(source->streams[1])->language, QString("eng"));

    // Through QVariant, as a value travels in item data and queued signals.
    const QVariant variant = QVariant::fromValue(*source);
    // Deleted before the variant is read, so what comes out below can rest only on the variant's
    // own copy.
    delete source;
    MediaFileInfo fromVariant = variant.value<MediaFileInfo>();
    QCOMPARE(fromVariant.streams.size(), 3);
    QCOMPARE(static_cast<StreamVideoInfo*>(fromVariant.streams[0])->width, 320);

    // Assignment to itself, through a reference. An assignment that dropped its own records before
    // copying the other's would end with none of the three.
    MediaFileInfo& self = fromVariant;
    fromVariant = self;
    QCOMPARE(fromVariant.streams.size(), 3);
    QVERIFY(fromVariant.valid);

    MediaFileInfo invalid;
    QVERIFY(!invalid.GetInfo(utf8(testkit::scratchPath() + "/no such file.mp3").constData()));
    // Assigning a failed probe replaces everything: the three records held until now must be gone,
    // not left beside valid == false.
    fromVariant = invalid;
    QVERIFY(!fromVariant.valid);
    QVERIFY(fromVariant.streams.isEmpty());
    QVERIFY(fromVariant.filePath.isEmpty());
}

// A clear forgets the probe but for the length (its kind and lead-in with it) and the size; a
// probe that fails after one that worked leaves nothing of the first but those.
void TestMediaFileInfo::clear()
{
    MediaFileInfo probed;
    QVERIFY(probed.GetInfo(utf8(threeStreamsPath).constData()));
    QVERIFY(probed.duration > 0);
    QCOMPARE(int(probed.lengthKind), int(MediaFileInfo::LengthExact));
    QVERIFY(!probed.inputFormat.isEmpty());

    // Clearing a copy tests two things at once: what Clear() resets, and that it does not reach
    // the records of the object it was copied from.
    MediaFileInfo cleared(probed);
    cleared.Clear();
    QVERIFY(!cleared.valid);
    // isNull() is stricter than isEmpty(): the path has to be a null string, not merely one
    // without characters.
    QVERIFY(cleared.filePath.isNull());
    QVERIFY(cleared.streams.isEmpty());
    QVERIFY(cleared.inputFormat.isEmpty());
    QCOMPARE(cleared.duration, probed.duration);
    QCOMPARE(cleared.fileSize, probed.fileSize);
    QCOMPARE(int(cleared.lengthKind), int(probed.lengthKind));
    QCOMPARE(cleared.leadIn, probed.leadIn);
    // The probe it was copied from keeps its records.
    QCOMPARE(probed.streams.size(), 3);

    // The object still holds a good result when this probe fails, so the checks below show that
    // the failure wiped it.
    QVERIFY(!probed.GetInfo(utf8(testkit::scratchPath() + "/no such file.mkv").constData()));
    QVERIFY(!probed.valid);
    QVERIFY(probed.filePath.isEmpty());
    QVERIFY(probed.streams.isEmpty());
    QVERIFY(probed.inputFormat.isEmpty());
    // The same object can be used again after a failure. Three records, not more, show that a new
    // probe starts from an empty list.
    QVERIFY(probed.GetInfo(utf8(threeStreamsPath).constData()));
    QCOMPARE(probed.streams.size(), 3);
    QCOMPARE(probed.filePath, threeStreamsPath);
}

void TestMediaFileInfo::streamRecordEquality()
{
    MediaFileInfo info;
    QVERIFY(info.GetInfo(utf8(threeStreamsPath).constData()));
    const StreamInfo* video = info.streams[0];
    const auto* audio = static_cast<const StreamAudioInfo*>(info.streams[1]);
    const auto* subtitles = static_cast<const StreamSubtitlesInfo*>(info.streams[2]);

    QVERIFY(!video->isEqual(nullptr));
    QVERIFY(!video->isEqual(audio));

    // For audio the language is not part of equality, while the sample rate and the index are.
    // Each variant changes one field of a fresh copy, so a failure names the field that caused it.
    StreamAudioInfo otherLanguage(*audio);
    otherLanguage.language = "ger";
    QVERIFY(audio->isEqual(&otherLanguage));
    StreamAudioInfo otherRate(*audio);
    // The sine source makes 44100 Hz unless told otherwise, so 48000 is a real difference.
    otherRate.sampleRate = 48000;
    QVERIFY(!audio->isEqual(&otherRate));
    StreamAudioInfo otherIndex(*audio);
    otherIndex.index = 5;
    QVERIFY(!audio->isEqual(&otherIndex));

    // Subtitles differ from audio here: a change of language alone makes two records unequal.
    StreamSubtitlesInfo otherSubtitles(*subtitles);
    otherSubtitles.language = "ger";
    QVERIFY(!subtitles->isEqual(&otherSubtitles));

    // Records never filled from a stream are all alike.
    StreamVideoInfo blankVideo(nullptr);
    StreamAudioInfo blankAudio(nullptr);
    QVERIFY(!blankVideo.valid);
    // Two records that are both not valid are equal even though one is video and the other audio;
    // a valid one never equals a blank one, as the next check shows.
    QVERIFY(blankVideo.isEqual(&blankAudio));
    QVERIFY(!blankVideo.isEqual(video));

    // clone() hands over a new object that the caller has to delete, hence the unique_ptr. Through
    // a base pointer it still has to make a full video record, which the type and isEqual()
    // confirm.
    std::unique_ptr<StreamInfo> cloned(StreamInfo::clone(video));
    QCOMPARE(cloned->type, StreamVideo);
    QVERIFY(cloned->isEqual(video));
    // Null in gives null out, for cloning as well as for making a record from a stream.
    QVERIFY(!StreamInfo::clone(nullptr));
    QVERIFY(!StreamInfo::GetInfo(nullptr));
}

void TestMediaFileInfo::codecNames_data()
{
    QTest::addColumn<int>("codecId");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("longName");

    // The names are those of the decoder FFmpeg picks for the id, not of the codec: for MP3 that
    // is the floating-point decoder, "mp3float".
    QTest::newRow("mp3") << int(AV_CODEC_ID_MP3) << "mp3float"
                         << "MP3 (MPEG audio layer 3)";
    QTest::newRow("flac") << int(AV_CODEC_ID_FLAC) << "flac"
                          << "FLAC (Free Lossless Audio Codec)";
    QTest::newRow("pcm") << int(AV_CODEC_ID_PCM_S16LE) << "pcm_s16le"
                         << "PCM signed 16-bit little-endian";
    QTest::newRow("none") << int(AV_CODEC_ID_NONE) << QString() << QString();
    // FFmpeg can write this codec but has no decoder for it, so a known id still gives no name.
    QTest::newRow("encoder only") << int(AV_CODEC_ID_A64_MULTI) << QString() << QString();
    QTest::newRow("unknown id") << 0x3fff0 << QString() << QString();
}

void TestMediaFileInfo::codecNames()
{
    QFETCH(int, codecId);
    QFETCH(QString, shortName);
    QFETCH(QString, longName);

    const QString gotShort = GetCodecName(static_cast<AVCodecID>(codecId), false);
    const QString gotLong = GetCodecName(static_cast<AVCodecID>(codecId), true);
    QCOMPARE(gotShort, shortName);
    QCOMPARE(gotLong, longName);
    // QCOMPARE takes a null and an empty QString as equal, so nullness is compared separately: an
    // id without a decoder must give a null string.
    QCOMPARE(gotShort.isNull(), shortName.isNull());
    QCOMPARE(gotLong.isNull(), longName.isNull());
}

// The Q_OBJECT class is declared in a .cpp, so moc's output is included below, after the class it
// refers to; without it the class's meta-object code would be missing at link time.
SONQUILL_TEST_CORE_MAIN(TestMediaFileInfo)
#include "tst_mediafileinfo.moc"
