// The two-pane container: its layout rule, its size hints and its answer to a pane's new hint.
#include "testkit.h"

#include "settingswidget.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A pane whose wished height can change.
class Pane : public QWidget
{
public:
    // A plain field rather than a constant, so a test can set it before the pane is handed to the
    // container, where no relayout is wanted yet.
    QSize hint{50, 60};
    QSize sizeHint() const override { return hint; }
    // Half the wished size, 25 x 30 for the default 50 x 60, so a container that mixed up the two
    // hints would give a different height.
    QSize minimumSizeHint() const override { return hint / 2; }
    void setHint(QSize size)
    {
        hint = size;
        // Changing the field alone tells Qt nothing; this call makes the parent learn that the
        // hint is new.
        updateGeometry();
    }
};

// The container under a list in a vertical layout, as in the main window, with two panes.
struct UnderList
{
    UnderList()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The list takes the height the container does not ask for, so the container's height
        // follows its size hint.
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        layout->addWidget(list);
        layout->addWidget(container);
        // The container becomes the parent of both panes, and the layout gives list and container
        // to the window, so destroying the window frees them all.
        container->setLeftWidget(leftPane);
        container->setRightWidget(rightPane);
        window.resize(700, 500);
    }

    QWidget window;
    QLabel* list = new QLabel("list");
    SettingsWidget* container = new SettingsWidget;
    Pane* leftPane = new Pane;
    Pane* rightPane = new Pane;
};

} // namespace

class TestSettingsWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void noPanes();
    void hints();
    void newPaneHintRelaysOut();
    void hidingHidesBoth();
};

void TestSettingsWidget::layout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("left");
    QTest::addColumn<QRect>("right");

    // Margins of 4 and a gap of 6 leave (700 - 8 - 6) / 2 = 343 for each pane; the right one
    // starts at 4 + 343 + 6 = 353, and the height is 200 - 8 = 192.
    QTest::newRow("700") << QSize(700, 200) << QRect(4, 4, 343, 192) << QRect(353, 4, 343, 192);
    QTest::newRow("701: last column stays empty")
        << QSize(701, 200) << QRect(4, 4, 343, 192) << QRect(353, 4, 343, 192);
    QTest::newRow("702") << QSize(702, 100) << QRect(4, 4, 344, 92) << QRect(354, 4, 344, 92);
    QTest::newRow("narrow") << QSize(40, 30) << QRect(4, 4, 13, 22) << QRect(23, 4, 13, 22);
}

void TestSettingsWidget::layout()
{
    QFETCH(QSize, size);
    QFETCH(QRect, left);
    QFETCH(QRect, right);

    SettingsWidget container;
    auto* leftPane = new Pane;
    auto* rightPane = new Pane;
    container.setLeftWidget(leftPane);
    container.setRightWidget(rightPane);
    QCOMPARE(leftPane->parentWidget(), &container);
    QCOMPARE(rightPane->parentWidget(), &container);

    // The panes are placed by the size passed in, while the container itself has not been resized
    // yet.
    container.doResize(size);
    QCOMPARE(leftPane->geometry(), left);
    QCOMPARE(rightPane->geometry(), right);

    // A resize of the container places the panes by the same rule.
    container.resize(size);
    // Qt holds back the resize event of a hidden widget until it is shown.
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    QCOMPARE(leftPane->geometry(), left);
    QCOMPARE(rightPane->geometry(), right);
}

void TestSettingsWidget::noPanes()
{
    SettingsWidget container;
    // Without panes only the margins remain, 4 on each side.
    QCOMPARE(container.sizeHint(), QSize(8, 8));
    QCOMPARE(container.minimumSizeHint(), QSize(8, 8));
    container.doResize(QSize(700, 200));
    container.resize(700, 200);
    QVERIFY(container.children().isEmpty());

    // One pane alone takes only its half.
    auto* rightPane = new Pane;
    container.setRightWidget(rightPane);
    container.doResize(QSize(700, 200));
    QCOMPARE(rightPane->geometry(), QRect(353, 4, 343, 192));
}

void TestSettingsWidget::hints()
{
    SettingsWidget container;
    auto* leftPane = new Pane;
    auto* rightPane = new Pane;
    leftPane->hint = QSize(300, 120);
    rightPane->hint = QSize(10, 150);
    container.setLeftWidget(leftPane);
    container.setRightWidget(rightPane);
    // The height is that of the taller pane plus the margins, 150 + 8; the panes' widths do not
    // count. The minimum takes the halved hints, 75 + 8 = 83.
    QCOMPARE(container.sizeHint(), QSize(8, 158));
    QCOMPARE(container.minimumSizeHint(), QSize(8, 83));
}

void TestSettingsWidget::newPaneHintRelaysOut()
{
    UnderList shown;
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    // The taller hint of 60 plus 8 for the margins; the wait allows for layout work still in the
    // event queue.
    QTRY_COMPARE(shown.container->height(), 68);
    QCOMPARE(shown.leftPane->geometry(), QRect(4, 4, 343, 60));

    // Qt posts the layout request only while the container is visible.
    shown.rightPane->setHint(QSize(50, 100));
    QTRY_COMPARE(shown.container->height(), 108);
    QCOMPARE(shown.container->width(), 700);
    // The left pane grows too, though its own hint is still 60, since both panes fill the
    // container's inner height.
    QCOMPARE(shown.leftPane->geometry(), QRect(4, 4, 343, 100));
    QCOMPARE(shown.rightPane->geometry(), QRect(353, 4, 343, 100));
    QCOMPARE(shown.list->height(), 500 - 108);
}

void TestSettingsWidget::hidingHidesBoth()
{
    UnderList shown;
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    const int listHeight = shown.list->height();
    shown.container->hide();
    QVERIFY(!shown.leftPane->isVisible());
    QVERIFY(!shown.rightPane->isVisible());
    // A layout gives a hidden widget no room, but it does so in a later event, hence the wait.
    QTRY_VERIFY(shown.list->height() > listHeight);
}

SONQUILL_TEST_MAIN(TestSettingsWidget)
#include "tst_settingswidget.moc"
