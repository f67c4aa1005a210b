#ifndef SETTINGSMINIFRAME_H
#define SETTINGSMINIFRAME_H

#include <QFrame>
#include <QPointer>

#include "profilesmodel.h"

namespace Ui {
class SettingsMiniFrame;
}

// The quick settings under the batch list: the output format, the output folder and what
// happens to a file after its successful conversion. Every control writes its application
// property at once and follows changes that others (the settings window) make to it.
class SettingsMiniFrame : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsMiniFrame(QWidget* parent = nullptr);
    ~SettingsMiniFrame() override;

    // Binds the format chooser to the profiles, loads the check boxes and starts following
    // the properties; nothing happens without a model.
    void setModel(ProfilesModel* profilesModel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void on_chkDeleteSource_clicked();
    void on_chkDeleteComplete_clicked();

private:
    Ui::SettingsMiniFrame* ui;
    QPointer<ProfilesModel> model;
};

#endif // SETTINGSMINIFRAME_H
