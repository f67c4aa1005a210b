// The picker's group model and its list view: groups and the declared recent group
// through sequences of calls (rows, values and change signals), the roles it takes, the
// rows it refuses, and the view that makes the group under the pointer current.
#include "testkit.h"

#include "profilegroupmodel.h"
#include "profilegroupview.h"
#include "profilesmodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>

namespace {

// Runs one step on the model; an append returns "true" or "false", the others nothing.
// "device:MP3" appends a device group, "all" the all group, "recent:a,b" declares the
// recent group with those ids, "add:id" records a chosen id.
QString runStep(ProfileGroupModel& model, const QString& step)
{
    // Only the first colon separates the verb, so "recent:a,b" gives the verb "recent" and the
    // argument "a,b". A step without a colon, such as "all", has an empty argument, the same as
    // "recent:".
    const QString arg = step.section(':', 1);
    const QString verb = step.section(':', 0, 0);
    auto text = [](bool b) { return QString(b ? "true" : "false"); };
    if (verb == "device")
        return text(model.append(arg, QPixmap(), ProfilesModel::DeviceRole, {arg}));
    if (verb == "all")
        return text(model.appendSpecial("All", QPixmap(), ProfileGroupModel::AllProfiles));
    // Splitting an empty text would give a list holding one empty string, and the group would be
    // declared with an id of "". An argument that is empty must therefore become a list without
    // entries.
    if (verb == "recent")
        return text(model.append("Recent", QPixmap(), ProfileGroupModel::RecentProfiles,
                                 arg.isEmpty() ? QStringList() : arg.split(',')));
    if (verb == "add")
        model.addToRecent(arg);
    else
        qWarning("unknown step %s", qPrintable(step));
    // An empty text marks a step with no result. sequences() leaves it out, so the expected
    // results line up with the appends alone.
    return QString();
}

// Each row as "name kind [values]".
QStringList rowsOf(const ProfileGroupModel& model)
{
    QStringList lst;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Values are read through the index, as a view reads them. Each arg() fills the lowest
        // marker still in the text, so a group name holding "%2" would spoil the row.
        const QModelIndex indx = model.index(row, 0);
        lst << QString("%1 %2 [%3]")
                   .arg(indx.data(ProfileGroupModel::NameRole).toString())
                   .arg(indx.data(ProfileGroupModel::KindRole).toInt())
                   .arg(indx.data(ProfileGroupModel::ValuesRole).toStringList().join(','));
    }
    return lst;
}

// The row of each dataChanged signal in the order of emission; a row reported three times is
// listed three times. The first two signal arguments are the top left and bottom right index.
QList<int> changedRows(const QSignalSpy& spy)
{
    QList<int> lst;
    for (const QList<QVariant>& args : spy) {
        const QModelIndex first = args.at(0).value<QModelIndex>();
        const QModelIndex last = args.at(1).value<QModelIndex>();
        // A wider range only prints a warning and is listed by its first row, so the expected
        // lists can describe changes of a single row and nothing larger.
        if (first != last)
            qWarning("a change of more than one row");
        lst << first.row();
    }
    return lst;
}

// The row of each rowsInserted signal, as it was at the moment of that insertion. A result of 0,
// 1, 1 means that the third row went in at 1 and pushed the second one down to 2.
QList<int> insertedRows(const QSignalSpy& spy)
{
    QList<int> lst;
    for (const QList<QVariant>& args : spy) {
        if (args.at(1).toInt() != args.at(2).toInt() || args.at(0).value<QModelIndex>().isValid())
            qWarning("an insertion of more than one top-level row");
        lst << args.at(1).toInt();
    }
    return lst;
}

// A view over a model of a few groups, shown offscreen.
struct ShownView
{
    ShownView()
    {
        for (const char* name : {"AAC", "MP3", "OGG", "WAV"})
            model.append(name, QPixmap(), ProfilesModel::DeviceRole, {name});
        view.setModel(&model);
        view.resize(120, 300);
        view.show();
        // The tests take positions from visualRect() and send events there, so the window has to
        // be up first. Running out of time only warns, and the test then goes on.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the view was not exposed");
    }

