#include "dropscanner.h"

#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <utility>

DropScanner::DropScanner(QStringList paths, QStringList patterns)
    : paths(std::move(paths))
    , patterns(std::move(patterns))
{
}

void DropScanner::run()
{
    // The patterns are matched against file names: a wildcard "*" stops at "/", so a
    // whole path would never match.
    QList<QRegularExpression> lstMatchers;
    lstMatchers.reserve(patterns.size());
    for (const QString& strPattern : std::as_const(patterns))
        lstMatchers.append(QRegularExpression::fromWildcard(strPattern, Qt::CaseInsensitive));

    QStringList lstFiles;
    QStringList lstFolders;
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
        const QString strName = info.fileName();
        for (const QRegularExpression& matcher : std::as_const(lstMatchers)) {
            if (matcher.match(strName).hasMatch()) {
                lstFiles.append(strPath);
                break;
            }
        }
    }
    Q_EMIT complete(lstFiles, lstFolders);
}
