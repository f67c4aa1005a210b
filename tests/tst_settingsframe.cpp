// The settings window on real widgets over the built-in profiles, with its options loaded
// as the preferences hand them back (text): opening writes nothing, each control writes
// its option, Reset shows while something differs from the opening values and puts them
// all back without losing a button, the template menu, the process slider by core count,
// values out of range, and the quick-settings panel kept in step through the properties.
#include "dialogkit.h"
#include "propertykit.h"
#include "testkit.h"

#include "profilesmodel.h"
#include "settingsframe.h"
#include "settingsminiframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>

namespace {

// The options live as dynamic properties on qApp, and these are their names. As plain C strings
// they go straight into QObject::property() and also convert to QString, so one constant serves
// for the map keys, the property calls and the names a PropertyWatch collects.
const char* procNumberKey = "general/procNumberUsage";
const char* deleteSourceKey = "output/deleteSourceFile";
const char* removeCompletedKey = "output/removeCompleted";
const char* ifFileExistKey = "output/ifFileExist";
const char* completeActionKey = "output/completeAction";
const char* useTemplateKey = "output/useFilenameTemplate";
const char* templateKey = "output/filenameTemplate";
const char* profileKey = "output/profileId";
const char* folderKey = "output/folder";
const char* toSourceKey = "output/toSourceFolder";
const char* folderListKey = "output/folderList";

// Both the stored option in options() and the undo text of the "template text" row use this value.
// They have to be the same text, or Reset would stay visible after the undo.
const QString defaultTemplate = "{ARTIST}/{TRACK} - {TITLE}";

// The options of the window as a first run stores them, with the given ones in place.
QVariantMap options(const QVariantMap& changes = {})
{
    // The folder is also the first of the recent ones, and the process count equals the slider's
    // maximum. The values therefore agree with each other, and a window over them opens with
    // nothing to correct.
    QVariantMap values{{profileKey, "mp3-2-44100-192"},
                       {folderKey, "/m/a"},
                       {toSourceKey, false},
                       {folderListKey, QStringList{"/m/a", "/m/b"}},
                       {deleteSourceKey, false},
                       {removeCompletedKey, false},
                       {procNumberKey, QThread::idealThreadCount()},
                       {ifFileExistKey, 0},
                       {completeActionKey, 0},
                       {useTemplateKey, false},
                       {templateKey, defaultTemplate}};
    // insert() replaces the value of a key that is already there, so a change overrides its
    // default. Called without changes, the function also serves as the full list of option keys
    // for init(), currentProperties() and outOfRange().
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// Takes a snapshot of the options as qApp holds them now, with the types they have there. Tests
// take one before the window opens and compare against it later; an option that isn't set comes
// out as an invalid QVariant.
QVariantMap currentProperties()
{
    QVariantMap values;
    for (const QString& strKey : options().keys())
        values.insert(strKey, qApp->property(strKey.toUtf8().constData()));
    return values;
}

void clickBox(QAbstractButton* box)
{
    // The click lands near the left edge, on the indicator. A check box answers clicks on its
    // indicator and text only, so the centre of a box stretched wider than its text could miss.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The check box in a group box's title answers the space key.
void clickGroup(QGroupBox* group)
{
    QTest::keyClick(group, Qt::Key_Space);
}

// The window as the main window opens it, over a main window of its own.
struct Window
{
    // Declared before the frame because it is the frame's parent and has to exist first. It is
    // also destroyed after the frame, which the destructor body deletes explicitly.
    QWidget main;
    // A QPointer because the frame deletes itself when closed. It turns null then, which
    // resetRestoresAll() checks and which makes the delete in the destructor harmless.
    QPointer<SettingsFrame> frame = new SettingsFrame(&main);
    ProfilesModel* model;

    Window(ProfilesModel* profiles, int tab = 0)
        : model(profiles)
    {
        main.resize(700, 500);
        main.show();
        // The frame has a parent, so without Qt::Window it would be drawn inside the main widget
        // instead of as a window of its own.
        frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        frame->setWindowModality(Qt::WindowModal);
        // Closing only schedules the deletion. A test that wants to see the frame gone has to
        // deliver the DeferredDelete events first.
        frame->setAttribute(Qt::WA_DeleteOnClose);
        // The options are read from the qApp properties, so load() has to run before a Window is
        // constructed.
        frame->init(model, tab);
        frame->show();
    }
    ~Window() { delete frame; }

    template <typename T>
    T* get(const char* name) const
    {
        // Searches all descendants by object name and type, and gives null when either doesn't
        // match. Renaming a widget in the window therefore breaks the tests at run time, not at
        // compile time.
        return frame->findChild<T*>(name);
    }
    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return get<QDialogButtonBox>("buttonBox")->button(which);
    }
    // isVisible() is true only while the window itself is shown too, so this answer means
    // something only between show() and close.
    bool resetShown() const { return button(QDialogButtonBox::Reset)->isVisible(); }
    QComboBox* profiles() const
    {
        // The search starts at the format chooser and not at the frame, so that it finds the
        // profile box belonging to that chooser.
        return get<QWidget>("audioFormat")->findChild<QComboBox*>("cbFormatSettings");
    }
    QComboBox* folders() const
    {
        return get<QWidget>("outputFolder")->findChild<QComboBox*>("cbFolder");
    }
    // lineEdit() is null for a combo box that isn't editable, so the template box has to stay
    // editable.
    QLineEdit* templateEdit() const { return get<QComboBox>("cbTemplate")->lineEdit(); }
};

// The quick-settings panel under the batch list, bound as the main window binds it.
struct QuickPanel
{
    // Owns the panel as its parent, so nothing deletes the panel by hand. The model passed in has
    // to outlive this struct; the tests declare it first.
    QWidget window;
    SettingsMiniFrame* frame = new SettingsMiniFrame(&window);

    explicit QuickPanel(ProfilesModel* model)
    {
        frame->setModel(model);
        window.show();
    }
    template <typename T>
    T* get(const char* name) const
    {
        return frame->findChild<T*>(name);
    }
    QComboBox* profiles() const { return frame->findChild<QComboBox*>("cbFormatSettings"); }
    QComboBox* folders() const { return frame->findChild<QComboBox*>("cbFolder"); }
};

// Picks a profile in a format chooser as the user does: its format, then the profile.
void pickProfile(QWidget* chooser, ProfilesModel* model, const QString& id)
{
    // The format box keeps its formats as lower-case item data, so the device name of the profile
    // is lowered before it is looked up there.
    const QString strFormat =
        model->idIndex.value(id).data(ProfilesModel::DeviceRole).toString().toLower();
    auto* cbFormat = chooser->findChild<QComboBox*>("cbFormat");
    // The format has to come first: the profile box is searched for the id only after the format
    // has been chosen.
    cbFormat->setCurrentIndex(cbFormat->findData(strFormat));
    auto* cbProfile = chooser->findChild<QComboBox*>("cbFormatSettings");
    // A failing QVERIFY here returns from this helper only. The test is marked as failed, but the
    // caller carries on with its next line.
    QVERIFY(cbProfile->findData(id) >= 0);
    cbProfile->setCurrentIndex(cbProfile->findData(id));
}

// One change the user makes in the window, by name: "deleteSource", "removeCompleted",
// "ifExist:1", "complete:1", "template", "text:...", "slider:n", "profile:id",
// "folder:source", "folder:n".
void change(Window& w, const QString& strWhat)
{
    // Everything after the first colon is the argument, later colons included; a name without a
    // colon gives an empty one. "text:{ALBUM}/{TITLE}" yields "{ALBUM}/{TITLE}". Below,
    // "folder:source" has to be tested before the "folder:" prefix, because "source" converts to 0
    // and would pick the first folder. The entry for the source folder is the last but one in the
    // list; the last one opens the folder dialog.
    const QString strArg = strWhat.section(':', 1);
    if (strWhat == "deleteSource")
        clickBox(w.get<QCheckBox>("chkDeleteSource"));
    else if (strWhat == "removeCompleted")
        clickBox(w.get<QCheckBox>("chkDeleteComplete"));
    else if (strWhat.startsWith("ifExist:"))
        w.get<QComboBox>("cbIfExist")->setCurrentIndex(strArg.toInt());
    else if (strWhat.startsWith("complete:"))
        w.get<QComboBox>("cbCompleteAction")->setCurrentIndex(strArg.toInt());
    else if (strWhat == "template")
        clickGroup(w.get<QGroupBox>("grpUseTemplate"));
    else if (strWhat.startsWith("text:"))
        w.templateEdit()->setText(strArg);
    else if (strWhat.startsWith("slider:"))
        w.get<QSlider>("sldrProcNumber")->setValue(strArg.toInt());
    else if (strWhat.startsWith("profile:"))
        pickProfile(w.get<QWidget>("audioFormat"), w.model, strArg);
    else if (strWhat == "folder:source")
        w.folders()->setCurrentIndex(w.folders()->count() - 2);
    else if (strWhat.startsWith("folder:"))
        w.folders()->setCurrentIndex(strArg.toInt());
    else
        QFAIL(qPrintable("unknown change " + strWhat));
}

// Loads the options as the main window does, from the preferences (text). An INI file
// hands "general/procNumberUsage" back as "General/procNumberUsage": it is set as the text
// it was stored as.
void load(const QVariantMap& values)
{
    // The process count is set a second time below, so the order matters: the text has to be what
    // remains. A count of 8 ends up as "8", and a value such as "abc" stays as it is.
    testkit::loadProperties(values);
    if (values.contains(procNumberKey))
        qApp->setProperty(procNumberKey, values.value(procNumberKey).toString());
}

} // namespace

// QtTest runs each private slot as a case, once per row where a matching _data slot exists. The
// cases share the qApp properties, which init() clears, and otherwise build their own model and
// windows.
class TestSettingsFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void opening_data();
    void opening();
    void resetShowsAndHides_data();
    void resetShowsAndHides();
    void resetRestoresAll();
    void templateMenu();
    void templateOff();
    void outOfRange_data();
    void outOfRange();
    void sliderByCoreCount();
    void singleCore();
    void inStepWithQuickPanel();

private:
    ProfilesModel* model = nullptr;
};