    // Makes the view believe the pointer moved to a place given in viewport coordinates, the ones
    // visualRect() uses. The event goes to the viewport, where an item view receives its mouse
    // events, and no button is held. sendEvent() returns after the event was handled, so the
    // result can be checked on the next line.
    void hover(const QPoint& pos)
    {
        QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }
    QPoint centreOf(int row) { return view.visualRect(model.index(row, 0)).center(); }
    // Rows come from the selected indexes, one entry for each index, so a list with exactly one
    // number also shows that no second row stayed selected.
    QList<int> selectedRows()
    {
        QList<int> lst;
        for (const QModelIndex& indx : view.selectionModel()->selectedIndexes())
            lst << indx.row();
        return lst;
    }

    // Members are destroyed in reverse order: with the model declared first, the view goes while
    // its model still exists.
    ProfileGroupModel model;
    ProfileGroupView view;
};

} // namespace

// Each test builds its own model or ShownView, so none depends on what another left behind. QtTest
// calls a slot with the ending "_data" before the test of the same name and then runs that test
// once for each row of the table.
class TestProfileGroupModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
    void insertRowBounds();
    void setData_data();
    void setData();
    void viewFollowsPointer();
    void viewFollowsKeyboard();
    void viewSwapsModels();
};

// Each row of the table is a script for runStep() with the state expected after its last step.
// "results" has entries for the appending steps only, while "inserted" and "changed" list signals
// in order, so they also pin down how the model got to its final rows.
void TestProfileGroupModel::sequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("results"); // of the appends, in order
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("recent"); // the recent list at the end
    QTest::addColumn<QList<int>>("inserted");
    QTest::addColumn<QList<int>>("changed");

    // The kind of a device group is printed as the number of the role, taken from the enum so the
    // expected text follows it. The kinds of the two special groups are written out below, -1 for
    // all and -2 for recent.
    const int dev = ProfilesModel::DeviceRole;
    const QString mp3 = QString("MP3 %1 [MP3]").arg(dev);
    const QString aac = QString("AAC %1 [AAC]").arg(dev);

    QTest::newRow("empty") << QStringList() << QStringList() << QStringList() << QStringList()
                           << QList<int>() << QList<int>();
    QTest::newRow("recent appears between the devices at the first id")
        << QStringList{"device:MP3", "recent:", "device:AAC", "add:mp3-2-44100-320"}
        << QStringList{"true", "true", "true"}
        << QStringList{mp3, "Recent -2 [mp3-2-44100-320]", aac} << QStringList{"mp3-2-44100-320"}
        << QList<int>{0, 1, 1} << QList<int>{1};
    QTest::newRow("a repeated id moves to the front, a new one makes the list longer")
        << QStringList{"device:MP3", "recent:", "add:a", "add:b", "add:c", "add:a"}
        << QStringList{"true", "true"} << QStringList{mp3, "Recent -2 [a,c,b]"}
        << QStringList{"a", "c", "b"} << QList<int>{0, 1} << QList<int>{1, 1, 1, 1};
    // The refused declaration leaves no trace: its ids y and z do not enter the list, so "w" joins
    // the earlier "x". The row signals also show that no second recent row was inserted.
    QTest::newRow("a second declaration is refused")
        << QStringList{"device:MP3", "recent:", "add:x", "recent:y,z", "add:w"}
        << QStringList{"true", "true", "false"} << QStringList{mp3, "Recent -2 [w,x]"}
        << QStringList{"w", "x"} << QList<int>{0, 1} << QList<int>{1, 1};
    // Declaring with an empty list drops the "a" recorded before, so there is nothing to show and
    // the all group takes row 1. The append still answers true, since the declaration itself was
    // accepted.
    QTest::newRow("ids before the declaration are replaced by its list")
        << QStringList{"add:a", "device:MP3", "recent:", "all"}
        << QStringList{"true", "true", "true"} << QStringList{mp3, "All -1 []"} << QStringList()
        << QList<int>{0, 1} << QList<int>();
    // The all group was inserted at 1, and the recent group then goes in at 1 as well, ahead of
    // it, because its place was fixed by the declaration. The dropped "a" does not return.
    QTest::newRow("...and the next id shows the row where it was declared")
        << QStringList{"add:a", "device:MP3", "recent:", "all", "add:b"}
        << QStringList{"true", "true", "true"} << QStringList{mp3, "Recent -2 [b]", "All -1 []"}
        << QStringList{"b"} << QList<int>{0, 1, 1} << QList<int>{1};
    // With ids at hand the append inserts the row itself. The values arrive with the insertion, so
    // no change signal follows.
    QTest::newRow("a declaration with ids shows at once")
        << QStringList{"device:MP3", "recent:a,b", "device:AAC"}
        << QStringList{"true", "true", "true"} << QStringList{mp3, "Recent -2 [a,b]", aac}
        << QStringList{"a", "b"} << QList<int>{0, 1, 2} << QList<int>();
    // The remembered place is 0. Both devices are inserted at 0 and 1 while the group is hidden,
    // and the first id then puts it at 0 and moves them down.
    QTest::newRow("declared first, it comes first")
        << QStringList{"recent:", "device:MP3", "device:AAC", "add:x"}
        << QStringList{"true", "true", "true"} << QStringList{"Recent -2 [x]", mp3, aac}
        << QStringList{"x"} << QList<int>{0, 1, 0} << QList<int>{0};
    // The list still grows, newest first, but without a declared place there is no row to insert
    // or to report as changed.
    QTest::newRow("ids without a declaration are kept, with no row")
        << QStringList{"device:MP3", "add:a", "add:b"} << QStringList{"true"} << QStringList{mp3}
        << QStringList{"b", "a"} << QList<int>{0} << QList<int>();
}

