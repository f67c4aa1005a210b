/*
 * Lets the user pick a conversion profile through two linked boxes, the format and the profile
 * within it, and keeps the chosen id under a key that is also a dynamic property of the
 * application. init() must come first: it reads the properties into a snapshot and fills the
 * boxes. Choices go into currentValues and are announced by changed(); apply() writes them to the
 * application, and restore() goes back to the snapshot. Property changes made elsewhere return
 * through the event filter. The members busy and lastChoice keep these paths from triggering one
 * another endlessly.
 */
#include "audioformatframe.h"
#include "ui_AudioFormatFrame.h"

#include "audioprofilecustomframe.h"
#include "datafolder.h"
#include "modalwindow.h"

#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>

namespace {

const QString customEntry = QStringLiteral("custom");

} // namespace

AudioFormatFrame::AudioFormatFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AudioFormatFrame)
{
    ui->setupUi(this);
}

AudioFormatFrame::~AudioFormatFrame()
{
    delete ui;
}

// Without a model nothing is set up. setAutoApply() has to be called before this for the fallback
// profile to be written to the application here.
void AudioFormatFrame::init(ProfilesModel* profilesModel, QString strKey, QWidget* popup)
{
    model = profilesModel;
    if (!model)
        return;

    popupParent = popup;
    profileKey = strKey;
    snapshotKeys.append(strKey);
    snapshotValues.clear();
    // The three lists run in parallel: position i in snapshotValues and currentValues belongs to
    // key i.
    for (const QString& key : std::as_const(snapshotKeys))
        snapshotValues.append(qApp->property(key.toLatin1().constData()));
    currentValues = snapshotValues;

    formatNames.clear();
    ui->cbFormat->clear();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString strDevice =
            model->index(row, 0).data(ProfilesModel::DeviceRole).toString().trimmed();
        if (!formatNames.contains(strDevice))
            formatNames.append(strDevice);
    }
    // The lower-case name is the key by which profiles are matched to a format; the text keeps the
    // spelling first met in the model.
    for (const QString& strName : std::as_const(formatNames))
        ui->cbFormat->addItem(strName, strName.toLower());
    if (ui->cbFormat->count() < 2)
        ui->cbFormat->setEnabled(false);

    const QString id = profileValue();
    // Connected only now, so that filling the format box above does not pass for a change by the
    // user.
    connect(ui->cbFormat, &QComboBox::currentIndexChanged, this, &AudioFormatFrame::formatChanged);

    // No id is stored, or the stored one cannot be shown: the format box stays where it is, and
    // the entry that becomes current on filling is used.
    if (id.isEmpty() || !selectProfile(id, true)) {
        fillFormatSettings();
        const QString strShown = ui->cbFormatSettings->currentData().toString();
        if (!strShown.isEmpty()) {
            setValue(profileKey, strShown);
            // A batch started now would run every row without a profile: the shown one is
            // the choice. An id lost with a damaged custom.pf stays, for its backup.
            const bool bUnknown = id.isEmpty() || !model->idIndex.value(id).isValid();
            const bool bKeepStored = !id.isEmpty() && !model->isReadClean(customProfilesPath());
            if (bAutoApply && bUnknown && !bKeepStored) {
                qApp->setProperty(profileKey.toLatin1().constData(), strShown);
                // The snapshot follows the property, otherwise isChanged() would report a change
                // the user did not make.
                snapshotValues[snapshotKeys.indexOf(profileKey)] = strShown;
            }
        }
    }

    connect(model, &QAbstractItemModel::rowsInserted, this, &AudioFormatFrame::rowsInserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &AudioFormatFrame::rowsAboutToBeRemoved);
    // Connected last, so the initial selection neither emits changed() nor opens the editor.
    connect(ui->cbFormatSettings, &QComboBox::currentIndexChanged, this,
            &AudioFormatFrame::formatSettingsChanged);
    qApp->installEventFilter(this);
}

void AudioFormatFrame::setAutoApply(bool bAuto)
{
    bAutoApply = bAuto;
    // The unique connection keeps repeated calls from making apply() run several times for each
    // change.
    if (bAuto)
        connect(this, &AudioFormatFrame::changed, this, &AudioFormatFrame::apply,
                Qt::UniqueConnection);
    else
        disconnect(this, &AudioFormatFrame::changed, this, &AudioFormatFrame::apply);
}

