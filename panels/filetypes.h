#ifndef FILETYPES_H
#define FILETYPES_H

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The file types the batch takes: wildcard patterns such as "*.mp3" matched against a
// file's name in any letter case, as the open dialog and the folder scan match them.
class FileTypes
{
public:
    FileTypes() = default; // takes nothing
    explicit FileTypes(const QStringList& lstPatterns);

    // Whether the name of the file (the last part of the path) matches one of the patterns.
    bool accepts(const QString& strPath) const;

    // Whether the name says audio or video, such as song.opus or clip.webm, rather than a
    // cover, a text or a playlist: what a user means to convert when it lies in a folder.
    static bool isMediaName(const QString& strPath);

private:
    QList<QRegularExpression> matchers;
};

#endif // FILETYPES_H
