// The profile picker in a bare window, offscreen, over the real profile model: hovering
// groups and profiles, choosing one, where and how wide the pop-up opens, the press that
// closes it, keys, search, the recent profiles and last group kept in the preferences
// (each case has preference files of its own), the template editor behind "Create/edit
// custom", and the picker without its models.
//
// The offscreen platform grabs nothing and replays no press: a press that closes the
// pop-up is sent to it, and the press that follows to the picker.
#include "builtinprofiles.h"
#include "templatefixtures.h"
#include "testkit.h"

#include "datafolder.h"
#include "profilecombobox.h"
#include "profiledropwidget.h"
#include "profilefilterview.h"
#include "profilegroupmodel.h"
#include "profilegroupview.h"
#include "profiles.h"
#include "profilesmodel.h"
#include "profiletemplateframe.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

namespace {

using testkit::builtinIds;

const char* recentKey = "profiles/recent";
const char* groupKey = "profiles/groupLast";

QStringList idsOf(const QAbstractItemModel* model)
{
    QStringList lst;
    for (int row = 0; model && row < model->rowCount(); ++row)
        lst << model->index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    return lst;
}

// The preference file that QSettings() uses in this case.
QString settingsPath()
{
    return QSettings().fileName();
}

// The preferences as stored on the disk.
QVariantMap stored()
{
    return testkit::readSettingsFile(settingsPath());
}

QStringList storedRecent()
{
    return stored().value(recentKey).toStringList();
}

void hover(QAbstractItemView* view, const QPoint& pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

void hover(QAbstractItemView* view, const QModelIndex& indx)
{
    hover(view, view->visualRect(indx).center());
}

// A press at a global position, delivered to the widget.
void pressAt(QWidget* widget, const QPoint& global)
{
    QMouseEvent press(QEvent::MouseButtonPress, widget->mapFromGlobal(QPointF(global)),
                      QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// A style that activates items on a single click, as some desktops set it.
class SingleClickStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The picker at (450, 20) in a bare window, over the real profile model, its own group
// model filled the way an owner fills it: one group per device, "All", "Recent".
struct Picker
{
    explicit Picker(int nHeight = 26, bool bGroups = true)
    {
        window.setGeometry(100, 100, 900, 500);
        picker = new ProfileComboBox(&window);
        picker->setGeometry(450, 20, 200, nHeight);
        picker->setProfilesModel(&model);
        if (bGroups)
            fillGroups();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
    }

    void fillGroups()
    {
        QStringList lstDevices;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex indx = model.index(row, 0);
            const QString device = indx.data(ProfilesModel::DeviceRole).toString();
            if (lstDevices.contains(device))
                continue;
            lstDevices << device;
            picker->appendGroup(device, indx.data(Qt::DecorationRole).value<QPixmap>(),
                                ProfilesModel::DeviceRole, {device});
        }
        picker->appendGroup("All", QPixmap(), ProfileGroupModel::AllProfiles, {});
        picker->appendGroup("Recent", QPixmap(), ProfileGroupModel::RecentProfiles, {});
    }

    ProfileDropWidget* popup() const { return picker->findChild<ProfileDropWidget*>(); }
    ProfileGroupView* groups() const { return popup()->findChild<ProfileGroupView*>("groups"); }
    ProfileFilterView* profiles() const
    {
        return popup()->findChild<ProfileFilterView*>("profiles");
    }
    QLineEdit* edSearch() const { return popup()->findChild<QLineEdit*>("edSearch"); }
    QToolButton* btnClear() const { return popup()->findChild<QToolButton*>("btnClear"); }
    QToolButton* btnCustom() const { return popup()->findChild<QToolButton*>("btnCustom"); }
    ProfileGroupModel* groupModel() const
    {
        return qobject_cast<ProfileGroupModel*>(groups()->model());
    }

    QPoint centre() const { return picker->mapToGlobal(picker->rect().center()); }
    void press() { pressAt(picker, centre()); }
    // Presses the picker unless the pop-up is open. For a moment after the pop-up closed the
    // picker lets a press go by (it may be the one that closed it): QTRY_VERIFY(open()) waits.
    bool open()
    {
        if (!popup()->isVisible())
            press();
        return popup()->isVisible();
    }
    // A press outside the pop-up, on the picker: the pop-up closes itself.
    void pressOutside() { pressAt(popup(), centre()); }

    QModelIndex group(const QString& name) const
    {
        for (int row = 0; row < groupModel()->rowCount(); ++row) {
            const QModelIndex indx = groupModel()->index(row, 0);
            if (indx.data(ProfileGroupModel::NameRole).toString() == name)
                return indx;
        }
        return QModelIndex();
    }
    QString currentGroup() const
    {
        return groups()->currentIndex().data(ProfileGroupModel::NameRole).toString();
    }
    QStringList shownIds() const { return idsOf(profiles()->model()); }
    QModelIndex shownRow(const QString& id) const
    {
        const QAbstractItemModel* shown = profiles()->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, 0).data(ProfilesModel::ProfileIdRole).toString() == id)
                return shown->index(row, 0);
        }
        return QModelIndex();
    }
    QString currentId() const
    {
        const int row = picker->getCurrentIndex();
        return row < 0 ? QString()
                       : model.index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    }

