// A profile saved from the MP3 template converts a real file with the installed ffmpeg,
// given the argument lists the profile model builds for it, to the bit rate and sample
// rate chosen in the editor: with the option descriptions (options grouped by category)
// and without them (every option additional), run directly and as a row of the queue.
#include "templateeditorkit.h"
#include "templatefixtures.h"
#include "testkit.h"

#include "profilesmodel.h"
#include "profiletemplateframe.h"
#include "statusmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Hands back the plain widget under a caption. The caller casts it to the control it expects, so a
// missing field or one of another class becomes null and is caught by a single check before use.
QWidget* field(ProfileTemplateFrame& frame, const QString& caption)
{
    return testkit::templateField(frame, caption);
}

} // namespace

// The source is made once and shared by four data rows, two argument layouts times two ways of
// running. The profile is built through the real editor widgets, so each row covers the path from
// a click to the probed output file.
class TestTemplateConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void converts_data();
    void converts();

private:
    // Set once in initTestCase and only read afterwards. If making it fails there, Qt Test doesn't
    // run the data rows.
    QString source;
};

void TestTemplateConversion::initTestCase()
{
    // A video stream as well, which the profile's on/off "vn" leaves out.
    testkit::MediaSpec spec;
    spec.duration = 2.0;
    // Differs from the 22050 and 32000 Hz the rows ask for, so an output that was never resampled
    // can't pass.
    spec.sampleRate = 48000;
    spec.video = true;
    source = testkit::makeMedia("source.mkv", spec);
    QVERIFY(!source.isEmpty());
}

// The direct row and the queue row of a layout share their numbers, so a failure in just one of
// them points at the way of running. The 320 kb/s rows use 32000 Hz because MP3 at 22050 Hz stops
// at 160 kb/s.
void TestTemplateConversion::converts_data()
{
    QTest::addColumn<bool>("args");
    QTest::addColumn<QString>("bitRate");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("throughQueue");

    QTest::newRow("with descriptions") << true << "96" << 22050 << 1 << false;
    QTest::newRow("without descriptions") << false << "320" << 32000 << 2 << false;
    QTest::newRow("with descriptions, through the queue") << true << "96" << 22050 << 1 << true;
    QTest::newRow("without descriptions, through the queue")
        << false << "320" << 32000 << 2 << true;
}