void TestSettingsFrame::init()
{
    // Runs before each case and each data row. Setting an invalid QVariant removes a dynamic
    // property, so no option leaks from one row into the next.
    for (const QString& strKey : options().keys())
        qApp->setProperty(strKey.toUtf8().constData(), QVariant());
}

void TestSettingsFrame::opening_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("tab");

    // The second row stores one process less than there are cores, but at least 1: 7 on eight
    // cores, and 1 on a single core, where 0 would be out of the slider's range.
    const int nIdeal = QThread::idealThreadCount();
    QTest::newRow("first run, general tab") << options() << 0;
    QTest::newRow("everything on, template tab") << options({{deleteSourceKey, true},
                                                             {removeCompletedKey, true},
                                                             {ifFileExistKey, 1},
                                                             {completeActionKey, 1},
                                                             {useTemplateKey, true},
                                                             {templateKey, "{TITLE}"},
                                                             {toSourceKey, true},
                                                             {procNumberKey, qMax(1, nIdeal - 1)},
                                                             {profileKey, "flac-2-44100"}})
                                                 << 1;
    // Tabs 7 and -1, here and in the next row, don't exist in the window; opening() expects the
    // first tab for both.
    QTest::newRow("one recent folder, any other tab")
        << options({{folderListKey, QStringList{"/m/a"}}, {procNumberKey, 1}}) << 7;
    // Without recent folders the expected text of the folder box is empty, because value(0) of an
    // empty list gives an empty string.
    QTest::newRow("no recent folder, empty template")
        << options({{folderListKey, QStringList()}, {templateKey, ""}}) << -1;
}

