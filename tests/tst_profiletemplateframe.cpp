// The profile template editor, offscreen over a real profile model: the option widgets a
// template gives and the sub-options they show, the options read back, saving custom
// profiles (names, ids, groups, warnings), the round trip through the custom profile file,
// deleting, loading, and closing in edit mode. Message boxes are answered from a timer.
#include "dialogkit.h"
#include "templateeditorkit.h"
#include "templatefixtures.h"
#include "testkit.h"

#include "profilefile.h"
#include "profilesmodel.h"
#include "profiletemplateframe.h"
#include "profiletemplatemodel.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QWindow>

#include <climits>
#include <memory>

using Actions = QList<QPair<QString, QString>>; // caption, value

namespace {

// Finds a child widget by type and object name. A miss logs a warning that names the widget and
// returns null. The accessors below pass that null on and the tests dereference it without a
// check, so renaming a widget in the editor shows up here as a warning followed by a crash.
template <typename T>
T* part(ProfileTemplateFrame& frame, const char* name)
{
    T* widget = frame.findChild<T*>(name);
    if (!widget)
        qWarning("no %s in the editor", name);
    return widget;
}

QTabWidget* tabs(ProfileTemplateFrame& frame)
{
    return part<QTabWidget>(frame, "tabs");
}
QComboBox* cbDevice(ProfileTemplateFrame& frame)
{
    return part<QComboBox>(frame, "cbDevice");
}
QComboBox* cbTemplate(ProfileTemplateFrame& frame)
{
    return part<QComboBox>(frame, "cbTemplate");
}
QLineEdit* edName(ProfileTemplateFrame& frame)
{
    return part<QLineEdit>(frame, "edName");
}
QPushButton* btnEdit(ProfileTemplateFrame& frame)
{
    return part<QPushButton>(frame, "btnEdit");
}
QPushButton* btnDelete(ProfileTemplateFrame& frame)
{
    return part<QPushButton>(frame, "btnDelete");
}
QDialogButtonBox* btns(ProfileTemplateFrame& frame)
{
    return part<QDialogButtonBox>(frame, "btns");
}

// Found by type, with no object name, so this relies on the template model being a QObject child
// of the frame. Tests use it to look up template rows by id, which the combo boxes don't show.
ProfileTemplateModel* templateModel(ProfileTemplateFrame& frame)
{
    return frame.findChild<ProfileTemplateModel*>();
}

// Tells edit mode from view mode by the name field, which is shown in edit mode. isVisibleTo()
// asks whether the field would be visible if the frame were, so this also works in tests that
// never call show() on the editor.
bool isEditMode(ProfileTemplateFrame& frame)
{
    return edName(frame)->isVisibleTo(&frame);
}

// The set of standard buttons depends on the mode: view mode has just Close, edit mode adds Save
// and Discard. Asking for a button that the current mode lacks logs a warning and clicks nothing,
// so the test fails at its next check instead of crashing.
void click(ProfileTemplateFrame& frame, QDialogButtonBox::StandardButton which)
{
    QPushButton* button = btns(frame)->button(which);
    if (!button)
        qWarning("the editor shows no such button");
    else
        button->click();
}

// Reads the displayed texts in list order. The comparisons built on it therefore check the order
// of devices and templates as well as their presence.
QStringList items(QComboBox* combo)
{
    QStringList lst;
    for (int i = 0; i < combo->count(); ++i)
        lst << combo->itemText(i);
    return lst;
}

QStringList tabTitles(ProfileTemplateFrame& frame)
{
    QStringList lst;
    for (int i = 0; i < tabs(frame)->count(); ++i)
        lst << tabs(frame)->tabText(i);
    return lst;
}

// Looks an option widget up by the caption the user sees. A hidden sub-option is found too, while
// an option that was never built gives null; the tests rely on that difference.
QWidget* field(ProfileTemplateFrame& frame, const QString& caption)
{
    return testkit::templateField(frame, caption);
}

// Turns the state of an option widget into text so that one string column can describe all three
// widget kinds. A combo box gives the data of its current entry, not its label. A null or unknown
// widget gives a null string, which compares equal to an empty combo value, so test the pointer
// first where that matters.
QString valueOf(QWidget* widget)
{
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        return box->checkState() == Qt::Checked ? "checked" : "unchecked";
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentData().toString();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    return QString();
}

// Sets an option as a user would and reports whether the widget took the value. The final
// read-back catches what Qt adjusts silently: a spin box with the range 0..9 that is given "12"
// holds 9, so the result is false. A missing widget ends in the last branch and gives false too.
bool setValue(ProfileTemplateFrame& frame, const QString& caption, const QString& value)
{
    QWidget* widget = field(frame, caption);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setCheckState(value == "checked" ? Qt::Checked : Qt::Unchecked);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // findData() matches the value behind an entry. An unknown value must be caught here,
        // since setting the index to -1 would clear the selection.
        const int indx = combo->findData(value);
        if (indx < 0)
            return false;
        combo->setCurrentIndex(indx);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        spin->setValue(value.toInt());
    } else {
        return false;
    }
    return valueOf(widget) == value;
}

// Applies the changes in the order given and stops at the first that fails. Order matters where
// one change reveals or hides the widgets of another, as when "Switch" is unchecked before "Bits"
// is set.
bool applyActions(ProfileTemplateFrame& frame, const Actions& actions)
{
    for (const auto& action : actions) {
        if (!setValue(frame, action.first, action.second)) {
            qWarning("cannot set %s to %s", qPrintable(action.first), qPrintable(action.second));
            return false;
        }
    }
    return true;
}

// Picks a device and then one of its templates. The device must come first because changing it
// refills the template list. An unknown text makes findText() return -1, which clears the
// selection, and the comparison at the end then returns false.
bool select(ProfileTemplateFrame& frame, const QString& device, const QString& name)
{
    cbDevice(frame)->setCurrentIndex(cbDevice(frame)->findText(device));
    cbTemplate(frame)->setCurrentIndex(cbTemplate(frame)->findText(name));
    return cbDevice(frame)->currentText() == device && cbTemplate(frame)->currentText() == name;
}

// The options of a template as name=value, in order.
QStringList options(const ConverterTemplate& tmpl)
{
    // One string per node makes a failed comparison print the option that differs, and where in
    // the list it stands. Attributes other than the value are dropped, so tests that care about
    // them compare the nodes or the whole template.
    QStringList lst;
    for (const ConverterTemplateNode& node : tmpl.nodes)
        lst << node.name + "=" + node.option.value();
    return lst;
}

// Renders an option group as text such as "ab[type=list,value=192K]". The map iterates by key, so
// options come out in alphabetical order, not in template order. Attributes keep their stored
// order, so a change of that order makes a comparison fail.
QStringList groupText(const QMap<QString, QXmlStreamAttributes>& group)
{
    QStringList lst;
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        QStringList lstAttributes;
        for (const QXmlStreamAttribute& attribute : it.value())
            lstAttributes << attribute.qualifiedName().toString() + "="
                                 + attribute.value().toString();
        lst << it.key() + "[" + lstAttributes.join(',') + "]";
    }
    return lst;
}

// An unknown id gives an invalid index and from it a default-constructed item without attributes.
// Where that could pass for a real result, check idIndex.contains() first.
ProfilesModel::ItemData profileById(const ProfilesModel& model, const QString& id)
{
    return model.idIndex.value(id)
        .data(ProfilesModel::ItemDataRole)
        .value<ProfilesModel::ItemData>();
}