    ProfilesModel model;
    QWidget window;
    ProfileComboBox* picker;
};

} // namespace

class TestProfileComboBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void form();
    void hoverAndChoose_data();
    void hoverAndChoose();
    void placement_data();
    void placement();
    void pressAfterClose_data();
    void pressAfterClose();
    void pressesToggle();
    void keys();
    void search_data();
    void search();
    void restore_data();
    void restore();
    void currentProfile_data();
    void currentProfile();
    void removedRows();
    void styleOption();
    void withoutModels();
    void groupModelDeleted();
    void customEditor();
    void customEditorEmptyId();
};

void TestProfileComboBox::init()
{
    // Preference files of this case only.
    static int counter = 0;
    const QString folder = QString("%1/settings-%2").arg(testkit::scratchPath()).arg(++counter);
    QVERIFY(QDir().mkpath(folder));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QVERIFY(settingsPath().startsWith(folder));
    QDir(dataFolderPath()).removeRecursively();
}

void TestProfileComboBox::form()
{
    Picker p;
    ProfileDropWidget* popup = p.popup();
    QCOMPARE(popup->parentWidget(), p.picker);
    QVERIFY(popup->isWindow());
    QVERIFY(!popup->isVisible());
    QCOMPARE(popup->minimumWidth(), 400);
    QVERIFY(p.groups() && p.profiles() && p.edSearch() && p.btnClear() && p.btnCustom());
    QCOMPARE(p.groups()->focusPolicy(), Qt::TabFocus);
    QCOMPARE(p.profiles()->focusPolicy(), Qt::TabFocus);
    QCOMPARE(p.btnCustom()->text(), QString("Create/edit custom"));
    QVERIFY(!p.btnClear()->icon().isNull());
    QVERIFY(!p.btnCustom()->icon().isNull());

    // Every picture the style sheet names is there.
    const QRegularExpression url("url\\((:/skin/[^)]+)\\)");
    QStringList lstPictures;
    for (auto it = url.globalMatch(popup->styleSheet()); it.hasNext();)
        lstPictures << it.next().captured(1);
    QCOMPARE(lstPictures, (QStringList{":/skin/scroll-body.png", ":/skin/scroll-up.png",
                                       ":/skin/scroll-down.png"}));
    for (const QString& picture : lstPictures)
        QVERIFY2(!QPixmap(picture).isNull(), qPrintable(picture));

    // Drawn open over all profiles, with its scroll bar.
    QVERIFY(p.open());
    hover(p.groups(), p.group("All"));
    QCOMPARE(p.shownIds(), builtinIds());
    QTRY_VERIFY(p.profiles()->verticalScrollBar()->isVisible());
    QVERIFY(!popup->grab().isNull());
}

void TestProfileComboBox::hoverAndChoose_data()
{
    QTest::addColumn<bool>("singleClickActivates");
    QTest::newRow("click") << false;
    QTest::newRow("click that also activates") << true;
}

