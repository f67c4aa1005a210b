// The main window offscreen over real preference files: the first start, every option
// loaded in its own type from text and saved at close for the next run, bad stored values,
// the custom profiles written safely at close and as soon as the editor makes one, the form's menus and shortcuts, the toolbar
// styles and the two view toggles.
#include "dialogkit.h"
#include "failingshare.h"
#include "mainwindowfixture.h"
#include "stalledshare.h"
#include "testkit.h"

#include "audioprofilecustomframe.h"
#include "datafolder.h"
#include "mainwindow.h"
#include "platform.h"
#include "profilesmodel.h"
#include "settingsminiframe.h"
#include "settingswidget.h"
#include "statusmodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QTreeView>

#include <memory>

using namespace windowfixture;

namespace {

// These names are both the keys in the preference file and the names of dynamic properties on
// qApp. clearProperties() and the first-start check walk this list, so an option added to the
// program needs its key here. Without it, a value left by one test would still be on qApp in the
// next.
const char* const optionKeys[] = {
    "output/profileId",         "output/folder",
    "output/toSourceFolder",    "output/folderList",
    "output/deleteSourceFile",  "output/removeCompleted",
    "general/procNumberUsage",  "output/ifFileExist",
    "output/completeAction",    "output/useFilenameTemplate",
    "output/filenameTemplate",  "settings/checkUpdate",
    "settings/versionToIgnore", "settings/lastCheckUpdate",
    "settings/toolButtonStyle",
};

// The next run: the file a run saved, copied to where no QSettings of this process has
// read it, so it comes back from the disk as text.
QString nextRun(const QString& path)
{
    // The bytes are taken before the preferences are switched, and the copy gets its folder first
    // because writing a file does not create one. QSettings keeps what it has written in memory
    // for the process, so reading the old name again could give back typed values and hide a fault
    // in the text form.
    const QByteArray bytes = testkit::readFile(path);
    const QString copy = testkit::usePreferences();
    QDir().mkpath(QFileInfo(copy).absolutePath());
    testkit::writeFile(copy, bytes);
    return copy;
}

void clearProperties()
{
    // Setting an invalid QVariant removes a dynamic property. After this an option reads as
    // invalid until a window loads it, so a value left from an earlier window cannot pass for a
    // loaded one.
    for (const char* key : optionKeys)
        qApp->setProperty(key, QVariant());
}

QVariant appProperty(const char* key)
{
    // Gives an invalid QVariant when the property was not set, which the type comparisons in the
    // tests then catch.
    return qApp->property(key);
}

template <typename T>
T* child(const MainWindow& window, const char* name)
{
    // The search goes through the whole tree below the window and matches both object name and
    // type. The result is null when no descendant has both.
    return window.findChild<T*>(name);
}

// A menu's entries by object name, "-" for a separator, ">name" for a submenu.
QStringList entries(const QMenu* menu)
{
    QStringList lst;
    // Submenus are named but not entered: the View menu gives "actShowMiniSettings",
    // ">menuToolbar", and the toolbar menu has to be listed by a call of its own.
    for (const QAction* act : menu->actions()) {
        if (act->isSeparator())
            lst << "-";
        else if (act->menu())
            lst << ">" + act->menu()->objectName();
        else
            lst << act->objectName();
    }
    return lst;
}

QString defaultFolder()
{
    // The folder expected when the preferences hold none, or hold a value that cannot be turned
    // into text.
    return testkit::homePath() + "/Music/Converted by Brindlewave";
}

ProfilesModel::ItemData customProfile(const QString& strId)
{
    // A small MP3 profile with one audio argument. Tests that use two custom profiles need
    // different ids, since they tell them apart by id alone.
    ProfilesModel::ItemData item;
    item.attributes = {{"id", strId},
                       {"name", "Mine"},
                       {"device", "MP3"},
                       {"ext", "mp3"},
                       {"base-template", "mp3"}};
    // The argument goes in with no attributes first, then the entry in the map is given its value
    // in place.
    item.audio.insert("acodec", QXmlStreamAttributes());
    item.audio["acodec"].append("value", "libmp3lame");
    return item;
}

QStringList customIds(const ProfilesModel& model)
{
    QStringList lst;
    // Ids come in row order, so comparing the list also checks the order of the profiles. Built-in
    // profiles are left out, which keeps the tests independent of how many there are.
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data(ProfilesModel::IsCustomRole).toBool())
            lst << model.index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    return lst;
}

} // namespace

// Qt Test runs the private slots as tests in the order of declaration. A slot ending in _data
// supplies the rows for the slot of the same name, and init() runs before each test and again
// before each row. The tests share qApp's properties, the data folder and the preferences in use,
// so each starts from what init() leaves and builds its own window after preparing the files.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstStart();
    void storedText_data();
    void storedText();
    void roundTrip();
    void storedView_data();
    void storedView();
    void customProfilesAtClose_data();
    void customProfilesAtClose();
    void unreadSettings();
    void customProfileWrittenWhenMade();
    void form();
    void shortcuts();
    void toolbarStyle_data();
    void toolbarStyle();
    void viewToggles();
    void tagPanelFollowsSelection();
    void tagPanelNote_data();
    void tagPanelNote();
};

