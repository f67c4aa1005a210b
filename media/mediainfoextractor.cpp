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
    detachedwork::start([path = requestedPath, lookup = ratingLookup, box = mailbox, this] {
        DelayedMediaInfoExtractor::Result result =
            DelayedMediaInfoExtractor::extractInfo(path, lookup);
        // Called only while this extractor lives: the mailbox is closed as it goes.
        box->post([this, path, result = std::move(result)] {
            extracted(path, result.info, result.image, result.tags);
        });
    });
    busy = true;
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
    if (requestedPath == strFile) {
        emit infoExtracted(requestedPath, info, image, tags);
        return;
    }
    if (!requestedPath.isEmpty())
        startExtraction();
}
