// Files entering the batch through the main window: the accepted types as the open dialog
// offers them (also in another run), what each filter lets through in any letter case, the
// dialog's remembered folder and filter, files and folders dropped on the window, and the one
// message that names the files left out for their type.
#include "dialogkit.h"
#include "mainwindowfixture.h"
#include "stalledshare.h"
#include "testkit.h"

#include "adddropframe.h"
#include "addfolderframe.h"
#include "mainwindow.h"
#include "platform.h"
#include "statusmodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QWindow>

using namespace windowfixture;

namespace {

const char* const filterOutVariable = "SONQUILL_FILTER_OUT";

// Opens the window's "Add files" dialog as the action does and returns it.
QFileDialog* openDialog(MainWindow& window)
{
    action(window, "actAddFile")->trigger();
    return window.findChild<QFileDialog*>();
}

// The patterns of a filter entry "label (p1 p2)".
QStringList patternsOf(const QString& strEntry)
{
    const int open = int(strEntry.lastIndexOf('('));
    return strEntry.mid(open + 1, strEntry.size() - open - 2).split(' ');
}

// The names the dialog shows in its folder now.
QStringList shownNames(QFileDialog* dialog)
{
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model)
        return {};
    const QModelIndex root = model->index(dialog->directory().absolutePath());
    QStringList lst;
    for (int row = 0; row < model->rowCount(root); ++row)
        lst << model->index(row, 0, root).data().toString();
    lst.sort();
    return lst;
}

// Whether the dialog's model reported the folder read whole.
bool folderLoaded(const QSignalSpy& loaded, const QString& strFolder)
{
    const QString strWanted = QFileInfo(strFolder).canonicalFilePath();
    for (const QList<QVariant>& args : loaded)
        if (QFileInfo(args.at(0).toString()).canonicalFilePath() == strWanted)
            return true;
    return false;
}

// The entry of the dialog's filters that shows the label: the dialog selects by entry.
QString entryOf(QFileDialog* dialog, const QString& strLabel)
{
    for (const QString& strEntry : dialog->nameFilters())
        if (strEntry.startsWith(strLabel + " ("))
            return strEntry;
    return QString();
}

// Drags the URLs onto the window and drops them, as the desktop does: a drop reaches only
// the widget that accepted the drag. False when the drag or the drop was refused.
bool dropOn(QWidget& target, const QList<QUrl>& lstUrls)
{
    QMimeData data;
    data.setUrls(lstUrls);
    const QPointF pos(target.width() / 2, target.height() / 2);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
        return false;
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// The message box the window shows next; null when none shows.
QPointer<QMessageBox> shownBox(QWidget& window)
{
    QPointer<QMessageBox> box;
    const bool bShown = QTest::qWaitFor(
        [&] {
            box = window.findChild<QMessageBox*>();
            return !box.isNull() && box->isVisible();
        },
        20000);
    return bShown ? box : nullptr;
}

} // namespace

class TestMainWindowFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void filter();
    void filterMatches_data();
    void filterMatches();
    void dialogChoice();
    void dialogCancelled();
    void dialogOfStalledFolder();
    void dialogUnsupported();
    void typedNames_data();
    void typedNames();
    void drop();
    void dropUnsupported();
    void dropNothingLocal();
    void dragDuringSession();

private:
    QString strTypes; // clip.mjpeg, SONG.MP3, song.flac, notes.txt
    QString strSong;  // a real MP3
};

void TestMainWindowFiles::initTestCase()
{
    strTypes = testkit::scratchPath() + "/types";
    QVERIFY(testkit::makeTree(strTypes, {"clip.mjpeg", "SONG.MP3", "song.flac", "notes.txt"}));
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.5;
    strSong = testkit::makeMedia("song.mp3", spec);
    QVERIFY(!strSong.isEmpty());
}

void TestMainWindowFiles::init()
{
    testkit::usePreferences();
}

void TestMainWindowFiles::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<AddDropFrame*>(widget))
            delete widget;
}