void TestMainWindow::init()
{
    // Properties, custom profiles and preferences are what one window leaves behind for the next,
    // so the three are reset together.
    clearProperties();
    QDir(dataFolderPath()).removeRecursively();
    testkit::usePreferences();
}

void TestMainWindow::firstStart()
{
    // Checked before the window exists, because the window is expected to create the folder, as
    // verified further down.
    QVERIFY(!QFileInfo::exists(dataFolderPath()));
    MainWindow window;

    // The C++ type of each entry matters as much as its value: false is a bool and 0 an int here,
    // and the loop below compares the types too.
    const QVariantMap expected{
        {"output/profileId", QString()},
        {"output/folder", defaultFolder()},
        {"output/toSourceFolder", false},
        {"output/folderList", QStringList{defaultFolder()}},
        {"output/deleteSourceFile", false},
        {"output/removeCompleted", false},
        {"general/procNumberUsage", QThread::idealThreadCount()},
        {"output/ifFileExist", 0},
        {"output/completeAction", 0},
        {"output/useFilenameTemplate", false},
        {"output/filenameTemplate", QString("{ARTIST}/{TRACK} - {TITLE}")},
        {"settings/checkUpdate", 0},
        {"settings/versionToIgnore", QString()},
        {"settings/lastCheckUpdate", QDate()},
        {"settings/toolButtonStyle", 0},
    };
    for (const char* key : optionKeys) {
        // The type is compared on its own because QVariant treats numbers of different types as
        // equal if their values match: an int 0 would pass for the bool false.
        QCOMPARE(appProperty(key).typeId(), expected.value(key).typeId());
        // The quick-settings panel puts its format chooser's first choice there.
        if (qstrcmp(key, "output/profileId") != 0)
            QCOMPARE(appProperty(key), expected.value(key));
    }
    // QString compares null and empty as equal, so the loop above cannot tell them apart and null
    // is checked separately.
    QVERIFY(appProperty("settings/versionToIgnore").toString().isNull());

    QCOMPARE(window.windowTitle(), QString("Sonquill v2.4"));
    QCOMPARE(window.size(), QSize(700, 404));
    QVERIFY(QFileInfo(dataFolderPath()).isDir());
    QVERIFY(action(window, "actShowMiniSettings")->isChecked());
    QVERIFY(action(window, "actShowStatus")->isChecked());
    // isHidden() is used because the window is not shown yet: isVisible() would be false for its
    // children whatever their own state.
    QVERIFY(!child<QWidget>(window, "frameSettings")->isHidden());
    QVERIFY(!window.statusBar()->isHidden());
    QVERIFY(platform::unifiedTitleAndToolBar(&window));

    // The batch view shows the queue in five columns, the first 150 pixels wide.
    auto* files = child<QTreeView>(window, "files");
    // The cast gives both sides the same pointer type, which QCOMPARE's template needs. The parent
    // checks below cast for the same reason.
    QCOMPARE(files->model(), static_cast<QAbstractItemModel*>(window.queue()));
    QCOMPARE(window.queue()->columnCount(), 5);
    QCOMPARE(files->header()->sectionSize(0), 150);
    QCOMPARE(files->indentation(), 0);

    // The panels are the two panes of the container under the list.
    auto* frameSettings = child<SettingsWidget>(window, "frameSettings");
    QCOMPARE(child<QWidget>(window, "tags")->parentWidget(), static_cast<QWidget*>(frameSettings));
    QCOMPARE(child<SettingsMiniFrame>(window, "settings")->parentWidget(),
             static_cast<QWidget*>(frameSettings));

    // A close without a session asks nothing and saves at once.
    window.show();
    QVERIFY(window.close());
    // The saved file is read through the test kit, not through the window, so the check sees what
    // reached the disk.
    const QVariantMap saved = testkit::readSettingsFile(QSettings().fileName());
    QCOMPARE(saved.value("output/folder").toString(), defaultFolder());
    QVERIFY(saved.contains("mainWindow/geometryRect"));
}

void TestMainWindow::storedText_data()
{
    // One row is one key with one stored value. The loaded column also fixes the type, so
    // QVariant("3") must come back as QVariant(3).
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // written as it is: text stays text
    QTest::addColumn<QVariant>("loaded");

    // The default process count depends on the machine, so the expected value is asked for at run
    // time.
    const int ideal = QThread::idealThreadCount();
    QTest::newRow("process number") << "general/procNumberUsage" << QVariant("3") << QVariant(3);
    QTest::newRow("process number, not a number")
        << "general/procNumberUsage" << QVariant("lots") << QVariant(ideal);
    QTest::newRow("bool true") << "output/toSourceFolder" << QVariant("true") << QVariant(true);
    QTest::newRow("bool false") << "output/useFilenameTemplate" << QVariant("false")
                                << QVariant(false);
    QTest::newRow("bool, not a bool")
        << "output/deleteSourceFile" << QVariant("maybe") << QVariant(false);
    QTest::newRow("int") << "output/ifFileExist" << QVariant("1") << QVariant(1);
    // Text that only begins with a number is no number: "1x" must give the default 0, not 1.
    QTest::newRow("int, not a number") << "output/completeAction" << QVariant("1x") << QVariant(0);
    // The INI format writes a list of one entry just like a plain string, so text found under this
    // key has to become a list again.
    QTest::newRow("one-entry list")
        << "output/folderList" << QVariant("/m/a") << QVariant(QStringList{"/m/a"});
    QTest::newRow("list") << "output/folderList" << QVariant(QStringList{"/m/a", "/m/b"})
                          << QVariant(QStringList{"/m/a", "/m/b"});
    QTest::newRow("date as text") << "settings/lastCheckUpdate" << QVariant("2024-05-06")
                                  << QVariant(QDate(2024, 5, 6));
    QTest::newRow("date, not a date")
        << "settings/lastCheckUpdate" << QVariant("yesterday") << QVariant(QDate());
    QTest::newRow("profile id") << "output/profileId" << QVariant("mp3-2-44100-320")
                                << QVariant("mp3-2-44100-320");
    // A QRect has no conversion to a string, so this row stands for a value of a wrong kind, and
    // the default folder is expected.
    QTest::newRow("folder, a rect")
        << "output/folder" << QVariant(QRect(1, 2, 3, 4)) << QVariant(defaultFolder());
    QTest::newRow("check interval") << "settings/checkUpdate" << QVariant("3") << QVariant(3);
}

