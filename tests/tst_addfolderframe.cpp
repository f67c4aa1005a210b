// The add-folder window on real folders: its filter choices, its folder history as the
// preferences hand it back (text), "Choose..." answered through the real folder dialog,
// a scan from Add to the window's close with the audio and video files of no accepted type
// it names, the several-folder layout, and Cancel or a close during a large scan.
#include "dialogkit.h"
#include "stalledshare.h"
#include "testkit.h"

#include "addfolderframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>

namespace {

// Eight entries split by ";;". The first six have patterns in brackets; the last two, an empty one
// and one without patterns, must not reach the combo box. The order matters to the tests below,
// which pick entries by index: 3 is MP3 and 4 is AAC.
const char* filterText = "All supported (*.mp3 *.aac *.m4a *.flac);;Audio files (*.mp3 *.aac "
                         "*.m4a *.flac);;Video files (*.mp4);;MP3 files (*.mp3);;AAC files "
                         "(*.aac *.m4a);;FLAC files (*.flac);;;;no patterns here";

// Counts from 0: numbered("/m/f", 3) gives /m/f0, /m/f1 and /m/f2. A history with its oldest
// folder gone is therefore the same call with n one smaller.
QStringList numbered(const QString& prefix, int n)
{
    QStringList lst;
    for (int i = 0; i < n; ++i)
        lst << QString("%1%2").arg(prefix).arg(i);
    return lst;
}

} // namespace

// Each test first writes the preferences it needs with storeSettings() and then builds its frame,
// because the frame takes its history, filter and recursive choice from them. The folders come
// from initTestCase(), and comboTexts() and tableRows() turn the widgets into lists that can be
// compared whole.
class TestAddFolderFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filters_data();
    void filters();
    void history_data();
    void history();
    void choose_data();
    void choose();
    void stalledFolderHoldsNoChooser();
    void scan_data();
    void scan();
    void severalFolders();
    void cancelDuringScan_data();
    void cancelDuringScan();

private:
    // The preferences as a fresh start reads them: from the INI file, as text.
    void storeSettings(const QVariantMap& values);
    QStringList comboTexts(const QComboBox* combo) const;
    QStringList tableRows(const AddFolderFrame& frame) const;

    // The absolute path of the folders scanned; results have it shortened to "tree" before they
    // are compared.
    QString tree;
    // The path of a music folder that has to stay missing, see initTestCase().
    QString music;
};

void TestAddFolderFrame::initTestCase()
{
    tree = testkit::scratchPath() + "/tree";
    // Beside the accepted types: media of none (song.OPUS, clip.webm), and what a music
    // folder holds besides music (a cover, a text, a playlist).
    QVERIFY(testkit::makeTree(tree, {"a.mp3", "B.MP3", "notes.txt", "c.flac", "song.OPUS",
                                     "cover.jpg", "list.pls", "empty/", "sub/c.mp3",
                                     "sub/clip.webm", "sub/deeper/d.MP3"}));
    music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Two tests rest on this: history() expects the home folder to be offered in its place, and
    // scan() expects a row with a count of 0 for it.
    QVERIFY(!QFileInfo::exists(music));
}

void TestAddFolderFrame::storeSettings(const QVariantMap& values)
{
    QVERIFY(testkit::writeSettingsFile(QSettings().fileName(), values));
}

QStringList TestAddFolderFrame::comboTexts(const QComboBox* combo) const
{
    QStringList lst;
    for (int i = 0; i < combo->count(); ++i)
        lst << combo->itemText(i);
    return lst;
}

// Gives one text for each table row, the folder and its count of files, such as "tree/sub: 1".
// Without a table the loop ends at once and the list is empty.
QStringList TestAddFolderFrame::tableRows(const AddFolderFrame& frame) const
{
    auto* table = frame.findChild<QTableView*>("tblFolders");
    QStringList rows;
    for (int i = 0; table && i < table->model()->rowCount(); ++i)
        rows << table->model()->index(i, 0).data().toString().replace(tree, "tree") + ": "
                    + table->model()->index(i, 1).data().toString();
    return rows;
}

void TestAddFolderFrame::filters_data()
{
    QTest::addColumn<QVariant>("lastFilter");
    QTest::addColumn<int>("current");

    QTest::newRow("nothing saved") << QVariant() << 0;
    // 4 is the place of "AAC files" in filterText, counted from 0.
    QTest::newRow("the AAC filter saved") << QVariant("*.aac *.m4a") << 4;
    QTest::newRow("a filter no longer offered") << QVariant("*.ogg") << 0;
    // The saved patterns are compared by case: "*.FLAC" does not find entry 5, "*.flac", and the
    // first entry is taken as for an unknown filter.
    QTest::newRow("patterns in another case") << QVariant("*.FLAC") << 0;
}