// The running number keeps two calls with the same name apart within one run: the first
// "custom.pf" becomes "1-custom.pf", the next "2-custom.pf". Data rows of one test therefore don't
// read each other's files.
QString scratchFile(const QString& name)
{
    static int counter = 0;
    return QString("%1/%2-%3").arg(testkit::scratchPath()).arg(++counter).arg(name);
}

// Builds a stored custom profile by hand, without going through the editor. Its one option is a
// bit rate of 128K, unlike the 192 that the MP3 "Standard" template defaults to, so a test can
// tell the profile's own value from the template's default.
ProfilesModel::ItemData customProfile(const QString& device, const QString& name,
                                      const QString& baseTemplate, const QString& id)
{
    ProfilesModel::ItemData item;
    item.attributes = {{"device", device},
                       {"name", name},
                       {"base-template", baseTemplate},
                       {"id", id},
                       {"ext", "mp3"}};
    QXmlStreamAttributes ab;
    ab.append("type", "list");
    ab.append("value", "128K");
    item.audio.insert("ab", ab);
    return item;
}

// The editor shown over a profile model (the built-in profiles, then the given custom
// ones), with the fixture templates registered while it lives.
struct Editor
{
    // The initialisers run in member order: the templates are registered, the built-in profiles
    // counted, and the custom ones added afterwards. That makes nBuiltIn the row of the first
    // custom profile as well as a count. The model is handed to the frame once it is filled, so
    // the custom profiles are there when the editor loads them.
    explicit Editor(bool bArgs = true, const QList<ProfilesModel::ItemData>& lstCustom = {})
        : resources(testkit::fixtureTemplates(bArgs))
        , model(std::make_unique<ProfilesModel>())
        , nBuiltIn(model->rowCount())
    {
        for (const ProfilesModel::ItemData& item : lstCustom)
            model->insertRow(model->rowCount(), item);
        frame.setProfilesModel(model.get());
        frame.show();
    }

    // The order of these members matters. The templates have to be registered before the frame is
    // constructed, because its constructor already fills the lists. Destruction runs backwards:
    // the spy goes before the frame it watches, and the frame before the model and the templates
    // it uses.
    testkit::ScopedResources resources;
    std::unique_ptr<ProfilesModel> model;
    int nBuiltIn;
    ProfileTemplateFrame frame;
    QSignalSpy saved{&frame, &ProfileTemplateFrame::saved};
};

// What "Every kind" writes when nothing is changed, in tree order. The tests address entries by
// position, so inserting one here shifts the indices in toggles_data() and tabsAndModes(). "dup"
// stands once although two widgets carry it, with the value of the second, and "level" has the
// value its maximum of 5 left of a larger default.
const QStringList kindDefaults{"f=null",       "sw=yes",      "q=4",       "shape=a",  "depth=3",
                               "mode=cbr",     "minrate=64k", "threads=2", "meta=on!", "dup=5",
                               "bufsize=512k", "ac=2",        "level=5"};

} // namespace

// QtTest runs the private slots in the order declared and feeds each test from the slot of the
// same name with "_data" added, where there is one. The tests build their own templates, models
// and editors, so they can run singly. The stored editor settings outlive an editor and are
// cleared by init().
class TestProfileTemplateFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void widgets_data();
    void widgets();
    void tabsAndModes();
    void toggles_data();
    void toggles();
    void roundTrip_data();
    void roundTrip();
    void savesProfile_data();
    void savesProfile();
    void suggestsFreeNames();
    void saveWarnings_data();
    void saveWarnings();
    void resaveAndRename();
    void modelGone();
    void deleteTemplate_data();
    void deleteTemplate();
    void noTemplates();
    void malformedFiles();
    void customProfilesLoad();
    void lastTemplate_data();
    void lastTemplate();
    void geometry();
    void closing_data();
    void closing();
    void discard();
};

// QtTest calls this before each test function and before each data row. An editor stores its
// geometry and its current template when it is destroyed, so without this reset the next one would
// open on whatever the previous row left selected.
void TestProfileTemplateFrame::init()
{
    QSettings().remove("profileTemplateFrame");
}

// One row per way an option can turn into a widget. Sub-options of a branch that isn't chosen are
// built as well, just hidden, and already hold their default: "Bits" is expected not shown yet
// with the value 16.
void TestProfileTemplateFrame::widgets_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("kind"); // class of the value widget; empty: none
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("range"); // of a spin box

    // The range expected of a spin box whose option sets no bounds: the full span of int. With
    // QSpinBox's own default of 0..99, a default such as 44100 would be cut to 99.
    const QString all = QString("%1..%2").arg(INT_MIN).arg(INT_MAX);
    QTest::newRow("list with its default") << "MP3"
                                           << "Bit rate"
                                           << "QComboBox" << true << "192"
                                           << "";
    QTest::newRow("number without bounds keeps its default")
        << "MP3"
        << "Sample rate"
        << "QSpinBox" << true << "44100" << all;
    QTest::newRow("on/off, default yes") << "MP3"
                                         << "No video"
                                         << "QCheckBox" << true << "checked"
                                         << "";
    QTest::newRow("yes branch shown") << "Kinds"
                                      << "Quality"
                                      << "QSpinBox" << true << "4"
                                      << "0..9";
    QTest::newRow("selected sub-option of a sub-option") << "Kinds"
                                                         << "Depth"
                                                         << "QSpinBox" << true << "3" << all;
    QTest::newRow("no branch hidden") << "Kinds"
                                      << "Bits"
                                      << "QComboBox" << false << "16"
                                      << "";
    QTest::newRow("on/off without default") << "Kinds"
                                            << "Off by default"
                                            << "QCheckBox" << true << "unchecked"
                                            << "";
    QTest::newRow("inverted on/off") << "Kinds"
                                     << "No dither"
                                     << "QCheckBox" << true << "checked"
                                     << "";
    QTest::newRow("list selecting a sub-option") << "Kinds"
                                                 << "Mode"
                                                 << "QComboBox" << true << "cbr"
                                                 << "";
    QTest::newRow("number with min only")
        << "Kinds"
        << "Minimum rate"
        << "QSpinBox" << true << "64" << QString("8..%1").arg(INT_MAX);
    QTest::newRow("sub-option of another entry") << "Kinds"
                                                 << "Variable quality"
                                                 << "QComboBox" << false << "2"
                                                 << "";
    QTest::newRow("option in a group") << "Kinds"
                                       << "Threads"
                                       << "QSpinBox" << true << "2" << all;
    // The empty kind says that no widget may exist at all, which is stricter than a hidden one.
    // widgets() returns right after checking that, so the remaining columns of this row aren't
    // looked at.
    QTest::newRow("tab inside a tab") << "Kinds"
                                      << "Never built"
                                      << "" << false << ""
                                      << "";
    QTest::newRow("first of two") << "Kinds"
                                  << "First dup"
                                  << "QSpinBox" << true << "1" << all;
    QTest::newRow("second of two") << "Kinds"
                                   << "Second dup"
                                   << "QSpinBox" << true << "5" << all;
    QTest::newRow("caption, items, default from the description") << "Kinds"
                                                                  << "Described channels"
                                                                  << "QComboBox" << true << "2"
                                                                  << "";
    QTest::newRow("sub-option from the description") << "Kinds"
                                                     << "Pass log"
                                                     << "QSpinBox" << false << "1" << all;
    // The spin box clamps the template's default when it is set, so the value expected is the
    // upper bound of the range, 5.
    QTest::newRow("default beyond max") << "Kinds"
                                        << "Level"
                                        << "QSpinBox" << true << "5"
                                        << "-5..5";
}

