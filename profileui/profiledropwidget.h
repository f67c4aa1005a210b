#ifndef PROFILEDROPWIDGET_H
#define PROFILEDROPWIDGET_H

#include "profilefiltermodel.h"

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

class ProfileGroupModel;
class ProfilesModel;

namespace Ui {
class ProfileDropWidget;
}

// The pop-up of the profile picker: the groups on the left, the profiles of the group
// under the pointer on the right, a search field over all full names and a button that
// opens the profile template editor. The recent profiles and the last group shown are
// kept in the preferences ("profiles/recent", "profiles/groupLast") at every close.
class ProfileDropWidget : public QWidget
{
    Q_OBJECT

public:
    // Builds the form only; init() wires it.
    explicit ProfileDropWidget(QWidget* parent = nullptr);
    ProfileDropWidget(ProfileGroupModel* groupModel, QWidget* parent);
    ~ProfileDropWidget() override;

    void init(ProfileGroupModel* groupModel);
    void setGroupModel(ProfileGroupModel* model);
    void setProfilesModel(ProfilesModel* model);
    void setFilter(const QModelIndex& group);
    // Hands the stored recent ids to the group model and makes the stored group current.
    void restoreLast();

Q_SIGNALS:
    // A profile was chosen: a row of the profile model.
    void profileSelected(QPersistentModelIndex profile);
    void cancel();
    void closing();
    // The template editor saved a profile.
    void customSelect(QString strProfileId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void deviceChanged(QModelIndex current, QModelIndex previous);
    void profileChanged(QModelIndex current);
    void customProfile();
    void searchChanged(QString strText);
    void customSaved(QString strProfileId);
    void saveLast();

private:
    void setupForm();
    void showGroupModel();

    QPointer<ProfileGroupModel> groupModel;
    QPointer<ProfilesModel> profilesModel;
    ProfileFilterModel filter;
    bool bRestorePending = true;
    Ui::ProfileDropWidget* ui;
};

#endif // PROFILEDROPWIDGET_H