void TestAddFolderFrame::filters()
{
    QFETCH(QVariant, lastFilter);
    QFETCH(int, current);
    QVariantMap values;
    // An invalid value stands for a key that is not there. It is left out of the file, and the
    // last check then reads back an equally invalid value.
    if (lastFilter.isValid())
        values.insert("addFolderFrame/lastFilter", lastFilter);
    storeSettings(values);

    AddFolderFrame frame({}, filterText, music);
    auto* cbFilter = frame.findChild<QComboBox*>("cbFilter");
    QVERIFY(cbFilter);
    // The split gives eight parts, and the first six are those with patterns.
    QCOMPARE(comboTexts(cbFilter), QString(filterText).split(";;").mid(0, 6));
    // The data of an entry is the text between its brackets, the form in which lastFilter is
    // saved. The first two entries have the same data, so a saved value cannot tell them apart.
    QStringList data;
    for (int i = 0; i < cbFilter->count(); ++i)
        data << cbFilter->itemData(i).toString();
    QCOMPARE(data, QStringList({"*.mp3 *.aac *.m4a *.flac", "*.mp3 *.aac *.m4a *.flac", "*.mp4",
                                "*.mp3", "*.aac *.m4a", "*.flac"}));
    QCOMPARE(cbFilter->currentIndex(), current);
    // Nothing is written before Add.
    QCOMPARE(QSettings().value("addFolderFrame/lastFilter"), lastFilter);
}

void TestAddFolderFrame::history_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected"); // the folder entries, the current one first

    const QString key = "addFolderFrame/folderList";
    // The music folder does not exist yet: the home folder that holds it is offered.
    QTest::newRow("empty history: the music folder's nearest")
        << QVariantMap() << QStringList() << QStringList{testkit::homePath()};
    QTest::newRow("an empty list saved")
        << QVariantMap{{key, QStringList()}} << QStringList() << QStringList{testkit::homePath()};
    QTest::newRow("one folder saved (text)")
        << QVariantMap{{key, QStringList{"/m/a"}}} << QStringList() << QStringList{"/m/a"};
    QTest::newRow("three folders saved") << QVariantMap{{key, QStringList{"/m/a", "/m/b", "/m/c"}}}
                                         << QStringList() << QStringList{"/m/a", "/m/b", "/m/c"};
    QTest::newRow("a new folder given")
        << QVariantMap{{key, QStringList{"/m/a", "/m/b"}}} << QStringList{"/m/new"}
        << QStringList{"/m/new", "/m/a", "/m/b"};
    // /m/b moves from the second place to the first and is not listed twice; the others keep their
    // order.
    QTest::newRow("a listed folder given moves to the top")
        << QVariantMap{{key, QStringList{"/m/a", "/m/b", "/m/c"}}} << QStringList{"/m/b"}
        << QStringList{"/m/b", "/m/a", "/m/c"};
    // The new folder and /m/f0 to /m/f8 make ten, so /m/f9, the last in the list, falls out.
    QTest::newRow("ten saved and a new one given: the oldest goes")
        << QVariantMap{{key, numbered("/m/f", 10)}} << QStringList{"/m/new"}
        << QStringList{"/m/new"} + numbered("/m/f", 9);
    QTest::newRow("twelve saved by hand: ten kept")
        << QVariantMap{{key, numbered("/m/f", 12)}} << QStringList() << numbered("/m/f", 10);
    // The list given has one entry, an empty text. It must neither become an entry of its own nor
    // push /m/a down.
    QTest::newRow("an empty folder given")
        << QVariantMap{{key, QStringList{"/m/a"}}} << QStringList{""} << QStringList{"/m/a"};
}

