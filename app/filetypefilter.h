#ifndef FILETYPEFILTER_H
#define FILETYPEFILTER_H

#include <QString>
#include <QStringList>

// The file types the batch accepts, as the file dialogs filter them.
struct FileTypeFilter
{
    // "All supported (...);;Audio files (...);;Video files (...);;MP3 files (*.mp3);;...".
    QString strFilter;
    // Each pattern once, in the order first seen.
    QStringList lstAudio;
    QStringList lstVideo;
    QStringList lstAll;
};

FileTypeFilter fileTypeFilter();

#endif // FILETYPEFILTER_H
