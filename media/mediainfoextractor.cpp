/*
 * Runs info extraction one file at a time on detached jobs and brings each result back through a
 * mailbox. extract() stores the path and startExtraction() launches a job, whose result comes to
 * jobEnded(); that either emits it for a job set aside or passes it to extracted(), which reports
 * it or starts the file asked for meanwhile. busy guards the launch.
 */
#include "mediainfoextractor.h"

#include <QDebug>
#include <QMetaType>

MediaInfoExtractor::MediaInfoExtractor(QObject* parent)
    : QObject(parent)
    , mailbox(std::make_shared<detachedwork::Mailbox>(this))
{
    // The jobs' results cross threads by queued delivery, which needs both types by name.
    qRegisterMetaType<MediaFileInfo>("MediaFileInfo");
    qRegisterMetaType<MediaFileTags>("MediaFileTags");
}

MediaInfoExtractor::~MediaInfoExtractor()
{
    // A job still running ends into nothing.
    mailbox->close();
}

bool MediaInfoExtractor::waitForJobs(int nMsecs)
{
    return detachedwork::waitForDone(nMsecs);
}

void MediaInfoExtractor::extract(QString path)
{
    requestedPath = std::move(path);
    if (!busy)
        startExtraction();
}

void MediaInfoExtractor::startExtraction()
{
    qDebug().noquote() << QString("Starting info extraction for %1").arg(requestedPath);
    if (busy)
        return;
    const quint64 nJob = ++jobsStarted;
    detachedwork::start([path = requestedPath, lookup = ratingLookup, box = mailbox, this, nJob] {
        DelayedMediaInfoExtractor::Result result =
            DelayedMediaInfoExtractor::extractInfo(path, lookup);
        // Called only while this extractor lives: the mailbox is closed as it goes.
        box->post([this, nJob, path, result = std::move(result)] {
            jobEnded(nJob, path, result.info, result.image, result.tags);
        });
    });
    // Kept apart from requestedPath, which extract() may change while the job runs.
    runningPath = requestedPath;
    busy = true;
}

QString MediaInfoExtractor::setAside()
{
    if (!busy)
        return QString();
    setAsideJobs.insert(jobsStarted);
    busy = false;
    return runningPath;
}

void MediaInfoExtractor::jobEnded(quint64 nJob, const QString& strFile, const MediaFileInfo& info,
                                  const QImage& image, const MediaFileTags& tags)
{
    // remove() is true only for a number setAside() stored, and forgets it in the same step. busy
    // stays as it is, since a newer job may be running by now.
    if (setAsideJobs.remove(nJob)) {
        emit setAsideExtracted(strFile, info, image, tags);
        return;
    }
    extracted(strFile, info, image, tags);
}

void MediaInfoExtractor::setRatingLookup(RatingLookup lookup)
{
    ratingLookup = std::move(lookup);
}

void MediaInfoExtractor::extracted(QString strFile, MediaFileInfo info, QImage image,
                                   MediaFileTags tags)
{
    qDebug().noquote() << QString("Info extracted for %1").arg(strFile);
    busy = false;
    // Compared by path: with A running, asking for B and then for A again reports the running
    // job's result.
    if (requestedPath == strFile) {
        emit infoExtracted(requestedPath, info, image, tags);
        return;
    }
    if (!requestedPath.isEmpty())
        startExtraction();
}