void TestMainWindow::storedText()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, loaded);
    // This replaces the empty preferences from init() and has to come before the window, which
    // loads the options as it is built.
    testkit::usePreferences({{key, stored}});
    MainWindow window;
    const QVariant value = appProperty(key.toUtf8().constData());
    // The type comes first, so that text left unconverted, or a bool loaded as a number, is
    // reported as such.
    QCOMPARE(value.typeId(), loaded.typeId());
    QCOMPARE(value, loaded);
}

void TestMainWindow::roundTrip()
{
    // Kept to check after the first run that the window saved to these preferences and did not
    // move to another file.
    const QString first = QSettings().fileName();
    // Above the ideal count, so the default cannot pass for the saved value: with 8 threads 11 is
    // saved, and 11 must come back without being cut to 8.
    const int nProcesses = QThread::idealThreadCount() + 3;
    // Values differ from the first-start defaults, so an option that was not saved shows up. The
    // folder with a letter outside ASCII also checks the encoding. The toolbar style is missing
    // here because it is set through its action below.
    const QVariantMap values{
        {"output/profileId", QString("flac-2-44100")},
        {"output/folder", QString("/music/Ausgabe ü")},
        {"output/toSourceFolder", true},
        {"output/folderList", QStringList{"/music/Ausgabe ü", "/b"}},
        {"output/deleteSourceFile", true},
        {"output/removeCompleted", true},
        {"general/procNumberUsage", nProcesses},
        {"output/ifFileExist", 1},
        {"output/completeAction", 1},
        {"output/useFilenameTemplate", true},
        {"output/filenameTemplate", QString("{ALBUM}/{TITLE}")},
        {"settings/checkUpdate", 2},
        {"settings/versionToIgnore", QString("2.5")},
        {"settings/lastCheckUpdate", QDate(2023, 4, 5)},
    };
    const QRect geometry(30, 40, 820, 500);
    {
        MainWindow window;
        // Set after the window is built, since building it loads the options and would overwrite
        // them.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            qApp->setProperty(it.key().toUtf8().constData(), it.value());
        // Triggering works as a click does: the text style gets checked, while the two view
        // actions, which start checked, go off.
        action(window, "actToolbarText")->trigger();
        action(window, "actShowStatus")->trigger();
        action(window, "actShowMiniSettings")->trigger();
        // Profiles are not in the preferences. This one has to come back from its own file in the
        // data folder, which nextRun() leaves alone.
        QVERIFY(window.profiles()->insertRow(window.profiles()->rowCount(),
                                             customProfile("custom-mine")));
        child<QTreeView>(window, "files")->header()->resizeSection(2, 77);
        // Larger than the minimum of 700 by 400, so the size can be taken as it is. The window is
        // shown after that and then closed, which is when the options are saved.
        window.setGeometry(geometry);
        window.show();
        QVERIFY(window.close());
    }
    QCOMPARE(QSettings().fileName(), first);
    QVERIFY(testkit::readFile(customProfilesPath()).contains("custom-mine"));

    // The properties are cleared as well as the file copied. Otherwise they would still hold the
    // first run's values and the comparisons would pass with nothing loaded.
    nextRun(first);
    clearProperties();
    MainWindow window;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant value = appProperty(it.key().toUtf8().constData());
        QCOMPARE(value.typeId(), it.value().typeId());
        QCOMPARE(value, it.value());
    }
    // The number 2 is what triggering the text action stored in the first run.
    QCOMPARE(appProperty("settings/toolButtonStyle"), QVariant(2));
    QVERIFY(action(window, "actToolbarText")->isChecked());
    QVERIFY(!action(window, "actShowStatus")->isChecked());
    // This second window is not shown, so the hidden state is asked for directly; isVisible()
    // would be false either way.
    QVERIFY(window.statusBar()->isHidden());
    QVERIFY(!action(window, "actShowMiniSettings")->isChecked());
    QVERIFY(child<QWidget>(window, "frameSettings")->isHidden());
    QCOMPARE(child<QTreeView>(window, "files")->header()->sectionSize(2), 77);
    QCOMPARE(window.geometry(), geometry);
    QCOMPARE(customIds(*window.profiles()), QStringList{"custom-mine"});

    // Saved again over the earlier run's value: one process count, found by the next run.
    qApp->setProperty("general/procNumberUsage", 1);
    // The window was not shown in this run, but close() sends the close event to a hidden widget
    // too, so the options are saved as usual.
    QVERIFY(window.close());
    const QString saved = QSettings().fileName();
    // Counted in the raw text: reading through QSettings would show one value even if the file
    // held the key twice.
    QCOMPARE(QString::fromUtf8(testkit::readFile(saved)).count("procNumberUsage"), 1);
    nextRun(saved);
    clearProperties();
    MainWindow third;
    QCOMPARE(appProperty("general/procNumberUsage"), QVariant(1));
}

