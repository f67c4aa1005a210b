#ifndef PROFILES_H
#define PROFILES_H

#include <QObject>
#include <QPointer>
#include <QString>

class ProfileFilterModel;
class ProfileGroupModel;
class ProfilesModel;

// Holds a profile model with the user's custom profiles and a group model with one group
// per device of it, in model order, then "All" and "Recent". The custom profiles go back
// to their file when the holder is deleted.
class Profiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* profilesModel READ profilesModel CONSTANT)
    Q_PROPERTY(QObject* groupModel READ groupModel CONSTANT)

public:
    explicit Profiles(QObject* parent = nullptr);
    ~Profiles() override;

    ProfilesModel* profilesModel() const { return profiles.data(); }
    ProfileGroupModel* groupModel() const { return groups.data(); }

    // A new filter over the profile model, owned by parent.
    ProfileFilterModel* cretaeFilteredModel(QObject* parent);

private:
    QPointer<ProfilesModel> profiles;
    QPointer<ProfileGroupModel> groups;
    QString strCustomPath;
};

#endif // PROFILES_H
