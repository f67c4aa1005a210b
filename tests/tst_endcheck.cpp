// The end check from plain lengths, no queue: what the encoder may pad or trim at each sample
// rate, the time before a Matroska source's first timestamp, and a source whose length is
// estimated or not known, which no output length can make whole.
#include "endcheck.h"
#include "mediafileinfo.h"
#include "testkit.h"

class TestEndCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judge_data();
    void judge();
};

void TestEndCheck::judge_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("source");
    QTest::addColumn<double>("leadIn");
    QTest::addColumn<bool>("outputRead");
    QTest::addColumn<double>("output");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<double>("shortBy");

    const int exact = MediaFileInfo::LengthExact;
    const int whole = int(endcheck::Verdict::Whole);
    const int shorter = int(endcheck::Verdict::OutputShort);
    QTest::newRow("as long") << exact << 600.0 << 0.0 << true << 600.0 << 44100 << whole << 0.0;
    QTest::newRow("longer by the padding")
        << exact << 600.0 << 0.0 << true << 600.05 << 44100 << whole << 0.0;
    // An AAC frame and its priming at 44.1 kHz.
    QTest::newRow("short by 3072 samples at 44.1 kHz")
        << exact << 600.0 << 0.0 << true << 600.0 - 3072.0 / 44100 << 44100 << whole << 0.0;
    QTest::newRow("short by 0.3 s at 44.1 kHz")
        << exact << 600.0 << 0.0 << true << 599.7 << 44100 << shorter << 0.3;
    // The same frames take far longer at 8 kHz.
    QTest::newRow("short by 3072 samples at 8 kHz")
        << exact << 600.0 << 0.0 << true << 600.0 - 3072.0 / 8000 << 8000 << whole << 0.0;
    QTest::newRow("read error at 98.5 %")
        << exact << 600.0 << 0.0 << true << 591.0 << 44100 << shorter << 9.0;
    QTest::newRow("read error at 98.5 %, no sample rate")
        << exact << 600.0 << 0.0 << true << 591.0 << 0 << shorter << 9.0;
    QTest::newRow("nothing written")
        << exact << 600.0 << 0.0 << true << 0.0 << 44100 << shorter << 600.0;
    QTest::newRow("whole after a lead-in of 100 s")
        << exact << 130.0 << 100.0 << true << 30.0 << 44100 << whole << 0.0;
    QTest::newRow("short after a lead-in of 100 s")
        << exact << 130.0 << 100.0 << true << 20.0 << 44100 << shorter << 110.0;
    QTest::newRow("output unread") << exact << 600.0 << 0.0 << false << 0.0 << 44100
                                   << int(endcheck::Verdict::OutputUnread) << 0.0;
    QTest::newRow("estimated") << int(MediaFileInfo::LengthEstimated) << 600.0 << 0.0 << true
                               << 600.0 << 44100 << int(endcheck::Verdict::SourceEstimated) << 0.0;
    QTest::newRow("not known") << int(MediaFileInfo::LengthUnknown) << 600.0 << 0.0 << true << 600.0
                               << 44100 << int(endcheck::Verdict::SourceUnknown) << 0.0;
    QTest::newRow("exact, but no length") << exact << 0.0 << 0.0 << true << 600.0 << 44100
                                          << int(endcheck::Verdict::SourceUnknown) << 0.0;
}

void TestEndCheck::judge()
{
    QFETCH(int, kind);
    QFETCH(double, source);
    QFETCH(double, leadIn);
    QFETCH(bool, outputRead);
    QFETCH(double, output);
    QFETCH(int, sampleRate);
    QFETCH(int, verdict);
    QFETCH(double, shortBy);

    endcheck::Lengths lengths;
    lengths.sourceKind = kind;
    lengths.source = source;
    lengths.sourceLeadIn = leadIn;
    lengths.outputRead = outputRead;
    lengths.output = output;
    lengths.sampleRate = sampleRate;
    const endcheck::Judgement judgement = endcheck::judge(lengths);
    QCOMPARE(int(judgement.verdict), verdict);
    QVERIFY2(qAbs(judgement.shortBy - shortBy) < 1e-6,
             qPrintable(QString::number(judgement.shortBy)));
}

SONQUILL_TEST_CORE_MAIN(TestEndCheck)

#include "tst_endcheck.moc"