void TestMainWindow::storedView_data()
{
    // An invalid geometry or an empty header means that the key is left out of the preferences.
    // 150 is the first column's default width, so that number in a row with a stored header means
    // the header was not used.
    QTest::addColumn<QVariant>("geometry");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QRect>("expectedGeometry"); // null: Qt's placement at the form's size
    QTest::addColumn<int>("section0");

    // Makes a real header state for a given number of columns, so the rows with the wrong count
    // differ from a good one in that count and not in being garbage.
    auto stateOf = [](int nColumns, int nWidth) {
        QHeaderView header(Qt::Horizontal);
        QStandardItemModel model(0, nColumns);
        header.setModel(&model);
        header.resizeSection(0, nWidth);
        return header.saveState();
    };

    QTest::newRow("valid geometry")
        << QVariant(QRect(20, 30, 900, 600)) << QByteArray() << QRect(20, 30, 900, 600) << 150;
    // From (50, 50) to (10, 10) both the width and the height come out as 10 - 50 + 1 = -39, so
    // the rectangle is not valid and must be ignored.
    QTest::newRow("inverted geometry")
        << QVariant(QRect(QPoint(50, 50), QPoint(10, 10))) << QByteArray() << QRect() << 150;
    // The numbers alone would make a good rectangle, but text does not convert to a QRect, so the
    // default size is expected.
    QTest::newRow("geometry as text")
        << QVariant("20 30 900 600") << QByteArray() << QRect() << 150;
    // The length is given because the bytes begin with zeros; without it the array would end at
    // the first one and be empty.
    QTest::newRow("header garbage")
        << QVariant() << QByteArray("\x00\x00\x00\xff garbage", 13) << QRect() << 150;
    // The one stored header with the right column count: its width of 222 has to be taken over.
    QTest::newRow("header of the five columns") << QVariant() << stateOf(5, 222) << QRect() << 222;
    QTest::newRow("header of two columns") << QVariant() << stateOf(2, 300) << QRect() << 150;
    QTest::newRow("header of seven columns") << QVariant() << stateOf(7, 300) << QRect() << 150;
    // A state of the right kind cut to its first 30 bytes, as a broken write could leave it.
    QTest::newRow("header cut short") << QVariant() << stateOf(5, 300).left(30) << QRect() << 150;
}

void TestMainWindow::storedView()
{
    QFETCH(QVariant, geometry);
    QFETCH(QByteArray, header);
    QFETCH(QRect, expectedGeometry);
    QFETCH(int, section0);
    QVariantMap values;
    if (geometry.isValid())
        values.insert("mainWindow/geometryRect", geometry);
    if (!header.isEmpty())
        values.insert("fileslist/header", header);
    testkit::usePreferences(values);
    MainWindow window;
    // Without a usable rectangle the position is up to Qt and the platform, so the size alone is
    // compared.
    if (expectedGeometry.isNull())
        QCOMPARE(window.size(), QSize(700, 404));
    else
        QCOMPARE(window.geometry(), expectedGeometry);
    auto* files = child<QTreeView>(window, "files");
    // Five columns whatever was stored: a state for two or seven must not change the view.
    QCOMPARE(files->header()->count(), 5);
    QCOMPARE(files->header()->sectionSize(0), section0);
}

void TestMainWindow::customProfilesAtClose_data()
{
    // The two obstacles are tried one at a time, so each row shows that the other file is still
    // saved.
    QTest::addColumn<bool>("backupBlocked");
    QTest::addColumn<bool>("settingsBlocked"); // a folder at the preferences' name
    QTest::newRow("damaged file kept as backup") << false << false;
    QTest::newRow("backup cannot be made") << true << false;
    QTest::newRow("preferences cannot be written") << false << true;
}