void TestSettingsFrame::opening()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, tab);
    load(stored);
    ProfilesModel profiles;
    // Taken after load() and before the window exists, so any change made by opening shows up as a
    // difference. The watch below also starts after load() for that reason, as the loading itself
    // writes properties.
    const QVariantMap asRead = currentProperties();

    testkit::PropertyWatch watch;
    Window w(&profiles, tab);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));

    QCOMPARE(watch.names, QList<QByteArray>());
    QCOMPARE(currentProperties(), asRead);
    QVERIFY(!w.frame->isChanged());
    QVERIFY(w.button(QDialogButtonBox::Close)->isVisible());
    QVERIFY(!w.resetShown());
    // Only 1 selects the template tab. Every other number, in range or not, leads to the general
    // one.
    QCOMPARE(w.get<QTabWidget>("tabs")->currentIndex(), tab == 1 ? 1 : 0);

    QCOMPARE(w.get<QCheckBox>("chkDeleteSource")->isChecked(),
             stored.value(deleteSourceKey).toBool());
    QCOMPARE(w.get<QCheckBox>("chkDeleteComplete")->isChecked(),
             stored.value(removeCompletedKey).toBool());
    QCOMPARE(w.get<QComboBox>("cbIfExist")->currentIndex(), stored.value(ifFileExistKey).toInt());
    QCOMPARE(w.get<QComboBox>("cbCompleteAction")->currentIndex(),
             stored.value(completeActionKey).toInt());
    QCOMPARE(w.get<QGroupBox>("grpUseTemplate")->isChecked(),
             stored.value(useTemplateKey).toBool());
    QCOMPARE(w.templateEdit()->text(), stored.value(templateKey).toString());
    QCOMPARE(w.get<QSlider>("sldrProcNumber")->value(), stored.value(procNumberKey).toInt());
    QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), stored.value(procNumberKey).toString());
    QCOMPARE(w.profiles()->currentData().toString(), stored.value(profileKey).toString());
    // The source folder entry wins over the recent folders when the option is on; otherwise the
    // first recent folder is shown.
    QCOMPARE(w.folders()->currentText(), stored.value(toSourceKey).toBool()
                                             ? QString("Convert to source folder")
                                             : stored.value(folderListKey).toStringList().value(0));
}

