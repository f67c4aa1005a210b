// The picker's filter over the real profile model, with the groups the profile holder
// fills: the profiles and their order for sequences of groups, the device icons it hands
// out, and the list view that highlights the profile under the pointer.
#include "builtinprofiles.h"
#include "testkit.h"

#include "datafolder.h"
#include "profilefiltermodel.h"
#include "profilefilterview.h"
#include "profilegroupmodel.h"
#include "profiles.h"
#include "profilesmodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>

namespace {

using testkit::builtinIds;

// Puts the picker's filter through sequences of setGroup() calls and reads back which profiles it
// shows, top row first. Tests make a Profiles holder, take the filter from cretaeFilteredModel()
// and look groups up by name in the holder's group model. A group chooses the rows, and the recent
// group also leaves an order behind that later groups keep until "All" restores the model's own.
// The custom profile file outlives a holder, so init() deletes it before each test.
QStringList idsOf(const QAbstractItemModel& model)
{
    QStringList lst;
    for (int row = 0; row < model.rowCount(); ++row)
        lst << model.index(row, 0).data(ProfilesModel::ProfileIdRole).toString();
    return lst;
}

// Returns the first group with that name, as an index that setGroup() can take.
QModelIndex groupNamed(const ProfileGroupModel& model, const QString& name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 0).data(ProfileGroupModel::NameRole).toString() == name)
            return model.index(row, 0);
    }
    // The warning matters because setGroup() answers an invalid index by showing every profile, so
    // a misspelt name would otherwise look like a filter that does not work.
    qWarning("no group %s", qPrintable(name));
    return QModelIndex();
}

} // namespace

// Each test declares its holder before the filter. Locals are destroyed in reverse order, so the
// filter is gone before the source model it reads from.
class TestProfileFilterModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void groups_data();
    void groups();
    void icons();
    void followsTheProfileModel();
    void viewHighlightsUnderPointer();
};

// followsTheProfileModel() adds a profile with a base-template. Left in the file, it would be read
// by the next holder and shift the rows that later tests count on.
void TestProfileFilterModel::init()
{
    // Each holder writes its custom profiles back when it goes.
    QFile::remove(customProfilesPath());
}

// The steps in "groups" are applied in turn, and "ids" is what the filter must show after the last
// one. groups() adds the extra groups and the two recent profiles these rows refer to.
void TestProfileFilterModel::groups_data()
{
    QTest::addColumn<QStringList>("groups"); // group names in the order shown; "add:id"
                                             // records a chosen id in between
    QTest::addColumn<QStringList>("ids");

    const QStringList lstMp3 = builtinIds("MP3");
    QTest::newRow("MP3") << QStringList{"MP3"} << lstMp3;
    QTest::newRow("AC-3") << QStringList{"AC-3"} << builtinIds("AC-3");
    // groups() records 320 first and 224 second, so 224 is on top.
    QTest::newRow("recent, most recent first")
        << QStringList{"Recent"} << QStringList{"mp3-2-44100-224", "mp3-2-44100-320"};
    // Choosing 320 again moves it to the front, and setting the group once more takes over the new
    // order.
    QTest::newRow("recent again after a choice changed its order")
        << QStringList{"Recent", "add:mp3-2-44100-320", "Recent"}
        << QStringList{"mp3-2-44100-320", "mp3-2-44100-224"};
    QTest::newRow("all") << QStringList{"All"} << builtinIds();
    // Six MP3 profiles: the four that are not recent keep their model order, then 224 and 320
    // follow as in the recent group.
    QTest::newRow("recent then MP3: the others first, then the recent ones in recent order")
        << QStringList{"Recent", "MP3"}
        << QStringList{"mp3-2-44100-192", "mp3-2-44100-128", "mp3-2-44100-96",
                       "mp3-2-44100-64",  "mp3-2-44100-224", "mp3-2-44100-320"};
    // "All" in between drops the recent order, so the same last step now gives the plain list.
    QTest::newRow("recent then all then MP3: model order again")
        << QStringList{"Recent", "All", "MP3"} << lstMp3;
    QTest::newRow("all then MP3") << QStringList{"All", "MP3"} << lstMp3;
    // No WAV profile is among the recent ones, so the order left behind changes nothing here.
    QTest::newRow("MP3 then recent then WAV")
        << QStringList{"MP3", "Recent", "WAV"} << builtinIds("WAV");
    // This group names a valid MP3 id but an unknown role. Its value is not applied, otherwise a
    // single row would remain.
    QTest::newRow("an unknown kind only refilters what was shown")
        << QStringList{"MP3", "Odd kind"} << lstMp3;
    // The invalid index clears the MP3 filter instead of leaving it in place.
    QTest::newRow("an index without a model: every profile")
        << QStringList{"MP3", "(no model)"} << builtinIds();
    QTest::newRow("no values: every profile") << QStringList{"No values"} << builtinIds();
    // "fl.c" matches "FLAC" only as a pattern and without regard to case. Several values are
    // alternatives, so the WAV profiles appear as well.
    QTest::newRow("values are expressions")
        << QStringList{"Lossless"} << (builtinIds("FLAC") + builtinIds("WAV"));
}

