// The output-folder chooser over application properties set as the preferences hand them
// back (text): the list it shows, the user's picks and the folder dialog, two instances
// that follow each other, and the snapshot that restore() puts back.
#include "dialogkit.h"
#include "propertykit.h"
#include "stalledshare.h"
#include "testkit.h"

#include "foldertools.h"
#include "outputfolderframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

const char* folderKey = "output/folder";
const char* toSourceKey = "output/toSourceFolder";
const char* folderListKey = "output/folderList";

// numbered("/m/f", 3) gives /m/f0, /m/f1 and /m/f2. The prefix must hold no marker such as "%1",
// because the second arg() call works on the text the first one produced.
QStringList numbered(const QString& prefix, int n)
{
    QStringList lst;
    for (int i = 0; i < n; ++i)
        lst << QString("%1%2").arg(prefix).arg(i);
    return lst;
}

// The two choosers that live while the settings window is open: the quick panel's and
// the settings window's, both bound to the same three properties.
struct TwoChoosers
{
    // The widgets stand before the frames because members are built in declaration order and each
    // frame is constructed with the address of its widget.
    QWidget quick;
    QWidget settings;
    OutputFolderFrame* panel = new OutputFolderFrame(&quick);
    OutputFolderFrame* window = new OutputFolderFrame(&settings);

    TwoChoosers()
    {
        panel->init(folderKey, toSourceKey, folderListKey);
        window->init(folderKey, toSourceKey, folderListKey);
        quick.show();
        settings.show();
    }
};

} // namespace

// A test loads the three properties, builds one or two choosers on them, acts through the combo
// box and the folder dialog, and then compares the widgets with the properties. acceptedFolder()
// works on a bare QFileDialog instead. The properties belong to the application and outlive a
// chooser, so init() clears them before each test and each data row.
class TestOutputFolderFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void chooser_data();
    void chooser();
    void twoInstancesKeepOneOrder();
    void stalledFolderHoldsNoChooser();
    void restoreKeepsAddedFolders();
    void acceptedFolder_data();
    void acceptedFolder();

private:
    // Loads the options the way the main window does at start-up, from an INI file.
    void loadProperties(const QString& strFolder, bool bToSource, const QStringList& lstFolders);
    QStringList folderEntries(const OutputFolderFrame& frame) const;
    QComboBox* combo(const OutputFolderFrame& frame) const;
    // Picks an entry as the user does: a position, "source" or "choose".
    void pick(OutputFolderFrame& frame, const QString& strWhat);

    // Holds the folders that the dialog answers name, made on disk by initTestCase(). The "/m/..."
    // paths elsewhere are only text in the properties and are not made, which decides where the
    // dialog opens.
    QString tree;
};

void TestOutputFolderFrame::initTestCase()
{
    tree = testkit::scratchPath() + "/out";
    QVERIFY(testkit::makeTree(tree, {"new/", "listed/", "other/"}));
}

void TestOutputFolderFrame::init()
{
    // Setting an invalid QVariant removes a dynamic property, so the next test or data row starts
    // with no value at all instead of an empty one.
    for (const char* key : {folderKey, toSourceKey, folderListKey})
        qApp->setProperty(key, QVariant());
}

void TestOutputFolderFrame::loadProperties(const QString& strFolder, bool bToSource,
                                           const QStringList& lstFolders)
{
    testkit::loadProperties(
        {{folderKey, strFolder}, {toSourceKey, bToSource}, {folderListKey, lstFolders}});
}

QComboBox* TestOutputFolderFrame::combo(const OutputFolderFrame& frame) const
{
    return frame.findChild<QComboBox*>("cbFolder");
}

// A box with "/m/a", "/m/b", the separator and the two fixed entries gives {"/m/a", "/m/b"}. When
// the fixed entries are not at the end, the result is a marker text that equals no expected list,
// so the comparison in the caller fails even where no folders are expected.
QStringList TestOutputFolderFrame::folderEntries(const OutputFolderFrame& frame) const
{
    QStringList lst;
    for (int i = 0; i < combo(frame)->count(); ++i)
        lst << combo(frame)->itemText(i);
    // The separator and the two fixed entries always end the list.
    if (lst.size() < 3
        || lst.mid(lst.size() - 3) != QStringList({"", "Convert to source folder", "Choose..."}))
        return {"fixed entries missing:"};
    return lst.mid(0, lst.size() - 3);
}