void TestSettingsFrame::resetShowsAndHides_data()
{
    // Each row holds a change for change(), the change that takes it back, the option it writes
    // and the value expected there. For check boxes both changes are the same click, since it
    // toggles.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("written");

    const int nIdeal = QThread::idealThreadCount();
    QTest::newRow("delete source") << "deleteSource"
                                   << "deleteSource" << deleteSourceKey << QVariant(true);
    QTest::newRow("remove completed") << "removeCompleted"
                                      << "removeCompleted" << removeCompletedKey << QVariant(true);
    QTest::newRow("overwrite") << "ifExist:1"
                               << "ifExist:0" << ifFileExistKey << QVariant(1);
    QTest::newRow("close program") << "complete:1"
                                   << "complete:0" << completeActionKey << QVariant(1);
    QTest::newRow("use template") << "template"
                                  << "template" << useTemplateKey << QVariant(true);
    QTest::newRow("template text")
        << "text:{TITLE}"
        << "text:" + defaultTemplate << templateKey << QVariant("{TITLE}");
    // On one core the slider's minimum and maximum are both 1, so there is no move to test. With
    // eight cores the row goes from 8 to 1 and back to 8.
    if (nIdeal > 1)
        QTest::newRow("slider") << "slider:1" << QString("slider:%1").arg(nIdeal) << procNumberKey
                                << QVariant(1);
    QTest::newRow("profile") << "profile:mp3-2-44100-320"
                             << "profile:mp3-2-44100-192" << profileKey
                             << QVariant("mp3-2-44100-320");
    QTest::newRow("to source folder") << "folder:source"
                                      << "folder:0" << toSourceKey << QVariant(true);
    // The undo uses index 1 as well: picking /m/b moves it to the front of the recent folders,
    // which leaves /m/a in second place.
    QTest::newRow("another recent folder") << "folder:1"
                                           << "folder:1" << folderKey << QVariant("/m/b");
}

void TestSettingsFrame::resetShowsAndHides()
{
    // This local hides the helper of the same name, which is why the calls below are written
    // ::change().
    QFETCH(QString, change);
    QFETCH(QString, undo);
    QFETCH(QString, key);
    QFETCH(QVariant, written);
    load(options());
    ProfilesModel profiles;
    Window w(&profiles);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    QVERIFY(!w.resetShown());

    // Started only after the window is open, so what it collects comes from the user's change.
    testkit::PropertyWatch watch;
    ::change(w, change);
    QCOMPARE(qApp->property(key.toUtf8().constData()), written);
    // At least one write is required and not exactly one, since the rows differ in how much a
    // single choice sets off.
    QVERIFY(watch.count(key.toUtf8()) >= 1);
    QVERIFY(w.resetShown());

    // Back to the opening value by hand: Reset goes away again.
    ::change(w, undo);
    // The undo may leave a value of another type than the one loaded, such as the number 8 for the
    // text "8". Reset has to hide all the same, so the comparison goes by meaning and not by type.
    QVERIFY(!w.resetShown());
    QVERIFY(!w.frame->isChanged());
}