void TestAddFolderFrame::history()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    storeSettings(settings);

    AddFolderFrame frame(given, filterText, music);
    auto* cbFolder = frame.findChild<QComboBox*>("cbFolder");
    QVERIFY(cbFolder);
    // Ten folders, the separator and "Choose..." must all fit.
    QVERIFY(cbFolder->maxCount() >= 12);
    // The start folder is looked at off the window's thread.
    QVERIFY(detachedwork::waitForDone(10000));
    // The worker's answer comes back to the window's thread as an event, so the finished work
    // alone is not enough: the events have to run before the entries are read.
    QCoreApplication::processEvents();
    // The empty text is the separator between the folders and "Choose...".
    QCOMPARE(comboTexts(cbFolder), expected + QStringList({"", "Choose..."}));
    QCOMPARE(cbFolder->currentIndex(), 0);
    QCOMPARE(frame.windowTitle(), QString("Add folder to batch"));
    // isVisibleTo() tells what would be seen if the frame were shown. The frame is not, so
    // isVisible() would be false for every widget and prove nothing.
    QVERIFY(!frame.findChild<QListView*>("folders")->isVisibleTo(&frame));
    QVERIFY(!frame.findChild<QTableView*>("tblFolders")->isVisibleTo(&frame));
    QVERIFY(!frame.findChild<QPushButton*>("btnBrowse")->isVisibleTo(&frame));
    QVERIFY(cbFolder->isVisibleTo(&frame));
}

void TestAddFolderFrame::choose_data()
{
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<int>("before");     // the entry picked before "Choose..."
    // Relative to the tree; null: cancelled; "typed:" what is typed in full into the name field.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("startFolder");

    const QString t = testkit::scratchPath() + "/tree";
    // The start folder "/" in this row and the next means that it is not compared, see choose().
    QTest::newRow("ten folders and a new one: ten kept, the oldest gone")
        << numbered("/m/f", 10) << 0 << "sub" << QStringList{t + "/sub"} + numbered("/m/f", 9)
        << "/";
    QTest::newRow("a listed folder: one entry, on top")
        << QStringList{"/m/a", t + "/sub", "/m/c"} << 2 << "sub"
        << QStringList{t + "/sub", "/m/a", "/m/c"} << "/";
    // The null answer cancels the dialog. Entry 1 was picked before, so the box has to return to
    // it and not stay on "Choose..." or go to the top.
    QTest::newRow("cancelled: the entry picked before stays")
        << QStringList{t, t + "/sub", "/m/c"} << 1 << QString()
        << QStringList{t, t + "/sub", "/m/c"} << t + "/sub";
    QTest::newRow("a folder typed in full inside the one shown")
        << QStringList{t} << 0 << "typed:sub" << QStringList{t + "/sub", t} << t;
    QTest::newRow("the same with a slash")
        << QStringList{t} << 0 << "typed:sub/" << QStringList{t + "/sub", t} << t;
    // Neither "away" nor "gone" exists, so the search for a start folder climbs two levels to sub.
    // The dialog is cancelled, and the missing folder stays in the history as it was.
    QTest::newRow("the dialog starts in the nearest folder that exists")
        << QStringList{t + "/sub/gone/away"} << 0 << QString() << QStringList{t + "/sub/gone/away"}
        << t + "/sub";
}