// What cannot be saved at close is said before the window goes: the custom profiles and the
// preferences each, and neither stops the other.
void TestMainWindow::customProfilesAtClose()
{
    QFETCH(bool, backupBlocked);
    QFETCH(bool, settingsBlocked);
    // A file that stops in the middle: what was read before the break is loaded.
    const QByteArray original =
        "<profiles><profile id='custom-old' name='Old' device='MP3' ext='mp3' "
        "base-template='mp3'/><profile id='custom-cut'";
    QVERIFY(QDir().mkpath(dataFolderPath()));
    const QString path = customProfilesPath();
    QVERIFY(testkit::writeFile(path, original));
    // A folder with something in it can be neither overwritten by a file nor removed as an empty
    // folder, so the backup name stays taken.
    if (backupBlocked)
        QVERIFY(QDir().mkpath(path + ".bak/inside"));

    const QString prefs = QSettings().fileName();
    // The order matters: a folder can be made at this name only once the file there is gone.
    if (settingsBlocked)
        QVERIFY((!QFile::exists(prefs) || QFile::remove(prefs)) && QDir().mkpath(prefs));
    // Made before the window, so that it is already there for a message box opened while closing,
    // which would otherwise wait for a click. It also collects the texts compared below.
    testkit::MessageBoxAnswerer answerer;
    {
        MainWindow window;
        QCOMPARE(customIds(*window.profiles()), QStringList{"custom-old"});
        QVERIFY(window.profiles()->insertRow(window.profiles()->rowCount(),
                                             customProfile("custom-new")));
        // A write that fails while the window is open is said over it.
        auto* unsaved = window.findChild<QMessageBox*>("unsavedMessage");
        // Inserting a profile writes the file at once, so a blocked backup is reported here
        // already. Blocked preferences are not, since they are written at close.
        QCOMPARE(unsaved != nullptr, backupBlocked);
        qApp->setProperty("output/folder", QString("/after"));
        // Closing must succeed in all three rows: a failed save is reported but does not keep the
        // window open.
        QVERIFY(window.close());
    }
    QStringList lstUnsaved;
    // arg() replaces both places marked %1, so the path fills the file name and the backup name.
    if (backupBlocked)
        lstUnsaved << QString("The custom profiles could not be saved in %1: the file there could "
                              "not be kept as %1.bak.")
                          .arg(path);
    if (settingsBlocked)
        lstUnsaved << QString("The settings could not be saved in %1.").arg(prefs);
    // One message is expected for the whole close, with a blank line between its parts, and none
    // if both files could be saved.
    QCOMPARE(answerer.texts(),
             lstUnsaved.isEmpty() ? QStringList() : QStringList{lstUnsaved.join("\n\n")});
    if (settingsBlocked) {
        QVERIFY(QFileInfo(prefs).isDir());
        // A new model reads the file, so the result comes from the disk and not from the window's
        // memory.
        ProfilesModel reread;
        reread.readFromFile(path);
        QCOMPARE(customIds(reread), (QStringList{"custom-old", "custom-new"}));
        return;
    }
    // The preferences are saved whatever became of the profiles.
    QCOMPARE(testkit::readSettingsFile(prefs).value("output/folder"), QVariant("/after"));
    // With no backup possible the damaged file must stay byte for byte as it was, because it is
    // the one copy of what could not be read.
    if (backupBlocked) {
        QCOMPARE(testkit::readFile(path), original);
        QVERIFY(QFileInfo(path + ".bak/inside").isDir());
        return;
    }
    QCOMPARE(testkit::readFile(path + ".bak"), original);
    ProfilesModel reread;
    reread.readFromFile(path);
    // The new file must read whole, unlike the damaged one it replaced. It holds the profile saved
    // from before the break and the new one, in that order.
    QVERIFY(reread.isReadClean(path));
    QCOMPARE(customIds(reread), (QStringList{"custom-old", "custom-new"}));
}

// Settings the disk would not give are not taken for none, which the first change would write
// over them: they are kept aside first, and said once the window is up.
void TestMainWindow::unreadSettings()
{
    // The parent process just starts the child and returns. The rest of the function runs in the
    // child, for which isChild() is true.
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString prefs = testkit::usePreferences();
    // Written under another name to get the bytes of a real preference file; the share then serves
    // these bytes under the true name.
    const QString written = testkit::scratchPath("written.conf");
    QVERIFY(testkit::writeSettingsFile(written, {{"output/folder", "/kept"}}));
    const QByteArray bytes = testkit::readFile(written);
    failingshare::FailingShare share(QFileInfo(prefs).absolutePath());
    // Where the share cannot be set up, the test is skipped with the reason instead of failing.
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString name = QFileInfo(prefs).fileName();
    share.serve(name, bytes);
    // The file is there and has content, but reading it fails from the start. That is the case to
    // be told apart from a file that does not exist.
    share.failPast(name, 0);
    testkit::MessageBoxAnswerer answerer;
    {
        MainWindow window;
        // The default and not "/kept", since the stored value could not be read.
        QCOMPARE(appProperty("output/folder"), QVariant(defaultFolder()));
        window.show();
        auto* box = window.findChild<QMessageBox*>("unreadSettingsMessage");
        QVERIFY(box);
        // The two values go into one arg() call, so a percent sign in the path is not taken for a
        // place to fill. The reason must be the system's own text for EIO.
        QCOMPARE(box->text(), QString("The settings could not be read from %1: %2.\nThey were "
                                      "kept as %1.bak; Sonquill starts with its defaults.")
                                  .arg(prefs, qt_error_string(EIO)));
        QVERIFY(window.close());
    }
    // Makes sure the failure really took place; without it the test could pass for another reason.
    QVERIFY(share.failedReads() > 0);
    // The failure is lifted for the backup's name so that the test can read it and compare it with
    // the bytes served.
    share.failPast(name + ".bak", -1);
    QCOMPARE(testkit::readFile(prefs + ".bak"), bytes);
}

