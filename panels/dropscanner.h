#ifndef DROPSCANNER_H
#define DROPSCANNER_H

#include "detachedwork.h"

#include <QObject>
#include <QRunnable>
#include <QSharedPointer>
#include <QStringList>

#include <atomic>

// Sorts dropped paths into folders and the files whose names match one of the accepted
// wildcard patterns; everything else is left out. The files left out for their type are
// reported before complete(), when there are any. It runs as a runnable or, by
// startDetached(), on a thread of its own that the program's end does not wait for (a
// dropped share that stopped answering may hold it for as long); stop() ends it at the next
// path, and a stopped scanner reports nothing more.
class DropScanner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    DropScanner(QStringList paths, QStringList patterns);
    ~DropScanner() override;

    // Sorts on the calling thread, reporting as it goes.
    void run() override;
    // Sorts on a thread of its own and returns at once; the reports come on this object's
    // thread, none once it is gone. Not with autoDelete.
    void startDetached();
    void stop();

Q_SIGNALS:
    void processing(const QString& strFile);
    void unsupportedFiles(const QStringList& lstFiles);
    void complete(const QStringList& lstFiles, const QStringList& lstFolders);

private:
    bool stopped() const;
    // The regular files found, sorted out by the patterns and reported with the folders.
    void finish(const QStringList& lstFound, const QStringList& lstFolders);

    QStringList paths;
    QStringList patterns;
    QSharedPointer<std::atomic<bool>> stopFlag;
    detachedwork::MailboxPtr mailbox;
};

#endif // DROPSCANNER_H