// Builds an editor without a profile model and without showing it, which is enough for creating
// option widgets. Edit mode is entered first because the pages are disabled in view mode, and the
// isEnabled() check below would then fail for shown options too.
void TestProfileTemplateFrame::widgets()
{
    QFETCH(QString, device);
    QFETCH(QString, caption);
    QFETCH(QString, kind);
    QFETCH(bool, shown);
    QFETCH(QString, value);
    QFETCH(QString, range);

    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    ProfileTemplateFrame frame;
    QVERIFY(cbDevice(frame)->currentIndex() >= 0);
    QVERIFY(select(frame, device, device == "MP3" ? "Standard" : "Every kind"));
    btnEdit(frame)->click();
    QVERIFY(isEditMode(frame));

    QWidget* widget = field(frame, caption);
    if (kind.isEmpty()) {
        QVERIFY(!widget);
        return;
    }
    QVERIFY(widget);
    // Compares the exact class name, which qobject_cast would not do: a subclass of the expected
    // widget fails here.
    QCOMPARE(widget->metaObject()->className(), kind.toLatin1().constData());
    // Seen on its page, whichever tab is current.
    QWidget* page = widget->parentWidget();
    QCOMPARE(widget->isVisibleTo(page), shown);
    QCOMPARE(widget->isEnabled(), shown);
    // The label in front of a sub-option has to follow its widget. If it didn't, a hidden option
    // would leave a caption with nothing beside it.
    auto* form = qobject_cast<QFormLayout*>(page->layout());
    QVERIFY(form);
    QCOMPARE(form->labelForField(widget)->isVisibleTo(page), shown);
    QCOMPARE(valueOf(widget), value);
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        QCOMPARE(QString("%1..%2").arg(spin->minimum()).arg(spin->maximum()), range);
}

// Follows one editor from construction through a change of device into edit mode, checking at each
// stage which controls are shown and enabled, and finally the exact attributes of the options read
// back.
void TestProfileTemplateFrame::tabsAndModes()
{
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    ProfileTemplateFrame frame;
    // The editor is a window of its own even with a parent, and blocks just the window it belongs
    // to, not the whole application.
    QCOMPARE(frame.windowFlags() & Qt::Window, Qt::Window);
    QCOMPARE(frame.windowModality(), Qt::WindowModal);

    // Construction shows the first device's first template, in view mode.
    QCOMPARE(items(cbDevice(frame)), (QStringList{"MP3", "Kinds"}));
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice"}));
    QCOMPARE(cbTemplate(frame)->currentText(), QString("Standard"));
    QCOMPARE(tabTitles(frame), (QStringList{"Audio", "Video"}));
    QVERIFY(!isEditMode(frame));
    QVERIFY(!btnDelete(frame)->isVisibleTo(&frame));
    QCOMPARE(btns(frame)->standardButtons(), QDialogButtonBox::Close);
    // The pages are disabled, not the tab widget itself, so this checks them one by one.
    for (int i = 0; i < tabs(frame)->count(); ++i)
        QVERIFY(!tabs(frame)->widget(i)->isEnabled());

    // The other device lists its own templates; the tab without a title takes its name.
    QVERIFY(select(frame, "Kinds", "Every kind"));
    QCOMPARE(items(cbTemplate(frame)), QStringList{"Every kind"});
    QCOMPARE(tabTitles(frame), (QStringList{"Main", "extra"}));
    QCOMPARE(tabs(frame)->currentIndex(), 0);
    // Reading the options back doesn't need edit mode: saveToTemplate() takes them from the
    // widgets, which hold the template's values in view mode as well.
    QCOMPARE(options(frame.saveToTemplate()), kindDefaults);

    btnEdit(frame)->click();
    QVERIFY(isEditMode(frame));
    // The device is locked and the template list hidden during editing, so the template being
    // edited can't be switched underneath the user's changes.
    QVERIFY(!cbDevice(frame)->isEnabled());
    QVERIFY(!cbTemplate(frame)->isVisibleTo(&frame));
    QVERIFY(!btnEdit(frame)->isVisibleTo(&frame));
    QVERIFY(!btnDelete(frame)->isVisibleTo(&frame));
    QCOMPARE(btns(frame)->standardButtons(),
             QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Discard);
    for (int i = 0; i < tabs(frame)->count(); ++i)
        QVERIFY(tabs(frame)->widget(i)->isEnabled());

    // Read back: only what the widgets set, in the order of the tree; an option at the top
    // level gives its own value, an option of another type its value with the postfix.
    const ConverterTemplate read = frame.saveToTemplate();
    QVERIFY(read.attributes.isEmpty());
    // The positions are those of kindDefaults: 0 is "f", 1 is "sw" and 8 is "meta". The first has
    // no "type" attribute, unlike the other two.
    QCOMPARE(read.nodes.at(0).option.attributes, (QMap<QString, QString>{{"value", "null"}}));
    QCOMPARE(read.nodes.at(1).option.attributes,
             (QMap<QString, QString>{{"type", "bool"}, {"value", "yes"}}));
    QCOMPARE(read.nodes.at(8).option.attributes,
             (QMap<QString, QString>{{"type", "text"}, {"value", "on!"}}));
    // The result is a flat list. A chosen sub-option such as "q" follows its parent "sw" as a
    // sibling and isn't nested below it.
    for (const ConverterTemplateNode& node : read.nodes) {
        QVERIFY(node.isArg());
        QVERIFY(node.children.isEmpty());
    }
}

