#ifndef PROFILECOMBOBOX_H
#define PROFILECOMBOBOX_H

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QWidget>

class ProfileDropWidget;
class ProfileGroupModel;
class ProfilesModel;

// A combo-box-like control that chooses one profile of the profile model. Closed it
// shows the current profile's device icon and full name; a press opens a pop-up to its
// left with the groups, the profiles of the group under the pointer and a search over
// all of them. Choosing one makes it current, adds it to the recent profiles and emits
// profileChanged.
//
// It brings its own empty group model: fill it with appendGroup, or hand over another
// one with setGroupModel.
class ProfileComboBox : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileComboBox(QWidget* parent = nullptr);

    void setProfilesModel(ProfilesModel* model);
    void setGroupModel(ProfileGroupModel* model);
    // False without a group model.
    bool appendGroup(QString name, QPixmap icon, int kind, QStringList values);
    void restoreLast();

    // The row is (row, column 0) of the profile model; no profile when outside it.
    void setCurrentIndex(int row);
    // The current profile's row; -1 without a profile model or a current profile.
    int getCurrentIndex() const;
    QString getProfileFullName() const;

    QStyleOptionComboBox getStyleOption() const;
    void showDropWidget();
    void hideDropWidget();

Q_SIGNALS:
    void profileChanged(QPersistentModelIndex profile);

public Q_SLOTS:
    void profileSelected(QPersistentModelIndex profile);
    // Notes when the pop-up closed: the press that closed it must not open it again.
    void closingDropList();
    // An empty id means the first profile; an unknown one, none.
    void setCurrentById(QString id);
    void profileRowsRemoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProfileDropWidget* dropWidget;
    QPointer<ProfilesModel> profilesModel;
    QPersistentModelIndex currentProfile;
    qint64 nCloseTime = 0;
    QPointer<ProfileGroupModel> groupModel;
};

#endif // PROFILECOMBOBOX_H
