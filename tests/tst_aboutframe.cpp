// The about box shows the program's name and version from the application object.
#include "testkit.h"

#include "aboutframe.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

// Each slot builds its own AboutFrame, so the two share no state: one reads the texts of a box
// that is never shown, the other shows a box and clicks it shut.
class TestAboutFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts();
    void closeButtonCloses();
};

void TestAboutFrame::texts()
{
    AboutFrame about;
    QCOMPARE(about.size(), QSize(252, 292));
    QCOMPARE(about.windowTitle(), QString("About"));
    QCOMPARE(about.windowModality(), Qt::WindowModal);
    QCOMPARE(about.frameShape(), QFrame::StyledPanel);
    QCOMPARE(about.frameShadow(), QFrame::Raised);

    auto* name = about.findChild<QLabel*>("lblProgramName");
    QVERIFY(name);
    const QString html = name->text();
    // QString::arg() would have replaced the markers, so one left in the text means a value was
    // not filled in.
    QVERIFY(!html.contains("%1"));
    QVERIFY(!html.contains("%2"));
    QVERIFY(html.contains("font-size:20px; font-weight:600;\">Sonquill</span>"));
    QVERIFY(html.contains("font-size:14px; font-weight:600;\">version 2.4</span>"));
    // Going through QTextDocument compares what the user reads: the markup goes, while the space
    // after the name and the line break stay.
    QTextDocument document;
    document.setHtml(html);
    QCOMPARE(document.toPlainText(), QString("Sonquill \nversion 2.4"));

    auto* icon = about.findChild<QLabel*>("label_2");
    QVERIFY(icon);
    QVERIFY(!icon->pixmap().isNull());

    auto* copyright = about.findChild<QLabel*>("label");
    QVERIFY(copyright);
    document.setHtml(copyright->text());
    const QStringList lines = document.toPlainText().split('\n');
    // The size is checked before lines[0] is read.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("Copyright"));
    QVERIFY(copyright->text().contains("href=\"mailto:"));
    QVERIFY(copyright->text().contains("color:#0000ff"));
}

void TestAboutFrame::closeButtonCloses()
{
    // On the heap, since WA_DeleteOnClose makes the box delete itself.
    auto* about = new AboutFrame;
    about->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AboutFrame> watch(about);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    auto* box = about->findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(box);
    QVERIFY(box->centerButtons());
    QPushButton* close = box->button(QDialogButtonBox::Close);
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // The deletion waits for the event loop, so it is polled for.
    QTRY_VERIFY(watch.isNull());
}

SONQUILL_TEST_MAIN(TestAboutFrame)
#include "tst_aboutframe.moc"
