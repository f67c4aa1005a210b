#ifndef AUDIOPROFILECUSTOMFRAME_H
#define AUDIOPROFILECUSTOMFRAME_H

#include <QFrame>
#include <QIntValidator>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "profilesmodel.h"

namespace Ui {
class AudioProfileCustomFrame;
}

class QCloseEvent;

// The small window behind the format chooser's "Custom" entry: builds a custom profile
// from a format, channels, a sample rate and a bit rate, adds it to the profile model
// unless a profile of that id exists, and names the profile to choose through select().
class AudioProfileCustomFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AudioProfileCustomFrame(QWidget* parent = nullptr);
    ~AudioProfileCustomFrame() override;

    // The model, the format names to offer, the format to start with (its bit rates are
    // offered) and whether the format is fixed.
    void init(ProfilesModel* profilesModel, QStringList lstFormats, QString strFormat, bool bFixed);

public Q_SLOTS:
    void show();

Q_SIGNALS:
    void select(QString id);
    void cancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void formatChanged();
    void saveFormat();
    void cancelCustomize();

private:
    Ui::AudioProfileCustomFrame* ui;
    QPointer<ProfilesModel> model;
    QIntValidator bitrateValidator;
    QStringList losslessFormats;
    // OK or Cancel has answered; any other close is a cancel.
    bool bAnswered = false;
};

#endif // AUDIOPROFILECUSTOMFRAME_H
