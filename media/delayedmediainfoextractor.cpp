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
    QImage image;
    MediaFileTags tags;
    {
        FrameExtractor frames;

        // A file that cannot be probed leaves info not valid; the row still gets its answer.
        info.GetInfo(path.toUtf8().constData());

        if (frames.extract(QFile::encodeName(path).constData()))
            image = frames.picture;
    }

    tags.read(path);

    // A file that cannot be probed keeps its empty tags: iTunes' rating is for a file we read.
    const int nRating = ratingLookup ? ratingLookup(path) : -1;
    if (nRating > 0 && info.valid)
        tags.setTag("rating", QString::number(nRating / 20));

    if (image.isNull() && !tags.pictures.isEmpty())
        image = tags.pictureAt(0);

    emit extracted(path, info, image, tags);
}