// Picks an entry, lets "Choose..." open the real dialog with an answer already waiting, then
// checks the dialog as it was seen, the new order of the entries and what Add saves.
void TestAddFolderFrame::choose()
{
    QFETCH(QStringList, history);
    QFETCH(int, before);
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    QFETCH(QString, startFolder);
    storeSettings({{"addFolderFrame/folderList", history}});

    AddFolderFrame frame({}, filterText, music);
    auto* cbFolder = frame.findChild<QComboBox*>("cbFolder");
    cbFolder->setCurrentIndex(before);
    const bool bTyped = answer.startsWith("typed:");
    const QString strAnswer = bTyped ? answer.mid(6) : answer;
    // Has to be taken before "Choose..." is selected, while the box still shows the entry a cancel
    // should bring back. cleanPath() drops the closing slash, so "sub/" and "sub" expect the same
    // folder.
    const QString expectedCurrent =
        answer.isNull() ? cbFolder->currentText() : QDir::cleanPath(tree + "/" + strAnswer);

    // The answer is set up before the dialog opens, and seen keeps what the dialog looked like,
    // since the dialog is gone when the checks run.
    testkit::SeenDialog seen;
    if (bTyped)
        testkit::typeIntoFileDialog(tree + "/" + strAnswer, &seen);
    else
        testkit::answerFolderDialog(answer.isNull() ? QString() : tree + "/" + answer, &seen);
    // "Choose..." is the last entry, and making it the current one is enough to open the dialog.
    cbFolder->setCurrentIndex(cbFolder->count() - 1);
    // The dialog opens once its start folder was looked at, off the window's thread.
    QTRY_VERIFY(seen.answered);
    // The answer is noted before the dialog has surely closed, and the entries are settled only
    // after that, so wait until no modal window is left.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(seen.caption, QString("Select folder to add"));
    QVERIFY(seen.showDirsOnly);
    QCOMPARE(seen.fileMode, QFileDialog::Directory);
    if (startFolder != "/")
        QCOMPARE(seen.directory, startFolder);

    QCOMPARE(comboTexts(cbFolder), expected + QStringList({"", "Choose..."}));
    QCOMPARE(cbFolder->currentText(), expectedCurrent);

    // Add saves the folders alone: no separator, no "Choose...".
    auto* cbFilter = frame.findChild<QComboBox*>("cbFilter");
    // Entry 3 of filterText is "MP3 files", which is why "*.mp3" is expected in the settings
    // below.
    cbFilter->setCurrentIndex(3);
    frame.findChild<QCheckBox*>("chkRecursive")->setChecked(false);
    // The frame was never shown, so the button is clicked through its slot and not with the mouse.
    QMetaObject::invokeMethod(frame.findChild<QPushButton*>("btnAdd"), "click");
    // Read straight after the click: the preferences are written as Add is pressed, not when the
    // scan ends.
    QSettings settings;
    QCOMPARE(settings.value("addFolderFrame/folderList").toStringList(), expected);
    QCOMPARE(settings.value("addFolderFrame/lastFilter").toString(), QString("*.mp3"));
    QCOMPARE(settings.value("addFolderFrame/recursive").toBool(), false);
    // Add started a scan too. It is waited out here so that none of its work runs on into the next
    // row.
    detachedwork::waitForDone(10000);
}

// The folder chosen last lies on a share that stopped answering: "Choose..." opens its dialog
// in the home folder without the window's thread waiting there.
void TestAddFolderFrame::stalledFolderHoldsNoChooser()
{
    // The first process only starts the child and returns; everything below runs in the child.
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString share = testkit::scratchPath("share");
    stalledshare::StalledShare stalled(share);
    // Where such a share cannot be set up the test is skipped, as nothing can be said about the
    // window then.
    if (!stalled.error().isEmpty())
        QSKIP(qPrintable(stalled.error()));
    // The stalled folder is the only one in the history, so it is the current entry and the one
    // the dialog would start from.
    storeSettings({{"addFolderFrame/folderList", QStringList{share + "/music"}}});
    AddFolderFrame frame({}, filterText, music);
    auto* cbFolder = frame.findChild<QComboBox*>("cbFolder");

    // Should the window's thread wait on the share, the cut ends the wait after a while.
    stalledshare::Watchdog watchdog([&stalled] { stalled.cut(); }, 10000);
    // Started after the frame was built, so only the way through "Choose..." is measured.
    stalledshare::GapMeter meter;
    testkit::SeenDialog seen;
    // The 30 seconds here and below are longer than the watchdog's 10. If the window's thread does
    // hang, the share is cut first, the dialog still gets its answer, and the test fails on the
    // measured wait rather than on a timeout.
    testkit::answerFolderDialog(tree + "/sub", &seen, 30000);
    cbFolder->setCurrentIndex(cbFolder->count() - 1);
    QTRY_VERIFY_WITH_TIMEOUT(seen.answered, 30000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const qint64 nWait = meter.longestWait();
    watchdog.disarm();
    QVERIFY2(nWait < 100, qPrintable(QString::number(nWait)));
    QCOMPARE(seen.directory, testkit::homePath());
    // The folder chosen goes on top, and the stalled one stays in the history although it gave no
    // answer.
    QCOMPARE(comboTexts(cbFolder),
             QStringList({tree + "/sub", share + "/music", "", "Choose..."}));
}

void TestAddFolderFrame::scan_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("recursive"); // as the preferences hand it back
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("files"); // one entry per addFiles, names joined
    // Named once as the walk ends; the FLAC file, of a type the filter list offers, is not.
    QTest::addColumn<QStringList>("unsupported");

    const QString t = testkit::scratchPath() + "/tree";
    // Each folder walked gives one row and one addFiles, even tree/empty, whose list is empty.
    // "*.mp3" takes B.MP3 and d.MP3 too. The text, the cover and the playlist are neither handed
    // on nor named as unsupported.
    QTest::newRow("with subfolders")
        << QStringList{t} << "true"
        << QStringList{"tree: 2", "tree/empty: 0", "tree/sub: 1", "tree/sub/deeper: 1"}
        << QStringList{"tree/a.mp3 tree/B.MP3", "", "tree/sub/c.mp3", "tree/sub/deeper/d.MP3"}
        << QStringList{"tree/song.OPUS", "tree/sub/clip.webm"};
    // tree/sub is not entered, so its clip.webm is not named either.
    QTest::newRow("without subfolders")
        << QStringList{t} << "false" << QStringList{"tree: 2"}
        << QStringList{"tree/a.mp3 tree/B.MP3"} << QStringList{"tree/song.OPUS"};
    // Given, as a drop or the history gives it: only the start folder falls back to one
    // that exists.
    QTest::newRow("the music folder that does not exist")
        << QStringList{music} << "true" << QStringList{music + ": 0"} << QStringList{""}
        << QStringList();
}

