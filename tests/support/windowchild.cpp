// The main window in a process of its own over a share that stopped answering, for the tests
// that time its end: "windowchild <what> <share>" shows the window and, with "rows", adds two
// files of the share and clicks on one; with "info", also opens their information; with
// "locate", also asks to see it in the file manager; with "scan", scans the share in the
// add-folder window; with "drop", drops a folder of it on the window and cancels its "Adding
// files..." window; with "start", adds two files of the share and starts them into a folder
// of its own; with "output", starts a file of its own into the share; with "finishing", starts
// a file of its own into a folder that stops answering (a share of its own is mounted over it)
// while it converts, so that the row's finish waits there. It prints the longest
// wait of the window's thread meanwhile ("gap <ms>") and the longest time it was blocked in
// one ("wait <ms>", -1 where the kernel does not tell), then "closing", and closes the window,
// as the user does, which ends the program as the program's own main() does; "statics under
// work" when the statics' destructors run while work of ours does. It uses the HOME and data
// folders of the test that starts it.
#include "adddropframe.h"
#include "addfolderframe.h"
#include "detachedwork.h"
#include "exitdialog.h"
#include "finishingthreads.h"
#include "mainwindow.h"
#include "platform.h"
#include "settingskeys.h"
#include "stalledshare.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Destroyed with the statics, among TagLib's and the tag write's lock.
struct StaticsWatch
{
    ~StaticsWatch()
    {
        if (!detachedwork::waitForDone(0) || FinishingThreads::anyRunning())
            say("statics under work");
    }
} staticsWatch;

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("Brindlewave");
    QCoreApplication::setApplicationName("Sonquill");
    QApplication app(argc, argv);
    testkit::initApplication();
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2)
        return 2;
    const QString what = args.at(0);
    const QString share = args.at(1);
    auto ownedWindow = std::make_unique<MainWindow>();
    MainWindow& window = *ownedWindow;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    // A file of its own, made before the meter starts: ffmpeg makes it while this waits.
    QString ownSource;
    if (what == "output") {
        testkit::MediaSpec tone;
        tone.duration = 1;
        ownSource = testkit::makeMedia("window child/tone.wav", tone);
        if (ownSource.isEmpty())
            return 4;
    } else if (what == "finishing") {
        // Long enough to mount the share while it converts.
        testkit::MediaSpec silence;
        silence.codec = "flac";
        silence.silent = true;
        silence.duration = 300;
        ownSource = testkit::makeMedia("window child/silence.flac", silence);
        if (ownSource.isEmpty())
            return 4;
    }
    std::unique_ptr<stalledshare::StalledShare> over;
    stalledshare::GapMeter meter;
    if (what == "rows" || what == "info" || what == "locate") {
        window.appendList({share + "/music/one.mp3", share + "/music/two.flac"});
        auto* files = window.findChild<QTreeView*>("files");
        QTest::qWait(100);
        const QModelIndex row = files->model()->index(1, 0);
        QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::NoModifier,
                          files->visualRect(row).center());
        files->viewport()->repaint();
        if (what == "locate")
            window.findChild<QAction*>("actLocateSource")->trigger();
        if (what == "info") {
            files->selectAll();
            window.findChild<QAction*>("actTrackProperties")->trigger();
            QTest::qWait(100);
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (shown->isVisible())
                    shown->repaint();
        }
    } else if (what == "start" || what == "output" || what == "finishing") {
        const QString local = testkit::scratchPath("window child");
        qApp->setProperty(settingkeys::profileId, "mp3-2-44100-128");
        qApp->setProperty(settingkeys::toSourceFolder, false);
        if (what == "start") {
            qApp->setProperty(settingkeys::outputFolder, local);
            window.appendList({share + "/music/one.mp3", share + "/music/two.flac"});
        } else if (what == "output") {
            qApp->setProperty(settingkeys::outputFolder, share + "/converted");
            window.appendList({ownSource});
        } else {
            qApp->setProperty(settingkeys::outputFolder, local + "/out");
            window.appendList({ownSource});
        }
        QTest::qWait(100);
        window.findChild<QAction*>("actStart")->trigger();
        if (what == "finishing") {
            const QModelIndex row = window.queue()->index(0, 0);
            if (!QTest::qWaitFor([&] { return row.data(StatusModel::ProgressRole).toInt() > 0; },
                                 60000))
                return 6;
            // ffmpeg writes on through its descriptor; its row's finish waits on the folder.
            over = std::make_unique<stalledshare::StalledShare>(local + "/out");
            if (!over->error().isEmpty())
                return 7;
            if (!QTest::qWaitFor(
                    [&] {
                        const QString text = row.data(StatusModel::StatusTextRole).toString();
                        return text == "Finishing" || text == "Writing tags";
                    },
                    60000))
                return 8;
        }
    } else if (what == "scan") {
        QMetaObject::invokeMethod(&window, "showAddFolder", Q_ARG(QStringList, {share}));
        auto* frame = window.findChild<AddFolderFrame*>();
        if (!frame)
            return 4;
        QTest::mouseClick(frame->findChild<QPushButton*>("btnAdd"), Qt::LeftButton);
    } else if (what == "drop") {
        QMimeData data;
        // A folder in it: the kernel knows its top folder without asking.
        data.setUrls({QUrl::fromLocalFile(share + "/music")});
        // A drop reaches only the widget that accepted the drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
    } else {
        return 2;
    }
    QTest::qWait(300);
    if (what == "drop") {
        QPointer<AddDropFrame> frame;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<AddDropFrame*>(shown); found && found->isVisible())
                frame = found;
        if (!frame)
            return 4;
        frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QTest::qWait(50);
        if (frame)
            return 5;
    }
    say("gap " + QByteArray::number(meter.longestGap()));
    say("wait " + QByteArray::number(meter.longestWait()));
    say("closing");
    // A row still starts: the user says yes to the exit's question.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* question = qobject_cast<ExitDialog*>(shown);
                question && question->isVisible())
                question->accept();
    });
    answer.start(20);
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    const int nCode = app.exec();
    ownedWindow.reset();
    platform::endIfWorkRuns(nCode);
    return nCode;
}