void TestProfileFilterModel::groups()
{
    QFETCH(QStringList, groups);
    QFETCH(QStringList, ids);

    Profiles holder;
    ProfileGroupModel* groupModel = holder.groupModel();
    // The role -3 is none that the filter knows, which makes this the unknown kind of group.
    QVERIFY(groupModel->insertRow(groupModel->rowCount(),
                                  {"Odd kind", QPixmap(), -3, QStringList{"mp3-2-44100-64"}}));
    QVERIFY(groupModel->append("No values", QPixmap(), ProfilesModel::DeviceRole, {}));
    QVERIFY(groupModel->append("Lossless", QPixmap(), ProfilesModel::DeviceRole, {"fl.c", "WAV"}));
    groupModel->addToRecent("mp3-2-44100-320");
    groupModel->addToRecent("mp3-2-44100-224");

    QObject owner;
    // The owner deletes the filter as its child; the QPointer only watches it.
    QPointer<ProfileFilterModel> filter = holder.cretaeFilteredModel(&owner);
    QCOMPARE(filter->parent(), &owner);
    QCOMPARE(filter->sourceModel(), holder.profilesModel());
    // Needed for the "Lossless" group, whose pattern is in lower case while the device name is
    // not.
    filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Checks the filter's signals and indexes during every group change below and reports an
    // inconsistency as a test failure.
    QAbstractItemModelTester tester(filter, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // "add:" is four characters long, so mid(4) leaves the id. "(no model)" is turned into an
    // invalid index here, without a lookup that would warn.
    for (const QString& name : groups) {
        if (name.startsWith("add:"))
            groupModel->addToRecent(name.mid(4));
        else
            filter->setGroup(name == "(no model)" ? QModelIndex() : groupNamed(*groupModel, name));
    }
    QCOMPARE(idsOf(*filter), ids);

    // Its display text is the full name, as the view shows it.
    if (filter->rowCount() > 0)
        QCOMPARE(filter->index(0, 0).data().toString(),
                 filter->index(0, 0).data(ProfilesModel::FullNameRole).toString());
}

void TestProfileFilterModel::icons()
{
    Profiles holder;
    std::unique_ptr<ProfileFilterModel> filter(holder.cretaeFilteredModel(nullptr));
    filter->setGroup(groupNamed(*holder.groupModel(), "All"));
    // idIndex gives an index of the profile model, which has to be mapped before the filter can
    // use it.
    const QModelIndex mp3 =
        filter->mapFromSource(holder.profilesModel()->idIndex.value("mp3-2-44100-320"));
    const QModelIndex ac3 =
        filter->mapFromSource(holder.profilesModel()->idIndex.value("ac3-2-44100-128"));
    QVERIFY(mp3.isValid() && ac3.isValid());

    // With "All" set the filter shows every profile in model order, so its row number is also
    // valid in the profile model. The source picture is 32 by 32, which shows that the filter does
    // the scaling.
    QCOMPARE(holder.profilesModel()
                 ->index(mp3.row(), 0)
                 .data(Qt::DecorationRole)
                 .value<QPixmap>()
                 .size(),
             QSize(32, 32));
    QCOMPARE(mp3.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(24, 24));
    // No picture for AC-3: the profile model's null pixmap comes through unchanged.
    const QVariant none = ac3.data(Qt::DecorationRole);
    // The variant is valid but the pixmap in it is null, unlike in the other columns, where the
    // variant itself is invalid.
    QVERIFY(none.isValid());
    QVERIFY(none.value<QPixmap>().isNull());
    // Other columns have no picture at all.
    QVERIFY(!filter->index(mp3.row(), 1).data(Qt::DecorationRole).isValid());
    // Roles other than the picture come straight from the profile model.
    QCOMPARE(mp3.data(Qt::ToolTipRole),
             holder.profilesModel()->idIndex.value("mp3-2-44100-320").data(Qt::ToolTipRole));

    // Any picture, of any shape or kind, comes out at 24 by 24.
    QStandardItemModel source;
    // appendRow() below hands both items to the source model, which deletes them.
    auto* wide = new QStandardItem("wide");
    wide->setData(QPixmap(64, 16), Qt::DecorationRole);
    auto* image = new QStandardItem("image");
    // A QImage in the variant, not a QPixmap; the filter still answers with a pixmap.
    image->setData(QImage(10, 40, QImage::Format_RGB32), Qt::DecorationRole);
    source.appendRow(wide);
    source.appendRow(image);
    // No group is set, so the filter shows both rows in source order.
    ProfileFilterModel other;
    other.setSourceModel(&source);
    QCOMPARE(other.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(24, 24));
    QCOMPARE(other.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(24, 24));
}

void TestProfileFilterModel::followsTheProfileModel()
{
    // Once the recent group has sorted the rows, profiles added or removed later keep the
    // order: the recent ones last, in recent order.
    Profiles holder;
    ProfilesModel* model = holder.profilesModel();
    ProfileGroupModel* groupModel = holder.groupModel();
    groupModel->addToRecent("mp3-2-44100-64");
    // Added last, so in recent order 320 comes before 64.
    groupModel->addToRecent("mp3-2-44100-320");
    std::unique_ptr<ProfileFilterModel> filter(holder.cretaeFilteredModel(nullptr));
    // The recent group is set first to leave its order behind, then MP3 widens the choice to all
    // six.
    filter->setGroup(groupNamed(*groupModel, "Recent"));
    filter->setGroup(groupNamed(*groupModel, "MP3"));

    ProfilesModel::ItemData item;
    item.attributes = {{"device", "MP3"},
                       {"name", "Mine"},
                       {"id", "custom-mp3-1"},
                       {"base-template", "mp3-standard"},
                       {"ext", "mp3"}};
    // Inserted at the top of the source model, so every other profile moves down by one.
    QVERIFY(model->insertRow(0, item));
    QStringList lstIds = idsOf(*filter);
    // Six built-in MP3 profiles and the new one: rows 0 to 4 are not recent, rows 5 and 6 are.
    QCOMPARE(lstIds.size(), 7);
    QVERIFY(lstIds.indexOf("custom-mp3-1") < 5);
    QCOMPARE(lstIds.mid(5), (QStringList{"mp3-2-44100-320", "mp3-2-44100-64"}));

    // The row is looked up again because the insertion shifted it; idIndex has to follow such
    // changes.
    QVERIFY(model->removeRows(model->idIndex.value("mp3-2-44100-320").row(), 1));
    lstIds = idsOf(*filter);
    QCOMPARE(lstIds.size(), 6);
    QCOMPARE(lstIds.last(), QString("mp3-2-44100-64"));
}

void TestProfileFilterModel::viewHighlightsUnderPointer()
{
    Profiles holder;
    std::unique_ptr<ProfileFilterModel> filter(holder.cretaeFilteredModel(nullptr));
    filter->setGroup(groupNamed(*holder.groupModel(), "MP3"));
    ProfileFilterView view;
    view.setModel(filter.get());
    view.resize(250, 400);
    view.show();
    // The rows need their layout before visualRect() can give useful positions.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Without mouse tracking Qt sends move events only while a button is held. The test sends its
    // own events, so this has to be checked separately.
    QVERIFY(view.viewport()->hasMouseTracking());
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);

    // Sends the move straight to the viewport with no button down, so the real pointer plays no
    // part.
    auto hover = [&](const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    };
    QSignalSpy clicked(&view, &QAbstractItemView::clicked);
    // Counts changes of the current index, which hovering must not cause.
    QSignalSpy current(view.selectionModel(), &QItemSelectionModel::currentChanged);
    const QModelIndex before = view.currentIndex();

    // Selected, never current.
    hover(view.visualRect(filter->index(2, 0)).center());
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{filter->index(2, 0)});
    hover(view.visualRect(filter->index(4, 0)).center());
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{filter->index(4, 0)});
    QCOMPARE(view.currentIndex(), before);
    QCOMPARE(current.size(), 0);
    // Empty space keeps the highlight.
    hover(QPoint(10, view.visualRect(filter->index(5, 0)).bottom() + 50));
    // The point is 50 pixels below the sixth and last row, where there is no index to highlight.
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{filter->index(4, 0)});
    QCOMPARE(clicked.size(), 0);

    // A click still reports the row.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(filter->index(1, 0)).center());
    QCOMPARE(clicked.size(), 1);
    // The click reports the row it hit, row 1, not row 4 that was highlighted last.
    QCOMPARE(clicked.at(0).at(0).value<QModelIndex>(), filter->index(1, 0));
}

SONQUILL_TEST_MAIN(TestProfileFilterModel)
#include "tst_profilefiltermodel.moc"