void TestProfileComboBox::hoverAndChoose()
{
    QFETCH(bool, singleClickActivates);

    Picker p;
    SingleClickStyle style;
    if (singleClickActivates)
        p.profiles()->setStyle(&style);
    QSignalSpy changed(p.picker, &ProfileComboBox::profileChanged);
    QCOMPARE(p.picker->getCurrentIndex(), -1);

    // The first show, with nothing stored, makes the second group current.
    QVERIFY(p.open());
    QCOMPARE(p.currentGroup(), QString("AC-3"));
    QCOMPARE(p.shownIds(), builtinIds("AC-3"));
    QVERIFY(p.groups()->viewport()->hasMouseTracking());
    QVERIFY(p.profiles()->viewport()->hasMouseTracking());

    // Hovering a group shows its profiles.
    hover(p.groups(), p.group("MP3"));
    QCOMPARE(p.currentGroup(), QString("MP3"));
    QCOMPARE(p.shownIds(), builtinIds("MP3"));
    QCOMPARE(p.groups()->selectionModel()->selectedIndexes(), QModelIndexList{p.group("MP3")});

    // Hovering a profile only highlights it.
    const QModelIndex row = p.shownRow("mp3-2-44100-192");
    const QModelIndex current = p.profiles()->currentIndex();
    hover(p.profiles(), row);
    QCOMPARE(p.profiles()->selectionModel()->selectedIndexes(), QModelIndexList{row});
    QCOMPARE(p.profiles()->currentIndex(), current);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(p.picker->getCurrentIndex(), -1);
    QVERIFY(p.popup()->isVisible());

    // A click chooses it, once.
    QTest::mouseClick(p.profiles()->viewport(), Qt::LeftButton, {},
                      p.profiles()->visualRect(row).center());
    QCOMPARE(changed.size(), 1);
    const QPersistentModelIndex chosen = changed.at(0).at(0).value<QPersistentModelIndex>();
    QCOMPARE(chosen.model(), &p.model);
    QCOMPARE(chosen.data(ProfilesModel::ProfileIdRole).toString(), QString("mp3-2-44100-192"));
    QVERIFY(!p.popup()->isVisible());
    QCOMPARE(p.currentId(), QString("mp3-2-44100-192"));
    QCOMPARE(p.picker->getProfileFullName(), QString("MP3 - stereo, 44100Hz, 192kbps"));

    // First among the recent ones, in the model and already on the disk.
    QCOMPARE(p.groupModel()->recentList(), QStringList{"mp3-2-44100-192"});
    QCOMPARE(storedRecent(), QStringList{"mp3-2-44100-192"});
    QCOMPARE(stored().value(groupKey).toString(), QString("MP3"));
    QVERIFY(p.group("Recent").isValid());

    // A second choice goes first.
    QTRY_VERIFY(p.open());
    hover(p.groups(), p.group("WAV"));
    QTest::mouseClick(p.profiles()->viewport(), Qt::LeftButton, {},
                      p.profiles()->visualRect(p.shownRow("wav-2-44100")).center());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(storedRecent(), (QStringList{"wav-2-44100", "mp3-2-44100-192"}));
    QCOMPARE(stored().value(groupKey).toString(), QString("WAV"));

    // The recent group lists them most recent first.
    QTRY_VERIFY(p.open());
    hover(p.groups(), p.group("Recent"));
    QCOMPARE(p.shownIds(), (QStringList{"wav-2-44100", "mp3-2-44100-192"}));
}

void TestProfileComboBox::placement_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("firstLeft"); // relative to the picker's left edge
    QTest::addColumn<int>("secondLeft");

    // The form's width places the first show; each show then fixes the width.
    QTest::newRow("26") << 26 << 350 << -400 << -350;
    QTest::newRow("350") << 350 << 350 << -400 << -350;
    QTest::newRow("400") << 400 << 400 << -400 << -400;
}

