// The quick-settings panel under the batch list, over application properties loaded as
// the preferences hand them back (text): its two check boxes write their bools on the
// user's click, follow writes made elsewhere without writing back, and setModel binds it.
#include "propertykit.h"
#include "testkit.h"

#include "profilesmodel.h"
#include "settingsminiframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

namespace {

const char* deleteSourceKey = "output/deleteSourceFile";
const char* removeCompletedKey = "output/removeCompleted";
const char* profileKey = "output/profileId";

// The stored options the panel reads; a null text leaves the option out of the file.
QVariantMap stored(const QString& strDeleteSource, const QString& strRemoveCompleted)
{
    QVariantMap values{{profileKey, "mp3-2-44100-192"},
                       {"output/folder", "/m/a"},
                       {"output/toSourceFolder", false},
                       {"output/folderList", QStringList{"/m/a", "/m/b"}}};
    values.insert(deleteSourceKey, strDeleteSource.isNull() ? QVariant() : strDeleteSource);
    values.insert(removeCompletedKey,
                  strRemoveCompleted.isNull() ? QVariant() : strRemoveCompleted);
    return values;
}

// Clicks a check box on its indicator, as the user does.
void clickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The panel as the main window's form places it.
struct Panel
{
    QWidget window;
    SettingsMiniFrame* frame = new SettingsMiniFrame(&window);

    Panel()
    {
        frame->setObjectName("settings");
        window.show();
    }
    QCheckBox* deleteSource() const { return frame->findChild<QCheckBox*>("chkDeleteSource"); }
    QCheckBox* removeCompleted() const { return frame->findChild<QCheckBox*>("chkDeleteComplete"); }
    QComboBox* profiles() const { return frame->findChild<QComboBox*>("cbFormatSettings"); }
};

} // namespace

class TestSettingsMiniFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void setModelLoads_data();
    void setModelLoads();
    void clickWritesBool_data();
    void clickWritesBool();
    void followsWritesElsewhere();
    void withoutModel();
};

void TestSettingsMiniFrame::init()
{
    for (const QString& strKey : stored(QString(), QString()).keys())
        qApp->setProperty(strKey.toUtf8().constData(), QVariant());
}

void TestSettingsMiniFrame::setModelLoads_data()
{
    QTest::addColumn<QString>("deleteSource");
    QTest::addColumn<QString>("removeCompleted");
    QTest::addColumn<bool>("deleteChecked");
    QTest::addColumn<bool>("removeChecked");

    QTest::newRow("both true as text") << "true"
                                       << "true" << true << true;
    QTest::newRow("false and true") << "false"
                                    << "true" << false << true;
    QTest::newRow("missing reads as false") << QString() << QString() << false << false;
}

void TestSettingsMiniFrame::setModelLoads()
{
    QFETCH(QString, deleteSource);
    QFETCH(QString, removeCompleted);
    QFETCH(bool, deleteChecked);
    QFETCH(bool, removeChecked);
    testkit::loadProperties(stored(deleteSource, removeCompleted));
    ProfilesModel model;

    Panel panel;
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    // Before setModel the boxes keep the form's state.
    QVERIFY(!panel.deleteSource()->isChecked());
    QVERIFY(!panel.removeCompleted()->isChecked());

    const QVariant deleteAsRead = qApp->property(deleteSourceKey);
    const QVariant removeAsRead = qApp->property(removeCompletedKey);
    testkit::PropertyWatch watch;
    panel.frame->setModel(&model);
    QCOMPARE(panel.deleteSource()->isChecked(), deleteChecked);
    QCOMPARE(panel.removeCompleted()->isChecked(), removeChecked);
    QCOMPARE(panel.profiles()->currentData().toString(), QString("mp3-2-44100-192"));
    // Loading writes nothing, whatever type the values came back as.
    QCOMPARE(watch.names, QList<QByteArray>());
    QCOMPARE(qApp->property(deleteSourceKey), deleteAsRead);
    QCOMPARE(qApp->property(removeCompletedKey), removeAsRead);
}

