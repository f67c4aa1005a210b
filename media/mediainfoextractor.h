#ifndef MEDIAINFOEXTRACTOR_H
#define MEDIAINFOEXTRACTOR_H

#include "delayedmediainfoextractor.h"
#include "detachedwork.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

// Gathers what the batch needs to know about one file away from the GUI thread: one job
// at a time, each on a thread of its own that the program's end does not wait for (a file
// on a share that stopped answering holds it for as long), the result delivered on the GUI
// thread. When a newer file is asked for while a job runs, that job runs to its end, its
// result is dropped and the newest file's job follows; only the file asked for last is
// reported. A job that waits too long is set aside: the next file's job starts at once, and
// the set-aside one reports on its own signal whenever it ends.
class MediaInfoExtractor : public QObject
{
    Q_OBJECT

public:
    explicit MediaInfoExtractor(QObject* parent = nullptr);
    ~MediaInfoExtractor() override;

    // Asks for the file; served now when idle, otherwise when the running job reports.
    void extract(QString path);
    // Starts a job for the file asked for last unless one is running.
    void startExtraction();

    // Where the jobs find a rating kept outside the file; none by default. Jobs started
    // afterwards use it.
    void setRatingLookup(RatingLookup lookup);

    // Lets the running job go on alone: the extractor is idle, and the job reports through
    // setAsideExtracted() when it ends. The file of the job, or empty when none runs.
    QString setAside();

    QString requestedFile() const { return requestedPath; }
    bool isBusy() const { return busy; }

    // Waits until every job started has ended, also those of extractors that are gone;
    // false when one still runs after the time. For tests and tools.
    static bool waitForJobs(int nMsecs);

public Q_SLOTS:
    void extracted(QString strFile, MediaFileInfo info, QImage image, MediaFileTags tags);

Q_SIGNALS:
    // The result for the file asked for last, on the GUI thread.
    void infoExtracted(QString strFile, MediaFileInfo info, QImage image, MediaFileTags tags);
    // The result of a job set aside, on the GUI thread.
    void setAsideExtracted(QString strFile, MediaFileInfo info, QImage image, MediaFileTags tags);

private:
    // A job has ended: its result goes where the job is now.
    void jobEnded(quint64 nJob, const QString& strFile, const MediaFileInfo& info,
                  const QImage& image, const MediaFileTags& tags);

    detachedwork::MailboxPtr mailbox;
    QString requestedPath;
    bool busy = false;
    RatingLookup ratingLookup;
    quint64 jobsStarted = 0; // the number of the running job, when busy
    QString runningPath;
    QSet<quint64> setAsideJobs;
};

#endif // MEDIAINFOEXTRACTOR_H
