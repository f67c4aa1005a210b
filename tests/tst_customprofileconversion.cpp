// A custom profile made in the custom-format editor (MP3, mono, 22050Hz, 96kbps) converts
// a generated file with the real ffmpeg, run by the converter task with the audio options
// the profile model gives for it, into a mono 22050 Hz MP3.
#include "testkit.h"
#include "taskrecorder.h"

#include "audioformatframe.h"
#include "audioprofilecustomframe.h"
#include "conversiontaskffmpeg.h"
#include "profilesmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>

namespace {

const char* profileKey = "output/profileId";
enum { StateComplete = 4 };

} // namespace

class TestCustomProfileConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void madeInEditorConverts();
};

void TestCustomProfileConversion::madeInEditorConverts()
{
    ProfilesModel model;
    qApp->setProperty(profileKey, testkit::settingsAsText({{profileKey, "ogg-2-44100-192"}}).value(profileKey));
    QWidget window;
    auto* chooser = new AudioFormatFrame(&window);
    chooser->setAutoApply(true);
    chooser->init(&model, profileKey, nullptr);
    window.show();

    auto* cbFormat = chooser->findChild<QComboBox*>("cbFormat");
    cbFormat->setCurrentIndex(cbFormat->findData("mp3"));
    auto* cbProfiles = chooser->findChild<QComboBox*>("cbFormatSettings");
    cbProfiles->setCurrentIndex(cbProfiles->findData("custom"));
    auto* editor = chooser->findChild<AudioProfileCustomFrame*>();
    QVERIFY(editor);
    auto* cbChannels = editor->findChild<QComboBox*>("cbChannels");
    cbChannels->setCurrentIndex(cbChannels->findText("mono"));
    auto* cbSamplerate = editor->findChild<QComboBox*>("cbSamplerate");
    cbSamplerate->setCurrentIndex(cbSamplerate->findText("22050Hz"));
    editor->findChild<QComboBox*>("cbBitrate")->setCurrentText("96");
    editor->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE(qApp->property(profileKey).toString(), QString("mp3-1-22050-96"));

    // A stereo 44100 Hz source, so that the profile has to remix and resample.
    testkit::MediaSpec spec;
    spec.duration = 2.0;
    const QString source = testkit::makeMedia("source.wav", spec);
    QVERIFY(!source.isEmpty());
    const QModelIndex profile = model.idIndex.value(qApp->property(profileKey).toString());
    QVERIFY(profile.isValid());
    const QString output = testkit::scratchPath() + "/source."
                           + profile.data(ProfilesModel::ExtensionRole).toString();
    const QStringList lstArgs = profile.data(ProfilesModel::AudioArgsRole).toStringList();
    QCOMPARE(lstArgs, (QStringList{"-ab", "96K", "-ac", "1", "-acodec", "libmp3lame", "-ar", "22050"}));

    ConversionTaskFFmpeg task;
    TaskRecorder recorder(&task);
    QVERIFY(task.start(source, lstArgs + QStringList{output}));
    QVERIFY(recorder.waitFinished(60000));
    QVERIFY2(recorder.lastState() == StateComplete, qPrintable(task.getMessageList().join('\n')));

    const QJsonObject probed = testkit::probe(output);
    const QList<QJsonObject> streams = testkit::probeStreams(probed, "audio");
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams[0].value("codec_name").toString(), QString("mp3"));
    QCOMPARE(streams[0].value("channels").toInt(), 1);
    QCOMPARE(streams[0].value("sample_rate").toString(), QString("22050"));
    QCOMPARE(streams[0].value("bit_rate").toString(), QString("96000"));
    QCOMPARE(probed.value("format").toObject().value("format_name").toString(), QString("mp3"));
}

SONQUILL_TEST_MAIN(TestCustomProfileConversion)
#include "tst_customprofileconversion.moc"