void TestProfileGroupModel::sequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, recent);
    QFETCH(QList<int>, inserted);
    QFETCH(QList<int>, changed);

    ProfileGroupModel model;
    // The tester listens from before the first step and checks after each signal that rows and
    // indexes agree with what was announced. It and the spies see only what happens once they
    // exist, so they must come before the loop.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    QStringList lstResults;
    for (const QString& step : steps) {
        const QString result = runStep(model, step);
        if (!result.isEmpty())
            lstResults << result;
    }

    QCOMPARE(lstResults, results);
    QCOMPARE(rowsOf(model), rows);
    QCOMPARE(model.recentList(), recent);
    QCOMPARE(insertedRows(insertions), inserted);
    QCOMPARE(changedRows(changes), changed);

    // Display and decoration follow the record; nothing answers outside the rows.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.index(row, 0).data(Qt::DisplayRole),
                 model.index(row, 0).data(ProfileGroupModel::NameRole));
    // These two calls go to the model itself. QModelIndex::data() on an invalid index answers
    // without asking the model, so it would not test the model's own guard.
    QVERIFY(!model.data(model.index(model.rowCount(), 0), ProfileGroupModel::NameRole).isValid());
    QVERIFY(!model.data(QModelIndex(), ProfileGroupModel::KindRole).isValid());
    // The empty sequence has no row 0 to ask. For the others, a row has no children and a role the
    // model does not know gets an invalid answer.
    if (model.rowCount() > 0) {
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QVERIFY(!model.index(0, 0).data(Qt::UserRole + 3).isValid());
    }
}

void TestProfileGroupModel::insertRowBounds()
{
    ProfileGroupModel model;
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
    // Without a loaded picture the size comparison further down would hold between two null
    // pixmaps and show nothing.
    const QPixmap icon = QPixmap(":/devices/mp3.png");
    QVERIFY(!icon.isNull());

    // A row may be inserted at 0 up to the current row count. The model is empty here, so 0 is the
    // one valid place, and both -1 and 1 are refused before any signal.
    QVERIFY(!model.insertRow(-1, {"A", icon, ProfilesModel::DeviceRole, {"A"}}));
    QVERIFY(!model.insertRow(1, {"A", icon, ProfilesModel::DeviceRole, {"A"}}));
    QCOMPARE(insertions.size(), 0);
    QVERIFY(model.insertRow(0, {"B", icon, ProfilesModel::DeviceRole, {"B"}}));
    QVERIFY(model.insertRow(1, {"C", QPixmap(), ProfilesModel::NameRole, {"C"}}));
    // Inserting in front turns B, C into A, B, C. B moves from row 0 to row 1, where its icon is
    // looked up below.
    QVERIFY(model.insertRow(0, {"A", QPixmap(), ProfileGroupModel::AllProfiles, {}}));
    QCOMPARE(rowsOf(model),
             (QStringList{"A -1 []", QString("B %1 [B]").arg(ProfilesModel::DeviceRole),
                          QString("C %1 [C]").arg(ProfilesModel::NameRole)}));
    QCOMPARE(model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().size(), icon.size());
    QVERIFY(model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());

    // Groups never enter or leave by the generic calls.
    QVERIFY(!model.insertRows(0, 1));
    // Row 3 is the end of the model, a place insertRow() would accept, so the refusal is about the
    // call and not about the position.
    QVERIFY(!model.insertRows(3, 2));
    QVERIFY(!model.removeRows(0, 1));
    QVERIFY(!model.removeRows(0, 3));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(insertions.size(), 3);
}