void TestOutputFolderFrame::pick(OutputFolderFrame& frame, const QString& strWhat)
{
    QComboBox* cb = combo(frame);
    // The fixed entries are addressed from the end because the number of folders varies: with
    // three folders the separator is 3, the count is 6, "source" is 4 and "choose" is 5. Any other
    // text must be a number, since toInt() turns unreadable text into 0, the first folder.
    if (strWhat == "source")
        cb->setCurrentIndex(cb->count() - 2);
    else if (strWhat == "choose")
        cb->setCurrentIndex(cb->count() - 1);
    else
        cb->setCurrentIndex(strWhat.toInt());
}

void TestOutputFolderFrame::chooser_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("toSource");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("actions"); // picks; "choose" is answered by the next answer
    // The folder the dialog returns; null: cancel; "typed:" what is typed into its name field.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("current");     // current text afterwards; empty: none
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("folderAfter");
    QTest::addColumn<bool>("toSourceAfter");
    QTest::addColumn<bool>("changed");

    const QString t = testkit::scratchPath() + "/out";
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // This folder is not made, and the row that cancels the dialog on it expects the home folder
    // to open, so the music folder must not exist either.
    const QString defaultFolder = music + "/Converted by Brindlewave";
    const QString src = "Convert to source folder";

    QTest::newRow("empty list") << defaultFolder << false << QStringList() << QStringList()
                                << QString() << QString() << QStringList() << defaultFolder << false
                                << false;
    // QSettings stores a list of one string in an INI file as a plain value, so it reads back as a
    // string. The chooser still has to show one folder.
    QTest::newRow("one folder, read back as a plain text")
        << "/m/a" << false << QStringList{"/m/a"} << QStringList() << QString() << "/m/a"
        << QStringList{"/m/a"} << "/m/a" << false << false;
    QTest::newRow("to-source at init")
        << "/m/a" << true << QStringList{"/m/a", "/m/b"} << QStringList() << QString() << src
        << QStringList{"/m/a", "/m/b"} << "/m/a" << true << false;
    QTest::newRow("Choose... cancelled, the default folder not made yet")
        << defaultFolder << false << QStringList{"/m/a", defaultFolder} << QStringList{"choose"}
        << QString() << defaultFolder << QStringList{"/m/a", defaultFolder} << defaultFolder
        << false << false;
    QTest::newRow("Choose... cancelled with nothing listed")
        << "/m/a" << false << QStringList() << QStringList{"choose"} << QString() << QString()
        << QStringList() << "/m/a" << false << false;
    // The row expects a limit of ten folders: the new one goes in front, /m/f0 to /m/f8 move down,
    // and /m/f9 drops out.
    QTest::newRow("ten folders plus a new one")
        << "/m/f0" << false << numbered("/m/f", 10) << QStringList{"choose"} << t + "/new"
        << t + "/new" << QStringList{t + "/new"} + numbered("/m/f", 9) << t + "/new" << false
        << true;
    // A folder the list already holds moves to the front instead of being added twice, so three
    // entries stay three.
    QTest::newRow("a listed folder from the dialog")
        << "/m/a" << false << QStringList{"/m/a", t + "/listed", "/m/c"} << QStringList{"choose"}
        << t + "/listed" << t + "/listed" << QStringList{t + "/listed", "/m/a", "/m/c"}
        << t + "/listed" << false << true;
    QTest::newRow("a new folder while to-source is current")
        << "/m/a" << true << QStringList{"/m/a"} << QStringList{"choose"} << t + "/new"
        << t + "/new" << QStringList{t + "/new", "/m/a"} << t + "/new" << false << true;
    // Typed in full inside the folder shown, the dialog also hands back the folder shown.
    QTest::newRow("a folder typed in full")
        << t << false << QStringList{t} << QStringList{"choose"} << "typed:" + t + "/new"
        << t + "/new" << QStringList{t + "/new", t} << t + "/new" << false << true;
    QTest::newRow("a folder typed in full, with a slash")
        << t << false << QStringList{t} << QStringList{"choose"} << "typed:" + t + "/new/"
        << t + "/new" << QStringList{t + "/new", t} << t + "/new" << false << true;
    QTest::newRow("a folder typed by its name")
        << t << false << QStringList{t} << QStringList{"choose"} << "typed:listed"
        << t + "/listed" << QStringList{t + "/listed", t} << t + "/listed" << false << true;
    QTest::newRow("the second folder while to-source is current")
        << "/m/a" << true << QStringList{"/m/a", "/m/b", "/m/c"} << QStringList{"1"} << QString()
        << "/m/b" << QStringList{"/m/b", "/m/a", "/m/c"} << "/m/b" << false << true;
    // The picks bring the properties back to where they began, so isChanged() must compare values
    // and not remember that something was picked. /m/a is first already, so the order stays too.
    QTest::newRow("to source and back to the same folder")
        << "/m/a" << false << QStringList{"/m/a", "/m/b"} << QStringList{"source", "0"} << QString()
        << "/m/a" << QStringList{"/m/a", "/m/b"} << "/m/a" << false << false;
}

