// The table of output kinds against the real things: what ffmpeg's muxer of each extension
// takes and writes, what TagLib reads back from it, and the built-in profiles it names.
#include "testkit.h"

#include "mediafiletags.h"
#include "outputkinds.h"
#include "profilesmodel.h"

#include <QFileInfo>
#include <QSet>

#include <fileref.h>
#include <flacfile.h>
#include <xiphcomment.h>

using outputkinds::OutputKind;

namespace {

// Every extension of the table once, in table order.
QStringList tableExtensions()
{
    QStringList lst;
    for (const OutputKind& kind : outputkinds::all)
        for (const char* ext : kind.extensions)
            if (ext && !lst.contains(QLatin1String(ext)))
                lst << QLatin1String(ext);
    return lst;
}

bool namesExtension(const OutputKind& kind, const QString& ext)
{
    for (const char* name : kind.extensions)
        if (name && ext == QLatin1String(name))
            return true;
    return false;
}

bool namesFormat(const OutputKind& kind, const QString& key)
{
    for (const char* name : kind.formatKeys)
        if (name && key == QLatin1String(name))
            return true;
    return false;
}

// A RIFF file with a LIST chunk before its audio.
bool infoBeforeAudio(const QByteArray& bytes)
{
    const int list = int(bytes.indexOf("LIST"));
    return bytes.startsWith("RIFF") && list >= 0 && list < bytes.indexOf("data");
}

} // namespace

class TestOutputKinds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void container_data();
    void container();
    void builtinProfiles();

private:
    QString oneStream;  // half a second of tone
    QString twoStreams; // two tones, each its own stream
};

void TestOutputKinds::initTestCase()
{
    testkit::MediaSpec spec;
    spec.duration = 0.5;
    oneStream = testkit::makeMedia("tone.wav", spec);
    spec.audioStreams = 2;
    twoStreams = testkit::makeMedia("tones.mka", spec);
    QVERIFY(!oneStream.isEmpty() && !twoStreams.isEmpty());
}

void TestOutputKinds::container_data()
{
    QTest::addColumn<QString>("extension");
    for (const QString& ext : tableExtensions())
        QTest::newRow(qPrintable(ext)) << ext;
    // A container the table does not hold: Matroska, whose tags TagLib has no class for.
    QTest::newRow("mka") << "mka";
}

// Each extension converted by ffmpeg's own choice of codec for it.
void TestOutputKinds::container()
{
    QFETCH(QString, extension);

    const OutputKind* kind = outputkinds::byExtension(extension);
    QCOMPARE(kind, outputkinds::byExtension(extension.toUpper()));
    QCOMPARE(kind == nullptr, !tableExtensions().contains(extension));
    // Kinds that share the container say the same of it.
    for (const OutputKind& other : outputkinds::all) {
        if (!kind || !namesExtension(other, extension))
            continue;
        QCOMPARE(other.oneAudioStream, kind->oneAudioStream);
        QCOMPARE(other.holdsTags, kind->holdsTags);
        QCOMPARE(other.tagLibWrites, kind->tagLibWrites);
        QCOMPARE(other.pictures, kind->pictures);
        QCOMPARE(other.headerRoom, kind->headerRoom);
        QCOMPARE(other.roomFieldCharSize, kind->roomFieldCharSize);
        QCOMPARE(other.xiphComments, kind->xiphComments);
        QCOMPARE(other.ffmpegInfoChunk, kind->ffmpegInfoChunk);
    }

    const QString twoOut = testkit::scratchPath("two." + extension);
    QString error;
    const bool bTwo =
        testkit::convertMedia(twoStreams, twoOut, {"-map", "0:0", "-map", "0:1"}, &error);
    QVERIFY2(bTwo != (kind && kind->oneAudioStream), qPrintable(error));

    const QString out = testkit::scratchPath("one." + extension);
    QVERIFY2(testkit::convertMedia(oneStream, out, {"-metadata", "title=Kind"}, &error),
             qPrintable(error));
    QCOMPARE(testkit::probedTags(out).value("title") == "Kind", !kind || kind->holdsTags);
    QCOMPARE(infoBeforeAudio(testkit::readFile(out)), kind && kind->ffmpegInfoChunk);
    // Room of zeros asked for in the header (Matroska, which the table does not hold, has some
    // too).
    const QString roomy = testkit::scratchPath("roomy." + extension);
    QVERIFY2(testkit::convertMedia(oneStream, roomy,
                                   {"-metadata", "title=Kind", "-metadata_header_padding", "65536"},
                                   &error),
             qPrintable(error));
    if (kind)
        QCOMPARE(QFileInfo(roomy).size() >= QFileInfo(out).size() + 65536 - 8192, kind->headerRoom);

    TagLib::FileRef ref(QFile::encodeName(out).constData(), false);
    QCOMPARE(!ref.isNull() && ref.tag() != nullptr, kind && kind->tagLibWrites);
    if (ref.isNull())
        return;
    auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file());
    const bool bXiph = dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag()) != nullptr
                       || (flac && flac->hasXiphComment());
    QCOMPARE(bXiph, kind && kind->xiphComments);

    // The row's picture, written as the queue writes it.
    MediaFileTags tags;
    tags.setTitle("Kind");
    MediaFileTags::PictureFrame cover;
    cover.data = testkit::makeImage(QSize(32, 32), "PNG", 1);
    cover.mimeType = "image/png";
    cover.type = 3;
    cover.image.loadFromData(cover.data);
    tags.pictures = {cover};
    QStringList lstNotes;
    bool bDamaged = false;
    QVERIFY(tags.writeOwnFile(out, &lstNotes, &bDamaged));
    // TagLib's own write of an Ogg FLAC file (ffmpeg's choice for .oga) drops the mark of the
    // last block, after which TagLib cannot open it again; ffmpeg reads it either way.
    if (extension == "oga")
        QCOMPARE(testkit::probedTags(out).value("title"), QString("Kind"));
    MediaFileTags back;
    QVERIFY(back.read(out));
    QCOMPARE(back.title(), QString("Kind"));
    QCOMPARE(!back.pictures.isEmpty(), kind && kind->pictures);
}

// Every built-in profile makes a kind of the table, named by its device, under one of the
// kind's extensions; every kind has its profiles, and the lossless ones have no bitrate.
void TestOutputKinds::builtinProfiles()
{
    ProfilesModel model;
    QSet<const OutputKind*> made;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex indx = model.index(row, 0);
        const QString device = indx.data(ProfilesModel::DeviceRole).toString().toLower();
        const QString ext = indx.data(ProfilesModel::ExtensionRole).toString();
        const OutputKind* found = nullptr;
        for (const OutputKind& kind : outputkinds::all)
            if (namesFormat(kind, device) && namesExtension(kind, ext))
                found = &kind;
        QVERIFY2(found, qPrintable(device + " ." + ext));
        made.insert(found);
        const bool bBitrate = !indx.data(ProfilesModel::AudioBitrateRole).toString().isEmpty();
        QVERIFY2(bBitrate != found->lossless, qPrintable(device));
        QVERIFY(outputkinds::losslessFormats().contains(device) == found->lossless);
    }
    for (const OutputKind& kind : outputkinds::all)
        QVERIFY2(made.contains(&kind), kind.name);
}

SONQUILL_TEST_GUI_MAIN(TestOutputKinds)
#include "tst_outputkinds.moc"