void TestMainWindow::customProfileWrittenWhenMade()
{
    MainWindow window;
    // The editor as the output-format chooser opens it, over the window's profiles.
    QWidget host;
    // The host owns the editor. It is declared after the window and so destroyed first, which
    // takes the editor away while the profiles it works on still exist.
    auto* editor = new AudioProfileCustomFrame(&host);
    editor->init(window.profiles(), {"MP3"}, "MP3", true);
    // Selects by visible text, so a choice the editor does not offer is a failure. QVERIFY returns
    // from this lambda alone, but the failure is still recorded for the test.
    auto choose = [&](const char* name, const QString& text) {
        auto* box = editor->findChild<QComboBox*>(name);
        QVERIFY(box && box->findText(text) >= 0);
        box->setCurrentIndex(box->findText(text));
    };
    choose("cbChannels", "mono");
    choose("cbSamplerate", "22050Hz");
    // The bit rate is typed and not picked from the list, so a value of the user's own is covered.
    editor->findChild<QComboBox*>("cbBitrate")->setEditText("96");
    editor->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    // The id is made of the choices: MP3, mono as 1 channel, 22050 Hz and 96 for the bit rate.
    const QString id = "mp3-1-22050-96";
    QVERIFY(window.profiles()->idIndex.value(id).isValid());

    // On the disk with the window still open, whole: the converter takes it from there.
    ProfilesModel written;
    written.readFromFile(customProfilesPath());
    QVERIFY(written.isReadClean(customProfilesPath()));
    const QModelIndex made = written.idIndex.value(id);
    QVERIFY(made.isValid());
    // A conversion with the arguments read back from the disk shows that they survived the file
    // and mean what was chosen: one channel at 22050 Hz.
    const QString source = testkit::makeMedia("made profile.wav", testkit::MediaSpec());
    const QString output = testkit::scratchPath("made profile.mp3");
    QString strError;
    QVERIFY2(testkit::convertMedia(
                 source, output, made.data(ProfilesModel::AudioArgsRole).toStringList(), &strError),
             qPrintable(strError));
    const QList<QJsonObject> streams = testkit::probeStreams(testkit::probe(output), "audio");
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.at(0).value("channels").toInt(), 1);
    // The probe gives the sample rate as a JSON string but the channel count as a number, hence
    // the two ways of reading them.
    QCOMPARE(streams.at(0).value("sample_rate").toString(), QString("22050"));

    // Removed, it is gone from the disk too.
    QVERIFY(window.profiles()->removeRows(window.profiles()->idIndex.value(id).row(), 1));
    ProfilesModel after;
    // Read into a new model, because reading again into the earlier one would not show clearly
    // what is left in the file.
    after.readFromFile(customProfilesPath());
    QCOMPARE(customIds(after), QStringList());
}

void TestMainWindow::form()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QString("MainWindow"));
    QCOMPARE(window.minimumSize(), QSize(700, 400));
    QCOMPARE(window.iconSize(), QSize(48, 48));

    QStringList menus;
    // Object name and visible text are joined, so one comparison covers the names, the titles and
    // the order of the menus.
    for (const QAction* act : window.menuBar()->actions())
        menus << act->menu()->objectName() + " " + act->text();
    QCOMPARE(menus,
             (QStringList{"menuFile File", "menuBatch Batch", "menuView View", "menuHelp Help"}));
    auto* menuFile = child<QMenu>(window, "menuFile");
    auto* menuBatch = child<QMenu>(window, "menuBatch");
    auto* menuView = child<QMenu>(window, "menuView");
    auto* menuToolbar = child<QMenu>(window, "menuToolbar");
    auto* menuHelp = child<QMenu>(window, "menuHelp");
    QCOMPARE(entries(menuFile),
             (QStringList{"actAddFile", "actAddFolder", "-", "actSettings", "-", "actExit"}));
    QCOMPARE(entries(menuBatch), (QStringList{"actStart", "actStop", "-", "actSelectAll", "-",
                                              "actDelete", "actDeleteComplete", "actDeleteAll"}));
    QCOMPARE(entries(menuView), (QStringList{"actShowMiniSettings", ">menuToolbar"}));
    QCOMPARE(menuToolbar->title(), QString("Toolbar"));
    QCOMPARE(entries(menuToolbar),
             (QStringList{"actToolbarImageText", "actToolbarImage", "actToolbarText"}));
    QCOMPARE(entries(menuHelp), (QStringList{"actCheckUpdate", "-", "actAbout"}));
    // These four actions belong to no menu. Two of them are still reached in other ways: the
    // properties action is on the toolbar, and the tests trigger the status bar's action directly.
    for (const QMenu* menu : {menuFile, menuBatch, menuView, menuToolbar, menuHelp})
        for (const char* name :
             {"actShowStatus", "actTrackProperties", "actLocateSource", "actLocateOutput"})
            QVERIFY2(!entries(menu).contains(name), name);

    // Texts, tooltips and shortcuts of the actions that have them.
    QCOMPARE(action(window, "actStart")->toolTip(), QString("Start conversion process"));
    QCOMPARE(action(window, "actDelete")->toolTip(), QString("Delete selected track(s)"));
    QCOMPARE(action(window, "actTrackProperties")->text(), QString("Track's properties"));
    QCOMPARE(action(window, "actAddFolder")->shortcut(), QKeySequence("Ctrl+Shift+O"));
    QCOMPARE(action(window, "actExit")->shortcut(), QKeySequence("Ctrl+Q"));

    // The toolbar, and the status bar's three fields with the stack in the middle.
    auto* toolbar = window.findChild<QToolBar*>();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QString("Main toolbar"));
    QVERIFY(!toolbar->isMovable());
    QVERIFY(!toolbar->isFloatable());
    // The toolbar has a size of its own; it does not take the window's 48 by 48 checked above.
    QCOMPARE(toolbar->iconSize(), QSize(32, 32));
    QStringList tools;
    // Names in toolbar order. An unnamed separator would add an empty string to the list and fail
    // the comparison.
    for (const QAction* act : toolbar->actions())
        tools << act->objectName();
    QCOMPARE(tools, (QStringList{"actAddFile", "actAddFolder", "actStart", "actStop",
                                 "actTrackProperties", "actDelete", "actDeleteComplete"}));
    QVERIFY(window.statusBar()->findChild<QStackedWidget*>());
    QCOMPARE(window.statusBar()->findChild<QStackedWidget*>()->count(), 2);
    QVERIFY(window.statusBar()->findChild<QProgressBar*>());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontShowIconsInMenus));

    // Exit closes the window through its close handling.
    window.show();
    // Checked first, so that being invisible after the exit action is known to come from that
    // action.
    QVERIFY(window.isVisible());
    action(window, "actExit")->trigger();
    QVERIFY(!window.isVisible());
}

