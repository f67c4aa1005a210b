#ifndef DELAYEDMEDIAINFOEXTRACTOR_H
#define DELAYEDMEDIAINFOEXTRACTOR_H

#include "mediafileinfo.h"
#include "mediafiletags.h"

#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <functional>

// Looks up a rating kept outside the file (0 to 100, 20 per star) for an absolute path;
// -1 when there is none. Called on a pool thread.
using RatingLookup = std::function<int(const QString&)>;

// One extraction: probes the file, takes a picture, reads the tags, merges the outside
// rating and falls back to the first embedded picture. Always ends by emitting extracted,
// whatever failed on the way. A pool deletes it after its run.
class DelayedMediaInfoExtractor : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit DelayedMediaInfoExtractor(QString path, RatingLookup ratingLookup = RatingLookup());
    ~DelayedMediaInfoExtractor() override;

    void run() override;

    // What one extraction found, whatever failed on the way.
    struct Result
    {
        MediaFileInfo info;
        QImage image;
        MediaFileTags tags;
    };
    // The extraction itself, with no Qt object of its own: it may run on a thread that
    // outlives the application.
    static Result extractInfo(const QString& strPath, const RatingLookup& lookup);

Q_SIGNALS:
    void extracted(QString strFile, MediaFileInfo info, QImage image, MediaFileTags tags);

private:
    QString path;
    RatingLookup ratingLookup;
};

#endif // DELAYEDMEDIAINFOEXTRACTOR_H
