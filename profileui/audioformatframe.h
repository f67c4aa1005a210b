#ifndef AUDIOFORMATFRAME_H
#define AUDIOFORMATFRAME_H

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "profilesmodel.h"

namespace Ui {
class AudioFormatFrame;
}

class QModelIndex;

// The output-profile chooser: a format box (the distinct devices of the profiles) and a
// box of that format's profiles ending in "Custom", which opens the custom-format editor.
// Bound to one application property holding a profile id; it follows changes that others
// make to it and keeps a snapshot of it for isChanged() and restore().
class AudioFormatFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AudioFormatFrame(QWidget* parent = nullptr);
    ~AudioFormatFrame() override;

    void init(ProfilesModel* profilesModel, QString strKey, QWidget* popupParent);
    // On: every choice is written to the application property at once.
    void setAutoApply(bool bAuto);
    QVariant value(QString key) const;
    void setValue(QString key, QVariant value);
    bool isChanged() const;
    void restore();

public Q_SLOTS:
    void apply();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void formatChanged(int indx);
    void fillFormatSettings();
    bool selectProfile(QString id, bool bInitial);
    bool selectProfile(QString id);
    void formatSettingsChanged(int indx);
    void rowsInserted(const QModelIndex& parent, int start, int end);
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    void customizeCancelled();

private:
    QString currentFormatKey() const;
    QString profileValue() const;
    // The first entry of the profile box that is a profile, or -1.
    int firstProfileEntry(int nSkip = -1) const;

    Ui::AudioFormatFrame* ui;
    QWidget* popupParent = nullptr;
    QPointer<ProfilesModel> model;
    QStringList formatNames;
    QString lastChoice;
    QString profileKey;
    QStringList snapshotKeys;
    QList<QVariant> snapshotValues;
    QList<QVariant> currentValues;
    bool busy = false;
    bool bAutoApply = false;
};

#endif // AUDIOFORMATFRAME_H
