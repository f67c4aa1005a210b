#include "dropscanner.h"

#include "filetypes.h"

#include <QFileInfo>

#include <utility>

DropScanner::DropScanner(QStringList paths, QStringList patterns)
    : paths(std::move(paths))
    , patterns(std::move(patterns))
{
}

void DropScanner::run()
{
    const FileTypes types(patterns);
    QStringList lstFiles;
    QStringList lstFolders;
    QStringList lstUnsupported;
    for (const QString& strPath : std::as_const(paths)) {
        Q_EMIT processing(strPath);
        const QFileInfo info(strPath);
        if (!info.exists())
            continue;
        if (info.isDir()) {
            lstFolders.append(strPath);
            continue;
        }
        // Regular files only (links to them count): the prober would block on a FIFO.
        if (!info.isFile())
            continue;
        if (types.accepts(strPath))
            lstFiles.append(strPath);
        else
            lstUnsupported.append(strPath);
    }
    if (!lstUnsupported.isEmpty())
        Q_EMIT unsupportedFiles(lstUnsupported);
    Q_EMIT complete(lstFiles, lstFolders);
}