void TestAddFolderFrame::scan()
{
    QFETCH(QStringList, given);
    QFETCH(QString, recursive);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, files);
    QFETCH(QStringList, unsupported);
    storeSettings({{"addFolderFrame/recursive", recursive == "true"},
                   {"addFolderFrame/lastFilter", "*.mp3"}});

    auto* frame = new AddFolderFrame(given, filterText, music);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AddFolderFrame> watch(frame);
    QSignalSpy spy(frame, &AddFolderFrame::addFiles);
    QSignalSpy unsupportedSpy(frame, &AddFolderFrame::unsupportedFiles);
    // The window deletes itself at the end, so the table is copied at every addFiles and the last
    // copy counts. It holds all rows only if each folder's row is filled in before its signal is
    // sent.
    QStringList tableAtEnd;
    connect(frame, &AddFolderFrame::addFiles, this, [&]() { tableAtEnd = tableRows(*frame); });
    // The number of addFiles signals that came before unsupportedFiles. It has to equal the number
    // of folders walked, as the unsupported files are named once the walk is over.
    int nAddsBeforeUnsupported = -1;
    connect(frame, &AddFolderFrame::unsupportedFiles, this,
            [&]() { nAddsBeforeUnsupported = int(spy.size()); });
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QCOMPARE(frame->findChild<QCheckBox*>("chkRecursive")->isChecked(), recursive == "true");
    QCOMPARE(frame->findChild<QComboBox*>("cbFilter")->currentData().toString(), QString("*.mp3"));

    auto* btnAdd = frame->findChild<QPushButton*>("btnAdd");
    QTest::mouseClick(btnAdd, Qt::LeftButton);
    // These checks follow the click without a wait: when the scan ends the window closes and
    // deletes itself, and btnAdd and frame would point to nothing.
    QVERIFY(btnAdd->isHidden());
    QVERIFY(!frame->findChild<QComboBox*>("cbFilter")->isEnabled());
    QVERIFY(!frame->findChild<QComboBox*>("cbFolder")->isEnabled());
    QVERIFY(!frame->findChild<QCheckBox*>("chkRecursive")->isEnabled());
    QVERIFY(frame->findChild<QTableView*>("tblFolders")->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 20000);
    QStringList emitted;
    // One text for each signal: an empty list joins to an empty text, so a folder without matches
    // still counts as an entry.
    for (const QList<QVariant>& args : std::as_const(spy))
        emitted << args.at(0).toStringList().join(' ').replace(tree, "tree");
    QCOMPARE(emitted, files);
    QCOMPARE(tableAtEnd, rows);
    if (unsupported.isEmpty()) {
        QCOMPARE(unsupportedSpy.size(), 0);
    } else {
        QCOMPARE(unsupportedSpy.size(), 1);
        QCOMPARE(unsupportedSpy.at(0).at(0).toStringList().replaceInStrings(tree, "tree"),
                 unsupported);
        QCOMPARE(nAddsBeforeUnsupported, int(files.size()));
    }
}