void TestProfileComboBox::placement()
{
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, firstLeft);
    QFETCH(int, secondLeft);

    Picker p(height);
    const QPoint origin = p.picker->mapToGlobal(QPoint(0, 0));
    QCOMPARE(p.popup()->width(), 400);
    // The offscreen platform puts a 2-pixel frame around a window that it creates as it
    // shows: created first, the pop-up goes where it is moved, as on a desktop.
    p.popup()->winId();

    p.picker->showDropWidget();
    QVERIFY(p.popup()->isVisible());
    QCOMPARE(p.popup()->pos(), origin + QPoint(firstLeft, 0));
    QCOMPARE(p.popup()->width(), width);
    QCOMPARE(p.popup()->minimumWidth(), width);
    QCOMPARE(p.popup()->maximumWidth(), width);

    p.picker->hideDropWidget();
    // Shown again as soon as the picker lets it reopen.
    const auto reopen = [&] {
        p.picker->showDropWidget();
        return p.popup()->isVisible();
    };
    QTRY_VERIFY(reopen());
    QCOMPARE(p.popup()->pos(), origin + QPoint(secondLeft, 0));
    QCOMPARE(p.popup()->width(), width);
    QCOMPARE(p.popup()->isWindow(), true);
    QVERIFY(p.popup()->windowFlags().testFlag(Qt::Popup));
}

void TestProfileComboBox::pressAfterClose_data()
{
    QTest::addColumn<int>("delay");
    QTest::newRow("at once") << 0;
    QTest::newRow("20 ms") << 20;
    QTest::newRow("70 ms") << 70;
    QTest::newRow("150 ms") << 150;
}

void TestProfileComboBox::pressAfterClose()
{
    QFETCH(int, delay);

    Picker p;
    QVERIFY(p.open());
    QSignalSpy closing(p.popup(), &ProfileDropWidget::closing);

    // The press lies outside the pop-up: it closes it.
    p.pressOutside();
    const qint64 nClosed = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(!p.popup()->isVisible());
    QCOMPARE(closing.size(), 1);

    // The time between the close and the next press is what the cases vary: a wait of that time.
    if (delay > 0)
        QTest::qWait(delay);
    const qint64 nElapsed = QDateTime::currentMSecsSinceEpoch() - nClosed;
    if (nElapsed >= 40 && nElapsed <= 60)
        QSKIP("the press came too close to the limit to tell");
    // The same press then reaches the picker.
    p.press();
    QCOMPARE(p.popup()->isVisible(), nElapsed > 60);
}

void TestProfileComboBox::pressesToggle()
{
    Picker p;
    // Disabled, it opens nothing; a press beside it neither. First, so that no close just
    // before holds the pop-up shut in their place.
    p.picker->setEnabled(false);
    p.press();
    QVERIFY(!p.popup()->isVisible());
    p.picker->setEnabled(true);
    pressAt(p.picker, p.picker->mapToGlobal(QPoint(-5, 5)));
    QVERIFY(!p.popup()->isVisible());

    QVERIFY(p.open());
    // A press inside the pop-up leaves it open.
    pressAt(p.popup(), p.popup()->mapToGlobal(QPoint(5, 5)));
    QVERIFY(p.popup()->isVisible());
    // A press on the picker that reaches it while open closes it.
    p.press();
    QVERIFY(!p.popup()->isVisible());

    // Hiding the picker closes the pop-up.
    QTRY_VERIFY(p.open());
    p.picker->hide();
    QVERIFY(!p.popup()->isVisible());
}