void TestMainWindow::shortcuts()
{
    MainWindow window;
    window.show();
    // Qt delivers window shortcuts only in the active window, so the test waits until this one is
    // active before it sends keys.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QPair<const char*, QKeySequence>> keys{
        {"actDelete", QKeySequence(Qt::Key_Delete)},
        {"actDeleteComplete", QKeySequence(Qt::AltModifier | Qt::Key_Delete)},
        {"actStop", QKeySequence(Qt::ControlModifier | Qt::Key_S)},
    };
    for (const auto& key : keys) {
        QAction* act = action(window, key.first);
        // The shortcut is what is tested, not whether an empty list allows the action.
        act->setEnabled(true);
        // Exactly one signal is expected. If two enabled actions shared the keys, Qt would report
        // the shortcut as ambiguous and not emit triggered(), leaving the count at 0.
        QSignalSpy spy(act, &QAction::triggered);
        QTest::keySequence(&window, key.second);
        QVERIFY2(spy.count() == 1, key.first);
    }
}

void TestMainWindow::toolbarStyle_data()
{
    // The stored number is the program's own and not Qt's enum value: 1 stands for text under the
    // icon, which is 3 in Qt, and 2 for text alone, which is 1 in Qt. So the style and the
    // property have a column each.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("property");
    QTest::newRow("0") << "0"
                       << "actToolbarImage" << int(Qt::ToolButtonIconOnly) << 0;
    QTest::newRow("1") << "1"
                       << "actToolbarImageText" << int(Qt::ToolButtonTextUnderIcon) << 1;
    QTest::newRow("2") << "2"
                       << "actToolbarText" << int(Qt::ToolButtonTextOnly) << 2;
    // A number outside 0 to 2 falls back to icons alone, and the property is corrected to 0 as
    // well, so 7 is not saved again.
    QTest::newRow("7") << "7"
                       << "actToolbarImage" << int(Qt::ToolButtonIconOnly) << 0;
}

void TestMainWindow::toolbarStyle()
{
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(int, style);
    QFETCH(int, property);
    testkit::usePreferences({{"settings/toolButtonStyle", stored}});
    MainWindow window;
    auto* toolbar = window.findChild<QToolBar*>();
    QCOMPARE(int(toolbar->toolButtonStyle()), style);
    QCOMPARE(qApp->property("settings/toolButtonStyle"), QVariant(property));
    for (const char* name : {"actToolbarImage", "actToolbarImageText", "actToolbarText"})
        QCOMPARE(action(window, name)->isChecked(), checked == name);

    // Choosing another style applies it and stores its number; the group keeps one checked.
    const char* other = checked == "actToolbarText" ? "actToolbarImageText" : "actToolbarText";
    action(window, other)->trigger();
    QVERIFY(!action(window, checked.toUtf8().constData())->isChecked());
    QCOMPARE(
        int(toolbar->toolButtonStyle()),
        int(checked == "actToolbarText" ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextOnly));
    QCOMPARE(qApp->property("settings/toolButtonStyle"),
             QVariant(checked == "actToolbarText" ? 1 : 2));
}

void TestMainWindow::viewToggles()
{
    MainWindow window;
    window.show();
    QWidget* frameSettings = child<QWidget>(window, "frameSettings");
    // The window is shown in this test, so isVisible() tells the real state, unlike in the tests
    // that never show it.
    QVERIFY(frameSettings->isVisible());
    // Both panels go and come back with their container.
    action(window, "actShowMiniSettings")->trigger();
    QVERIFY(!frameSettings->isVisible());
    action(window, "actShowMiniSettings")->trigger();
    QVERIFY(frameSettings->isVisible());
    // The panels have no toggle of their own here; they are visible again because their container
    // is.
    QVERIFY(child<QWidget>(window, "tags")->isVisible());
    QVERIFY(child<QWidget>(window, "settings")->isVisible());

    QVERIFY(window.statusBar()->isVisible());
    action(window, "actShowStatus")->trigger();
    QVERIFY(!window.statusBar()->isVisible());
}

