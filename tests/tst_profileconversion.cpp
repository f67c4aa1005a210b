// Every built-in profile converts a real file with the installed ffmpeg, given the
// argument list its roles build, and writes the codec, sample rate and channels it names.
// The model runs headless here, as the conversion engine uses it.
#include "builtinprofiles.h"
#include "testkit.h"

#include "profilesmodel.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QProcess>

#include <memory>
#include <vector>

namespace {

struct Conversion
{
    QStringList lstArgs;
    QString output;
    QString errors; // empty when ffmpeg succeeded
};

} // namespace

class TestProfileConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void converts_data();
    void converts();

private:
    QHash<QString, Conversion> conversions;
};

void TestProfileConversion::initTestCase()
{
    // Mono at 22050 Hz, so that every profile has to resample and remix.
    testkit::MediaSpec spec;
    spec.duration = 5.0;
    spec.channels = 1;
    spec.sampleRate = 22050;
    const QString source = testkit::makeMedia("source.wav", spec);
    QVERIFY(!source.isEmpty());

    ProfilesModel model;
    // Headless, the model answers without pictures.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    QStringList lstIds;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex indx = model.index(row, 0);
        const QString id = indx.data(ProfilesModel::ProfileIdRole).toString();
        Conversion conversion;
        conversion.output = QString("%1/%2.%3")
                                .arg(testkit::scratchPath(), id,
                                     indx.data(ProfilesModel::ExtensionRole).toString());
        // As the queue hands them over: the additional, video and audio options, the
        // stream map, then the output.
        conversion.lstArgs << "-nostdin"
                           << "-hide_banner"
                           << "-loglevel"
                           << "error"
                           << "-i" << source
                           << indx.data(ProfilesModel::AdditionalArgsRole).toStringList()
                           << indx.data(ProfilesModel::VideoArgsRole).toStringList()
                           << indx.data(ProfilesModel::AudioArgsRole).toStringList() << "-map"
                           << "0:0"
                           << "-y" << conversion.output;
        conversions.insert(id, conversion);
        lstIds << id;
    }

    // A few at a time: forty conversions one after the other take long.
    const int nParallel = 4;
    for (int first = 0; first < lstIds.size(); first += nParallel) {
        std::vector<std::unique_ptr<QProcess>> running;
        const QStringList lstBatch = lstIds.mid(first, nParallel);
        for (const QString& id : lstBatch) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(testkit::ffmpegPath(), conversions[id].lstArgs);
        }
        for (int i = 0; i < lstBatch.size(); ++i) {
            QProcess& ffmpeg = *running[i];
            const bool bDone = ffmpeg.waitForFinished(120000);
            if (!bDone || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
                conversions[lstBatch.at(i)].errors =
                    "ffmpeg failed: " + QString::fromUtf8(ffmpeg.readAllStandardError());
        }
    }
}

void TestProfileConversion::converts_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < testkit::builtinProfiles().size(); ++row)
        QTest::newRow(testkit::builtinProfiles().at(row).id) << row;
}

void TestProfileConversion::converts()
{
    QFETCH(int, row);
    const testkit::BuiltinProfile& expected = testkit::builtinProfiles().at(row);
    QVERIFY(conversions.contains(expected.id));
    const Conversion conversion = conversions.value(expected.id);
    QVERIFY2(conversion.errors.isEmpty(),
             qPrintable(conversion.errors + "\n" + conversion.lstArgs.join(' ')));

    const QJsonObject probe = testkit::probe(conversion.output);
    const QList<QJsonObject> lstAudio = testkit::probeStreams(probe, "audio");
    QCOMPARE(lstAudio.size(), 1);
    QVERIFY(testkit::probeStreams(probe, "video").isEmpty());
    QCOMPARE(lstAudio.at(0).value("codec_name").toString(), QString(expected.probedCodec));
    QCOMPARE(lstAudio.at(0).value("sample_rate").toString().toInt(), expected.ar);
    QCOMPARE(lstAudio.at(0).value("channels").toInt(), expected.ac);
    const double duration =
        probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(qAbs(duration - 5.0) < 0.2, qPrintable(QString::number(duration)));
}

SONQUILL_TEST_CORE_MAIN(TestProfileConversion)
#include "tst_profileconversion.moc"