// Each row gives the changes to make, the sub-options then visible and the options then written.
// The expected lists are cut from kindDefaults by position, which keeps a row down to what differs
// from the defaults.
void TestProfileTemplateFrame::toggles_data()
{
    QTest::addColumn<Actions>("actions");
    QTest::addColumn<QStringList>("shown"); // of the sub-options below
    QTest::addColumn<QStringList>("written");

    // Takes the list by value, so kindDefaults itself stays untouched. Several insertions keep
    // their order because each goes one place further on: two strings at 12 end up at 12 and 13.
    auto with = [](QStringList lst, int at, const QStringList& inserted) {
        for (int i = 0; i < inserted.size(); ++i)
            lst.insert(at + i, inserted.at(i));
        return lst;
    };
    QStringList noSwitch = kindDefaults;
    // Removes positions 1 to 4, that is sw, q, shape and depth. An unchecked "Switch" writes
    // nothing for itself and takes the options of its yes branch along, including the nested
    // depth. What is left starts with f=null, mode=cbr.
    noSwitch.erase(noSwitch.begin() + 1, noSwitch.begin() + 5);

    QTest::newRow("defaults") << Actions()
                              << QStringList{"Quality", "Shape", "Depth", "Minimum rate"}
                              << kindDefaults;
    QTest::newRow("switch off shows the no branch")
        << Actions{{"Switch", "unchecked"}} << QStringList{"Bits", "Minimum rate"}
        << with(noSwitch, 1, {"bits=16"});
    QTest::newRow("switch off and on again")
        << Actions{{"Switch", "unchecked"}, {"Switch", "checked"}}
        << QStringList{"Quality", "Shape", "Depth", "Minimum rate"} << kindDefaults;
    // Keeps f, sw and q, puts shape=b at position 3 and goes on from position 5 with mode. That
    // drops shape=a and also depth=3, as the entry "b" has no sub-option.
    QTest::newRow("an entry without sub-option")
        << Actions{{"Shape", "b"}} << QStringList{"Quality", "Shape", "Minimum rate"}
        << with(QStringList(kindDefaults).mid(0, 3), 3, {"shape=b"}) + kindDefaults.mid(5);
    // Hiding the yes branch must not reset it. "Shape" is still at "b" when the switch comes back
    // on, so the outcome equals that of the row above.
    QTest::newRow("a hidden branch keeps its choice")
        << Actions{{"Shape", "b"}, {"Switch", "unchecked"}, {"Switch", "checked"}}
        << QStringList{"Quality", "Shape", "Minimum rate"}
        << with(QStringList(kindDefaults).mid(0, 3), 3, {"shape=b"}) + kindDefaults.mid(5);
    // The entry "--" writes no mode option, yet still selects its sub-option. Positions 5 and 6,
    // mode=cbr and minrate=64k, give way to the single vq=2.
    QTest::newRow("a list value that writes nothing, with its sub-option")
        << Actions{{"Mode", "--"}} << QStringList{"Quality", "Shape", "Depth", "Variable quality"}
        << with(QStringList(kindDefaults).mid(0, 5), 5, {"vq=2"}) + kindDefaults.mid(7);
    QTest::newRow("an entry naming no sub-node")
        << Actions{{"Mode", "abr"}} << QStringList{"Quality", "Shape", "Depth"}
        << with(QStringList(kindDefaults).mid(0, 5), 5, {"mode=abr"}) + kindDefaults.mid(7);
    // With "Bits" set to its empty entry the no branch is visible but contributes nothing, so the
    // list is noSwitch with no bits entry.
    QTest::newRow("an empty list value") << Actions{{"Switch", "unchecked"}, {"Bits", ""}}
                                         << QStringList{"Bits", "Minimum rate"} << noSwitch;
    // The box reads "No dither" and starts checked, which writes nothing. Unchecking it is what
    // puts dither=yes into the list, between depth at position 4 and mode.
    QTest::newRow("inverted box unchecked writes the option")
        << Actions{{"No dither", "unchecked"}}
        << QStringList{"Quality", "Shape", "Depth", "Minimum rate"}
        << with(kindDefaults, 5, {"dither=yes"});
    QTest::newRow("plain box checked") << Actions{{"Off by default", "checked"}}
                                       << QStringList{"Quality", "Shape", "Depth", "Minimum rate"}
                                       << with(kindDefaults, 5, {"off=yes"});
    // Position 12 lies after ac=2 and before level=5. "Pass log" is hidden until "Two pass" is
    // checked, hence the order of the two actions.
    QTest::newRow("a sub-option from the description")
        << Actions{{"Two pass", "checked"}, {"Pass log", "7"}}
        << QStringList{"Quality", "Shape", "Depth", "Minimum rate", "Pass log"}
        << with(kindDefaults, 12, {"pass=yes", "passlog=7"});
    // Both widgets write the option "dup" and the second one wins. Changing the first therefore
    // leaves dup=5 in the result.
    QTest::newRow("the last of two, at the first place")
        << Actions{{"First dup", "8"}} << QStringList{"Quality", "Shape", "Depth", "Minimum rate"}
        << kindDefaults;
    // Positions 9 and 10 are replaced by the new dup and bufsize, and the rest follows from 11.
    // The 64 entered for "Buffer" gets the option's postfix and is written as 64k.
    QTest::newRow("the last of two changed")
        << Actions{{"Second dup", "8"}, {"Buffer", "64"}}
        << QStringList{"Quality", "Shape", "Depth", "Minimum rate"}
        << with(QStringList(kindDefaults).mid(0, 9), 9, {"dup=8", "bufsize=64k"})
               + kindDefaults.mid(11);
}

void TestProfileTemplateFrame::toggles()
{
    QFETCH(Actions, actions);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, written);

    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    ProfileTemplateFrame frame;
    QVERIFY(select(frame, "Kinds", "Every kind"));
    btnEdit(frame)->click();
    QVERIFY(applyActions(frame, actions));

    // Collects captions in the fixed order of the list below, so the "shown" column has to name
    // them in that same order. Visibility is asked relative to the page because the editor itself
    // isn't shown and its other tab isn't current.
    QStringList lstShown;
    for (const char* caption :
         {"Quality", "Shape", "Depth", "Bits", "Minimum rate", "Variable quality", "Pass log"}) {
        QWidget* widget = field(frame, caption);
        QVERIFY2(widget, caption);
        if (widget->isVisibleTo(widget->parentWidget()))
            lstShown << caption;
    }
    QCOMPARE(lstShown, shown);
    QCOMPARE(options(frame.saveToTemplate()), written);
}

// "args" says whether the option descriptions are registered beside the templates. Without them
// options lose their category and end up in another group of the profile, so the round trip has to
// hold on both routes.
void TestProfileTemplateFrame::roundTrip_data()
{
    QTest::addColumn<bool>("args");
    QTest::addColumn<QString>("device");
    QTest::addColumn<Actions>("actions");

    QTest::newRow("MP3 defaults") << true << "MP3" << Actions();
    QTest::newRow("MP3 defaults, no descriptions") << false << "MP3" << Actions();
    QTest::newRow("MP3 lists with postfix, number")
        << true << "MP3"
        << Actions{{"Bit rate", "320"}, {"Sample rate", "22050"}, {"Channels", "1"}};
    QTest::newRow("MP3 on/off off") << false << "MP3" << Actions{{"No video", "unchecked"}};
    QTest::newRow("every kind, defaults") << true << "Kinds" << Actions();
    QTest::newRow("on/off off, list without value")
        << true << "Kinds" << Actions{{"Switch", "unchecked"}, {"Bits", ""}};
    QTest::newRow("on/off off, list value")
        << true << "Kinds" << Actions{{"Switch", "unchecked"}, {"Bits", "24"}};
    QTest::newRow("inverted and plain on/off on")
        << true << "Kinds" << Actions{{"No dither", "unchecked"}, {"Off by default", "checked"}};
    QTest::newRow("list entry -- with its sub-option")
        << true << "Kinds" << Actions{{"Mode", "--"}, {"Variable quality", "0"}};
    QTest::newRow("numbers with postfixes, own and described")
        << true << "Kinds"
        << Actions{{"Minimum rate", "128"}, {"Buffer", "2048"}, {"Quality", "0"}};
    QTest::newRow("sub-options from a description")
        << true << "Kinds" << Actions{{"Two pass", "checked"}, {"Pass log", "7"}};
    // Sets "Two pass" alone: its sub-option "Pass log" comes from a description, and this row
    // registers none.
    QTest::newRow("every kind, no descriptions")
        << false << "Kinds" << Actions{{"Two pass", "checked"}};
}