void TestProfileComboBox::keys()
{
    Picker p;
    QSignalSpy cancel(p.popup(), &ProfileDropWidget::cancel);
    p.picker->setFocus();
    QTest::keyClick(p.picker, Qt::Key_Up);
    QVERIFY(!p.popup()->isVisible());
    QTest::keyClick(p.picker, Qt::Key_Down);
    QVERIFY(p.popup()->isVisible());
    QTest::keyClick(p.picker, Qt::Key_Down);
    QVERIFY(p.popup()->isVisible());

    // The groups have the focus; Right moves it to the profiles, which gain row 0.
    QVERIFY(p.groups()->hasFocus());
    QCOMPARE(p.currentGroup(), QString("AC-3"));
    QVERIFY(!p.profiles()->currentIndex().isValid());
    QTest::keyClick(p.groups(), Qt::Key_Right);
    QVERIFY(p.profiles()->hasFocus());
    QCOMPARE(p.profiles()->currentIndex().row(), 0);
    QCOMPARE(p.profiles()->selectionModel()->selectedIndexes(),
             QModelIndexList{p.profiles()->model()->index(0, 0)});
    QTest::keyClick(p.profiles(), Qt::Key_Down);
    QCOMPARE(p.profiles()->currentIndex().row(), 1);

    // Left goes back, and the groups follow the keyboard.
    QTest::keyClick(p.profiles(), Qt::Key_Left);
    QVERIFY(p.groups()->hasFocus());
    QTest::keyClick(p.groups(), Qt::Key_Down);
    QCOMPARE(p.currentGroup(), QString("AIFF"));
    QCOMPARE(p.shownIds(), builtinIds("AIFF"));

    // Return chooses the profile under the keyboard.
    QTest::keyClick(p.groups(), Qt::Key_Right);
    QSignalSpy changed(p.picker, &ProfileComboBox::profileChanged);
    QTest::keyClick(p.profiles(), Qt::Key_Return);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(p.currentId(), builtinIds("AIFF").value(p.profiles()->currentIndex().row()));
    QVERIFY(!p.popup()->isVisible());

    // Escape only reports the cancel.
    QTRY_VERIFY(p.open());
    QTest::keyClick(p.groups(), Qt::Key_Escape);
    QCOMPARE(cancel.size(), 1);
    QVERIFY(p.popup()->isVisible());
}

void TestProfileComboBox::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");

    auto containing = [](const QString& text) {
        QStringList lst;
        for (const testkit::BuiltinProfile& profile : testkit::builtinProfiles()) {
            if (QString("%1 - %2")
                    .arg(profile.device, profile.name)
                    .contains(text, Qt::CaseInsensitive))
                lst << profile.id;
        }
        return lst;
    };
    QTest::newRow("320") << "320" << containing("320");
    QTest::newRow("any case") << "STEREO" << containing("stereo");
    QTest::newRow("across the name")
        << "mp3 - stereo, 44100hz, 1" << QStringList{"mp3-2-44100-192", "mp3-2-44100-128"};
    QTest::newRow("a full stop matches any character") << "." << builtinIds();
    QTest::newRow("an expression") << "5\\.1|wav" << (containing("5.1") + builtinIds("WAV"));
    QTest::newRow("an unfinished expression matches nothing") << "(" << QStringList();
    QTest::newRow("empty: the group again") << "" << builtinIds("MP3");
}

void TestProfileComboBox::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);

    Picker p;
    QVERIFY(p.open());
    hover(p.groups(), p.group("MP3"));
    QVERIFY(p.btnCustom()->isVisible());
    QVERIFY(!p.btnClear()->isVisible());

    if (text.isEmpty()) {
        p.edSearch()->setText("xyz");
        QCOMPARE(p.shownIds(), QStringList());
    }
    QTest::failOnWarning(QRegularExpression("invalid QRegularExpression"));
    p.edSearch()->setText(text);
    QCOMPARE(p.shownIds(), ids);
    const bool bSearch = !text.isEmpty();
    QCOMPARE(p.groups()->isVisible(), !bSearch);
    QCOMPARE(p.btnCustom()->isVisible(), !bSearch);
    QCOMPARE(p.btnClear()->isVisible(), bSearch);

    // Clearing returns to the current group.
    if (bSearch) {
        p.btnClear()->click();
        QVERIFY(p.edSearch()->text().isEmpty());
        QCOMPARE(p.shownIds(), builtinIds("MP3"));
        QVERIFY(p.groups()->isVisible());
        QVERIFY(p.btnCustom()->isVisible());
        QVERIFY(!p.btnClear()->isVisible());
    }
}