void TestSettingsFrame::resetRestoresAll()
{
    const int nIdeal = QThread::idealThreadCount();
    const QString strNew = testkit::scratchPath() + "/new";
    // The folder has to exist on disk before the folder dialog is answered with it.
    QVERIFY(testkit::makeTree(testkit::scratchPath(), {"new/"}));
    // A single recent folder keeps the list after the dialog easy to predict: the new one, then
    // /m/a.
    load(options({{folderListKey, QStringList{"/m/a"}}}));
    const QVariantMap asRead = currentProperties();
    ProfilesModel profiles;
    QuickPanel quick(&profiles);
    Window w(&profiles);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    // Guarded pointers taken before the first Reset. If Reset destroyed and rebuilt the buttons,
    // these would turn null or differ from what the button box returns later.
    QPointer<QPushButton> btnReset = w.button(QDialogButtonBox::Reset);
    QPointer<QPushButton> btnClose = w.button(QDialogButtonBox::Close);

    // The second round starts from the state the first Reset left, with the new folder already in
    // the list.
    for (int nRound = 0; nRound < 2; ++nRound) {
        // General tab: every control, a new folder from the dialog, then to-source.
        change(w, "deleteSource");
        change(w, "removeCompleted");
        change(w, "ifExist:1");
        change(w, "complete:1");
        if (nIdeal > 1)
            change(w, "slider:1");
        change(w, "profile:ogg-2-44100-128");
        testkit::SeenDialog seen;
        // The answer has to be arranged before the next line, because choosing the last entry is
        // what opens the dialog.
        testkit::answerFolderDialog(strNew, &seen);
        change(w, "folder:" + QString::number(w.folders()->count() - 1));
        QTRY_VERIFY(seen.answered);
        // The dialog is modal and would keep input from the settings window, so the test waits
        // until it is gone before it goes on.
        QTRY_VERIFY(!qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        // With this the folder and the source folder option both differ from the opening values,
        // and Reset has to put back the two together.
        change(w, "folder:source");
        // Output template tab.
        w.get<QTabWidget>("tabs")->setCurrentIndex(1);
        change(w, "template");
        change(w, "text:{ALBUM}/{TITLE}");
        QCOMPARE(qApp->property(useTemplateKey), QVariant(true));
        QCOMPARE(qApp->property(templateKey), QVariant("{ALBUM}/{TITLE}"));
        QCOMPARE(qApp->property(toSourceKey), QVariant(true));
        QCOMPARE(qApp->property(profileKey), QVariant("ogg-2-44100-128"));
        QVERIFY(btnReset->isVisible());

        QTest::mouseClick(btnReset, Qt::LeftButton);
        // Delivers pending deletions at once. A button that Reset had scheduled for deletion would
        // otherwise still look alive in the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Reset and Close are the same buttons as before, Close alone shown.
        QVERIFY(btnReset);
        QVERIFY(btnClose);
        QCOMPARE(w.button(QDialogButtonBox::Reset), btnReset.data());
        QVERIFY(!btnReset->isVisible());
        QVERIFY(btnClose->isVisible());
        QVERIFY(!w.frame->isChanged());

        // The options as at opening (compared as their types), the new folder still listed.
        const QVariantMap now = currentProperties();
        // toBool() reads the text "false" as false, so an option passes whether it came back as
        // text or as a bool.
        for (const char* key : {deleteSourceKey, removeCompletedKey, useTemplateKey, toSourceKey})
            QCOMPARE(now.value(key).toBool(), asRead.value(key).toBool());
        for (const char* key : {ifFileExistKey, completeActionKey, procNumberKey})
            QCOMPARE(now.value(key).toInt(), asRead.value(key).toInt());
        for (const char* key : {templateKey, profileKey, folderKey})
            QCOMPARE(now.value(key).toString(), asRead.value(key).toString());
        // The recent folders are the one option that Reset doesn't put back. The list also stays
        // at two entries after the second round, so choosing the same folder again adds no
        // duplicate, and returning to /m/a doesn't move it to the front.
        QCOMPARE(now.value(folderListKey).toStringList(), QStringList({strNew, "/m/a"}));

        // Every control of the window and of the quick panel shows them again.
        QVERIFY(!w.get<QCheckBox>("chkDeleteSource")->isChecked());
        QVERIFY(!w.get<QCheckBox>("chkDeleteComplete")->isChecked());
        QCOMPARE(w.get<QComboBox>("cbIfExist")->currentIndex(), 0);
        QCOMPARE(w.get<QComboBox>("cbCompleteAction")->currentIndex(), 0);
        QCOMPARE(w.get<QSlider>("sldrProcNumber")->value(), nIdeal);
        QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), QString::number(nIdeal));
        QVERIFY(!w.get<QGroupBox>("grpUseTemplate")->isChecked());
        QCOMPARE(w.templateEdit()->text(), defaultTemplate);
        QCOMPARE(w.profiles()->currentData().toString(), QString("mp3-2-44100-192"));
        // The folder from the opening is selected although it is now second in the list.
        QCOMPARE(w.folders()->currentText(), QString("/m/a"));
        // The test never touches the panel in this loop. It can only show the opening values again
        // by following the properties that Reset writes.
        QVERIFY(!quick.get<QCheckBox>("chkDeleteSource")->isChecked());
        QVERIFY(!quick.get<QCheckBox>("chkDeleteComplete")->isChecked());
        QCOMPARE(quick.profiles()->currentData().toString(), QString("mp3-2-44100-192"));
        QCOMPARE(quick.folders()->currentText(), QString("/m/a"));
        // The second round resets to the opening values again, not to the first Reset's.
    }

    // Close keeps what was set and closes the window, which deletes itself.
    change(w, "deleteSource");
    QTest::mouseClick(btnClose, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // From here on the helpers of w can't be used, as they go through the frame.
    QVERIFY(!w.frame);
    QCOMPARE(qApp->property(deleteSourceKey), QVariant(true));
    QVERIFY(quick.get<QCheckBox>("chkDeleteSource")->isChecked());
}