// Saves a changed template, writes the profiles to a file, loads them into a second model and
// expects a second editor to show the same options. It then saves again without a change, which
// shows that reading and writing don't alter a profile step by step.
void TestProfileTemplateFrame::roundTrip()
{
    QFETCH(bool, args);
    QFETCH(QString, device);
    QFETCH(Actions, actions);

    testkit::ScopedResources resources(testkit::fixtureTemplates(args));
    QVERIFY(resources.ok());
    const QString path = scratchFile("custom.pf");
    ConverterTemplate first;
    // The scope ends the first editor before the second is built. On destruction it stores the id
    // of its current template, the one just saved, and that is how the second editor comes to open
    // on "Trip" without a select() call.
    QString id;
    {
        ProfilesModel model;
        ProfileTemplateFrame frame;
        frame.setProfilesModel(&model);
        QSignalSpy saved(&frame, &ProfileTemplateFrame::saved);
        QVERIFY(select(frame, device, device == "MP3" ? "Standard" : "Every kind"));
        btnEdit(frame)->click();
        QVERIFY(applyActions(frame, actions));
        first = frame.saveToTemplate();
        edName(frame)->setText("Trip");
        click(frame, QDialogButtonBox::Save);
        QCOMPARE(saved.size(), 1);
        // The first argument of the saved signal is the id of the profile, which is also the id of
        // its template in the editor.
        id = saved.at(0).at(0).toString();
        QVERIFY(model.idIndex.contains(id));
        QVERIFY(model.saveCustomProfiles(path));
    }

    // A fresh model from the file, a fresh editor: the last template is the saved one.
    ProfilesModel model;
    model.readFromFile(path);
    QVERIFY(model.isReadClean(path));
    QVERIFY(model.idIndex.contains(id));
    const ProfilesModel::ItemData stored = profileById(model, id);
    ProfileTemplateFrame frame;
    frame.setProfilesModel(&model);
    QCOMPARE(cbDevice(frame)->currentText(), device);
    QCOMPARE(cbTemplate(frame)->currentText(), QString("Trip"));
    // The short form goes first because its failure message names the option that differs. The
    // full comparison after it also covers the attributes that options() leaves out.
    QCOMPARE(options(frame.saveToTemplate()), options(first));
    QCOMPARE(frame.saveToTemplate(), first);

    // An unchanged re-save leaves the profile as it was.
    QSignalSpy saved(&frame, &ProfileTemplateFrame::saved);
    const int nRows = model.rowCount();
    btnEdit(frame)->click();
    QCOMPARE(edName(frame)->text(), QString("Trip"));
    click(frame, QDialogButtonBox::Save);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), id);
    QCOMPARE(model.rowCount(), nRows);
    const ProfilesModel::ItemData resaved = profileById(model, id);
    // The groups and attributes are compared as readable values before the whole item, so a
    // failure points to the part that changed. The last check covers what the lines before it
    // don't list.
    QCOMPARE(groupText(resaved.audio), groupText(stored.audio));
    QCOMPARE(groupText(resaved.video), groupText(stored.video));
    QCOMPARE(groupText(resaved.additional), groupText(stored.additional));
    QCOMPARE(resaved.attributes, stored.attributes);
    QVERIFY(resaved == stored);
}

void TestProfileTemplateFrame::savesProfile_data()
{
    QTest::addColumn<bool>("args");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<QStringList>("video");
    QTest::addColumn<QStringList>("additional");

    // The options are in alphabetical order because groupText() walks a map by key. "vn" sorts
    // after all the audio options, so the row without descriptions can simply append it.
    const QStringList lstAudio{"ab[type=list,value=192K]", "ac[type=list,value=2]",
                               "acodec[type=list,value=libmp3lame]", "ar[type=int,value=44100]"};
    QTest::newRow("groups by category")
        << true << lstAudio << QStringList{"vn[value=]"} << QStringList();
    QTest::newRow("no descriptions: all additional")
        << false << QStringList() << QStringList()
        << QStringList(lstAudio + QStringList{"vn[value=]"});
}

// Saves the built-in template unchanged and follows the result through the places it reaches: the
// signal, the profile model, the editor's own list and the custom profile file.
void TestProfileTemplateFrame::savesProfile()
{
    QFETCH(bool, args);
    QFETCH(QStringList, audio);
    QFETCH(QStringList, video);
    QFETCH(QStringList, additional);

    Editor editor(args);
    QVERIFY(editor.resources.ok());
    ProfilesModel& model = *editor.model;
    ProfileTemplateFrame& frame = editor.frame;
    const QSignalSpy& saved = editor.saved;
    const int nRows = model.rowCount();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    btnEdit(frame)->click();
    QCOMPARE(edName(frame)->text(), QString("Standard (1)"));
    // The id ends in the time of saving in milliseconds. Taking the clock just before and just
    // after the click gives bounds for it that hold on a slow machine as well.
    const qint64 nBefore = QDateTime::currentMSecsSinceEpoch();
    click(frame, QDialogButtonBox::Save);
    const qint64 nAfter = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(saved.size(), 1);
    const QString id = saved.at(0).at(0).toString();
    const QRegularExpressionMatch match = QRegularExpression("^custom-mp3-(\\d+)$").match(id);
    QVERIFY2(match.hasMatch(), qPrintable(id));
    QVERIFY(match.captured(1).toLongLong() >= nBefore && match.captured(1).toLongLong() <= nAfter);

    // One new custom profile at the end of the model, with the template's attributes.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), nRows + 1);
    const QModelIndex row = model.idIndex.value(id);
    // Rows count from 0, so the row added at the end has the former row count as its number.
    QCOMPARE(row.row(), nRows);
    QCOMPARE(row.data(ProfilesModel::BaseTemplateRole).toString(), QString("mp3-standard"));
    QCOMPARE(row.data(ProfilesModel::FullNameRole).toString(), QString("MP3 - Standard (1)"));
    const ProfilesModel::ItemData item = profileById(model, id);
    // The attributes are the template's own, including "quality", with a new name and id, and a
    // "base-template" that points back to the template it was made from.
    QCOMPARE(item.attributes, (QMap<QString, QString>{{"name", "Standard (1)"},
                                                      {"device", "MP3"},
                                                      {"ext", "mp3"},
                                                      {"quality", "kept"},
                                                      {"base-template", "mp3-standard"},
                                                      {"id", id}}));
    QCOMPARE(groupText(item.audio), audio);
    QCOMPARE(groupText(item.video), video);
    QCOMPARE(groupText(item.additional), additional);
    QVERIFY(item.info.isEmpty());

    // The editor lists it as a custom template, current, and has closed.
    QVERIFY(!frame.isVisible());
    QVERIFY(!isEditMode(frame));
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "Standard (1)"}));
    QCOMPARE(cbTemplate(frame)->currentText(), QString("Standard (1)"));
    const QModelIndex tmpl = templateModel(frame)->idIndex.value(id);
    QCOMPARE(tmpl.data(ProfileTemplateModel::IsBaseTemplateRole).toBool(), false);
    QCOMPARE(tmpl.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    QVERIFY(btnDelete(frame)->isVisibleTo(&frame));

    // The custom profile file takes it and reads back the same.
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QVERIFY(model.saveCustomProfiles(&buffer));
    // Writing leaves the buffer positioned at its end. Without going back to the start the reader
    // would find no data.
    buffer.seek(0);
    QList<ProfilesModel::ItemData> lstRead;
    QVERIFY(
        ProfileFile::read(&buffer, [&](const ProfilesModel::ItemData& read) { lstRead << read; }));
    QCOMPARE(lstRead.size(), 1);
    QVERIFY(lstRead.at(0) == item);
}