void TestProfileComboBox::restore_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("group"); // current at the first show
    QTest::addColumn<QStringList>("recent");

    QTest::newRow("that id, MP3") << QVariantMap{{recentKey, "mp3-2-44100-128"}, {groupKey, "MP3"}}
                                  << "MP3" << QStringList{"mp3-2-44100-128"};
    QTest::newRow("ids back in their order")
        << QVariantMap{{recentKey, QStringList{"wav-2-44100", "mp3-2-44100-128", "flac-2-48000"}},
                       {groupKey, "Recent"}}
        << "Recent" << QStringList{"wav-2-44100", "mp3-2-44100-128", "flac-2-48000"};
    QTest::newRow("empty ids skipped")
        << QVariantMap{{recentKey, QStringList{"", "ogg-2-44100-96", ""}}, {groupKey, "OGG"}}
        << "OGG" << QStringList{"ogg-2-44100-96"};
    QTest::newRow("an unknown group: the second")
        << QVariantMap{{recentKey, "mp3-2-44100-128"}, {groupKey, "Opus"}} << "AC-3"
        << QStringList{"mp3-2-44100-128"};
    QTest::newRow("nothing stored") << QVariantMap() << "AC-3" << QStringList();
}

void TestProfileComboBox::restore()
{
    QFETCH(QVariantMap, values);
    QFETCH(QString, group);
    QFETCH(QStringList, recent);

    QVERIFY(testkit::writeSettingsFile(settingsPath(), values));
    Picker p;
    // The groups came after the pop-up restored; its first show restores again.
    QVERIFY(p.open());
    QCOMPARE(p.groupModel()->recentList(), recent);
    QCOMPARE(p.group("Recent").isValid(), !recent.isEmpty());
    QCOMPARE(p.currentGroup(), group);
    if (group == "Recent")
        QCOMPARE(p.shownIds(), recent);
    else
        QCOMPARE(p.shownIds(), builtinIds(group));

    // A second show restores nothing more; closing stores the same list and group.
    p.picker->hideDropWidget();
    QTRY_VERIFY(p.open());
    QCOMPARE(p.groupModel()->recentList(), recent);
    p.picker->hideDropWidget();
    QCOMPARE(storedRecent(), recent);
    QCOMPARE(stored().value(groupKey).toString(), group);

    // The restore by hand hands the same ids over again without doubling them.
    p.picker->restoreLast();
    QCOMPARE(p.groupModel()->recentList(), recent);
}

void TestProfileComboBox::currentProfile_data()
{
    QTest::addColumn<QString>("call"); // "id:<id>" or "row:<n>"
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("fullName");

    const QList<testkit::BuiltinProfile>& builtins = testkit::builtinProfiles();
    const int nLast = builtins.size() - 1;
    QTest::newRow("known id") << "id:ogg-2-44100-192" << 27 << "OGG - stereo, 44100Hz, 192kbps";
    QTest::newRow("empty id: the first") << "id:" << 0 << "AAC - stereo, 44100Hz, 96 kbps";
    QTest::newRow("unknown id: none") << "id:nope" << -1 << "";
    QTest::newRow("row") << "row:5" << 5 << "AC-3 - stereo, 44100Hz, 128 kbps";
    QTest::newRow("last row") << QString("row:%1").arg(nLast) << nLast
                              << QString("WMA - %1").arg(builtins.last().name);
    QTest::newRow("past the end: none") << QString("row:%1").arg(nLast + 1) << -1 << "";
    QTest::newRow("negative: none") << "row:-1" << -1 << "";
}

void TestProfileComboBox::currentProfile()
{
    QFETCH(QString, call);
    QFETCH(int, row);
    QFETCH(QString, fullName);

    Picker p;
    QCOMPARE(QString(testkit::builtinProfiles().at(27).id), QString("ogg-2-44100-192"));
    p.picker->setCurrentById("mp3-2-44100-320");
    QSignalSpy changed(p.picker, &ProfileComboBox::profileChanged);

    const QString arg = call.section(':', 1);
    if (call.startsWith("id:"))
        p.picker->setCurrentById(arg);
    else
        p.picker->setCurrentIndex(arg.toInt());
    QCOMPARE(p.picker->getCurrentIndex(), row);
    QCOMPARE(p.picker->getProfileFullName(), fullName);
    QCOMPARE(p.picker->getStyleOption().currentText, fullName);
    QCOMPARE(changed.size(), 0);
}