void TestSettingsMiniFrame::clickWritesBool_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("storedText");

    for (const char* box : {"chkDeleteSource", "chkDeleteComplete"}) {
        QTest::addRow("%s from false", box) << box << "false";
        QTest::addRow("%s from true", box) << box << "true";
        QTest::addRow("%s from missing", box) << box << QString();
    }
}

void TestSettingsMiniFrame::clickWritesBool()
{
    QFETCH(QString, box);
    QFETCH(QString, storedText);
    testkit::loadProperties(stored(storedText, storedText));
    const bool bDeleteBox = box == "chkDeleteSource";
    const QByteArray key = bDeleteBox ? deleteSourceKey : removeCompletedKey;
    const QByteArray otherKey = bDeleteBox ? removeCompletedKey : deleteSourceKey;
    const QVariant otherAsRead = qApp->property(otherKey.constData());
    const bool bStored = storedText == "true";
    ProfilesModel model;
    Panel panel;
    panel.frame->setModel(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    QCheckBox* chk = panel.frame->findChild<QCheckBox*>(box);

    testkit::PropertyWatch watch;
    clickBox(chk);
    QCOMPARE(chk->isChecked(), !bStored);
    QCOMPARE(watch.names, QList<QByteArray>{key});
    QCOMPARE(qApp->property(key.constData()), QVariant(!bStored));
    QCOMPARE(qApp->property(otherKey.constData()), otherAsRead);

    clickBox(chk);
    QCOMPARE(chk->isChecked(), bStored);
    QCOMPARE(watch.names, QList<QByteArray>({key, key}));
    QCOMPARE(qApp->property(key.constData()), QVariant(bStored));
}

void TestSettingsMiniFrame::followsWritesElsewhere()
{
    testkit::loadProperties(stored("false", "false"));
    ProfilesModel model;
    Panel panel;
    panel.frame->setModel(&model);
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    testkit::PropertyWatch watch;

    // A write elsewhere moves its box only, and the box writes nothing back.
    qApp->setProperty(removeCompletedKey, true);
    QVERIFY(panel.removeCompleted()->isChecked());
    QVERIFY(!panel.deleteSource()->isChecked());
    QCOMPARE(watch.names, QList<QByteArray>{removeCompletedKey});
    QCOMPARE(qApp->property(removeCompletedKey), QVariant(true));

    // The same as text, the way a restored value comes back.
    qApp->setProperty(deleteSourceKey, "true");
    QVERIFY(panel.deleteSource()->isChecked());
    qApp->setProperty(deleteSourceKey, "false");
    QVERIFY(!panel.deleteSource()->isChecked());
    QCOMPARE(watch.count(deleteSourceKey), 2);
    QCOMPARE(qApp->property(deleteSourceKey), QVariant("false"));

    // Removed, it reads as false.
    qApp->setProperty(removeCompletedKey, QVariant());
    QVERIFY(!panel.removeCompleted()->isChecked());

    // Properties of other names leave both boxes as they are.
    qApp->setProperty(removeCompletedKey, true);
    qApp->setProperty("output/deleteSourceFileX", true);
    qApp->setProperty("output/ifFileExist", 1);
    QVERIFY(!panel.deleteSource()->isChecked());
    QVERIFY(panel.removeCompleted()->isChecked());

    // The profile and folder choosers follow their own keys.
    qApp->setProperty(profileKey, "flac-2-44100");
    QCOMPARE(panel.profiles()->currentData().toString(), QString("flac-2-44100"));
    qApp->setProperty("output/folder", "/m/b");
    QCOMPARE(panel.frame->findChild<QComboBox*>("cbFolder")->currentText(), QString("/m/b"));
}

void TestSettingsMiniFrame::withoutModel()
{
    testkit::loadProperties(stored("true", "true"));
    Panel panel;
    panel.frame->setModel(nullptr);
    QVERIFY(!panel.deleteSource()->isChecked());
    QCOMPARE(panel.frame->findChild<QComboBox*>("cbFormat")->count(), 0);
    // No watcher: a change elsewhere is not followed.
    qApp->setProperty(removeCompletedKey, false);
    qApp->setProperty(removeCompletedKey, true);
    QVERIFY(!panel.removeCompleted()->isChecked());
}

SONQUILL_TEST_MAIN(TestSettingsMiniFrame)
#include "tst_settingsminiframe.moc"