void TestProfileGroupModel::setData_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    // For a refused value this is the old value, which shows that the refusal changed nothing. It
    // is invalid where the row does not exist.
    QTest::addColumn<QVariant>("stored"); // the role's value afterwards

    const int name = ProfileGroupModel::NameRole;
    const int kind = ProfileGroupModel::KindRole;
    const int values = ProfileGroupModel::ValuesRole;
    const int dev = ProfilesModel::DeviceRole;

    // Row 0 is the device group "MP3", row 1 the recent group (ids {"r"}), row 2 "All".
    QTest::newRow("name") << 0 << name << QVariant("Lame") << true << QVariant("Lame");
    QTest::newRow("name from a number") << 0 << name << QVariant(7) << true << QVariant("7");
    // An invalid variant would convert to an empty text, yet it is refused, so the name is not
    // wiped by accident. The kind and the values follow the same rule.
    QTest::newRow("name from nothing") << 0 << name << QVariant() << false << QVariant("MP3");
    QTest::newRow("kind") << 0 << kind << QVariant(ProfilesModel::NameRole) << true
                          << QVariant(ProfilesModel::NameRole);
    // Text that reads as a number is converted. This gives the all group the kind of the recent
    // group, and setData() checks that the recent list stays as it was.
    QTest::newRow("kind from numeric text") << 2 << kind << QVariant("-2") << true << QVariant(-2);
    QTest::newRow("kind from other text") << 0 << kind << QVariant("MP3") << false << QVariant(dev);
    QTest::newRow("kind from nothing") << 0 << kind << QVariant() << false << QVariant(dev);
    QTest::newRow("values") << 0 << values << QVariant(QStringList{"MP3", "MP2"}) << true
                            << QVariant(QStringList{"MP3", "MP2"});
    QTest::newRow("values from text")
        << 0 << values << QVariant("AAC") << true << QVariant(QStringList{"AAC"});
    QTest::newRow("values from nothing")
        << 0 << values << QVariant() << false << QVariant(QStringList{"MP3"});
    QTest::newRow("values of the recent group: the recent list")
        << 1 << values << QVariant(QStringList{"x", "y"}) << true
        << QVariant(QStringList{"x", "y"});
    // The display text is read from the name but cannot be written through this role; a new name
    // has to come in by the name role.
    QTest::newRow("display") << 0 << int(Qt::DisplayRole) << QVariant("Lame") << false
                             << QVariant("MP3");
    QTest::newRow("decoration") << 0 << int(Qt::DecorationRole) << QVariant(QPixmap(4, 4)) << false
                                << QVariant();
    QTest::newRow("another role") << 0 << int(Qt::UserRole + 3) << QVariant("x") << false
                                  << QVariant();
    QTest::newRow("row past the end") << 3 << name << QVariant("Lame") << false << QVariant();
    QTest::newRow("row before the start") << -1 << name << QVariant("Lame") << false << QVariant();
}

void TestProfileGroupModel::setData()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QVariant, stored);

    ProfileGroupModel model;
    model.append("MP3", QPixmap(), ProfilesModel::DeviceRole, {"MP3"});
    model.appendSpecial("Recent", QPixmap(), ProfileGroupModel::RecentProfiles);
    model.appendSpecial("All", QPixmap(), ProfileGroupModel::AllProfiles);
    // The recent group was declared at row 1 without ids, so its row appears only now, between the
    // two others. The spy is created afterwards to keep the signals of this set-up out of the
    // count.
    model.addToRecent("r");
    QCOMPARE(model.rowCount(), 3);
    const QStringList lstRecent = model.recentList();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // An index of a foreign model at that row: only the row counts.
    QStandardItemModel other(4, 3);
    // The foreign model has four rows, so row 3 is a valid index there and still past the end of
    // the three groups. Column 2 is ignored too. Row -1 is tried as an invalid index.
    const QModelIndex indx = row >= 0 ? other.index(row, 2) : QModelIndex();
    QCOMPARE(model.setData(indx, value, role), accepted);

    QCOMPARE(changedRows(changes), accepted ? QList<int>{row} : QList<int>());
    const QVariant now = model.index(row, 0).data(role);
    // The offered pixmap was 4 by 4, so a null one shows that it was not stored. The table's
    // expected value is not used for this role.
    if (role == Qt::DecorationRole)
        QVERIFY(now.value<QPixmap>().isNull());
    else
        QCOMPARE(now, stored);
    if (row == 1 && role == ProfileGroupModel::ValuesRole)
        QCOMPARE(QVariant(model.recentList()), stored);
    else
        QCOMPARE(model.recentList(), lstRecent);
}