void TestSettingsFrame::templateMenu()
{
    load(options({{useTemplateKey, true}, {templateKey, "{ARTIST} - {TITLE}"}}));
    ProfilesModel profiles;
    Window w(&profiles, 1);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    w.frame->activateWindow();
    // Keyboard focus goes to a widget only in the active window, and the test sets it on the
    // template edit below.
    QVERIFY(QTest::qWaitForWindowActive(w.frame));
    QLineEdit* edit = w.templateEdit();
    auto* btnAdd = w.get<QPushButton>("btnTemplateAdd");

    // Picks an entry of the menu that Add pops up, with the mouse.
    auto pickFromMenu = [&](const QString& strText) {
        // The click has to return while the menu is open, so the window must show it without a
        // nested event loop; with exec() the test would hang here. A failed check in this lambda
        // leaves the lambda only.
        QTest::mouseClick(btnAdd, Qt::LeftButton);
        // Looked up anew for each pick, since every click on Add makes its own menu and the
        // previous one is gone by then.
        QMenu* menu = w.frame->findChild<QMenu*>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QStringList lstTexts;
        QAction* chosen = nullptr;
        for (QAction* act : menu->actions()) {
            lstTexts << act->text();
            if (act->text() == strText)
                chosen = act;
        }
        QCOMPARE(lstTexts, QStringList({"Add {ARTIST}", "Add {TITLE}", "Add {ALBUM}", "Add {TRACK}",
                                        "Add {YEAR}", "Add {GENRE}", "Add folder separator"}));
        QVERIFY(chosen);
        QPointer<QMenu> guard = menu;
        // actionGeometry() is in the menu's own coordinates, the same that mouseClick() expects.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The menu has to be deleted after use. One left behind would pile up in the window and
        // could be the one the next findChild() returns.
        QVERIFY(!guard);
    };

    edit->setFocus();
    // Position 8 lies right behind "{ARTIST}", which is 8 characters long, so the field is
    // inserted there and not added at the end.
    edit->setCursorPosition(8);
    testkit::PropertyWatch watch;
    pickFromMenu("Add {ALBUM}");
    QCOMPARE(edit->text(), QString("{ARTIST}{ALBUM} - {TITLE}"));
    QCOMPARE(qApp->property(templateKey), QVariant("{ARTIST}{ALBUM} - {TITLE}"));
    // One pick makes one write. Inserting the text must not also touch the option that switches
    // the template on.
    QCOMPARE(watch.names, QList<QByteArray>{templateKey});
    QVERIFY(w.resetShown());

    // The separator takes the place of the selected text.
    edit->setFocus();
    // "{ARTIST}{ALBUM}" is 8 + 7 = 15 characters, so this selects the three characters of " - ",
    // and the slash replaces them.
    edit->setSelection(15, 3);
    pickFromMenu("Add folder separator");
    QCOMPARE(qApp->property(templateKey), QVariant("{ARTIST}{ALBUM}/{TITLE}"));
}

void TestSettingsFrame::templateOff()
{
    // The template starts switched on, so that the controls are enabled first and the key press
    // below turns them off.
    load(options({{useTemplateKey, true}}));
    ProfilesModel profiles;
    Window w(&profiles, 1);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    QVERIFY(w.get<QComboBox>("cbTemplate")->isEnabled());

    clickGroup(w.get<QGroupBox>("grpUseTemplate"));
    QCOMPARE(qApp->property(useTemplateKey), QVariant(false));
    QVERIFY(!w.get<QComboBox>("cbTemplate")->isEnabled());
    QVERIFY(!w.get<QPushButton>("btnTemplateAdd")->isEnabled());
    QVERIFY(w.resetShown());
}

void TestSettingsFrame::outOfRange_data()
{
    // The values are text, as the preferences would return them. Each row breaks one option only;
    // the others keep their defaults from options().
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    const int nIdeal = QThread::idealThreadCount();
    QTest::newRow("no process") << procNumberKey << "0";
    // The first count above the slider's maximum, for example 9 on eight cores.
    QTest::newRow("more processes than cores") << procNumberKey << QString::number(nIdeal + 1);
    QTest::newRow("negative processes") << procNumberKey << "-3";
    QTest::newRow("processes not a number") << procNumberKey << "abc";
    QTest::newRow("file exists 2") << ifFileExistKey << "2";
    QTest::newRow("file exists -1") << ifFileExistKey << "-1";
    QTest::newRow("complete action 7") << completeActionKey << "7";
    QTest::newRow("complete action not a number") << completeActionKey << "abc";
}

