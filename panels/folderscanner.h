#ifndef FOLDERSCANNER_H
#define FOLDERSCANNER_H

#include "filetypes.h"

#include <QObject>
#include <QRunnable>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>

// Lists the files of folder trees that match wildcard patterns, on the thread pool.
// Each folder is reported as it is walked, depth first, its own files (by name, case
// ignored) before its subfolders. Setting the stop flag ends the walk soon; a stopped
// scanner reports nothing more, not even complete(). Given the patterns of every type the
// batch takes, it also reports, once before complete(), the audio and video files that
// none of them covers.
class FolderScanner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // Shared with the window: the window may be gone, or the pool may have deleted the
    // scanner, when the other side looks at it.
    using StopFlag = QSharedPointer<std::atomic<bool>>;

    FolderScanner(QStringList folders, QStringList filters, bool recursive,
                  StopFlag stop = StopFlag());

    void run() override;
    StopFlag stopFlag() const { return stop; }
    // The patterns of every accepted type; empty (as at first): nothing is reported.
    void setAcceptedPatterns(const QStringList& lstPatterns) { accepted = lstPatterns; }

Q_SIGNALS:
    void folderStarted(const QString& strFolder);
    void folderFinished(const QString& strFolder, const QStringList& lstFiles);
    void unsupportedFiles(const QStringList& lstFiles);
    void complete();

private:
    // Walks one tree; false when the scan was stopped.
    bool scanFolder(const QString& strPath);
    // The matching files and (when asked) the subfolders of one folder, both sorted by
    // name; false when the scan was stopped meanwhile.
    bool listFolder(const QString& strFolder, QStringList* lstFiles, QStringList* lstFolders);
    bool stopped() const;

    QStringList folders;
    QStringList filters;
    bool recursive;
    StopFlag stop;
    QStringList accepted;
    FileTypes chosenTypes;   // the filters, once the walk runs
    FileTypes acceptedTypes; // the accepted patterns, once the walk runs
    QSet<QString> walked;    // canonical paths of the folders walked so far
    QStringList unsupported; // found so far, absolute paths
};

#endif // FOLDERSCANNER_H
