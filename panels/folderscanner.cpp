#include "folderscanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <functional>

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

// The walk itself, over plain values: it may run on a thread that outlives the application,
// so it holds no Qt object and matches no name (that is done where the reports arrive).
struct Walk
{
    QStringList folders;
    bool recursive = false;
    FolderScanner::StopFlag stop;
    std::function<void(const QString&)> started;
    // A folder's regular files (links to them count), as absolute paths sorted by name.
    std::function<void(const QString&, const QStringList&)> listed;

    bool stopped() const { return stop->load(std::memory_order_relaxed); }

    // False when the walk was stopped.
    bool run()
    {
        QSet<QString> walked; // canonical paths of the folders walked so far
        for (const QString& strFolder : std::as_const(folders))
            if (!walkTree(strFolder, walked))
                return false;
        return !stopped();
    }

    bool walkTree(const QString& strPath, QSet<QString>& walked)
    {
        // Our own stack in place of recursion: a deep tree costs heap, not the thread's
        // stack. Subfolders are pushed last first, so the order is depth first.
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
            started(strFolder);
            QStringList lstFiles;
            QStringList lstFolders;
            if (!listFolder(strFolder, &lstFiles, recursive ? &lstFolders : nullptr)
                || stopped())
                return false;
            listed(strFolder, lstFiles);
            for (auto it = lstFolders.crbegin(); it != lstFolders.crend(); ++it)
                pending.append(*it);
        }
        return true;
    }

    // The regular files and (when asked) the subfolders of one folder, both sorted by name;
    // false when the walk was stopped meanwhile.
    bool listFolder(const QString& strFolder, QStringList* lstFiles, QStringList* lstFolders) const
    {
        // Unreadable and missing folders simply list nothing.
        QDir::Filters nFilters = QDir::Files | QDir::NoDotAndDotDot;
        if (lstFolders)
            nFilters |= QDir::AllDirs;
        QDirIterator it(strFolder, nFilters);
        QStringList lstFileNames;
        QStringList lstFolderNames;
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
                lstFileNames.append(it.fileName());
            }
        }
        // The directory's own order is hashed on most Linux file systems.
        sortByName(lstFileNames);
        const QDir dir(strFolder);
        lstFiles->reserve(lstFileNames.size());
        for (const QString& strName : std::as_const(lstFileNames))
            lstFiles->append(dir.absoluteFilePath(strName));
        if (lstFolders) {
            sortByName(lstFolderNames);
            for (const QString& strName : std::as_const(lstFolderNames))
                lstFolders->append(dir.absoluteFilePath(strName));
        }
        return true;
    }
};

} // namespace

FolderScanner::FolderScanner(QStringList folders, QStringList filters, bool recursive,
                             StopFlag stop)
    : folders(std::move(folders))
    , filters(std::move(filters))
    , recursive(recursive)
    , stop(stop ? stop : StopFlag::create(false))
    , mailbox(std::make_shared<detachedwork::Mailbox>(this))
{
}

FolderScanner::~FolderScanner()
{
    mailbox->close();
}

void FolderScanner::prepare()
{
    unsupported.clear();
    chosenTypes = FileTypes(filters);
    acceptedTypes = FileTypes(accepted);
}

void FolderScanner::run()
{
    prepare();
    Walk walk{folders, recursive, stop, {}, {}};
    walk.started = [this](const QString& strFolder) { Q_EMIT folderStarted(strFolder); };
    walk.listed = [this](const QString& strFolder, const QStringList& lstFiles) {
        sortOut(strFolder, lstFiles);
    };
    if (walk.run())
        finish();
}

void FolderScanner::startDetached()
{
    prepare();
    // The thread gets the flag and the mailbox, never this object.
    Walk walk{folders, recursive, stop, {}, {}};
    const detachedwork::MailboxPtr box = mailbox;
    walk.started = [box, this](const QString& strFolder) {
        box->post([this, strFolder] {
            if (!stopped())
                Q_EMIT folderStarted(strFolder);
        });
    };
    walk.listed = [box, this](const QString& strFolder, const QStringList& lstFiles) {
        box->post([this, strFolder, lstFiles] {
            if (!stopped())
                sortOut(strFolder, lstFiles);
        });
    };
    detachedwork::start([walk = std::move(walk), box, this]() mutable {
        if (walk.run())
            box->post([this] {
                if (!stopped())
                    finish();
            });
    });
}

void FolderScanner::sortOut(const QString& strFolder, const QStringList& lstFiles)
{
    // Files the filter leaves out are looked at only to report the unsupported ones.
    const bool bReport = !accepted.isEmpty();
    QStringList lstChosen;
    for (const QString& strPath : lstFiles) {
        if (chosenTypes.accepts(strPath))
            lstChosen.append(strPath);
        else if (bReport && FileTypes::isMediaName(strPath) && !acceptedTypes.accepts(strPath))
            unsupported.append(strPath);
    }
    Q_EMIT folderFinished(strFolder, lstChosen);
}

void FolderScanner::finish()
{
    if (!unsupported.isEmpty())
        Q_EMIT unsupportedFiles(unsupported);
    Q_EMIT complete();
}

bool FolderScanner::stopped() const
{
    return stop->load(std::memory_order_relaxed);
}