void TestSettingsFrame::outOfRange()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    const QByteArray name = key.toUtf8();
    const int nIdeal = QThread::idealThreadCount();
    const bool bProcess = key == procNumberKey;
    load(options({{key, stored}}));
    ProfilesModel profiles;

    testkit::PropertyWatch watch;
    Window w(&profiles);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    auto* slider = w.get<QSlider>("sldrProcNumber");
    // Rows about the process count get the second box here too, but use the slider instead.
    QComboBox* cb = w.get<QComboBox>(key == ifFileExistKey ? "cbIfExist" : "cbCompleteAction");

    // Shown as what it does: the queue runs one conversion per core, the first entry acts.
    auto showsStored = [&]() {
        // On eight cores "0", "9", "-3" and "abc" all show as 8. For the two combo boxes "2",
        // "-1", "7" and "abc" all show the first entry.
        if (bProcess) {
            QCOMPARE(slider->value(), nIdeal);
            QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), QString::number(nIdeal));
        } else {
            QCOMPARE(cb->currentIndex(), 0);
        }
    };
    showsStored();
    QCOMPARE(watch.names, QList<QByteArray>());
    // The value shown in place of the bad one must not be written: the option still holds the
    // stored text after opening.
    QCOMPARE(qApp->property(name.constData()), QVariant(stored));
    // What the window shows differs from the stored text, yet that doesn't count as a change by
    // the user.
    QVERIFY(!w.resetShown());

    // The user's change writes; Reset puts the stored text back and writes nothing more.
    if (bProcess && nIdeal == 1)
        return;
    if (bProcess)
        slider->setValue(1);
    else
        cb->setCurrentIndex(1);
    QCOMPARE(qApp->property(name.constData()), QVariant(1));
    QVERIFY(w.resetShown());
    // Cleared so that only the writes made by Reset are counted below.
    watch.clear();
    QTest::mouseClick(w.button(QDialogButtonBox::Reset), Qt::LeftButton);
    // The changed option is written exactly once and the others not at all. The folder and the
    // source folder option are left out of the count, so Reset is free to write those two.
    for (const QString& strKey : options().keys()) {
        if (strKey != toSourceKey && strKey != folderKey)
            QCOMPARE(watch.count(strKey.toUtf8()), strKey == key ? 1 : 0);
    }
    // The text itself comes back, for example "abc", and not the number or entry the window showed
    // for it.
    QCOMPARE(qApp->property(name.constData()), QVariant(stored));
    showsStored();
    QVERIFY(!w.resetShown());
}

void TestSettingsFrame::sliderByCoreCount()
{
    const int nIdeal = QThread::idealThreadCount();
    load(options());
    ProfilesModel profiles;
    Window w(&profiles);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    auto* slider = w.get<QSlider>("sldrProcNumber");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), nIdeal);
    QCOMPARE(slider->isVisible(), nIdeal > 1);
    QVERIFY(w.get<QLabel>("txtProcNumber")->isVisible());
    QVERIFY(w.get<QLabel>("lblProcNumber")->isVisible());
    // The single core case is covered by singleCore().
    if (nIdeal == 1)
        return;

    // Moving the slider moves the number beside it and writes the option.
    testkit::PropertyWatch watch;
    // Home jumps to the slider's minimum and Right then moves one step up, so the option is
    // written as 1 and then as 2.
    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(slider->value(), 1);
    QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), QString("1"));
    QCOMPARE(qApp->property(procNumberKey), QVariant(1));
    QVERIFY(w.resetShown());
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(qApp->property(procNumberKey), QVariant(2));
    // One write per key press: moving the label along with the slider doesn't write a second time.
    QCOMPARE(watch.count(procNumberKey), 2);
    // On two cores that is the stored count again.
    QCOMPARE(w.resetShown(), nIdeal != 2);

    // A value written elsewhere moves the slider and the label, and is not written back.
    watch.clear();
    // Written as text, the way the preferences would do it, while the slider itself writes a
    // number.
    qApp->setProperty(procNumberKey, QString::number(nIdeal));
    QCOMPARE(slider->value(), nIdeal);
    QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), QString::number(nIdeal));
    // The only entry is the test's own write. If the slider answered its new position by writing
    // the option, a second one would follow.
    QCOMPARE(watch.names, QList<QByteArray>{procNumberKey});
    QVERIFY(!w.resetShown());
}

