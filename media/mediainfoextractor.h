#ifndef MEDIAINFOEXTRACTOR_H
#define MEDIAINFOEXTRACTOR_H

#include "delayedmediainfoextractor.h"
#include "detachedwork.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"

#include <QImage>
#include <QObject>
#include <QString>

// Gathers what the batch needs to know about one file away from the GUI thread: one job
// at a time, each on a thread of its own that the program's end does not wait for (a file
// on a share that stopped answering holds it for as long), the result delivered on the GUI
// thread. When a
// newer file is asked for while a job runs, that job runs to its end, its result is
// dropped and the newest file's job follows; only the file asked for last is reported.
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

private:
    detachedwork::MailboxPtr mailbox;
    QString requestedPath;
    bool busy = false;
    RatingLookup ratingLookup;
};

#endif // MEDIAINFOEXTRACTOR_H