void TestMainWindowFiles::filter()
{
    MainWindow window;
    QFileDialog* dialog = openDialog(window);
    QVERIFY(dialog);
    const QStringList lstFilters = dialog->nameFilters();

    // Another run writes what it was offered, so that both runs can be compared.
    if (qEnvironmentVariableIsSet(filterOutVariable)) {
        QVERIFY(testkit::writeFile(qEnvironmentVariable(filterOutVariable),
                                   lstFilters.join('\n').toUtf8()));
        return;
    }

    // Three group entries, then the table's entries.
    QVERIFY(lstFilters.size() > 3);
    QVERIFY(lstFilters.at(0).startsWith("All supported ("));
    QVERIFY(lstFilters.at(1).startsWith("Audio files ("));
    QVERIFY(lstFilters.at(2).startsWith("Video files ("));
    QVERIFY(!lstFilters.contains("All files (*)"));
    const QStringList lstAll = patternsOf(lstFilters.at(0));
    const QStringList lstAudio = patternsOf(lstFilters.at(1));
    const QStringList lstVideo = patternsOf(lstFilters.at(2));
    const QSet<QString> audioSet(lstAudio.cbegin(), lstAudio.cend());
    const QSet<QString> videoSet(lstVideo.cbegin(), lstVideo.cend());

    // Each pattern stands once in each group, in no group but its own, and "All supported"
    // holds the audio patterns and then the video ones.
    QCOMPARE(audioSet.size(), lstAudio.size());
    QCOMPARE(videoSet.size(), lstVideo.size());
    QVERIFY(!audioSet.intersects(videoSet));
    QCOMPARE(lstAll, lstAudio + lstVideo);

    // The table's entries: audio ones first, then video ones, each of its group alone, and
    // together they name exactly the patterns of their group.
    const QStringList lstTable = lstFilters.mid(3);
    QSet<QString> audioSeen;
    QSet<QString> videoSeen;
    bool bVideoStarted = false;
    for (const QString& strEntry : lstTable) {
        const QStringList lstPatterns = patternsOf(strEntry);
        QVERIFY2(!lstPatterns.isEmpty(), qPrintable(strEntry));
        const QSet<QString> entrySet(lstPatterns.cbegin(), lstPatterns.cend());
        if (!bVideoStarted && !audioSet.contains(entrySet))
            bVideoStarted = true;
        QVERIFY2((bVideoStarted ? videoSet : audioSet).contains(entrySet), qPrintable(strEntry));
        (bVideoStarted ? videoSeen : audioSeen).unite(entrySet);
    }
    QCOMPARE(audioSeen, audioSet);
    QCOMPARE(videoSeen, videoSet);
    // Patterns named by two video entries are listed once in their group.
    for (const char* pattern : {"*.vob", "*.mpg", "*.mpeg"})
        QCOMPARE(lstVideo.count(pattern), 1);

    // Entries keep their words and the table's order: WAV first, RealMedia last.
    QCOMPARE(lstTable.first(), QString("WAV files (*.wav)"));
    QCOMPARE(lstTable.last(), QString("RealMedia files (*.rm)"));
    for (const char* entry : {"AAC files (*.aac *.m4a)", "DTS files (*.dts)", "3GPP files (*.3gp)",
                              "Microsoft Digital video recording (*.dvr-ms)",
                              "MPEG Video files (*.mpg *.mpeg *.mpa *.dat *.vob)"})
        QVERIFY2(lstTable.contains(entry), entry);
    QVERIFY(lstTable.indexOf("DTS files (*.dts)") < lstTable.indexOf("3GPP files (*.3gp)"));

    // Another process, with its own hash seed, offers the very same text.
    const QString strOut = testkit::scratchPath() + "/filter-of-another-run.txt";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(filterOutVariable, strOut);
    environment.remove("QT_HASH_SEED");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"filter"});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(testkit::readFile(strOut)).split('\n'), lstFilters);
}