void TestOutputFolderFrame::chooser()
{
    QFETCH(QString, folder);
    QFETCH(bool, toSource);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, actions);
    QFETCH(QString, answer);
    QFETCH(QString, current);
    QFETCH(QStringList, entries);
    QFETCH(QString, folderAfter);
    QFETCH(bool, toSourceAfter);
    QFETCH(bool, changed);
    const QString t = testkit::scratchPath() + "/out";
    loadProperties(folder, toSource, folders);
    const QVariant folderAsRead = qApp->property(folderKey);
    const QVariant toSourceAsRead = qApp->property(toSourceKey);
    const QVariant listAsRead = qApp->property(folderListKey);

    QWidget window;
    auto* frame = new OutputFolderFrame(&window);
    frame->init(folderKey, toSourceKey, folderListKey);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Opening writes nothing, whatever type the values came back as.
    QCOMPARE(qApp->property(folderKey), folderAsRead);
    QCOMPARE(qApp->property(toSourceKey), toSourceAsRead);
    QCOMPARE(qApp->property(folderListKey), listAsRead);
    QVERIFY(!frame->isChanged());
    QComboBox* cb = combo(*frame);
    QVERIFY(!cb->isEditable());
    QVERIFY(frame->findChild<QPushButton*>("btnBrowse")->isHidden());
    QVERIFY(!frame->findChild<QCheckBox*>("chkSourceFolder")->isVisible());
    QCOMPARE(frame->findChild<QCheckBox*>("chkSourceFolder")->isChecked(), toSource);
    QCOMPARE(cb->itemData(cb->count() - 2, Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::darkBlue));
    QCOMPARE(cb->itemData(cb->count() - 1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    QCOMPARE(frame->folderList(), folders);

    testkit::SeenDialog seen;
    for (const QString& action : actions) {
        // The answer has to be arranged before pick(), because picking "Choose..." opens a modal
        // dialog. mid(6) cuts off the "typed:" mark, so "typed:listed" types "listed".
        if (action == "choose" && answer.startsWith("typed:"))
            testkit::typeIntoFileDialog(answer.mid(6), &seen);
        else if (action == "choose")
            testkit::answerFolderDialog(answer, &seen);
        pick(*frame, action);
        if (action == "choose") {
            QTRY_VERIFY(seen.answered);
            QCOMPARE(seen.caption, QString("Select output folder"));
            QCOMPARE(seen.fileMode, QFileDialog::Directory);
            QVERIFY(seen.showDirsOnly);
            // The dialog opens in the nearest folder that exists.
            QCOMPARE(seen.directory, folder.startsWith("/m/") ? "/"
                                     : folder == t              ? t
                                                                : testkit::homePath());
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
    }

    QCOMPARE(folderEntries(*frame), entries);
    QCOMPARE(frame->folderList(), entries);
    QCOMPARE(cb->currentIndex() >= 0 ? cb->currentText() : QString(), current);
    QCOMPARE(qApp->property(folderKey).toString(), folderAfter);
    QCOMPARE(qApp->property(toSourceKey).toBool(), toSourceAfter);
    QCOMPARE(qApp->property(folderListKey).toStringList(), actions.isEmpty() ? folders : entries);
    QCOMPARE(frame->isChanged(), changed);
}

void TestOutputFolderFrame::twoInstancesKeepOneOrder()
{
    loadProperties("/m/a", false, {"/m/a", "/m/b", "/m/c"});
    TwoChoosers two;
    QVERIFY(QTest::qWaitForWindowExposed(&two.settings));
    OutputFolderFrame* panel = two.panel;
    OutputFolderFrame* window = two.window;

    // QCOMPARE leaves only the lambda when it fails: the failure is recorded and the test goes on
    // with the steps after the call. Checking the panel and the window together catches a change
    // that reached just one.
    auto same = [&](const QStringList& lstFolders, const QString& strCurrent) {
        QCOMPARE(folderEntries(*panel), lstFolders);
        QCOMPARE(folderEntries(*window), lstFolders);
        QCOMPARE(combo(*panel)->currentText(), strCurrent);
        QCOMPARE(combo(*window)->currentText(), strCurrent);
    };

    // A new folder chosen in the settings window shows in both lists, in one order.
    testkit::SeenDialog seen;
    testkit::answerFolderDialog(tree + "/new", &seen);
    pick(*window, "choose");
    QTRY_VERIFY(seen.answered);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    same({tree + "/new", "/m/a", "/m/b", "/m/c"}, tree + "/new");

    // A recent folder picked in the panel moves to the top of both.
    pick(*panel, "2");
    same({"/m/b", tree + "/new", "/m/a", "/m/c"}, "/m/b");
    QCOMPARE(qApp->property(folderKey).toString(), QString("/m/b"));

    // "Convert to source folder" in one is the choice of the other.
    pick(*panel, "source");
    // Switching to the source folder leaves the list alone. Position 2 is then /m/a, so the next
    // pick takes that folder and also clears the to-source property for both.
    same({"/m/b", tree + "/new", "/m/a", "/m/c"}, "Convert to source folder");
    QCOMPARE(qApp->property(toSourceKey).toBool(), true);
    pick(*window, "2");
    same({"/m/a", "/m/b", tree + "/new", "/m/c"}, "/m/a");
    QCOMPARE(qApp->property(toSourceKey).toBool(), false);

    // A list written elsewhere, as text, rebuilds both in its own order.
    testkit::loadProperties({{folderListKey, QStringList{"/m/c"}}});
    QCOMPARE(folderEntries(*panel), QStringList{"/m/c"});
    QCOMPARE(folderEntries(*window), QStringList{"/m/c"});
    // The folder property is still /m/a, which the new list does not hold, so no entry is current.
    QCOMPARE(combo(*panel)->currentIndex(), -1);
    // Now the list holds /m/a again, in second place. A list written from outside keeps its order,
    // so the folder becomes current without moving to the front, unlike after a user's pick.
    qApp->setProperty(folderListKey, QStringList{"/m/x", "/m/a", "/m/y"});
    same({"/m/x", "/m/a", "/m/y"}, "/m/a");
}

void TestOutputFolderFrame::restoreKeepsAddedFolders()
{
    loadProperties("/m/a", false, {"/m/a", "/m/b"});
    TwoChoosers two;
    QVERIFY(QTest::qWaitForWindowExposed(&two.settings));
    OutputFolderFrame* panel = two.panel;
    OutputFolderFrame* window = two.window;
    QSignalSpy spy(window, &OutputFolderFrame::changed);

    testkit::SeenDialog seen;
    testkit::answerFolderDialog(tree + "/other", &seen);
    pick(*window, "choose");
    QTRY_VERIFY(seen.answered);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    pick(*window, "source");
    QVERIFY(window->isChanged());
    QVERIFY(panel->isChanged());
    QVERIFY(spy.size() >= 2);

    window->restore();
    QCOMPARE(qApp->property(toSourceKey), QVariant(false));
    QCOMPARE(qApp->property(folderKey), QVariant("/m/a"));
    QVERIFY(!window->isChanged());
    // restore() puts back the choice but not the list: the folder added meanwhile stays in front,
    // although the current folder is again /m/a, now in second place.
    QCOMPARE(folderEntries(*window), QStringList({tree + "/other", "/m/a", "/m/b"}));
    QCOMPARE(folderEntries(*panel), QStringList({tree + "/other", "/m/a", "/m/b"}));
    QCOMPARE(qApp->property(folderListKey).toStringList(),
             QStringList({tree + "/other", "/m/a", "/m/b"}));
    QCOMPARE(combo(*window)->currentText(), QString("/m/a"));
    QCOMPARE(combo(*panel)->currentText(), QString("/m/a"));
    QVERIFY(!window->findChild<QCheckBox*>("chkSourceFolder")->isChecked());
    QVERIFY(!panel->findChild<QCheckBox*>("chkSourceFolder")->isChecked());
}

// The output folder lies on a share that stopped answering: "Choose..." opens its dialog in
// the home folder without the window's thread waiting there.
void TestOutputFolderFrame::stalledFolderHoldsNoChooser()
{
    // The test body runs only where isChild() is true. The other pass hands over to runInChild()
    // and returns before it sets up a share.
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString share = testkit::scratchPath("share");
    // It is declared before the watchdog, whose callback holds a reference to it. Locals are
    // destroyed in reverse order, so the reference stays valid for as long as the watchdog exists.
    stalledshare::StalledShare stalled(share);
    if (!stalled.error().isEmpty())
        QSKIP(qPrintable(stalled.error()));
    loadProperties(share + "/out", false, {share + "/out", tree + "/listed"});
    QWidget window;
    auto* frame = new OutputFolderFrame(&window);
    frame->init(folderKey, toSourceKey, folderListKey);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Should the window's thread wait on the share, the cut ends the wait after a while.
    stalledshare::Watchdog watchdog([&stalled] { stalled.cut(); }, 10000);
    // Measuring starts after the window is exposed, so the time to build and show it does not
    // count. The reading below is taken once the dialog has closed and before the watchdog is
    // disarmed.
    stalledshare::GapMeter meter;
    testkit::SeenDialog seen;
    // The limit of 30000 lies above the watchdog's 10000, so a thread held on the share is let go
    // first and the test ends with a measured wait instead of a timeout.
    testkit::answerFolderDialog(tree + "/new", &seen, 30000);
    pick(*frame, "choose");
    QTRY_VERIFY_WITH_TIMEOUT(seen.answered, 30000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const qint64 nWait = meter.longestWait();
    watchdog.disarm();
    QVERIFY2(nWait < 100, qPrintable(QString::number(nWait)));
    QCOMPARE(seen.directory, testkit::homePath());
    QCOMPARE(qApp->property(folderKey).toString(), tree + "/new");
}

void TestOutputFolderFrame::acceptedFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // relative to the folder shown

    QTest::newRow("a folder inside, typed in full") << tree + "/new" << "new";
    QTest::newRow("the same with a slash") << tree + "/new/" << "new";
    QTest::newRow("a folder inside, by its name") << "listed" << "listed";
    // The expected ".." resolves against tree, which is scratchPath() + "/out", and so gives
    // scratchPath() itself: an absolute path typed in is not joined to the folder shown.
    QTest::newRow("a folder elsewhere") << testkit::scratchPath() << "..";
    QTest::newRow("nothing typed: the folder shown") << "" << ".";
    QTest::newRow("a name of nothing: the selection") << "missing" << ".";
}

// What Qt's folder dialog holds when a folder inside the one it shows is typed in full: the
// folder shown stays selected, and comes first among its selected files.
void TestOutputFolderFrame::acceptedFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFileDialog dialog(nullptr, "Select output folder", tree);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    auto* model = dialog.findChild<QFileSystemModel*>();
    // The model is found by its type, but the list view and the name field by the object names
    // that Qt's own widget dialog gives them. The check below ends the test when the model or the
    // list is not there.
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(model && list);
    list->selectionModel()->select(model->index(tree),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    // This fixes the premise: the first selected file is the folder shown, whatever was typed, so
    // taking it alone would miss a typed folder. value(0) gives an empty text for an empty list
    // instead of reading past its end.
    QCOMPARE(dialog.selectedFiles().value(0), tree);
    // The leading "::" picks the free function; without it the name would mean this test method.
    // cleanPath() turns tree + "/." into tree and tree + "/.." into its parent.
    QCOMPARE(::acceptedFolder(dialog), QDir::cleanPath(tree + "/" + expected));
}

SONQUILL_TEST_MAIN(TestOutputFolderFrame)
#include "tst_outputfolderframe.moc"
