// A custom profile made in the custom-format editor (MP3, mono, 22050Hz, 96kbps) converts
// a generated file with the real ffmpeg into a mono 22050 Hz MP3: run by the converter task
// with the audio options the profile model gives for it, and as a row of the queue.
#include "propertykit.h"
#include "taskrecorder.h"
#include "testkit.h"

#include "audioformatframe.h"
#include "audioprofilecustomframe.h"
#include "conversiontaskffmpeg.h"
#include "profilesmodel.h"
#include "statusmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>

namespace {

const char* profileKey = "output/profileId";
// Both ways of converting are compared with this number: the row's StateRole and the last state
// the recorder saw.
enum { StateComplete = 4 };

} // namespace

class TestCustomProfileConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void madeInEditorConverts_data();
    void madeInEditorConverts();
};

// Both rows make the profile in the editor and probe the result alike; only the conversion between
// differs.
void TestCustomProfileConversion::madeInEditorConverts_data()
{
    QTest::addColumn<bool>("throughQueue");
    QTest::newRow("by the task") << false;
    QTest::newRow("through the queue") << true;
}

void TestCustomProfileConversion::madeInEditorConverts()
{
    QFETCH(bool, throughQueue);

    // Declared ahead of the window and the queue, the model is destroyed after them, and the
    // chooser works on a plain pointer to it.
    auto model = QSharedPointer<ProfilesModel>::create();
    // Starting from an Ogg profile makes the later check meaningful: the second row cannot pass on
    // the MP3 id the first one left in the property.
    testkit::loadProperties({{profileKey, "ogg-2-44100-192"}});
    QWidget window;
    auto* chooser = new AudioFormatFrame(&window);
    chooser->setAutoApply(true);
    chooser->init(model.data(), profileKey, nullptr);
    window.show();

    auto* cbFormat = chooser->findChild<QComboBox*>("cbFormat");
    cbFormat->setCurrentIndex(cbFormat->findData("mp3"));
    auto* cbProfiles = chooser->findChild<QComboBox*>("cbFormatSettings");
    cbProfiles->setCurrentIndex(cbProfiles->findData("custom"));
    auto* editor = chooser->findChild<AudioProfileCustomFrame*>();
    // The editor is looked up only once "custom" is chosen, and the lines below use the pointer
    // unchecked.
    QVERIFY(editor);
    auto* cbChannels = editor->findChild<QComboBox*>("cbChannels");
    cbChannels->setCurrentIndex(cbChannels->findText("mono"));
    auto* cbSamplerate = editor->findChild<QComboBox*>("cbSamplerate");
    cbSamplerate->setCurrentIndex(cbSamplerate->findText("22050Hz"));
    editor->findChild<QComboBox*>("cbBitrate")->setCurrentText("96");
    editor->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    // The id joins format, channels, sample rate and bitrate, so mono at 22050 Hz and 96 gives
    // mp3-1-22050-96. The check keeps trying for a while, as the property need not be set by the
    // time the click returns.
    QTRY_COMPARE(qApp->property(profileKey).toString(), QString("mp3-1-22050-96"));

    // A stereo 44100 Hz source, so that the profile has to remix and resample.
    testkit::MediaSpec spec;
    spec.duration = 2.0;
    // The bool is formatted as 0 or 1, so the rows use source-0.wav and source-1.wav and do not
    // share an output either.
    const QString source = testkit::makeMedia(QString("source-%1.wav").arg(throughQueue), spec);
    QVERIFY(!source.isEmpty());
    const QString profileId = qApp->property(profileKey).toString();
    const QModelIndex profile = model->idIndex.value(profileId);
    QVERIFY(profile.isValid());
    // The task is handed this path, while the queue forms its own from the source name and the
    // output folder and must arrive at the same one.
    const QString output = QString("%1/source-%2.%3")
                               .arg(testkit::scratchPath())
                               .arg(throughQueue)
                               .arg(profile.data(ProfilesModel::ExtensionRole).toString());
    // The comparison is exact, order included. The bitrate entered as 96 has become "96K" here.
    const QStringList lstArgs = profile.data(ProfilesModel::AudioArgsRole).toStringList();
    QCOMPARE(lstArgs,
             (QStringList{"-ab", "96K", "-ac", "1", "-acodec", "libmp3lame", "-ar", "22050"}));

    if (throughQueue) {
        // A row with the profile's id, as the main window queues it.
        StatusModel queue(model);
        // Without automatic start the row can be given its profile and output folder before
        // anything runs.
        queue.setStartAuto(false);
        QVERIFY(queue.insertRow(0, source));
        const QModelIndex row = queue.index(0, 0);
        queue.sessionAddToCurrent(row);
        QVERIFY(queue.setData(row, profileId, QPreparedModel::ProfileIdRole));
        QVERIFY(queue.setData(row, testkit::scratchPath(), QPreparedModel::OutputFolderRole));
        // The spy is connected before start(), so a session that ends quickly is still counted.
        QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
        queue.start();
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 60000));
        QVERIFY2(row.data(StatusModel::StateRole).toInt() == StateComplete,
                 qPrintable(row.data(StatusModel::MessagesRole).toStringList().join('\n')));
        QCOMPARE(row.data(StatusModel::OutputFileRole).toString(), output);
    } else {
        ConversionTaskFFmpeg task;
        TaskRecorder recorder(&task);
        // ffmpeg applies options to the file named after them, so the output comes last.
        QVERIFY(task.start(source, lstArgs + QStringList{output}));
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY2(recorder.lastState() == StateComplete,
                 qPrintable(task.getMessageList().join('\n')));
    }

    const QJsonObject probed = testkit::probe(output);
    const QList<QJsonObject> streams = testkit::probeStreams(probed, "audio");
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams[0].value("codec_name").toString(), QString("mp3"));
    // ffprobe writes the channel count as a JSON number but the sample rate and bitrate as
    // strings, hence toInt() here and toString() below.
    QCOMPARE(streams[0].value("channels").toInt(), 1);
    QCOMPARE(streams[0].value("sample_rate").toString(), QString("22050"));
    // ffmpeg reads the K as 1000, so 96K is 96000 bits per second.
    QCOMPARE(streams[0].value("bit_rate").toString(), QString("96000"));
    QCOMPARE(probed.value("format").toObject().value("format_name").toString(), QString("mp3"));
}

SONQUILL_TEST_MAIN(TestCustomProfileConversion)
#include "tst_customprofileconversion.moc"