void TestMainWindowFiles::filterMatches_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("all supported")
        << "All supported" << QStringList{"SONG.MP3", "clip.mjpeg", "song.flac"};
    QTest::newRow("audio files") << "Audio files" << QStringList{"SONG.MP3", "song.flac"};
    QTest::newRow("video files") << "Video files" << QStringList{"clip.mjpeg"};
    QTest::newRow("MJPEG") << "MJPEG Video files" << QStringList{"clip.mjpeg"};
    QTest::newRow("MP3") << "MP3 files" << QStringList{"SONG.MP3"};
    QTest::newRow("WAV") << "WAV files" << QStringList{};
}

void TestMainWindowFiles::filterMatches()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QSettings().setValue("lastFileDir", strTypes + "/");
    MainWindow window;
    QFileDialog* dialog = openDialog(window);
    QVERIFY(dialog);
    // The folder is read in the background and reported through the event loop, which has
    // not run since the dialog opened: the report cannot pass unseen.
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    // It moves there once the folder answered, off the window's thread.
    QTRY_COMPARE(dialog->directory().absolutePath(), strTypes);
    dialog->selectNameFilter(entryOf(dialog, filter));
    QCOMPARE(dialog->selectedNameFilter(), filter);
    QTRY_COMPARE(shownNames(dialog), shown);
    // Nothing else turns up once the folder has been read whole and the model has sorted
    // in what came last (on a zero timer).
    QTRY_VERIFY(folderLoaded(loaded, strTypes));
    QCoreApplication::processEvents();
    QCOMPARE(shownNames(dialog), shown);
}

void TestMainWindowFiles::dialogChoice()
{
    const QString strMusic = QDir::homePath() + "/Music";
    QVERIFY(QDir().mkpath(strMusic));
    const QString strA = testkit::scratchPath() + "/Music/A";
    const QString strB = testkit::scratchPath() + "/Music/B";
    QVERIFY(QDir().mkpath(strA) && QDir().mkpath(strB));
    QVERIFY(QFile::copy(strSong, strA + "/x.mp3"));
    QVERIFY(QFile::copy(strSong, strB + "/y.mp3"));

    MainWindow window;
    window.show();
    QPointer<QFileDialog> dialog = openDialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString("Add files"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
    QVERIFY(dialog->isVisible());
    // The first time: the music folder and the first filter.
    QTRY_COMPARE(dialog->directory().absolutePath(), strMusic);
    QVERIFY(dialog->selectedNameFilter().startsWith("All supported"));

    dialog->selectNameFilter("FLAC files (*.flac)");
    QCOMPARE(dialog->selectedNameFilter(), QString("FLAC files"));
    dialog->setDirectory(strA);
    dialog->findChild<QLineEdit*>("fileNameEdit")
        ->setText(QString("\"%1\" \"%2\"").arg(strA + "/x.mp3", strB + "/y.mp3"));
    static_cast<QDialog*>(dialog.data())->accept();
    QTRY_VERIFY(dialog.isNull());

    QCOMPARE(rowPaths(*window.queue()), (QStringList{strA + "/x.mp3", strB + "/y.mp3"}));
    QCOMPARE(QSettings().value("lastFileDir").toString(), strA + "/");
    QCOMPARE(QSettings().value("lastFileFilter").toString(), QString("FLAC files"));

    // The next dialog starts where the last one ended, with its filter; the same file
    // chosen again makes a row of its own.
    dialog = openDialog(window);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->directory().absolutePath(), strA);
    QCOMPARE(dialog->selectedNameFilter(), QString("FLAC files"));
    dialog->selectNameFilter("MP3 files (*.mp3)");
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("x.mp3");
    static_cast<QDialog*>(dialog.data())->accept();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(rowPaths(*window.queue()),
             (QStringList{strA + "/x.mp3", strB + "/y.mp3", strA + "/x.mp3"}));
    QCOMPARE(QSettings().value("lastFileFilter").toString(), QString("MP3 files"));
}

