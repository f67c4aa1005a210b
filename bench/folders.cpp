// Folder scans of 100k files: one flat folder and a deep tree. Prints the time of a full
// scan (scanner alone and through the add-folder window), and how soon the walk ends
// once it is told to stop.
#include "benchkit.h"
#include "testkit.h"

#include "addfolderframe.h"
#include "folderscanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int nFiles = 100000;

QString makeFlat(const QString& root)
{
    const QString dir = root + "/flat";
    QStringList entries;
    entries.reserve(nFiles);
    for (int i = 0; i < nFiles; ++i)
        entries << QString("track %1.mp3").arg(i, 6, 10, QChar('0'));
    // An empty path stands for failure; main() checks for it before scanning.
    return testkit::makeTree(dir, entries) ? dir : QString();
}

// Five levels of four folders each: 1024 leaves of 98 files, 1365 folders.
QString makeDeep(const QString& root)
{
    const QString dir = root + "/deep";
    QStringList entries;
    // 1024 leaves of 98 files make 100,352 entries, slightly above nFiles; the reserve of 101,024
    // holds them without growing.
    entries.reserve(nFiles + 1024);
    const int nLeaves = 1024;
    for (int leaf = 0; leaf < nLeaves; ++leaf) {
        QString path;
        // Writes the leaf's number in base 4, one digit per level. The lowest digit comes first
        // and names the deepest folder, hence the prepend: leaf 27 gives
        // level0-0/level1-0/level2-1/level3-2/level4-3/.
        for (int level = 4, n = leaf; level >= 0; --level, n /= 4)
            path.prepend(QString("level%1-%2/").arg(level).arg(n % 4));
        for (int i = 0; i < 98; ++i)
            entries << path + QString("t%1.mp3").arg(i);
    }
    return testkit::makeTree(dir, entries) ? dir : QString();
}

// What one full scan delivered. folders counts the signals received, one per batch of files, and
// not the directories on the disk.
struct ScanFigures
{
    qint64 ms = 0;
    int folders = 0;
    int files = 0;
};

// Runs the scanner on the global pool and counts its results in this thread: loop is the context
// of both connections, so signals emitted by the pool thread are queued to it and figures needs no
// lock.
ScanFigures scanAlone(const QString& dir)
{
    ScanFigures figures;
    QEventLoop loop;
    auto* scanner = new FolderScanner({dir}, {"*.mp3"}, true);
    QObject::connect(scanner, &FolderScanner::folderFinished, &loop,
                     [&](const QString&, const QStringList& lstFiles) {
                         ++figures.folders;
                         figures.files += lstFiles.size();
                     });
    // Connected before the start, since a completion that nobody hears would leave exec() waiting
    // forever.
    QObject::connect(scanner, &FolderScanner::complete, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QThreadPool::globalInstance()->start(scanner);
    loop.exec();
    figures.ms = clock.elapsed();
    // Outside the measured time; it makes sure that the next measurement starts with an idle pool.
    QThreadPool::globalInstance()->waitForDone();
    return figures;
}

ScanFigures scanWindow(const QString& dir)
{
    ScanFigures figures;
    auto* frame = new AddFolderFrame({dir}, "MP3 files (*.mp3)", dir);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(frame, &AddFolderFrame::addFiles, &loop, [&](const QStringList& lstFiles) {
        ++figures.folders;
        figures.files += lstFiles.size();
    });
    // The window has to close itself once the scan is over: WA_DeleteOnClose then destroys it,
    // which ends the loop. The time therefore includes closing and deleting the window, but not
    // building and showing it.
    QObject::connect(frame, &QObject::destroyed, &loop, &QEventLoop::quit);
    frame->show();
    QElapsedTimer clock;
    clock.start();
    // Found by its object name, so the window's button must keep the name btnAdd.
    frame->findChild<QPushButton*>("btnAdd")->click();
    loop.exec();
    figures.ms = clock.elapsed();
    QThreadPool::globalInstance()->waitForDone();
    return figures;
}

// Lets the walk run for a while, stops it and measures until the pool is idle.
qint64 stopScanner(const QString& dir, int runMs)
{
    auto* scanner = new FolderScanner({dir}, {"*.mp3"}, true);
    // Fetched before the start, because the pool deletes an auto-deleting runnable as soon as it
    // has run; from then on only the flag is used, not the scanner.
    FolderScanner::StopFlag stop = scanner->stopFlag();
    QThreadPool::globalInstance()->start(scanner);
    // A plain sleep is enough, as nothing in this thread has to react meanwhile. If the walk ends
    // within runMs, the figure is close to 0.
    QTest::qSleep(runMs);
    QElapsedTimer clock;
    clock.start();
    stop->store(true);
    QThreadPool::globalInstance()->waitForDone();
    return clock.elapsed();
}

// The same through the window's Cancel button.
qint64 cancelWindow(const QString& dir, int runMs)
{
    auto* frame = new AddFolderFrame({dir}, "MP3 files (*.mp3)", dir);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    frame->findChild<QPushButton*>("btnAdd")->click();
    QTest::qWait(runMs);
    QElapsedTimer clock;
    clock.start();
    frame->findChild<QPushButton*>("btnCancel")->click();
    QThreadPool::globalInstance()->waitForDone();
    const qint64 ms = clock.elapsed();
    // WA_DeleteOnClose deletes through a posted event and no event loop follows here, so the
    // deletion is delivered by hand, after the time was taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv, benchkit::Bench::Widgets);

    QElapsedTimer clock;
    clock.start();
    const QString flat = makeFlat(testkit::scratchPath());
    const QString deep = makeDeep(testkit::scratchPath());
    if (flat.isEmpty() || deep.isEmpty()) {
        std::fprintf(stderr, "could not make the folders\n");
        return 1;
    }
    std::printf("made %d files twice in %lld ms\n", nFiles,
                static_cast<long long>(clock.elapsed()));

    const struct
    {
        const char* name;
        QString dir;
    } cases[] = {{"one folder", flat}, {"deep tree", deep}};
    for (const auto& c : cases) {
        const ScanFigures alone = scanAlone(c.dir);
        std::printf("%-10s  scanner: %6lld ms  (%d folders, %d files)\n", c.name,
                    static_cast<long long>(alone.ms), alone.folders, alone.files);
        const ScanFigures window = scanWindow(c.dir);
        std::printf("%-10s  window:  %6lld ms  (%d folders, %d files)\n", c.name,
                    static_cast<long long>(window.ms), window.folders, window.files);
        for (int runMs : {5, 50}) {
            // C++ leaves open which of the two calls among the arguments runs first. The order
            // doesn't matter, since each returns only when the pool is idle.
            std::printf(
                "%-10s  stop after %2d ms: scanner ends %lld ms later, window's Cancel %lld ms\n",
                c.name, runMs, static_cast<long long>(stopScanner(c.dir, runMs)),
                static_cast<long long>(cancelWindow(c.dir, runMs)));
        }
    }
    return 0;
}