void TestTemplateConversion::converts()
{
    QFETCH(bool, args);
    QFETCH(QString, bitRate);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(bool, throughQueue);

    // Declared before the model and the frame, so the fixture templates are in place when those
    // are built and are released after them.
    testkit::ScopedResources resources(testkit::fixtureTemplates(args));
    QVERIFY(resources.ok());
    // Shared, because the queue further down takes the shared pointer, while the frame gets only
    // the raw one. The frame is declared later and so is destroyed first.
    auto model = QSharedPointer<ProfilesModel>::create();
    ProfileTemplateFrame frame;
    frame.setProfilesModel(model.data());
    QSignalSpy saved(&frame, &ProfileTemplateFrame::saved);
    QCOMPARE(frame.findChild<QComboBox*>("cbTemplate")->currentText(), QString("Standard"));

    frame.findChild<QPushButton*>("btnEdit")->click();
    auto* ab = qobject_cast<QComboBox*>(field(frame, "Bit rate"));
    auto* ar = qobject_cast<QSpinBox*>(field(frame, "Sample rate"));
    auto* ac = qobject_cast<QComboBox*>(field(frame, "Channels"));
    auto* vn = qobject_cast<QCheckBox*>(field(frame, "No video"));
    QVERIFY(ab && ar && ac && vn);
    // Looked up by item data, not by the text shown. A value the box lacks gives index -1, which
    // clears the selection.
    ab->setCurrentIndex(ab->findData(bitRate));
    ar->setValue(sampleRate);
    ac->setCurrentIndex(ac->findData(QString::number(channels)));
    // Never set by the test: the box has to come up checked from the template.
    QVERIFY(vn->isChecked());
    frame.findChild<QLineEdit*>("edName")->setText("Converted");
    frame.findChild<QDialogButtonBox*>("btns")->button(QDialogButtonBox::Save)->click();
    QCOMPARE(saved.size(), 1);

    // The signal's first argument is the id of the new profile, which finds its model index and
    // later ties the queue row to it.
    const QString profileId = saved.at(0).at(0).toString();
    const QModelIndex profile = model->idIndex.value(profileId);
    QVERIFY(profile.isValid());
    QCOMPARE(profile.data(ProfilesModel::ExtensionRole).toString(), QString("mp3"));
    const QStringList lstAudio = profile.data(ProfilesModel::AudioArgsRole).toStringList();
    const QStringList lstVideo = profile.data(ProfilesModel::VideoArgsRole).toStringList();
    const QStringList lstAdditional =
        profile.data(ProfilesModel::AdditionalArgsRole).toStringList();
    // With descriptions "-ab" sits among the audio arguments and "-vn" alone among the video ones.
    // Without them the video list is empty and "-vn" turns up in the additional list.
    QCOMPARE(lstAudio.contains("-ab"), args);
    QCOMPARE(lstVideo, args ? QStringList{"-vn"} : QStringList());
    QCOMPARE(lstAdditional.contains("-vn"), !args);

    QString output;
    if (throughQueue) {
        // A row with the profile's id, as the main window queues it.
        StatusModel queue(model);
        // Switched off before the row goes in, so that the profile and output folder are set on it
        // before start() is called.
        queue.setStartAuto(false);
        QVERIFY(queue.insertRow(0, source));
        const QModelIndex row = queue.index(0, 0);
        queue.sessionAddToCurrent(row);
        QVERIFY(queue.setData(row, profileId, QPreparedModel::ProfileIdRole));
        // The flag prints as 1 or 0, giving "queued-1" and "queued-0", so the two queue rows don't
        // write into the same folder.
        QVERIFY(queue.setData(row, QString("%1/queued-%2").arg(testkit::scratchPath()).arg(args),
                              QPreparedModel::OutputFolderRole));
        // Connected before the start, so the signal can't be missed. The wait below keeps the
        // event loop running for up to 60 seconds.
        QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
        queue.start();
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 60000));
        QVERIFY2(row.data(StatusModel::StateRole).toInt() == StatusModel::Complete,
                 qPrintable(row.data(StatusModel::MessagesRole).toStringList().join('\n')));
        output = row.data(StatusModel::OutputFileRole).toString();
        QCOMPARE(QFileInfo(output).suffix(), QString("mp3"));
    } else {
        output = QString("%1/converted-%2.%3")
                     .arg(testkit::scratchPath())
                     .arg(args)
                     .arg(profile.data(ProfilesModel::ExtensionRole).toString());
        QString error;
        // ffmpeg applies options placed between the input and the output name to the output, so
        // the three lists go there. "-y" keeps it from asking about an existing file.
        QVERIFY2(testkit::runFfmpeg(QStringList{"-i", source} + lstAdditional + lstVideo + lstAudio
                                        + QStringList{"-y", output},
                                    nullptr, &error),
                 qPrintable(error));
    }

    const QJsonObject probe = testkit::probe(output);
    const QList<QJsonObject> lstStreams = testkit::probeStreams(probe, "audio");
    QCOMPARE(lstStreams.size(), 1);
    QVERIFY(testkit::probeStreams(probe, "video").isEmpty());
    const QJsonObject stream = lstStreams.at(0);
    QCOMPARE(stream.value("codec_name").toString(), QString("mp3"));
    QCOMPARE(stream.value("sample_rate").toString().toInt(), sampleRate);
    QCOMPARE(stream.value("channels").toInt(), channels);
    // The probe gives bit and sample rates as strings but channels as a number. The profile counts
    // in kilobits, so "96" has to come out as exactly 96000.
    QCOMPARE(stream.value("bit_rate").toString().toInt(), bitRate.toInt() * 1000);
}

SONQUILL_TEST_MAIN(TestTemplateConversion)
#include "tst_templateconversion.moc"