// The suggested name is the template's name with the lowest free number in brackets. Each round
// uses a new editor on the same model, so the names taken have to be recognised from the stored
// profiles and not from what one editor remembers.
void TestProfileTemplateFrame::suggestsFreeNames()
{
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    ProfilesModel model;
    QStringList lstIds;
    for (const char* expected : {"Standard (1)", "Standard (2)", "Standard (3)"}) {
        // Each editor rebuilds the custom templates saved before from the model.
        ProfileTemplateFrame frame;
        frame.setProfilesModel(&model);
        QSignalSpy saved(&frame, &ProfileTemplateFrame::saved);
        // Needed in each round: a new editor opens on the template saved last, and editing that
        // one would offer its own name instead of a new number.
        QVERIFY(select(frame, "MP3", "Standard"));
        btnEdit(frame)->click();
        QCOMPARE(edName(frame)->text(), QString(expected));
        click(frame, QDialogButtonBox::Save);
        QCOMPARE(saved.size(), 1);
        lstIds << saved.at(0).at(0).toString();
    }
    // Saves within one millisecond still get ids of their own.
    QCOMPARE(QSet<QString>(lstIds.begin(), lstIds.end()).size(), 3);
    for (const QString& id : lstIds)
        QVERIFY(model.idIndex.contains(id));

    // A custom template is edited under its own name.
    ProfileTemplateFrame frame;
    frame.setProfilesModel(&model);
    QVERIFY(select(frame, "MP3", "Standard (2)"));
    btnEdit(frame)->click();
    QCOMPARE(edName(frame)->text(), QString("Standard (2)"));
    // Leaves edit mode again, since the Delete button used next is hidden during editing. The
    // template "Standard (2)" stays selected and is the one deleted.
    click(frame, QDialogButtonBox::Discard);

    // A number freed by a deletion is offered again first.
    testkit::MessageBoxAnswerer answerer(QMessageBox::Yes);
    btnDelete(frame)->click();
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(select(frame, "MP3", "Standard"));
    btnEdit(frame)->click();
    QCOMPARE(edName(frame)->text(), QString("Standard (2)"));
}

// An empty "warning" marks a name that has to be accepted, and "savedName" then gives its cleaned
// form. The name is cleaned before it is checked, so " Voice " collides with "Voice", and a name
// made up of control characters and blanks counts as empty.
void TestProfileTemplateFrame::saveWarnings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("savedName");

    const QString specify = "Please, specify name to save.";
    const QString taken =
        "Profile with the same name already exists.\nPlease, specify different name to save.";
    QTest::newRow("empty") << "" << specify << "";
    QTest::newRow("blanks") << "  \t " << specify << "";
    QTest::newRow("control characters only") << QString("\x01\x02 \x1b") << specify << "";
    QTest::newRow("the built-in template's name") << "Standard" << taken << "";
    QTest::newRow("another template's name") << " Voice " << taken << "";
    QTest::newRow("a free name, trimmed") << "  Loud "
                                          << ""
                                          << "Loud";
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x7fed"
    // would be read as one character code. The closing tab is dropped as well, which leaves
    // "Mixed".
    QTest::newRow("control characters dropped") << QString("Mi\x01x\x7f"
                                                           "ed\t")
                                                << ""
                                                << "Mixed";
    QTest::newRow("case matters") << "standard"
                                  << ""
                                  << "standard";
}

void TestProfileTemplateFrame::saveWarnings()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);
    QFETCH(QString, savedName);

    Editor editor;
    QVERIFY(editor.resources.ok());
    ProfilesModel& model = *editor.model;
    ProfileTemplateFrame& frame = editor.frame;
    const QSignalSpy& saved = editor.saved;
    const int nRows = model.rowCount();
    btnEdit(frame)->click();
    edName(frame)->setText(name);

    // Set up for the accepted names too. If a box came up unexpectedly it would be answered and
    // recorded, and the test would fail on the record instead of hanging.
    testkit::MessageBoxAnswerer answerer;
    click(frame, QDialogButtonBox::Save);
    if (!warning.isEmpty()) {
        QCOMPARE(answerer.texts(), QStringList{warning});
        QCOMPARE(answerer.seen.at(0).title, QString("Warning"));
        QCOMPARE(answerer.seen.at(0).buttons, QMessageBox::Ok);
        // A refused save must leave things as they were: the editor stays open in edit mode so the
        // name can be corrected, no signal is sent, and neither the profiles nor the template list
        // gain a row.
        QVERIFY(isEditMode(frame));
        QVERIFY(frame.isVisible());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(model.rowCount(), nRows);
        QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice"}));
        return;
    }
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(saved.size(), 1);
    const ProfilesModel::ItemData item = profileById(model, saved.at(0).at(0).toString());
    QCOMPARE(item.attributes.value("name"), savedName);
    QCOMPARE(cbTemplate(frame)->currentText(), savedName);

    // The file keeps the name the list shows.
    const QString path = scratchFile("custom.pf");
    QVERIFY(model.saveCustomProfiles(path));
    ProfilesModel reread;
    reread.readFromFile(path);
    QVERIFY(reread.isReadClean(path));
    QCOMPARE(profileById(reread, saved.at(0).at(0).toString()).attributes.value("name"), savedName);
}

// A custom template keeps its id through changes and renames, and the profile in the model is
// updated in place. The test saves "A" and "B" first, so a row that moved or was added a second
// time would show in the order of the list.
void TestProfileTemplateFrame::resaveAndRename()
{
    Editor editor;
    QVERIFY(editor.resources.ok());
    ProfilesModel& model = *editor.model;
    ProfileTemplateFrame& frame = editor.frame;
    const QSignalSpy& saved = editor.saved;

    btnEdit(frame)->click();
    edName(frame)->setText("A");
    click(frame, QDialogButtonBox::Save);
    // After the first save "A" is the current template, and editing it would rename it to "B".
    // Going back to the built-in template makes the second save create a profile of its own.
    QVERIFY(select(frame, "MP3", "Standard"));
    btnEdit(frame)->click();
    edName(frame)->setText("B");
    click(frame, QDialogButtonBox::Save);
    QCOMPARE(saved.size(), 2);
    const QString idA = saved.at(0).at(0).toString();
    // Counted after both profiles exist. The resave and the rename below must keep this number;
    // the deletion at the end lowers it by one.
    const int nRows = model.rowCount();

    // Under its own name, with a change: the same template row, the same profile row.
    QVERIFY(select(frame, "MP3", "A"));
    btnEdit(frame)->click();
    QVERIFY(setValue(frame, "Bit rate", "320"));
    click(frame, QDialogButtonBox::Save);
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(2).at(0).toString(), idA);
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "A", "B"}));
    QCOMPARE(model.rowCount(), nRows);
    // The widget holds 320, while the profile stores the value with the option's postfix, 320K.
    QCOMPARE(profileById(model, idA).audio.value("ab").value("value").toString(), QString("320K"));

    // Renamed: still one row with the id, in its place; the profile follows.
    QVERIFY(select(frame, "MP3", "A"));
    QCOMPARE(valueOf(field(frame, "Bit rate")), QString("320"));
    btnEdit(frame)->click();
    edName(frame)->setText("Loud");
    click(frame, QDialogButtonBox::Save);
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.at(3).at(0).toString(), idA);
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "Loud", "B"}));
    QCOMPARE(cbTemplate(frame)->currentText(), QString("Loud"));
    QCOMPARE(model.rowCount(), nRows);
    QCOMPARE(profileById(model, idA).attributes.value("name"), QString("Loud"));

    // Renaming onto another custom template's name is refused.
    {
        // The inner scope removes this answerer before the one that answers Yes is created, so
        // that the two are never active together.
        testkit::MessageBoxAnswerer answerer;
        btnEdit(frame)->click();
        edName(frame)->setText("B");
        click(frame, QDialogButtonBox::Save);
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(isEditMode(frame));
        // Leaves edit mode with the name still "Loud". While editing, the template list is hidden
        // and the Delete button isn't available.
        click(frame, QDialogButtonBox::Discard);
    }

    // Deleting the renamed template deletes its profile, and nothing else.
    testkit::MessageBoxAnswerer answerer(QMessageBox::Yes);
    QVERIFY(select(frame, "MP3", "Loud"));
    btnDelete(frame)->click();
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "B"}));
    QCOMPARE(model.rowCount(), nRows - 1);
    QVERIFY(!model.idIndex.contains(idA));
    // saved.at(1) is the emission for "B". Its template must still be found by id after its
    // neighbour's row has been removed.
    QVERIFY(templateModel(frame)->idIndex.value(saved.at(1).at(0).toString()).isValid());
}