void TestProfileComboBox::removedRows()
{
    Picker p;
    ProfilesModel::ItemData item;
    item.attributes = {{"device", "MP3"},
                       {"name", "Mine"},
                       {"id", "custom-mp3-1"},
                       {"base-template", "mp3-standard"},
                       {"ext", "mp3"}};
    QVERIFY(p.model.insertRow(p.model.rowCount(), item));
    p.picker->setCurrentById("custom-mp3-1");
    QCOMPARE(p.currentId(), QString("custom-mp3-1"));

    // Another row going keeps the current profile.
    QVERIFY(p.model.removeRows(0, 1));
    QCOMPARE(p.currentId(), QString("custom-mp3-1"));
    // The current one going makes the first profile current.
    QVERIFY(p.model.removeRows(p.model.idIndex.value("custom-mp3-1").row(), 1));
    QCOMPARE(p.picker->getCurrentIndex(), 0);
    QCOMPARE(p.currentId(), builtinIds().at(1));
}

void TestProfileComboBox::styleOption()
{
    Picker p;
    QStyleOptionComboBox option = p.picker->getStyleOption();
    QVERIFY(option.currentText.isEmpty());
    QVERIFY(option.currentIcon.isNull());
    QVERIFY(!option.editable);
    QVERIFY(option.frame);
    QVERIFY(option.popupRect.isNull());
    QCOMPARE(option.subControls,
             QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField | QStyle::SC_ComboBoxArrow);
    QCOMPARE(option.activeSubControls, QStyle::SC_None);
    QVERIFY(!(option.state & QStyle::State_On));
    const QSize defaultIconSize = option.iconSize;

    // A device picture comes at 24 by 24.
    p.picker->setCurrentById("mp3-2-44100-320");
    option = p.picker->getStyleOption();
    QCOMPARE(option.currentText, QString("MP3 - stereo, 44100Hz, 320kbps"));
    QCOMPARE(option.iconSize, QSize(24, 24));
    QCOMPARE(option.currentIcon.availableSizes().value(0), QSize(24, 24));
    QVERIFY(!p.picker->grab().isNull());

    // No picture for AC-3: the defaults stay.
    p.picker->setCurrentById("ac3-2-44100-128");
    option = p.picker->getStyleOption();
    QVERIFY(option.currentIcon.isNull());
    QCOMPARE(option.iconSize, defaultIconSize);

    // Open, the arrow is pressed.
    QVERIFY(p.open());
    option = p.picker->getStyleOption();
    QVERIFY(option.state & QStyle::State_On);
    QCOMPARE(option.activeSubControls, QStyle::SC_ComboBoxArrow);
    QVERIFY(!p.picker->grab().isNull());
}

void TestProfileComboBox::withoutModels()
{
    // No profile model.
    QWidget window;
    auto* picker = new ProfileComboBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->setCurrentById("mp3-2-44100-320");
    picker->setCurrentById(QString());
    picker->setCurrentIndex(0);
    QCOMPARE(picker->getCurrentIndex(), -1);
    QVERIFY(picker->getProfileFullName().isEmpty());
    auto* popup = picker->findChild<ProfileDropWidget*>();
    picker->showDropWidget();
    QVERIFY(popup->isVisible());
    popup->findChild<QToolButton*>("btnCustom")->click();
    QVERIFY(!picker->findChild<ProfileTemplateFrame*>());
    QVERIFY(popup->isVisible());
    QVERIFY(!picker->grab().isNull());
    picker->hideDropWidget();

    // No group model: no groups, nothing recorded or stored.
    QVERIFY(testkit::writeSettingsFile(settingsPath(),
                                       {{recentKey, "wav-2-44100"}, {groupKey, "WAV"}}));
    Picker p(26, false);
    p.picker->setGroupModel(nullptr);
    QVERIFY(!p.picker->appendGroup("MP3", QPixmap(), ProfilesModel::DeviceRole, {"MP3"}));
    QVERIFY(p.open());
    QVERIFY(!p.groupModel());
    p.picker->hideDropWidget();
    QCOMPARE(storedRecent(), QStringList{"wav-2-44100"});
    QCOMPARE(stored().value(groupKey).toString(), QString("WAV"));
}

