#include "filetypes.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

FileTypes::FileTypes(const QStringList& lstPatterns)
{
    matchers.reserve(lstPatterns.size());
    for (const QString& strPattern : lstPatterns)
        matchers.append(QRegularExpression::fromWildcard(strPattern, Qt::CaseInsensitive));
}

bool FileTypes::accepts(const QString& strPath) const
{
    // The patterns are matched against file names: a wildcard "*" stops at "/", so a
    // whole path would never match.
    const QString strName = QFileInfo(strPath).fileName();
    for (const QRegularExpression& matcher : matchers)
        if (matcher.match(strName).hasMatch())
            return true;
    return false;
}

bool FileTypes::isMediaName(const QString& strPath)
{
    // Playlists are typed as audio, yet hold only names.
    static const QStringList lstPlaylists{QStringLiteral("audio/x-scpls"),
                                          QStringLiteral("audio/x-ms-asx"),
                                          QStringLiteral("audio/x-mpegurl")};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(strPath).fileName(),
                                                           QMimeDatabase::MatchExtension);
    const QString strName = type.name();
    if (lstPlaylists.contains(strName) || type.inherits(QStringLiteral("text/plain")))
        return false;
    return strName.startsWith(QLatin1String("audio/"))
           || strName.startsWith(QLatin1String("video/"));
}