void TestMainWindowFiles::dialogCancelled()
{
    MainWindow window;
    QPointer<QFileDialog> dialog = openDialog(window);
    QVERIFY(dialog);
    dialog->setDirectory(strTypes);
    dialog->reject();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(window.queue()->rowCount(), 0);
    QVERIFY(!QSettings().contains("lastFileDir"));
    QVERIFY(!QSettings().contains("lastFileFilter"));
}

// The folder of the last files added lies on a share that stopped answering: the dialog opens
// in the home folder without the window's thread waiting there.
void TestMainWindowFiles::dialogOfStalledFolder()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString share = testkit::scratchPath("share");
    stalledshare::StalledShare stalled(share);
    if (!stalled.error().isEmpty())
        QSKIP(qPrintable(stalled.error()));
    QSettings().setValue("lastFileDir", share + "/music/");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Should the window's thread wait on the share, the cut ends the wait after a while.
    stalledshare::Watchdog watchdog([&stalled] { stalled.cut(); }, 10000);
    stalledshare::GapMeter meter;
    QPointer<QFileDialog> dialog = openDialog(window);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    const qint64 nWait = meter.longestWait();
    watchdog.disarm();
    QVERIFY2(nWait < 100, qPrintable(QString::number(nWait)));
    QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
    dialog->reject();
    QTRY_VERIFY(dialog.isNull());
}

void TestMainWindowFiles::dialogUnsupported()
{
    // The dialog shows only the accepted types, but a name typed into it passes.
    const QString strFolder = testkit::scratchPath() + "/typed";
    QVERIFY(testkit::makeTree(strFolder, {"clip.webm"}));
    QVERIFY(QFile::copy(strSong, strFolder + "/x.mp3") || QFileInfo::exists(strFolder + "/x.mp3"));

    MainWindow window;
    window.show();
    QPointer<QFileDialog> dialog = openDialog(window);
    QVERIFY(dialog);
    dialog->setDirectory(strFolder);
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"clip.webm\" \"x.mp3\"");
    static_cast<QDialog*>(dialog.data())->accept();
    QTRY_VERIFY(dialog.isNull());

    QCOMPARE(rowPaths(*window.queue()), QStringList{strFolder + "/x.mp3"});
    QPointer<QMessageBox> box = shownBox(window);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Add files"));
    QCOMPARE(box->text(),
             QString("This file was not added, because its type is not supported:\n\nclip.webm"));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());
}

void TestMainWindowFiles::typedNames_data()
{
    QTest::addColumn<QString>("filter");        // the filter chosen in the dialog
    QTest::addColumn<QString>("typed");         // the text of its name field
    QTest::addColumn<QStringList>("selected");  // what the dialog itself hands back
    QTest::addColumn<QStringList>("added");     // the rows, by name
    QTest::addColumn<QString>("message");       // empty: no message

    const QString unsupported = "This file was not added, because its type is not supported:\n";
    const QString missing = "This file was not added, because it was not found:\n";
    QTest::newRow("a type not supported")
        << "All supported" << "\"song1.mp3\" \"clip.webm\"" << QStringList{"song1.mp3"}
        << QStringList{"song1.mp3"} << unsupported + "\nclip.webm";
    QTest::newRow("a supported type the filter hides")
        << "MP3 files" << "\"song1.mp3\" \"song2.flac\"" << QStringList{"song1.mp3"}
        << QStringList{"song1.mp3", "song2.flac"} << "";
    QTest::newRow("a name of no file")
        << "All supported" << "\"song1.mp3\" \"gone.mp3\"" << QStringList{"song1.mp3"}
        << QStringList{"song1.mp3"} << missing + "\ngone.mp3";
    QTest::newRow("both, and a path elsewhere")
        << "MP3 files" << "\"song1.mp3\" \"clip.webm\" \"gone.mp3\" \"../other/song3.flac\""
        << QStringList{"song1.mp3", "song3.flac"} << QStringList{"song1.mp3", "song3.flac"}
        << unsupported + "\nclip.webm\n\n" + missing + "\ngone.mp3";
}