void TestProfileComboBox::groupModelDeleted()
{
    Picker p(26, false);
    auto holder = std::make_unique<Profiles>();
    p.picker->setGroupModel(holder->groupModel());
    QVERIFY(p.open());
    hover(p.groups(), p.group("FLAC"));
    QSignalSpy changed(p.picker, &ProfileComboBox::profileChanged);
    QTest::mouseClick(p.profiles()->viewport(), Qt::LeftButton, {},
                      p.profiles()->visualRect(p.shownRow("flac-2-44100")).center());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(storedRecent(), QStringList{"flac-2-44100"});

    // The groups go; the picker goes on choosing, and the stored recents stay.
    delete holder->groupModel();
    QVERIFY(!p.picker->appendGroup("MP3", QPixmap(), ProfilesModel::DeviceRole, {"MP3"}));
    QTRY_VERIFY(p.open());
    QVERIFY(!p.groupModel());
    QVERIFY(p.profiles()->model());
    const QModelIndex row = p.profiles()->model()->index(0, 0);
    QTest::mouseClick(p.profiles()->viewport(), Qt::LeftButton, {},
                      p.profiles()->visualRect(row).center());
    QCOMPARE(changed.size(), 2);
    QVERIFY(!p.popup()->isVisible());
    QCOMPARE(storedRecent(), QStringList{"flac-2-44100"});
    QCOMPARE(stored().value(groupKey).toString(), QString("FLAC"));
}

void TestProfileComboBox::customEditor()
{
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    Picker p;
    QSignalSpy changed(p.picker, &ProfileComboBox::profileChanged);
    const int nRows = p.model.rowCount();

    QVERIFY(p.open());
    p.btnCustom()->click();
    // The pop-up steps aside for the editor, a window modal to the picker's.
    QVERIFY(!p.popup()->isVisible());
    QPointer<ProfileTemplateFrame> editor = p.picker->findChild<ProfileTemplateFrame*>();
    QVERIFY(editor);
    QCOMPARE(editor->parentWidget(), p.picker);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isWindow());
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    QVERIFY(editor->testAttribute(Qt::WA_DeleteOnClose));

    // Saving there adds the profile, makes it current and the most recent one.
    editor->findChild<QPushButton*>("btnEdit")->click();
    editor->findChild<QDialogButtonBox*>("btns")->button(QDialogButtonBox::Save)->click();
    QCOMPARE(p.model.rowCount(), nRows + 1);
    const QString id = p.model.index(nRows, 0).data(ProfilesModel::ProfileIdRole).toString();
    QVERIFY(id.startsWith("custom-mp3-"));
    QCOMPARE(p.currentId(), id);
    QCOMPARE(p.picker->getProfileFullName(), QString("MP3 - Standard (1)"));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(p.groupModel()->recentList(), QStringList{id});
    QCOMPARE(storedRecent(), QStringList{id});
    QTRY_VERIFY(!editor);

    // Each click opens a new editor.
    QTRY_VERIFY(p.open());
    p.btnCustom()->click();
    QPointer<ProfileTemplateFrame> second = p.picker->findChild<ProfileTemplateFrame*>();
    QVERIFY(second);
    QVERIFY(second->isVisible());
    second->close();
    QTRY_VERIFY(!second);
}

void TestProfileComboBox::customEditorEmptyId()
{
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    Picker p;
    p.picker->setCurrentById("wav-2-44100");
    QVERIFY(p.open());
    p.btnCustom()->click();
    ProfileTemplateFrame* editor = p.picker->findChild<ProfileTemplateFrame*>();
    QVERIFY(editor);

    // A save without an id selects the first profile and records nothing.
    emit editor->saved(QString());
    QCOMPARE(p.picker->getCurrentIndex(), 0);
    QVERIFY(p.groupModel()->recentList().isEmpty());
    // An id the model lacks leaves no current profile.
    emit editor->saved("custom-none");
    QCOMPARE(p.picker->getCurrentIndex(), -1);
    QVERIFY(p.picker->getProfileFullName().isEmpty());
    QCOMPARE(p.groupModel()->recentList(), QStringList{"custom-none"});
    editor->close();
}

SONQUILL_TEST_MAIN(TestProfileComboBox)
#include "tst_profilecombobox.moc"
