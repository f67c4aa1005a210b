// The converter's arguments from plain inputs, no queue: the profile's options in their
// order, the frame size fitted into the profile's box, the maps of the included streams,
// one audio stream for containers that hold one, threads for a threaded codec, no source
// tags when the row writes none, no container field as a tag and none of ffmpeg's copies of
// the fields the row's own tags replace, then "-y" and the output.
#include "converterargs.h"
#include "mediafileinfo.h"
#include "streamaudioinfo.h"
#include "streamvideoinfo.h"

#include <QTest>

Q_DECLARE_METATYPE(converterargs::ProfileArgs)

namespace {

// A source with a 640x360 video stream at container index 0 and two audio streams at 1 and 3.
MediaFileInfo videoSource()
{
    MediaFileInfo info;
    info.valid = true;
    auto* video = new StreamVideoInfo(nullptr);
    video->valid = true;
    video->index = 0;
    video->width = 640;
    video->height = 360;
    info.streams << video;
    for (int index : {1, 3}) {
        auto* audio = new StreamAudioInfo(nullptr);
        audio->valid = true;
        audio->index = index;
        info.streams << audio;
    }
    return info;
}

converterargs::ProfileArgs audioProfile(const QString& ext)
{
    converterargs::ProfileArgs profile;
    profile.audioEnabled = true;
    profile.audioArgs = QStringList{"-acodec", "libmp3lame", "-ab", "320k"};
    profile.additionalArgs = QStringList{"-f", ext};
    profile.extension = ext;
    return profile;
}

} // namespace

class TestConverterArgs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arguments_data();
    void arguments();
    void frameSize_data();
    void frameSize();
};

void TestConverterArgs::arguments_data()
{
    QTest::addColumn<converterargs::ProfileArgs>("profile");
    QTest::addColumn<bool>("info");
    QTest::addColumn<QList<int>>("tracks");
    QTest::addColumn<bool>("writeTags");
    QTest::addColumn<int>("cpuCount");
    QTest::addColumn<bool>("rowTags"); // the row's tags are written into the output afterwards
    QTest::addColumn<QStringList>("expected");

    // Fields ffmpeg must not copy, from the file and from its audio stream alike.
    auto drops = [](const QStringList& fields) {
        QStringList lst;
        for (const QString& field : fields)
            lst << "-metadata" << field + "="
                << "-metadata:s:a" << field + "=";
        return lst;
    };
    // What a container holds that is no tag, whenever the output takes tags at all.
    const QStringList container =
        drops({"major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id",
               "language", "creation_time", "duration", "encoder", "software"});
    // Beside a picture an audio stream keeps its language, which tells soundtracks apart.
    QStringList videoContainer = container;
    videoContainer.remove(videoContainer.indexOf("-metadata:s:a", container.indexOf("language=")),
                          2);
    // ffmpeg's copies of the basic fields, which the row's own replace, and of a track's
    // total, which the row's track carries.
    const QStringList basic =
        drops({"title", "artist", "author", "album", "product", "date", "year", "track", "genre",
               "comment", "tracktotal", "totaltracks"});
    const QStringList end{"-y", "/out/a.mp3"};

    const QStringList mp3Audio{"-f", "mp3", "-acodec", "libmp3lame", "-ab", "320k"};
    const QStringList map1{"-map", "0:1"};
    QTest::newRow("one stream") << audioProfile("mp3") << true << QList<int>{1} << true << 4
                                << false << mp3Audio + map1 + container + end;
    QTest::newRow("one-stream container") << audioProfile("mp3") << true << QList<int>{1, 2} << true
                                          << 4 << false << mp3Audio + map1 + container + end;
    converterargs::ProfileArgs ogg = audioProfile("ogg");
    QTest::newRow("two streams") << ogg << true << QList<int>{1, 2} << true << 4 << false
                                 << QStringList{"-f",   "ogg",  "-acodec", "libmp3lame", "-ab",
                                                "320k", "-map", "0:1",     "-map",       "0:3"}
                                        + container + end;
    QTest::newRow("no audio included")
        << audioProfile("mp3") << true << QList<int>{} << true << 4 << false
        << QStringList{"-f", "mp3", "-an"} + container + end;
    QTest::newRow("streams unknown") << audioProfile("mp3") << false << QList<int>{} << true << 4
                                     << false << mp3Audio + container + end;
    QTest::newRow("a stream past the list")
        << audioProfile("mp3") << true << QList<int>{7, 2} << true << 4 << false
        << mp3Audio + QStringList{"-map", "0:3"} + container + end;
    QTest::newRow("no tags") << audioProfile("mp3") << true << QList<int>{1} << false << 4 << false
                             << mp3Audio + map1 + QStringList{"-map_metadata", "-1"} + end;
    // The row's rating goes into an output that holds one; a Xiph comment keeps the source's
    // (the write takes it out once it is no longer the row's). A WMA file's rating attribute,
    // which ffmpeg hands on under its own name, goes from every output.
    // Room for the row's tags ahead of the audio where the header holds them: their texts
    // (300 bytes), their pictures (5000) where the kind takes them, and 1 KiB.
    QTest::newRow("row's tags into MP3")
        << audioProfile("mp3") << true << QList<int>{1} << true << 4 << true
        << mp3Audio + map1 + container + basic + drops({"rating", "WM/SharedUserRating"})
               + QStringList{"-metadata_header_padding", "6324"} + end;
    QTest::newRow("row's tags into FLAC")
        << audioProfile("flac") << true << QList<int>{1} << true << 4 << true
        << QStringList{"-f", "flac", "-acodec", "libmp3lame", "-ab", "320k"} + map1 + container
               + basic + drops({"WM/SharedUserRating"})
               + QStringList{"-metadata_header_padding", "1324"} + end;
    // Where the header holds no room of zeros, fields of spaces hold it: twice the texts (the
    // bytes a character may take there), the pictures where the kind takes them, and 1 KiB.
    QTest::newRow("row's tags into WMA")
        << audioProfile("wma") << true << QList<int>{1} << true << 4 << true
        << QStringList{"-f", "wma", "-acodec", "libmp3lame", "-ab", "320k"} + map1 + container
               + basic + drops({"rating", "WM/SharedUserRating"})
               + QStringList{"-metadata", "SONQUILL_ROOM_1=" + QString(3312, ' ')} + end;
    QTest::newRow("row's tags into Ogg")
        << audioProfile("ogg") << true << QList<int>{1} << true << 4 << true
        << QStringList{"-f", "ogg", "-acodec", "libmp3lame", "-ab", "320k"} + map1 + container
               + basic + drops({"WM/SharedUserRating"})
               + QStringList{"-metadata", "SONQUILL_ROOM_1=" + QString(1624, ' ')} + end;
    // Into a kind TagLib cannot write the row's write fails: ffmpeg's copy is all there is.
    QTest::newRow("row's tags into Matroska")
        << audioProfile("mka") << true << QList<int>{1} << true << 4 << true
        << QStringList{"-f", "mka", "-acodec", "libmp3lame", "-ab", "320k"} + map1 + container
               + end;
    QTest::newRow("row's tags, write tags off")
        << audioProfile("mp3") << true << QList<int>{1} << false << 4 << true
        << mp3Audio + map1 + QStringList{"-map_metadata", "-1"} + end;

    converterargs::ProfileArgs video = audioProfile("mp4");
    video.videoEnabled = true;
    video.videoArgs = QStringList{"-vcodec", "libx264"};
    video.videoCodec = "libx264";
    video.frameWidth = 320;
    video.frameHeight = 240;
    QTest::newRow("video in a box, threaded")
        << video << true << QList<int>{1} << true << 4 << false
        << QStringList{"-f",      "mp4",        "-vcodec",  "libx264", "-s",   "320x176",
                       "-acodec", "libmp3lame", "-ab",      "320k",    "-map", "0:0",
                       "-map",    "0:1",        "-threads", "4"}
               + videoContainer + end;
    video.frameWidth = 0;
    video.frameSize = "176x144";
    QTest::newRow("video of a set size, one core")
        << video << true << QList<int>{1} << true << 1 << false
        << QStringList{"-f",         "mp4", "-vcodec", "libx264", "-s",  "176x144", "-acodec",
                       "libmp3lame", "-ab", "320k",    "-map",    "0:0", "-map",    "0:1"}
               + videoContainer + end;
}

