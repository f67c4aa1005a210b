// The drop window sorts real dropped paths into accepted files and folders, in drop
// order, hands them on once, then the dropped files of types it does not take, and
// closes; folders it hands on are scanned by the add-folder window.
#include "testkit.h"

#include "adddropframe.h"
#include "addfolderframe.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

const QStringList patterns{"*.wav", "*.mp3", "*.aac", "*.m4a", "*.flac"};

} // namespace

// The slots share one tree under dir, which initTestCase() builds once and the others only read.
// The rows of drop_data() hold names relative to it, and drop() puts dir in front of them.
class TestAddDropFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void drop_data();
    void drop();
    void form();
    void droppedFoldersAreScanned();

private:
    QString dir;
};

void TestAddDropFrame::initTestCase()
{
    dir = testkit::scratchPath() + "/drop";
    QVERIFY(testkit::makeTree(dir, {"a.mp3", "b.flac", "SONG.MP3", "notes.txt", "folder/x.mp3",
                                    "other/y.wav", "other/z.txt", "<b>x</b>.mp3", "archive.mp3.zip",
                                    "clip.webm", "song.opus"}));
    // The link targets are relative, so they resolve from the folder the links lie in: "folder" is
    // dir + "/folder".
    QVERIFY(QFile::link("folder", dir + "/folderlink"));
    QVERIFY(QFile::link("a.mp3", dir + "/filelink.mp3"));
    // A symbolic link can be made to a target that does not exist, which gives an entry with an
    // accepted name and no file behind it.
    QVERIFY(QFile::link("nowhere.mp3", dir + "/broken.mp3"));
    // The name fits *.mp3, so only the kind of the entry can keep it out. Opening a FIFO to read
    // would block until something writes to it.
    QCOMPARE(::mkfifo(QFile::encodeName(dir + "/pipe.mp3").constData(), 0600), 0);
}

void TestAddDropFrame::drop_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    // The files left out for their type: whatever the user dropped, a text as well.
    QTest::addColumn<QStringList>("unsupported");

    QTest::newRow("two files and a folder, in drop order")
        << QStringList{"b.flac", "a.mp3", "folder"} << QStringList{"b.flac", "a.mp3"}
        << QStringList{"folder"} << QStringList();
    QTest::newRow("an extension in upper case")
        << QStringList{"SONG.MP3"} << QStringList{"SONG.MP3"} << QStringList() << QStringList();
    QTest::newRow("links to a folder and to a file")
        << QStringList{"folderlink", "filelink.mp3"} << QStringList{"filelink.mp3"}
        << QStringList{"folderlink"} << QStringList();
    // Only notes.txt and archive.mp3.zip are told as unsupported, being real files of another
    // type. The missing file, the broken link and the FIFO all have accepted names and are dropped
    // without a word.
    QTest::newRow("missing, broken link, not accepted, a FIFO: nothing")
        << QStringList{"gone.mp3", "broken.mp3", "notes.txt", "archive.mp3.zip", "pipe.mp3"}
        << QStringList() << QStringList() << QStringList{"notes.txt", "archive.mp3.zip"};
    QTest::newRow("WebM and Opus beside an accepted file")
        << QStringList{"clip.webm", "a.mp3", "song.opus"} << QStringList{"a.mp3"} << QStringList()
        << QStringList{"clip.webm", "song.opus"};
    // Files and folders are mixed here, and each list keeps its own drop order: a.mp3 before
    // SONG.MP3, other before folder.
    QTest::newRow("everything mixed")
        << QStringList{"other", "notes.txt", "a.mp3", "pipe.mp3", "gone.mp3", "folder", "SONG.MP3"}
        << QStringList{"a.mp3", "SONG.MP3"} << QStringList{"other", "folder"}
        << QStringList{"notes.txt"};
}