void TestProfileTemplateFrame::modelGone()
{
    Editor editor;
    QVERIFY(editor.resources.ok());
    ProfileTemplateFrame& frame = editor.frame;
    const QSignalSpy& saved = editor.saved;
    // Destroys the profile model while the editor is still using it. The editor has to notice this
    // on its own: saving then warns, stays in edit mode and adds no template, so the list can't
    // show a profile that was stored nowhere.
    editor.model.reset();

    btnEdit(frame)->click();
    testkit::MessageBoxAnswerer answerer;
    click(frame, QDialogButtonBox::Save);
    QCOMPARE(answerer.texts(), QStringList{"The profile could not be saved."});
    QCOMPARE(answerer.seen.at(0).title, QString("Warning"));
    QVERIFY(isEditMode(frame));
    QVERIFY(frame.isVisible());
    QCOMPARE(saved.size(), 0);
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice"}));
}

// "profileGone" removes the profile behind the editor's back before Delete is clicked. The
// template must go all the same, though there is no longer a profile to remove with it.
void TestProfileTemplateFrame::deleteTemplate_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("profileGone");
    QTest::addColumn<bool>("removed");

    QTest::newRow("yes") << int(QMessageBox::Yes) << false << true;
    QTest::newRow("no") << int(QMessageBox::No) << false << false;
    QTest::newRow("yes, the profile already gone") << int(QMessageBox::Yes) << true << true;
}

void TestProfileTemplateFrame::deleteTemplate()
{
    QFETCH(int, answer);
    QFETCH(bool, profileGone);
    QFETCH(bool, removed);

    // Two custom profiles, so that removing "Mine" can be seen to leave "Other" alone, both in the
    // template list and in the model.
    Editor editor(true, {customProfile("MP3", "Mine", "mp3-standard", "custom-mp3-1"),
                         customProfile("MP3", "Other", "mp3-standard", "custom-mp3-2")});
    QVERIFY(editor.resources.ok());
    ProfilesModel& model = *editor.model;
    ProfileTemplateFrame& frame = editor.frame;
    QVERIFY(select(frame, "MP3", "Mine"));
    QVERIFY(btnDelete(frame)->isVisibleTo(&frame));
    // "Mine" was the first custom profile inserted, so it sits directly after the built-in ones,
    // at row nBuiltIn.
    if (profileGone)
        QVERIFY(model.removeRows(editor.nBuiltIn, 1));
    // Counted after the removal above. A profile that is already gone therefore leaves this number
    // unchanged, while the plain "yes" row lowers it by one.
    const int nRows = model.rowCount();

    testkit::MessageBoxAnswerer answerer{QMessageBox::StandardButton(answer)};
    btnDelete(frame)->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, QString("Confirm"));
    QCOMPARE(
        answerer.seen.at(0).text,
        QString("You have requested to remove profile named 'Mine'.\nDo you confirm removing?"));
    QCOMPARE(answerer.seen.at(0).buttons, QMessageBox::Yes | QMessageBox::No);

    if (!removed) {
        QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "Mine", "Other"}));
        QCOMPARE(model.rowCount(), nRows);
        return;
    }
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "Other"}));
    QVERIFY(!templateModel(frame)->idIndex.contains("custom-mp3-1"));
    QCOMPARE(model.rowCount(), profileGone ? nRows : nRows - 1);
    QVERIFY(!model.idIndex.contains("custom-mp3-1"));
    QVERIFY(model.idIndex.contains("custom-mp3-2"));
    QCOMPARE(items(cbDevice(frame)), (QStringList{"MP3", "Kinds"}));
}

void TestProfileTemplateFrame::noTemplates()
{
    // Registers the option descriptions but no template, so the editor starts with empty lists and
    // no tabs. Edit, Delete and Close have to cope with there being no current template.
    testkit::ScopedResources resources(testkit::templateResources({"templateargs"}));
    QVERIFY(resources.ok());
    ProfilesModel model;
    ProfileTemplateFrame frame;
    frame.setProfilesModel(&model);
    frame.show();
    QCOMPARE(cbDevice(frame)->count(), 0);
    QCOMPARE(cbTemplate(frame)->count(), 0);
    QCOMPARE(tabs(frame)->count(), 0);

    // Would confirm a deletion if one were asked for. That the record stays empty shows that the
    // click on Delete returned before any question.
    testkit::MessageBoxAnswerer answerer(QMessageBox::Yes);
    btnEdit(frame)->click();
    QVERIFY(!isEditMode(frame));
    QVERIFY(btnDelete(frame)->isVisibleTo(&frame));
    btnDelete(frame)->click();
    QVERIFY(answerer.seen.isEmpty());
    click(frame, QDialogButtonBox::Close);
    QVERIFY(!frame.isVisible());
    QVERIFY(answerer.seen.isEmpty());
}

// One unreadable file must not cost the templates of the others, and a file that breaks off
// halfway keeps what was read before the error.
void TestProfileTemplateFrame::malformedFiles()
{
    // Files in name order: broken.ct (one good template before its error), notxml.ct,
    // templates.ct, wrongroot.ct (another root: nothing).
    testkit::ScopedResources resources(
        testkit::templateResources({"brokentemplates", "templates", "templateargs"}));
    QVERIFY(resources.ok());
    ProfileTemplateFrame frame;
    // Devices appear in the order they are read. "Broken" comes first because broken.ct is read
    // before templates.ct, and so its one template is also the one shown at the start.
    QCOMPARE(items(cbDevice(frame)), (QStringList{"Broken", "MP3", "Kinds"}));
    QCOMPARE(items(cbTemplate(frame)), QStringList{"Kept"});
    QCOMPARE(tabTitles(frame), QStringList{"Kept"});
    QVERIFY(field(frame, "Kept option"));
}

void TestProfileTemplateFrame::customProfilesLoad()
{
    // Of the six profiles three are loaded: "Mine", "Later" and "K1". The second is dropped
    // because its device isn't that of its base template, the third because its base template
    // doesn't exist, and the fourth because the name "Mine" is already taken for MP3 by the first.
    Editor editor(true, {customProfile("MP3", "Mine", "mp3-standard", "custom-mp3-1"),
                         customProfile("AAC", "Other device", "mp3-standard", "custom-aac-2"),
                         customProfile("MP3", "Orphan", "no-such-template", "custom-mp3-3"),
                         customProfile("MP3", "Mine", "mp3-standard", "custom-mp3-4"),
                         customProfile("MP3", "Later", "voice", "custom-mp3-5"),
                         customProfile("Kinds", "K1", "kinds-every kind", "custom-kinds-6")});
    QVERIFY(editor.resources.ok());
    ProfileTemplateFrame& frame = editor.frame;
    // The profile of another device is left out, and loading goes on after it.
    QCOMPARE(items(cbTemplate(frame)), (QStringList{"Standard", "Voice", "Mine", "Later"}));
    QVERIFY(templateModel(frame)->idIndex.contains("custom-mp3-1"));
    QVERIFY(!templateModel(frame)->idIndex.contains("custom-mp3-4"));
    QVERIFY(!templateModel(frame)->idIndex.contains("custom-aac-2"));
    QVERIFY(select(frame, "Kinds", "K1"));

    // A rebuilt template shows its base template's widgets with its own values.
    QVERIFY(select(frame, "MP3", "Mine"));
    QCOMPARE(tabTitles(frame), (QStringList{"Audio", "Video"}));
    // The three values come about differently. The bit rate is the profile's 128K without its
    // postfix. The sample rate isn't in the profile, so the template's default of 44100 shows. "No
    // video" isn't in it either, but for an on/off option being absent means off, although the
    // template's default is checked.
    QCOMPARE(valueOf(field(frame, "Bit rate")), QString("128"));
    QCOMPARE(valueOf(field(frame, "Sample rate")), QString("44100"));
    QCOMPARE(valueOf(field(frame, "No video")), QString("unchecked"));
    QVERIFY(btnDelete(frame)->isVisibleTo(&frame));
}

