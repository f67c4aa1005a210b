#ifndef SETTINGSFRAME_H
#define SETTINGSFRAME_H

#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "profilesmodel.h"

namespace Ui {
class SettingsFrame;
}

class QAbstractButton;
class QAction;
class QPushButton;

// The settings window: every option the batch uses, on two tabs. Each control writes its
// application property the moment the user changes it; the values at opening are recorded,
// and Reset, shown beside Close while any of them differs, writes them back.
class SettingsFrame : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsFrame(QWidget* parent = nullptr);
    ~SettingsFrame() override;

    // Binds the window to the profiles and the properties and loads the controls; tab 1
    // opens "Output template", any other value "General".
    void init(ProfilesModel* profilesModel, int tab);
    bool isChanged() const;
    void restore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void on_chkDeleteSource_clicked();
    void on_chkDeleteComplete_clicked();
    void on_cbIfExist_currentIndexChanged(int index);
    void on_cbCompleteAction_currentIndexChanged(int index);
    void on_btnTemplateAdd_clicked();
    void addToTemplate();
    void on_grpUseTemplate_clicked();
    void on_cbTemplate_editTextChanged(QString);
    void updateButtons();
    void buttonClicked(QAbstractButton* button);
    void procNumberChanged();

private:
    // Brings the control of one of the window's own keys in line with its property.
    void followProperty(const QByteArray& name);

    Ui::SettingsFrame* ui;
    QPointer<ProfilesModel> model;
    QList<QPair<QAction*, QString>> templateActions;
    QStringList snapshotKeys;
    QList<QVariant> snapshotValues;
    // Made once beside Close and only shown or hidden: the box would delete a button it
    // re-creates, also the one whose click is being handled.
    QPushButton* btnReset = nullptr;
};

#endif // SETTINGSFRAME_H
