// A run of the engine in a process of its own, for the tests that kill it: "batch <folder>
// <source>..." converts the sources into the folder as MP3 with the real ffmpeg beside it;
// "hold <folder>..." makes a side copy of our own in each as the tag writing does, prints
// their paths and waits; "made <folder>" is killed by SIGKILL the instant it has made such a
// copy there. "batch" and "hold" wait to be killed; a batch that ends exits; a batch prints
// "unnoted: " and the text when it tells that its work files could not be noted.
// "stalled <folder> [share]" starts the sweep of dead runs as the window does, with every look
// at that folder left waiting for ever as on a share that stopped answering (with "share",
// the folder is one: it is asked), prints "stalled" once the sweep waits there and ends. It uses the HOME and data folders of the test that
// starts it. With SONQUILL_TEST_NO_LOCKS set it runs as on a file system that gives no locks.
#include "ownfiles.h"
#include "ownfiles_testing.h"
#include "profilesmodel.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray stalledFolder;
bool bAskShare = false;
std::atomic_bool bStalled{false};
std::promise<void> stalled;

int stallingStat(const char* pPath, struct stat* pStat)
{
    if (QByteArray(pPath).startsWith(stalledFolder)) {
        if (!bStalled.exchange(true))
            stalled.set_value();
        if (bAskShare)
            return ::stat(pPath, pStat);
        for (;;)
            ::pause();
    }
    return ::stat(pPath, pStat);
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("Brindlewave");
    QCoreApplication::setApplicationName("Sonquill");
    QGuiApplication app(argc, argv);
    testkit::initApplication();
    if (qEnvironmentVariableIsSet("SONQUILL_TEST_NO_LOCKS"))
        ownfiles::setLockSeam(false, true);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == "hold") {
        std::vector<std::unique_ptr<ownfiles::OwnFile>> copies;
        for (const QString& folder : args.mid(1)) {
            copies.push_back(ownfiles::create(folder, ".tags-", ".mp3"));
            if (!copies.back())
                return 1;
            std::printf("%s\n", qPrintable(copies.back()->path()));
        }
        std::fflush(stdout);
        return app.exec();
    }
    if (args.size() == 2 && args.at(0) == "made") {
        ownfiles::setMadeSeam([](const char*) { ::raise(SIGKILL); });
        ownfiles::create(args.at(1), ".tags-", ".mp3");
        return 1;
    }
    if ((args.size() == 2 || args.size() == 3) && args.at(0) == "stalled") {
        stalledFolder = QFile::encodeName(args.at(1));
        bAskShare = args.size() == 3 && args.at(2) == "share";
        ownfiles::setFolderStatSeam(stallingStat);
        ownfiles::sweepDeadRunsLater();
        stalled.get_future().wait();
        std::printf("stalled\n");
        std::fflush(stdout);
        return 0;
    }
    if (args.size() < 3 || args.at(0) != "batch")
        return 2;
    StatusModel queue(QSharedPointer<ProfilesModel>::create(), nullptr);
    queue.setStartAuto(false);
    for (const QString& source : args.mid(2)) {
        const int row = queue.rowCount();
        queue.insertRow(row, source);
        const QModelIndex indx = queue.index(row, 0);
        queue.sessionAddToCurrent(indx);
        queue.setData(indx, "mp3-2-44100-320", QPreparedModel::ProfileIdRole);
        queue.setData(indx, args.at(1), QPreparedModel::OutputFolderRole);
    }
    QObject::connect(&queue, &StatusModel::conversionSessionFinished, &app,
                     &QCoreApplication::quit);
    QObject::connect(&queue, &StatusModel::workFilesUnnoted, [](const QString& strText) {
        std::printf("unnoted: %s\n", qPrintable(strText));
        std::fflush(stdout);
    });
    queue.start();
    return app.exec();
}