// The snapshot is left alone, so restore() still returns to the values from before.
void AudioFormatFrame::apply()
{
    for (int i = 0; i < snapshotKeys.size(); ++i) {
        const QString strValue = currentValues.at(i).toString();
        // An empty id is no profile: writing it would fail every row of the next batch.
        if (strValue.isEmpty() && snapshotKeys.at(i) == profileKey)
            continue;
        qApp->setProperty(snapshotKeys.at(i).toLatin1().constData(), strValue);
    }
}

QVariant AudioFormatFrame::value(QString key) const
{
    const int i = snapshotKeys.indexOf(key);
    return i < 0 ? QVariant() : currentValues.at(i);
}

// Keys that init() did not take up are ignored. For the profile key the boxes follow the value,
// unless it is empty or equals lastChoice, the entry the profile box already reported.
void AudioFormatFrame::setValue(QString key, QVariant value)
{
    const int i = snapshotKeys.indexOf(key);
    if (i < 0)
        return;
    currentValues[i] = value;
    if (key == profileKey) {
        const QString id = value.toString();
        if (!id.isEmpty() && id != lastChoice)
            selectProfile(id, false);
    }
}

bool AudioFormatFrame::isChanged() const
{
    // Ids are text, whatever type the preferences handed them back as.
    for (int i = 0; i < snapshotKeys.size(); ++i) {
        if (currentValues.at(i).toString() != snapshotValues.at(i).toString())
            return true;
    }
    return false;
}

void AudioFormatFrame::restore()
{
    for (int i = 0; i < snapshotKeys.size(); ++i)
        setValue(snapshotKeys.at(i), snapshotValues.at(i));
}

QString AudioFormatFrame::currentFormatKey() const
{
    return ui->cbFormat->currentData().toString();
}

QString AudioFormatFrame::profileValue() const
{
    return value(profileKey).toString();
}

// Returns the first entry that is a real profile, leaving out the separator (no data), "Custom"
// and the entry nSkip; -1 when there is none.
int AudioFormatFrame::firstProfileEntry(int nSkip) const
{
    for (int i = 0; i < ui->cbFormatSettings->count(); ++i) {
        if (i == nSkip)
            continue;
        const QString id = ui->cbFormatSettings->itemData(i).toString();
        if (!id.isEmpty() && id != customEntry)
            return i;
    }
    return -1;
}

void AudioFormatFrame::formatChanged(int)
{
    // selectProfile() is moving the format box and fills the profile box itself.
    if (busy)
        return;
    fillFormatSettings();
    emit changed();
}

void AudioFormatFrame::fillFormatSettings()
{
    if (!model)
        return;
    const QString strFormatKey = currentFormatKey();
    // After clearing, the first entry added becomes current by itself; once connected,
    // formatSettingsChanged() takes it as the new choice.
    ui->cbFormatSettings->clear();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex indx = model->index(row, 0);
        if (indx.data(ProfilesModel::DeviceRole).toString().toLower() != strFormatKey)
            continue;
        ui->cbFormatSettings->addItem(indx.data(ProfilesModel::NameRole).toString(),
                                      indx.data(ProfilesModel::ProfileIdRole).toString());
    }
    if (ui->cbFormatSettings->count() > 0)
        ui->cbFormatSettings->insertSeparator(ui->cbFormatSettings->count());
    ui->cbFormatSettings->addItem(tr("Custom"), customEntry);
}

// Brings both boxes to the given id. False when the model does not hold the id or its entry cannot
// be found, in which case callers pick a fallback.
bool AudioFormatFrame::selectProfile(QString id, bool bInitial)
{
    if (id.isEmpty() || !model)
        return false;
    const QPersistentModelIndex indx = model->idIndex.value(id);
    if (!indx.isValid())
        return false;
    const int nFormat =
        ui->cbFormat->findData(indx.data(ProfilesModel::DeviceRole).toString().toLower());
    if (nFormat < 0)
        return false;

    const bool bWasBusy = busy;
    // Silences formatChanged() only. formatSettingsChanged() still runs and is what records the
    // selected entry and emits changed().
    busy = true;
    if (ui->cbFormat->currentIndex() != nFormat) {
        ui->cbFormat->setCurrentIndex(nFormat);
        fillFormatSettings();
    } else if (bInitial) {
        // In init() the format may already be the current one, for instance the first in the box,
        // while the profile box is still empty; without this it would not be filled.
        fillFormatSettings();
    }
    const int nEntry = ui->cbFormatSettings->findData(id);
    if (nEntry >= 0 && ui->cbFormatSettings->currentIndex() != nEntry)
        ui->cbFormatSettings->setCurrentIndex(nEntry);
    // The former value is put back instead of false, so that a nested call does not lift the outer
    // call's block.
    busy = bWasBusy;
    return nEntry >= 0;
}