void TestMainWindow::tagPanelFollowsSelection()
{
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.tags = {{"title", "Morning Tune"}, {"artist", "Somebody"}};
    const QString strTagged = testkit::makeMedia("tagged.flac", spec);
    // The tag list is replaced and not added to, so the second file has a title but no artist.
    spec.tags = {{"title", "Evening Tune"}};
    const QString strOther = testkit::makeMedia("other.flac", spec);
    QVERIFY(!strTagged.isEmpty() && !strOther.isEmpty());

    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    QVERIFY(queue->insertRow(0, strTagged));
    QVERIFY(queue->insertRow(1, strOther));
    // The files' information is not there as soon as the rows are inserted, so the test waits up
    // to 20 seconds for both rows before selecting one.
    QTRY_VERIFY_WITH_TIMEOUT(
        queue->data(queue->index(0, 0), QPreparedModel::InfoReadyRole).toBool()
            && queue->data(queue->index(1, 0), QPreparedModel::InfoReadyRole).toBool(),
        20000);
    auto* files = child<QTreeView>(window, "files");
    auto* title = child<QWidget>(window, "tags")->findChild<QComboBox*>("cbTitle");
    QVERIFY(title);
    // The panel edits what the batch view selects.
    files->selectionModel()->select(queue->index(1, 0), QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
    // The panel may fill its fields a little after the selection changes, so the comparison is
    // repeated until it holds or times out.
    QTRY_COMPARE(title->currentText(), QString("Evening Tune"));
    files->selectionModel()->select(queue->index(0, 0), QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
    QTRY_COMPARE(title->currentText(), QString("Morning Tune"));
}

void TestMainWindow::tagPanelNote_data()
{
    QTest::addColumn<QStringList>("typed"); // key=text, typed in turn
    // There is no month 13 or day 45, and 2147483648 is one more than a 32-bit signed integer can
    // hold.
    QTest::newRow("one note") << QStringList{"year=1999-13-45"};
    QTest::newRow("two notes") << QStringList{"track=0/12", "year=2147483648"};
}

// At the window's first size, a note under the tag fields moves none of them, nor anything
// else of the window, and shows whole.
void TestMainWindow::tagPanelNote()
{
    QFETCH(QStringList, typed);
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.tags = {{"title", "Noted"}, {"date", "2001"}, {"track", "3"}};
    const QString strPath = testkit::makeMedia("noted.flac", spec);
    QVERIFY(!strPath.isEmpty());

    MainWindow window;
    window.show();
    // Places are measured below, and they mean something only once the window is on the screen
    // with its layout done.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatusModel* queue = window.queue();
    QVERIFY(queue->insertRow(0, strPath));
    QTRY_VERIFY_WITH_TIMEOUT(
        queue->data(queue->index(0, 0), QPreparedModel::InfoReadyRole).toBool(), 20000);
    auto* files = child<QTreeView>(window, "files");
    auto* panel = child<QWidget>(window, "tags");
    files->selectionModel()->select(queue->index(0, 0), QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
    QTRY_COMPARE(panel->findChild<QComboBox*>("cbTitle")->currentText(), QString("Noted"));
    auto* note = panel->findChild<QLabel*>("lblNote");
    QVERIFY(note);
    // Positions are mapped to the window, so a field counts as moved also when it was a container
    // around it that moved.
    auto placeOf = [&window](QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    const QList<QComboBox*> boxes = panel->findChildren<QComboBox*>();
    // Guards the comparison below: with no fields found, the lists of places would match without
    // checking them.
    QCOMPARE(boxes.size(), 6);
    auto places = [&] {
        QList<QRect> lst{placeOf(files), placeOf(panel)};
        for (QComboBox* box : boxes)
            lst << placeOf(box);
        return lst;
    };
    // Layout work still waiting is finished first; otherwise it would look like a move caused by
    // the note.
    QCoreApplication::processEvents();
    const QList<QRect> before = places();

    for (const QString& strTyped : typed) {
        // Builds the field's name from the key: "year=1999-13-45" gives "year", its first letter
        // becomes "Y", and the box is "cbYear".
        auto* box = panel->findChild<QComboBox*>(
            "cb" + strTyped.section('=', 0, 0).replace(0, 1, strTyped.at(0).toUpper()));
        QVERIFY(box);
        box->lineEdit()->setFocus();
        // Selecting the present text makes the typed keys replace it: "2001" turns into
        // "1999-13-45" and is not extended by it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), strTyped.section('=', 1));
    }
    // The second pass takes care of layout events that the first one sets off, so the places are
    // final when they are compared.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(note->isVisible());
    // Each note has a line of its own: one note has no line break, two have one.
    QCOMPARE(note->text().count('\n'), typed.size() - 1);
    QCOMPARE(places(), before);
    // Whole: as high as its text needs at its width, inside the panel.
    QVERIFY2(note->height() >= note->heightForWidth(note->width()),
             qPrintable(
                 QString("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
    QVERIFY(QRect(QPoint(0, 0), panel->size())
                .contains(QRect(note->mapTo(panel, QPoint(0, 0)), note->size())));
}

// The class is declared in a source file, so the code moc generates for Q_OBJECT has to be
// included here, after the declaration.
SONQUILL_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