void TestProfileGroupModel::viewFollowsPointer()
{
    ShownView shown;
    ProfileGroupView& view = shown.view;
    // Without tracking, Qt sends moves only while a button is held. hover() sends its event
    // directly and would work either way, so the setting needs its own check.
    QVERIFY(view.viewport()->hasMouseTracking());
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QSignalSpy current(view.selectionModel(), &QItemSelectionModel::currentChanged);

    // No click: moving over a row makes it current and selected.
    shown.hover(shown.centreOf(2));
    QCOMPARE(view.currentIndex().row(), 2);
    QCOMPARE(shown.selectedRows(), QList<int>{2});
    shown.hover(shown.centreOf(0));
    QCOMPARE(view.currentIndex().row(), 0);
    QCOMPARE(shown.selectedRows(), QList<int>{0});
    QCOMPARE(current.size(), 2);

    // Empty space below the rows changes nothing.
    const QPoint below(shown.centreOf(3).x(),
                       view.visualRect(shown.model.index(3, 0)).bottom() + 40);
    // Makes sure the point really lies outside the rows; otherwise the checks that follow would
    // test an ordinary move.
    QVERIFY(!view.indexAt(below).isValid());
    shown.hover(below);
    QCOMPARE(view.currentIndex().row(), 0);
    QCOMPARE(shown.selectedRows(), QList<int>{0});
    QCOMPARE(current.size(), 2);
}

void TestProfileGroupModel::viewFollowsKeyboard()
{
    ShownView shown;
    ProfileGroupView& view = shown.view;
    view.setFocus();
    shown.hover(shown.centreOf(1));
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.currentIndex().row(), 2);
    QCOMPARE(shown.selectedRows(), QList<int>{2});

    // Another receiver of the current group, as the picker's filter is, hears of it too.
    QSignalSpy current(view.selectionModel(), &QItemSelectionModel::currentChanged);
    // NoUpdate moves the current index and leaves the selection alone. Row 3 can thus become
    // selected only because the view answers the change of the current index.
    view.selectionModel()->setCurrentIndex(shown.model.index(3, 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(current.size(), 1);
    QCOMPARE(shown.selectedRows(), QList<int>{3});
}

void TestProfileGroupModel::viewSwapsModels()
{
    ShownView shown;
    ProfileGroupView& view = shown.view;
    // This pointer is used after the swap. QAbstractItemView::setModel() creates a new selection
    // model and does not delete the old one.
    QItemSelectionModel* oldSelection = view.selectionModel();

    ProfileGroupModel second;
    second.append("FLAC", QPixmap(), ProfilesModel::DeviceRole, {"FLAC"});
    second.append("WAV", QPixmap(), ProfilesModel::DeviceRole, {"WAV"});
    view.setModel(&second);
    QVERIFY(view.selectionModel() != oldSelection);

    // The old selection model no longer drives the view's selection.
    QSignalSpy newSelection(view.selectionModel(), &QItemSelectionModel::selectionChanged);
    // The index belongs to the first model, which still exists. A connection left over from before
    // the swap would make the view change its new selection here.
    oldSelection->setCurrentIndex(shown.model.index(2, 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(newSelection.size(), 0);

    shown.hover(view.visualRect(second.index(1, 0)).center());
    QCOMPARE(view.currentIndex(), second.index(1, 0));
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{second.index(1, 0)});

    // No model at all: the pointer finds nothing.
    view.setModel(nullptr);
    // Without a model there is no row to take a position from, so a fixed point near the top is
    // used, where a row would otherwise lie.
    shown.hover(QPoint(10, 5));
    QVERIFY(!view.currentIndex().isValid());
}

SONQUILL_TEST_MAIN(TestProfileGroupModel)
#include "tst_profilegroupmodel.moc"