bool AudioFormatFrame::selectProfile(QString id)
{
    return selectProfile(id, false);
}

void AudioFormatFrame::formatSettingsChanged(int)
{
    if (ui->cbFormatSettings->count() == 0)
        return;
    const QString val = ui->cbFormatSettings->currentData().toString();
    // The separator, or no entry at all: nothing was chosen.
    if (val.isEmpty() || val == lastChoice)
        return;
    if (val == customEntry && !model)
        return;
    // Set before setValue() and changed(): when the same id comes back through setValue() or the
    // event filter, it equals lastChoice and the cycle stops.
    lastChoice = val;

    // "Custom" is not stored as a value. The previous id stays in currentValues, and
    // customizeCancelled() returns to it.
    if (val == customEntry) {
        auto* editor = new AudioProfileCustomFrame(this);
        editor->init(model, formatNames, ui->cbFormat->currentText(), true);
        modalwindow::prepare(editor, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint,
                             Qt::WindowModal);
        editor->adjustSize();
        editor->setAttribute(Qt::WA_DeleteOnClose);
        // Both connections are queued, so the boxes change only from the event loop, after the
        // editor's emitting code has returned.
        connect(editor, &AudioProfileCustomFrame::cancel, this,
                &AudioFormatFrame::customizeCancelled, Qt::QueuedConnection);
        connect(editor, &AudioProfileCustomFrame::select, this,
                qOverload<QString>(&AudioFormatFrame::selectProfile), Qt::QueuedConnection);
        editor->show();
        return;
    }

    // After a cancelled edit the id is already stored; changed() is emitted all the same.
    if (profileValue() != val)
        setValue(profileKey, val);
    emit changed();
}

void AudioFormatFrame::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!model)
        return;
    const QString strFormatKey = currentFormatKey();
    for (int row = start; row <= end; ++row) {
        const QModelIndex indx = model->index(row, 0, parent);
        // Other formats need nothing here, as their profiles are read from the model when the
        // format is selected.
        if (indx.data(ProfilesModel::DeviceRole).toString().toLower() != strFormatKey)
            continue;
        const QString id = indx.data(ProfilesModel::ProfileIdRole).toString();
        if (ui->cbFormatSettings->findData(id) >= 0)
            continue;
        // New entries go to the top, so rows A and B inserted together appear as B, A. The shift
        // may make the box report its current entry again, which lastChoice filters out; an open
        // editor is thus not opened twice.
        ui->cbFormatSettings->insertItem(0, indx.data(ProfilesModel::NameRole).toString(), id);
    }
}

// Works on the signal sent before the removal, because device and id must still be readable from
// the rows.
void AudioFormatFrame::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    if (!model)
        return;
    const QString strFormatKey = currentFormatKey();
    for (int row = start; row <= end; ++row) {
        const QModelIndex indx = model->index(row, 0, parent);
        if (indx.data(ProfilesModel::DeviceRole).toString().toLower() != strFormatKey)
            continue;
        const int nEntry =
            ui->cbFormatSettings->findData(indx.data(ProfilesModel::ProfileIdRole).toString());
        if (nEntry < 0)
            continue;
        // The box would move on to the next entry by itself, which may be the separator
        // or "Custom" (opening the editor): the format's first profile takes over.
        if (nEntry == ui->cbFormatSettings->currentIndex())
            ui->cbFormatSettings->setCurrentIndex(firstProfileEntry(nEntry));
        ui->cbFormatSettings->removeItem(nEntry);
    }
}

void AudioFormatFrame::customizeCancelled()
{
    if (selectProfile(profileValue(), false))
        return;
    // The previous id is none the model holds: rather the format's first profile than
    // "Custom" left current, which could not be picked again.
    if (ui->cbFormatSettings->currentData().toString() != customEntry)
        return;
    const int nFirst = firstProfileEntry();
    if (nFirst >= 0)
        ui->cbFormatSettings->setCurrentIndex(nFirst);
}

bool AudioFormatFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of every object: the type goes first.
    if (event->type() == QEvent::DynamicPropertyChange && watched == qApp
        && !profileKey.isEmpty()) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        // Writes by apply() arrive here too, but they carry the value already held. The event is
        // passed on in either case, so other receivers still get it.
        if (name == profileKey.toLatin1())
            setValue(profileKey, qApp->property(name.constData()).toString());
    }
    return QFrame::eventFilter(watched, event);
}
