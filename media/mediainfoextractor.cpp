#include "mediainfoextractor.h"

#include <QDebug>
#include <QMetaType>
#include <QThreadPool>

MediaInfoExtractor::MediaInfoExtractor(QObject* parent)
    : QObject(parent)
{
    // The jobs' results cross threads by queued delivery, which needs both types by name.
    qRegisterMetaType<MediaFileInfo>("MediaFileInfo");
    qRegisterMetaType<MediaFileTags>("MediaFileTags");
}

MediaInfoExtractor::~MediaInfoExtractor() = default;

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
    auto* job = new DelayedMediaInfoExtractor(requestedPath, ratingLookup);
    connect(job, &DelayedMediaInfoExtractor::extracted, this, &MediaInfoExtractor::extracted);
    job->setAutoDelete(true);
    QThreadPool::globalInstance()->start(job, 0);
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