// A name typed in the dialog's name field is added or named in the message, also when
// the dialog, having found a file of the list for another name, hands back only that one.
void TestMainWindowFiles::typedNames()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, added);
    QFETCH(QString, message);

    const QString strFolder = testkit::scratchPath("typed-names") + "/music";
    const QString strOther = testkit::scratchPath("typed-names") + "/other";
    QVERIFY(QDir().mkpath(strFolder) && QDir().mkpath(strOther));
    for (const QString& name : {strFolder + "/song1.mp3", strFolder + "/song2.flac",
                                strOther + "/song3.flac"})
        QVERIFY(QFileInfo::exists(name) || QFile::copy(strSong, name));
    QVERIFY(testkit::makeTree(strFolder, {"clip.webm"}));

    MainWindow window;
    window.show();
    QPointer<QFileDialog> dialog = openDialog(window);
    QVERIFY(dialog);
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(strFolder);
    dialog->selectNameFilter(entryOf(dialog, filter));
    QTRY_VERIFY(folderLoaded(loaded, strFolder));
    QTRY_VERIFY(shownNames(dialog).contains("song1.mp3"));
    // Typing selects the files of the list it names; those the list does not show are left
    // out of what the dialog hands back.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    QStringList lstSelected;
    for (const QString& path : dialog->selectedFiles())
        lstSelected << QFileInfo(path).fileName();
    QCOMPARE(lstSelected, selected);
    static_cast<QDialog*>(dialog.data())->accept();
    QTRY_VERIFY(dialog.isNull());

    QStringList lstAdded;
    for (const QString& path : rowPaths(*window.queue()))
        lstAdded << QFileInfo(path).fileName();
    QCOMPARE(lstAdded, added);
    if (message.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(!window.findChild<QMessageBox*>());
        return;
    }
    QPointer<QMessageBox> box = shownBox(window);
    QVERIFY(box);
    QCOMPARE(box->text(), message);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());
}

void TestMainWindowFiles::drop()
{
    const QString strFolder = testkit::scratchPath() + "/dropped folder";
    QVERIFY(testkit::makeTree(strFolder, {"inner.mp3"}));
    const QString strOdd = testkit::scratchPath() + "/my song ü.mp3";
    QVERIFY(QFile::copy(strSong, strOdd) || QFileInfo::exists(strOdd));
    const QString strNotes = strTypes + "/notes.txt";

    MainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(dropOn(window, {QUrl::fromLocalFile(strFolder), QUrl::fromLocalFile(strOdd),
                            QUrl::fromLocalFile(strNotes), QUrl("http://example.org/song.mp3")}));

    // The drop window sorts the paths, modal over the main window though it has no parent.
    AddDropFrame* frame = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<AddDropFrame*>(widget))
            frame = found;
    QVERIFY(frame);
    QVERIFY(!frame->parentWidget());
    QCOMPARE(frame->windowFlags(), platform::modalWindowFlags(Qt::Window | Qt::FramelessWindowHint
                                                              | Qt::CustomizeWindowHint));
    QCOMPARE(frame->windowModality(), Qt::WindowModal);
    QVERIFY(frame->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(frame->windowHandle());
    // A dialog with the main window as its transient parent stays above it on X11.
    QCOMPARE(frame->windowHandle()->transientParent(), window.windowHandle());
    QCOMPARE(frame->windowHandle()->type(), Qt::Dialog);
    QCOMPARE(frame->pos(), QPoint(window.x() + (window.width() - frame->width()) / 2,
                                  window.y() + (window.height() - frame->height()) / 2));
    QPointer<AddDropFrame> guard(frame);

    // One row, the file with a blank and an umlaut; then the folder in the add-folder window.
    QTRY_VERIFY(window.findChild<AddFolderFrame*>());
    QCOMPARE(rowPaths(*window.queue()), QStringList{strOdd});
    QTRY_VERIFY(guard.isNull());
    auto* addFolder = window.findChild<AddFolderFrame*>();
    auto* cbFolder = addFolder->findChild<QComboBox*>("cbFolder");
    QVERIFY(cbFolder);
    QCOMPARE(QDir::cleanPath(cbFolder->currentText()), QDir::cleanPath(strFolder));
}

