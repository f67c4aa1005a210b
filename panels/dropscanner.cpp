#include "dropscanner.h"

#include "filetypes.h"

#include <QFileInfo>

#include <functional>
#include <utility>

namespace {

// Sorts the paths by what they are, over plain values: it may run on a thread that outlives
// the application, so it holds no Qt object and matches no name. *lstFiles: the regular
// files (links to them count: the prober would block on a FIFO); false when stopped.
bool sortPaths(const QStringList& lstPaths, const QSharedPointer<std::atomic<bool>>& stop,
               const std::function<void(const QString&)>& processing, QStringList* lstFiles,
               QStringList* lstFolders)
{
    for (const QString& strPath : lstPaths) {
        if (stop->load())
            return false;
        processing(strPath);
        const QFileInfo info(strPath);
        if (!info.exists())
            continue;
        if (info.isDir())
            lstFolders->append(strPath);
        else if (info.isFile())
            lstFiles->append(strPath);
    }
    return !stop->load();
}

} // namespace

DropScanner::DropScanner(QStringList paths, QStringList patterns)
    : paths(std::move(paths))
    , patterns(std::move(patterns))
    , stopFlag(QSharedPointer<std::atomic<bool>>::create(false))
    , mailbox(std::make_shared<detachedwork::Mailbox>(this))
{
}

DropScanner::~DropScanner()
{
    mailbox->close();
}

void DropScanner::stop()
{
    stopFlag->store(true);
}

bool DropScanner::stopped() const
{
    return stopFlag->load();
}

void DropScanner::run()
{
    QStringList lstFiles;
    QStringList lstFolders;
    if (sortPaths(
            paths, stopFlag, [this](const QString& strPath) { Q_EMIT processing(strPath); },
            &lstFiles, &lstFolders))
        finish(lstFiles, lstFolders);
}

void DropScanner::startDetached()
{
    // The thread gets the paths, the flag and the mailbox, never this object.
    detachedwork::start([lstPaths = paths, stop = stopFlag, box = mailbox, this] {
        QStringList lstFiles;
        QStringList lstFolders;
        const auto report = [&box, this](const QString& strPath) {
            box->post([this, strPath] {
                if (!stopped())
                    Q_EMIT processing(strPath);
            });
        };
        if (sortPaths(lstPaths, stop, report, &lstFiles, &lstFolders))
            box->post([this, lstFiles, lstFolders] {
                if (!stopped())
                    finish(lstFiles, lstFolders);
            });
    });
}

void DropScanner::finish(const QStringList& lstFound, const QStringList& lstFolders)
{
    const FileTypes types(patterns);
    QStringList lstFiles;
    QStringList lstUnsupported;
    for (const QString& strPath : lstFound)
        (types.accepts(strPath) ? lstFiles : lstUnsupported).append(strPath);
    if (!lstUnsupported.isEmpty())
        Q_EMIT unsupportedFiles(lstUnsupported);
    Q_EMIT complete(lstFiles, lstFolders);
}
