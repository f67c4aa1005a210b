#ifndef FOLDERSCANNER_H
#define FOLDERSCANNER_H

#include "detachedwork.h"
#include "filetypes.h"

#include <QObject>
#include <QRunnable>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>

// Lists the files of folder trees that match wildcard patterns, as a runnable or, by
// startDetached(), on a thread of its own that the program's end does not wait for (a
// share that stopped answering may hold it for as long). Each folder is reported as it is
// walked, depth first, its own files (by name, case ignored) before its subfolders.
// Setting the stop flag ends the walk soon; a stopped scanner reports nothing more, not
// even complete(). Given the patterns of every type the batch takes, it also reports, once
// before complete(), the audio and video files that none of them covers.
class FolderScanner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // Shared with the window: the window may be gone, or the pool may have deleted the
    // scanner, when the other side looks at it.
    using StopFlag = QSharedPointer<std::atomic<bool>>;

    FolderScanner(QStringList folders, QStringList filters, bool recursive,
                  StopFlag stop = StopFlag());
    ~FolderScanner() override;

    // Walks on the calling thread, reporting as it goes.
    void run() override;
    // Walks on a thread of its own and returns at once; the reports come on this object's
    // thread, none once it is gone. Not with autoDelete.
    void startDetached();
    StopFlag stopFlag() const { return stop; }
    // The patterns of every accepted type; empty (as at first): nothing is reported.
    void setAcceptedPatterns(const QStringList& lstPatterns) { accepted = lstPatterns; }

Q_SIGNALS:
    void folderStarted(const QString& strFolder);
    void folderFinished(const QString& strFolder, const QStringList& lstFiles);
    void unsupportedFiles(const QStringList& lstFiles);
    void complete();

private:
    void prepare();
    // The regular files a folder holds, sorted by name, sorted out by the patterns and
    // reported.
    void sortOut(const QString& strFolder, const QStringList& lstFiles);
    void finish();
    bool stopped() const;

    QStringList folders;
    QStringList filters;
    bool recursive;
    StopFlag stop;
    QStringList accepted;
    FileTypes chosenTypes;   // the filters, once the walk runs
    FileTypes acceptedTypes; // the accepted patterns, once the walk runs
    QStringList unsupported; // found so far, absolute paths
    detachedwork::MailboxPtr mailbox;
};

#endif // FOLDERSCANNER_H