// An unknown or missing id falls back to the first template of the first device. The last row has
// a valid id stored but no profile model: the stored template isn't selected then, and the choice
// made at construction stays.
void TestProfileTemplateFrame::lastTemplate_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");

    QTest::newRow("a template of the first device") << "voice" << true << "MP3"
                                                    << "Voice";
    QTest::newRow("another device") << "kinds-every kind" << true << "Kinds"
                                    << "Every kind";
    QTest::newRow("unknown id") << "gone" << true << "MP3"
                                << "Standard";
    QTest::newRow("nothing stored") << "" << true << "MP3"
                                    << "Standard";
    QTest::newRow("no profile model: nothing selected") << "voice" << false << "MP3"
                                                        << "Standard";
}

void TestProfileTemplateFrame::lastTemplate()
{
    QFETCH(QString, stored);
    QFETCH(bool, withModel);
    QFETCH(QString, device);
    QFETCH(QString, name);

    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    // An empty "stored" leaves the setting absent, which isn't the same as storing an empty
    // string.
    if (!stored.isEmpty())
        QSettings().setValue("profileTemplateFrame/lastTemplate", stored);
    ProfilesModel model;
    {
        ProfileTemplateFrame frame;
        frame.setProfilesModel(withModel ? &model : nullptr);
        QCOMPARE(cbDevice(frame)->currentText(), device);
        QCOMPARE(cbTemplate(frame)->currentText(), name);
        QVERIFY(tabs(frame)->count() > 0);
        // Another template current when the editor goes is the next one selected.
        QVERIFY(select(frame, "Kinds", "Every kind"));
    }
    // Read after the scope has destroyed the editor, since that is when the setting is written.
    // The result is the same in each row, so the current template is stored without a profile
    // model too.
    QCOMPARE(QSettings().value("profileTemplateFrame/lastTemplate").toString(),
             QString("kinds-every kind"));
}

void TestProfileTemplateFrame::geometry()
{
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    // These bytes aren't a geometry Qt can restore, so the editor must come up in its default size
    // of 536 by 414 and not fail on them.
    QSettings().setValue("profileTemplateFrame/geometry", QByteArray("not a geometry"));
    {
        ProfileTemplateFrame frame;
        QCOMPARE(frame.size(), QSize(536, 414));
        QCOMPARE(frame.windowTitle(), QString("Customize profile"));
        // The new size is stored when this editor is destroyed at the end of the scope. The editor
        // built after it must have that size on construction, before it is shown.
        frame.resize(700, 520);
    }
    QVERIFY(!QSettings().value("profileTemplateFrame/geometry").toByteArray().isEmpty());
    ProfileTemplateFrame frame;
    QCOMPARE(frame.size(), QSize(700, 520));
}

// In the view mode rows the answer is No on purpose. If the editor asked there after all, No would
// keep it open and the row would fail, so closing can't succeed through a lucky answer.
void TestProfileTemplateFrame::closing_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");

    QTest::newRow("Close button, view mode") << false << false << int(QMessageBox::No) << true;
    QTest::newRow("window manager, view mode") << false << true << int(QMessageBox::No) << true;
    QTest::newRow("Close button, edit mode, No") << true << false << int(QMessageBox::No) << false;
    QTest::newRow("Close button, edit mode, Yes") << true << false << int(QMessageBox::Yes) << true;
    QTest::newRow("window manager, edit mode, No") << true << true << int(QMessageBox::No) << false;
    QTest::newRow("window manager, edit mode, Yes")
        << true << true << int(QMessageBox::Yes) << true;
}

void TestProfileTemplateFrame::closing()
{
    QFETCH(bool, edit);
    QFETCH(bool, windowManager);
    QFETCH(int, answer);
    QFETCH(bool, closed);

    Editor editor;
    QVERIFY(editor.resources.ok());
    ProfileTemplateFrame& frame = editor.frame;
    // The close event below goes to windowHandle(), which exists once the native window has been
    // created. Waiting for exposure makes sure the window is really up by then.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    if (edit)
        btnEdit(frame)->click();

    testkit::MessageBoxAnswerer answerer{QMessageBox::StandardButton(answer)};
    if (windowManager) {
        // Takes the route of the window's own close button: the event reaches the QWindow first
        // and the widget through it. sendEvent() delivers at once and doesn't take ownership, so
        // an event on the stack is fine.
        QCloseEvent event;
        QCoreApplication::sendEvent(frame.windowHandle(), &event);
    } else {
        click(frame, QDialogButtonBox::Close);
    }
    // Asked once in edit mode, however the window was closed.
    QCOMPARE(answerer.seen.size(), edit ? 1 : 0);
    if (edit) {
        QCOMPARE(answerer.seen.at(0).title, QString("Close"));
        QCOMPARE(answerer.seen.at(0).text,
                 QString("You are editing profile. It is not saved.\nClose anyway?"));
        QCOMPARE(answerer.seen.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(frame.isVisible(), !closed);
    // Answering No must keep the edit going, not just the window open. The rows that reach this
    // check are those in edit mode.
    if (!closed)
        QVERIFY(isEditMode(frame) == edit);
}

// Discard gives up the changes but not the editor. The window stays open in view mode, and the
// widgets go back to the template's values, 192 and checked, instead of keeping what was entered.
void TestProfileTemplateFrame::discard()
{
    Editor editor;
    QVERIFY(editor.resources.ok());
    ProfileTemplateFrame& frame = editor.frame;

    btnEdit(frame)->click();
    QVERIFY(setValue(frame, "Bit rate", "320"));
    QVERIFY(setValue(frame, "No video", "unchecked"));
    click(frame, QDialogButtonBox::Discard);
    QVERIFY(!isEditMode(frame));
    QVERIFY(frame.isVisible());
    QCOMPARE(valueOf(field(frame, "Bit rate")), QString("192"));
    QCOMPARE(valueOf(field(frame, "No video")), QString("checked"));
    for (int i = 0; i < tabs(frame)->count(); ++i)
        QVERIFY(!tabs(frame)->widget(i)->isEnabled());
    QCOMPARE(editor.saved.size(), 0);
    // The editor was built without custom profiles, so the model must still hold exactly the
    // built-in ones.
    QCOMPARE(editor.model->rowCount(), editor.nBuiltIn);
}

// The test class carries Q_OBJECT and is declared in a source file, not a header, so the moc
// output has to be included below. Without it the class's meta-object code would be missing and
// the program would not link.
SONQUILL_TEST_MAIN(TestProfileTemplateFrame)
#include "tst_profiletemplateframe.moc"
