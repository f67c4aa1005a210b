#ifndef FOLDERSCANNER_H
#define FOLDERSCANNER_H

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
// scanner reports nothing more, not even complete().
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

Q_SIGNALS:
    void folderStarted(const QString& strFolder);
    void folderFinished(const QString& strFolder, const QStringList& lstFiles);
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
    QSet<QString> walked; // canonical paths of the folders walked so far
};

#endif // FOLDERSCANNER_H
