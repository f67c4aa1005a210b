#include "folderscanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// How many directory entries are read between two looks at the stop flag.
constexpr int entriesPerCheck = 256;

void sortByName(QStringList& lstNames)
{
    std::sort(lstNames.begin(), lstNames.end(), [](const QString& a, const QString& b) {
        const int n = QString::compare(a, b, Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a < b;
    });
}

} // namespace

FolderScanner::FolderScanner(QStringList folders, QStringList filters, bool recursive,
                             StopFlag stop)
    : folders(std::move(folders))
    , filters(std::move(filters))
    , recursive(recursive)
    , stop(stop ? stop : StopFlag::create(false))
{
}

void FolderScanner::run()
{
    walked.clear();
    unsupported.clear();
    chosenTypes = FileTypes(filters);
    acceptedTypes = FileTypes(accepted);
    for (const QString& strFolder : std::as_const(folders)) {
        if (!scanFolder(strFolder))
            return;
    }
    if (stopped())
        return;
    if (!unsupported.isEmpty())
        Q_EMIT unsupportedFiles(unsupported);
    Q_EMIT complete();
}

bool FolderScanner::stopped() const
{
    return stop->load(std::memory_order_relaxed);
}

bool FolderScanner::scanFolder(const QString& strPath)
{
    // Our own stack in place of recursion: a deep tree costs heap, not the pool
    // thread's stack. Subfolders are pushed last first, so the order is depth first.
    QStringList pending{strPath};
    while (!pending.isEmpty()) {
        if (stopped())
            return false;
        const QString strFolder = pending.takeLast();
        const QString strCanonical = QFileInfo(strFolder).canonicalFilePath();
        if (!strCanonical.isEmpty()) {
            // A link back into a folder walked already would otherwise never end.
            if (walked.contains(strCanonical))
                continue;
            walked.insert(strCanonical);
        }
        Q_EMIT folderStarted(strFolder);
        QStringList lstFiles;
        QStringList lstFolders;
        if (!listFolder(strFolder, &lstFiles, recursive ? &lstFolders : nullptr) || stopped())
            return false;
        Q_EMIT folderFinished(strFolder, lstFiles);
        for (auto it = lstFolders.crbegin(); it != lstFolders.crend(); ++it)
            pending.append(*it);
    }
    return true;
}

bool FolderScanner::listFolder(const QString& strFolder, QStringList* lstFiles,
                               QStringList* lstFolders)
{
    // Unreadable and missing folders simply list nothing.
    QDir::Filters nFilters = QDir::Files | QDir::NoDotAndDotDot;
    if (lstFolders)
        nFilters |= QDir::AllDirs;
    // Files the filter leaves out are looked at only to report the unsupported ones.
    const bool bReport = !accepted.isEmpty();
    QDirIterator it(strFolder, bReport ? QStringList() : filters, nFilters);
    QStringList lstFileNames;
    QStringList lstFolderNames;
    QStringList lstUnsupportedNames;
    int nEntries = 0;
    while (it.hasNext()) {
        it.next();
        if (++nEntries % entriesPerCheck == 0 && stopped())
            return false;
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            if (lstFolders)
                lstFolderNames.append(it.fileName());
        } else if (info.isFile()) {
            // Regular files only (links to them count): reading a FIFO or a device blocks.
            if (!bReport || chosenTypes.accepts(it.fileName()))
                lstFileNames.append(it.fileName());
            else if (FileTypes::isMediaName(it.fileName()) && !acceptedTypes.accepts(it.fileName()))
                lstUnsupportedNames.append(it.fileName());
        }
    }
    // The directory's own order is hashed on most Linux file systems.
    sortByName(lstFileNames);
    const QDir dir(strFolder);
    lstFiles->reserve(lstFileNames.size());
    for (const QString& strName : std::as_const(lstFileNames))
        lstFiles->append(dir.absoluteFilePath(strName));
    sortByName(lstUnsupportedNames);
    for (const QString& strName : std::as_const(lstUnsupportedNames))
        unsupported.append(dir.absoluteFilePath(strName));
    if (lstFolders) {
        sortByName(lstFolderNames);
        for (const QString& strName : std::as_const(lstFolderNames))
            lstFolders->append(dir.absoluteFilePath(strName));
    }
    return true;
}
