#ifndef CUSTOMPROFILESAVER_H
#define CUSTOMPROFILESAVER_H

#include "profilesmodel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// Writes a profile model's custom profiles to their file each time one is added, changed or
// removed, the same safe way as at close, so that a crash or a power cut loses none. A child
// of the model, it goes with it.
class CustomProfileSaver : public QObject
{
    Q_OBJECT

public:
    // What the model holds now counts as written: read from that file, or written already.
    CustomProfileSaver(ProfilesModel* profilesModel, QString strFileName);

signals:
    // A write failed (strWhy: the reason); told once until a write succeeds again.
    void saveFailed(QString strWhy);

private:
    QList<ProfilesModel::ItemData> customItems() const;
    // Writes the file when the custom profiles differ from those last written.
    void saveWhenChanged();

    QPointer<ProfilesModel> model;
    QString fileName;
    QList<ProfilesModel::ItemData> written;
    bool bFailureTold = false;
};

#endif // CUSTOMPROFILESAVER_H
