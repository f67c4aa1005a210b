// The main window over a share that stopped answering (a FUSE folder whose daemon never
// answers, as a hard NFS mount whose server went away): rows of its files are painted,
// clicked, shown in the information window and in the file manager, and started; files are
// started into it, its folders are scanned and dropped. The window's thread never waits on it,
// and the program ends soon after its window closes, while the scan, the drop's sorting, the
// extraction, the look for the file manager or a row's start or finish still waits there,
// without the destructors of its statics running under that work.
#include "stalledshare.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

class TestStalledWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shareFreezesNothing_data();
    void shareFreezesNothing();
};

void TestStalledWindow::shareFreezesNothing_data()
{
    QTest::addColumn<QString>("what"); // as windowchild takes it
    QTest::newRow("a click on a row of it") << "rows";
    QTest::newRow("its information") << "info";
    QTest::newRow("Locate source") << "locate";
    QTest::newRow("Start with its files") << "start";
    QTest::newRow("Start into it") << "output";
    QTest::newRow("a row finished into it") << "finishing";
    QTest::newRow("a folder scan of it") << "scan";
    QTest::newRow("a drop of it, cancelled") << "drop";
}

void TestStalledWindow::shareFreezesNothing()
{
    QFETCH(QString, what);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    stalledshare::StalledShare share(testkit::scratchPath("share " + what));
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));

    QProcess child;
    stalledshare::prepareChild(child);
    child.start(QCoreApplication::applicationDirPath() + "/windowchild", {what, share.path()});
    QByteArray out;
    const bool bClosing = QTest::qWaitFor(
        [&] {
            child.waitForReadyRead(50);
            out += child.readAllStandardOutput();
            return out.contains("closing\n") || child.state() == QProcess::NotRunning;
        },
        60000);
    QElapsedTimer clock;
    clock.start();
    const bool bEnded =
        bClosing && (child.state() == QProcess::NotRunning || child.waitForFinished(20000));
    const qint64 nElapsed = clock.elapsed();
    out += child.readAllStandardOutput();
    if (!bEnded) {
        // Where each of its threads waits, for the failure's text.
        const QString tasks = QString("/proc/%1/task").arg(child.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stack(tasks + "/" + task + "/stack");
            QFile comm(tasks + "/" + task + "/comm");
            if (stack.open(QIODevice::ReadOnly) && comm.open(QIODevice::ReadOnly))
                out += "\n" + comm.readAll() + stack.readAll();
        }
        share.cut();
        child.kill();
        child.waitForFinished();
    }
    QVERIFY2(bClosing && out.contains("closing\n"),
             qPrintable(out + " exit " + QString::number(child.exitCode())));
    QVERIFY2(bEnded, out.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // What still waits on the share never meets the statics' destructors.
    QVERIFY2(!out.contains("statics under work"), out.constData());
    auto measure = [text = "\n" + out](const QByteArray& name) {
        const qsizetype at = text.indexOf("\n" + name + " ");
        return at < 0 ? -2 : text.mid(at + name.size() + 2).split('\n').value(0).toLongLong();
    };
    // A wait on the share lasts as long as the share. The rest of a gap is painting, and on a
    // loaded machine the wait for a core, which the blocked time leaves out; where the kernel
    // does not tell it, the gap stands in, with room for the painting.
    const qint64 nWait = measure("wait");
    if (nWait == -1) {
        const qint64 nGap = measure("gap");
        QVERIFY2(nGap >= 0 && nGap < 200, out.constData());
    } else {
        QVERIFY2(nWait >= 0 && nWait < 100, out.constData());
    }
    // Its own waits at the close are a second at most; one on the share would last until
    // the kill above.
    QVERIFY2(nElapsed < 5000, qPrintable(QString::number(nElapsed)));
}

SONQUILL_TEST_CORE_MAIN(TestStalledWindow)

#include "tst_stalledwindow.moc"