void TestMainWindowFiles::dropUnsupported()
{
    const QString strDir = testkit::scratchPath() + "/unsupported";
    const QStringList lstLeftOut{"clip.webm", "<b>loud<b> song.opus", "a.mka", "b.mka", "c.mka",
                                 "d.mka"};
    QVERIFY(testkit::makeTree(strDir,
                              lstLeftOut + QStringList{"folder/inner.opus", "folder/cover.jpg"}));
    QVERIFY(QFile::copy(strSong, strDir + "/x.mp3") || QFileInfo::exists(strDir + "/x.mp3"));
    QVERIFY(QFile::copy(strSong, strDir + "/folder/inner.mp3")
            || QFileInfo::exists(strDir + "/folder/inner.mp3"));
    QList<QUrl> lstUrls{QUrl::fromLocalFile(strDir + "/x.mp3")};
    for (const QString& strName : lstLeftOut)
        lstUrls << QUrl::fromLocalFile(strDir + "/" + strName);
    lstUrls << QUrl::fromLocalFile(strDir + "/folder");

    MainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(dropOn(window, lstUrls));

    // The accepted file is added and the folder offered; one message names the rest, a few
    // of them by name, markup and all.
    QPointer<QMessageBox> box = shownBox(window);
    QVERIFY(box);
    QCOMPARE(rowPaths(*window.queue()), QStringList{strDir + "/x.mp3"});
    auto* addFolder = window.findChild<AddFolderFrame*>();
    QVERIFY(addFolder);
    QCOMPARE(box->text(), QString("6 files were not added, because their type is not supported:"
                                  "\n\nclip.webm\n<b>loud<b> song.opus\na.mka\nb.mka\nc.mka\n"
                                  "and 1 more"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());

    // The folder's scan adds its music and names its Opus file, not its cover.
    QPointer<AddFolderFrame> guard(addFolder);
    QTest::mouseClick(addFolder->findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 20000);
    QCOMPARE(rowPaths(*window.queue()),
             (QStringList{strDir + "/x.mp3", strDir + "/folder/inner.mp3"}));
    box = shownBox(window);
    QVERIFY(box);
    QCOMPARE(box->text(),
             QString("This file was not added, because its type is not supported:\n\ninner.opus"));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());
}

void TestMainWindowFiles::dropNothingLocal()
{
    MainWindow window;
    window.show();
    QVERIFY(dropOn(window, {QUrl("http://example.org/a.mp3"), QUrl("ftp://example.org/b.flac")}));
    // The drop decides in its own handler; one turn of the loop runs whatever it queued.
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<AddDropFrame*>(widget));
    QVERIFY(!window.findChild<AddFolderFrame*>());
    QCOMPARE(window.queue()->rowCount(), 0);
}

void TestMainWindowFiles::dragDuringSession()
{
    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    queue->setConverterProgram(hangingConverter());
    qApp->setProperty("output/profileId", "mp3-2-44100-320");
    qApp->setProperty("output/folder", testkit::scratchPath() + "/out-drag");
    window.appendList({strSong});
    action(window, "actStart")->trigger();
    QVERIFY(queue->isInProgress());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strSong)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(!enter.isAccepted());

    // Once the batch has stopped, drags are welcome again.
    action(window, "actStop")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!queue->isInProgress(), 20000);
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &again);
    QVERIFY(again.isAccepted());
    // A drag that only offers to move is refused.
    QDragEnterEvent moveOnly(QPoint(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &moveOnly);
    QVERIFY(!moveOnly.isAccepted());
}

SONQUILL_TEST_MAIN(TestMainWindowFiles)
#include "tst_mainwindow_files.moc"