// Given more than one folder, the window lists them instead of offering the history, scans them in
// the order given and leaves the saved history alone.
void TestAddFolderFrame::severalFolders()
{
    storeSettings({{"addFolderFrame/folderList", QStringList{"/m/x", "/m/y"}},
                   {"addFolderFrame/lastFilter", "*.mp3"},
                   {"addFolderFrame/recursive", false}});
    // sub comes before the tree that holds it, so a sorted list would show. Recursion is off, so
    // sub is not scanned a second time through tree, and deeper is not scanned at all.
    const QStringList given{tree + "/sub", tree};
    AddFolderFrame frame(given, filterText, music);
    QSignalSpy spy(&frame, &AddFolderFrame::addFiles);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.windowTitle(), QString("Select formats to be added from folders"));
    QVERIFY(frame.findChild<QComboBox*>("cbFolder")->isHidden());
    QVERIFY(frame.findChild<QPushButton*>("btnBrowse")->isHidden());
    QVERIFY(frame.findChild<QTableView*>("tblFolders")->isHidden());
    auto* folders = frame.findChild<QListView*>("folders");
    QVERIFY(folders->isVisible());
    QStringList listed;
    for (int i = 0; i < folders->model()->rowCount(); ++i)
        listed << folders->model()->index(i, 0).data().toString();
    QCOMPARE(listed, given);
    QCOMPARE(folders->model()->headerData(0, Qt::Horizontal).toString(), QString("Folders"));

    QTest::mouseClick(frame.findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 20000);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{tree + "/sub/c.mp3"});
    QCOMPARE(spy.at(1).at(0).toStringList(), QStringList({tree + "/a.mp3", tree + "/B.MP3"}));
    // The frame is on the stack and only hidden by its close, so its table can still be read.
    QCOMPARE(tableRows(frame), QStringList({"tree/sub: 1", "tree: 2"}));
    // The history is kept as it was.
    QCOMPARE(QSettings().value("addFolderFrame/folderList").toStringList(),
             QStringList({"/m/x", "/m/y"}));
}

void TestAddFolderFrame::cancelDuringScan_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("Cancel, deleted on close") << "cancel" << true;
    QTest::newRow("Cancel, the window stays") << "cancel" << false;
    QTest::newRow("closed, the window stays") << "close" << false;
    // Deleting the parent destroys the frame with it while the scan runs, without a close or a
    // Cancel before.
    QTest::newRow("the parent goes") << "parent" << false;
}

// Starts a scan of many folders, ends it at once in one of three ways, and checks that no addFiles
// arrives afterwards, even when the worker has finished and its events were delivered.
void TestAddFolderFrame::cancelDuringScan()
{
    QFETCH(QString, how);
    QFETCH(bool, deleteOnClose);
    const QString large = testkit::scratchPath() + "/large";
    if (!QFileInfo::exists(large)) {
        QStringList entries;
        // 400 folders of 25 files make 10000 entries: i = 0 gives d0/e0 and i = 399 gives d19/e19.
        // The tree is made by the first row and used again by the others.
        for (int i = 0; i < 400; ++i)
            for (int j = 0; j < 25; ++j)
                entries << QString("d%1/e%2/t%3.mp3").arg(i / 20).arg(i % 20).arg(j);
        QVERIFY(testkit::makeTree(large, entries));
    }
    storeSettings({{"addFolderFrame/recursive", true}, {"addFolderFrame/lastFilter", "*.mp3"}});

    auto* parent = new QWidget;
    auto* frame = new AddFolderFrame({large}, filterText, music, parent);
    // Qt::Window makes the frame a window of its own. As a plain child it would not show, since
    // its parent is never shown.
    frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    frame->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    QPointer<AddFolderFrame> watch(frame);
    int nReports = 0;
    connect(frame, &AddFolderFrame::addFiles, this, [&]() { ++nReports; });
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QTest::mouseClick(frame->findChild<QPushButton*>("btnAdd"), Qt::LeftButton);

    if (how == "cancel")
        QTest::mouseClick(frame->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    else if (how == "close")
        frame->close();
    else
        delete parent;
    // Already true when the call returns: the frame is either hidden, with its deletion perhaps
    // still to come, or destroyed along with the parent.
    QVERIFY(watch.isNull() || !watch->isVisible());
    // Reports sent before the end are allowed; what counts is that the number does not grow from
    // here.
    const int nAtCancel = nReports;

    QVERIFY(detachedwork::waitForDone(10000));
    // A report the worker posted before it stopped would still lie in the queue. Delivering it now
    // makes it count, so the comparison below cannot pass just because it came too early.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(nReports, nAtCancel);
    // Closing only schedules the deletion, which the event loop carries out.
    if (deleteOnClose)
        QTRY_VERIFY(watch.isNull());
    // In the "parent" row it was deleted above. In the others it goes here and takes a frame that
    // was only hidden with it.
    if (how != "parent")
        delete parent;
}

SONQUILL_TEST_MAIN(TestAddFolderFrame)
#include "tst_addfolderframe.moc"