void TestConverterArgs::arguments()
{
    QFETCH(converterargs::ProfileArgs, profile);
    QFETCH(bool, info);
    QFETCH(QList<int>, tracks);
    QFETCH(bool, writeTags);
    QFETCH(int, cpuCount);
    QFETCH(bool, rowTags);
    QFETCH(QStringList, expected);

    const MediaFileInfo source = videoSource();
    converterargs::ArgsRequest request;
    request.profile = profile;
    request.info = info ? &source : nullptr;
    request.audioTracks = tracks;
    request.writeTags = writeTags;
    request.rowTagsWritten = rowTags;
    request.rowTextSize = 300;
    request.rowPictureSize = 5000;
    request.cpuCount = cpuCount;
    request.threadedCodecs = QStringList{"libx264"};
    request.output = "/out/a.mp3";
    QCOMPARE(converterargs::converterArguments(request), expected);
}

void TestConverterArgs::frameSize_data()
{
    QTest::addColumn<QList<int>>("sizes"); // source width, height, box width, height, multiple
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QList<int>{320, 240, 640, 480, 8} << "320x240";
    QTest::newRow("wide into a box") << QList<int>{1920, 1080, 320, 240, 8} << "320x176";
    QTest::newRow("tall into a box") << QList<int>{480, 1080, 320, 240, 8} << "104x240";
    QTest::newRow("a side of 0") << QList<int>{4000, 10, 320, 240, 8} << "";
    QTest::newRow("no size") << QList<int>{0, 240, 320, 240, 8} << "";
}

void TestConverterArgs::frameSize()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QString, expected);
    QCOMPARE(converterargs::generateFrameSize(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]),
             expected);
}

QTEST_GUILESS_MAIN(TestConverterArgs)
#include "tst_converterargs.moc"