void TestAddDropFrame::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, unsupported);
    auto full = [this](const QStringList& names) {
        QStringList lst;
        for (const QString& name : names)
            lst << dir + "/" + name;
        return lst;
    };

    // The frame lives on the heap because it deletes itself when it closes, and the null QPointer
    // tells the test that this happened.
    auto* frame = new AddDropFrame;
    frame->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    frame->setWindowModality(Qt::WindowModal);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AddDropFrame> watch(frame);
    QSignalSpy spy(frame, &AddDropFrame::finished);
    QSignalSpy unsupportedSpy(frame, &AddDropFrame::unsupportedFiles);
    // Holds how many finished signals the spy had when unsupportedFiles came: 1 is the right
    // order, 0 would mean it came too early, and -1 that it never came.
    int nFinishedBeforeUnsupported = -1;
    connect(frame, &AddDropFrame::unsupportedFiles, this,
            [&]() { nFinishedBeforeUnsupported = int(spy.size()); });
    // The label has to be read while finished is being sent, as the frame and its label are gone
    // by the time the wait below ends.
    QString labelAtFinish;
    connect(frame, &AddDropFrame::finished, this,
            [&]() { labelAtFinish = frame->findChild<QLabel*>("lblFiles")->text(); });
    frame->init(full(dropped), patterns);
    frame->show();
    // Waiting for the deletion rather than for a signal means that everything the frame had to
    // send is in the spies, so a second finished would show in the count.
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), full(files));
    QCOMPARE(spy.at(0).at(1).toStringList(), full(folders));
    // Told once, after the accepted files and folders were handed on.
    if (unsupported.isEmpty()) {
        QCOMPARE(unsupportedSpy.size(), 0);
    } else {
        QCOMPARE(unsupportedSpy.size(), 1);
        QCOMPARE(unsupportedSpy.at(0).at(0).toStringList(), full(unsupported));
        QCOMPARE(nFinishedBeforeUnsupported, 1);
    }
    // The label shows the last path looked at until the pop-up closes.
    QCOMPARE(labelAtFinish, full(dropped).last());
}

void TestAddDropFrame::form()
{
    AddDropFrame frame;
    QCOMPARE(frame.windowTitle(), QString("Frame"));
    QCOMPARE(frame.findChild<QLabel*>("txtAdding")->text(), QString("Adding files..."));
    auto* lblFiles = frame.findChild<QLabel*>("lblFiles");
    QVERIFY(lblFiles->text().isEmpty());
    // A file name with markup in it shows as it is.
    QCOMPARE(lblFiles->textFormat(), Qt::PlainText);
    // This frame is never shown: init() alone sets the sorting going. The spy is made first so
    // that it cannot miss the signal.
    QSignalSpy spy(&frame, &AddDropFrame::finished);
    frame.init({dir + "/<b>x</b>.mp3"}, patterns);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(lblFiles->text(), dir + "/<b>x</b>.mp3");
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{dir + "/<b>x</b>.mp3"});
}

void TestAddDropFrame::droppedFoldersAreScanned()
{
    // What the main window does with a drop: the files go to the batch, the folders to
    // the add-folder window, whose scan hands their files on.
    AddDropFrame drop;
    QSignalSpy dropSpy(&drop, &AddDropFrame::finished);
    drop.init({dir + "/a.mp3", dir + "/folder", dir + "/other"}, patterns);
    QTRY_COMPARE_WITH_TIMEOUT(dropSpy.size(), 1, 10000);
    QCOMPARE(dropSpy.at(0).at(0).toStringList(), QStringList{dir + "/a.mp3"});
    const QStringList lstFolders = dropSpy.at(0).at(1).toStringList();

    // The filter text is built from the same patterns, "All supported (*.wav *.mp3 *.aac *.m4a
    // *.flac)", so both windows accept the same types.
    AddFolderFrame frame(lstFolders, "All supported (" + patterns.join(' ') + ")",
                         QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    QSignalSpy spy(&frame, &AddFolderFrame::addFiles);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QTest::mouseClick(frame.findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    // This frame is on the stack and does not delete itself, so its end shows in its being hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 10000);
    // One addFiles comes for each dropped folder, in drop order. Neither folder has subfolders, so
    // the count is two whether or not the scan is recursive, and other/z.txt is left out by the
    // filter.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{dir + "/folder/x.mp3"});
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList{dir + "/other/y.wav"});
}

SONQUILL_TEST_MAIN(TestAddDropFrame)
#include "tst_adddropframe.moc"
