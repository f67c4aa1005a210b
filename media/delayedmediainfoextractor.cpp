#include "delayedmediainfoextractor.h"

#include "frameextractor.h"

#include <QFile>

DelayedMediaInfoExtractor::DelayedMediaInfoExtractor(QString strPath, RatingLookup lookup)
    : path(std::move(strPath))
    , ratingLookup(std::move(lookup))
{
}

DelayedMediaInfoExtractor::~DelayedMediaInfoExtractor() = default;

void DelayedMediaInfoExtractor::run()
{
    Result result = extractInfo(path, ratingLookup);
    emit extracted(path, result.info, result.image, result.tags);
}

DelayedMediaInfoExtractor::Result DelayedMediaInfoExtractor::extractInfo(const QString& strPath,
                                                                         const RatingLookup& lookup)
{
    Result result;
    {
        FrameExtractor frames;

        // A file that cannot be probed leaves info not valid; the row still gets its answer.
        result.info.GetInfo(strPath.toUtf8().constData());

        if (frames.extract(QFile::encodeName(strPath).constData()))
            result.image = frames.picture;
    }

    result.tags.read(strPath);

    // A file that cannot be probed keeps its empty tags: iTunes' rating is for a file we read.
    const int nRating = lookup ? lookup(strPath) : -1;
    if (nRating > 0 && result.info.valid)
        result.tags.setTag("rating", QString::number(nRating / 20));

    if (result.image.isNull() && !result.tags.pictures.isEmpty())
        result.image = result.tags.pictureAt(0);
    return result;
}