void TestSettingsFrame::singleCore()
{
    // With more cores the test starts itself as a child process bound to one core and takes over
    // its result. The checks at the end run only where a single core is seen: in that child, or on
    // a machine that has just one.
    if (QThread::idealThreadCount() > 1) {
        // Run this case again on one core only.
        if (qEnvironmentVariableIsSet("SONQUILL_TEST_ONE_CORE"))
            QFAIL("the child still sees more than one core");
        const QString strTaskset = QStandardPaths::findExecutable("taskset");
        QVERIFY2(!strTaskset.isEmpty(), "taskset is not installed: build.sh installs util-linux");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SONQUILL_TEST_ONE_CORE", "1");
        child.setProcessEnvironment(env);
        // Output and errors go into one channel, so that readAll() gets the child's whole report
        // for the failure message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // "-c 0" binds the child to the first core, which idealThreadCount() respects. The last
        // argument is the name of this test function, so the child runs nothing else.
        child.start(strTaskset, {"-c", "0", QCoreApplication::applicationFilePath(), "singleCore"});
        // The limit is in milliseconds, so the child has two minutes.
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // A QtTest program exits with the number of failed tests, so 0 means that the child
        // passed. The exit status is checked as well because a crash isn't a normal exit.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        return;
    }

    // One value within range and one above it. Each gets a new window, because the options are
    // read when the window opens.
    for (const QString& strStored : {QString("1"), QString("3")}) {
        load(options({{procNumberKey, strStored}}));
        ProfilesModel profiles;
        testkit::PropertyWatch watch;
        Window w(&profiles);
        QVERIFY(QTest::qWaitForWindowExposed(w.frame));
        QVERIFY(!w.get<QSlider>("sldrProcNumber")->isVisible());
        QVERIFY(w.get<QLabel>("lblProcNumber")->isVisible());
        // One core runs one conversion, whatever was stored.
        QCOMPARE(w.get<QLabel>("lblProcNumber")->text(), QString("1"));
        QCOMPARE(watch.names, QList<QByteArray>());
        QVERIFY(!w.resetShown());
    }
}

void TestSettingsFrame::inStepWithQuickPanel()
{
    load(options());
    ProfilesModel profiles;
    // Both windows work on the same model and have no pointer to each other; what they share
    // beyond it are the qApp properties.
    QuickPanel quick(&profiles);
    Window w(&profiles);
    QVERIFY(QTest::qWaitForWindowExposed(w.frame));
    testkit::PropertyWatch watch;

    // The window's box moves the panel's, and nothing writes back.
    change(w, "deleteSource");
    QVERIFY(quick.get<QCheckBox>("chkDeleteSource")->isChecked());
    // Exactly one write is expected. If the panel's box wrote the option again on being moved, its
    // name would be listed twice.
    QCOMPARE(watch.names, QList<QByteArray>{deleteSourceKey});

    // The panel's box moves the window's and shows Reset there.
    change(w, "deleteSource");
    QVERIFY(!w.resetShown());
    watch.clear();
    clickBox(quick.get<QCheckBox>("chkDeleteComplete"));
    QVERIFY(w.get<QCheckBox>("chkDeleteComplete")->isChecked());
    QCOMPARE(watch.names, QList<QByteArray>{removeCompletedKey});
    QVERIFY(w.resetShown());

    // Profile and folder follow both ways.
    change(w, "profile:wav-2-44100");
    QCOMPARE(quick.profiles()->currentData().toString(), QString("wav-2-44100"));
    // The same helper, now on the panel's chooser, so the change travels from the panel to the
    // window.
    pickProfile(quick.get<QWidget>("audioFormat"), &profiles, "wav-2-48000");
    QCOMPARE(w.profiles()->currentData().toString(), QString("wav-2-48000"));
    change(w, "folder:source");
    QCOMPARE(quick.folders()->currentText(), QString("Convert to source folder"));
    // Choosing the source folder left the order of the recent folders alone, so index 1 is still
    // /m/b. Picking a folder also turns the source folder option off, as the last check shows.
    quick.folders()->setCurrentIndex(1);
    QCOMPARE(w.folders()->currentText(), QString("/m/b"));
    QCOMPARE(qApp->property(folderKey), QVariant("/m/b"));
    QCOMPARE(qApp->property(toSourceKey), QVariant(false));
}

// The class with Q_OBJECT sits in a .cpp file, so the output of moc has to be included below,
// after the class is complete.
SONQUILL_TEST_MAIN(TestSettingsFrame)
#include "tst_settingsframe.moc"
