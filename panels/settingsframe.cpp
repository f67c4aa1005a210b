/*
 * Loads the window's controls from application properties and carries changes both ways. A user's
 * action runs a handler that writes the property if it differs and lets updateButtons() show or
 * hide Reset; a change made elsewhere comes through eventFilter() to followProperty(), which moves
 * the control. The format and output folder frames handle their own settings and report through
 * changed(), isChanged() and restore(). init() must run after construction, since it records the
 * values to go back to, makes the connections and installs the event filter.
 */
#include "settingsframe.h"
#include "settingskeys.h"
#include "ui_SettingsFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>

namespace {

QVariant appProperty(const char* key)
{
    return qApp->property(key);
}

// Read back from the preferences every value is text: compare as the key's type.
bool sameValue(const QString& strKey, const QVariant& a, const QVariant& b)
{
    const settingkeys::Option* option = settingkeys::findOption(strKey);
    if (option && option->type == settingkeys::OptionType::Bool)
        return a.toBool() == b.toBool();
    // An unset number reads as 0 and so equals a stored 0; as text the two would differ.
    if (option && option->type == settingkeys::OptionType::Int)
        return a.toInt() == b.toInt();
    return a.toString() == b.toString();
}

// The number of conversions the queue runs for a stored value: one outside 1 to the
// number of cores leaves the queue at the number of cores.
int shownProcNumber()
{
    const int nIdeal = QThread::idealThreadCount();
    const int nValue = appProperty(settingkeys::procNumberUsage).toInt();
    // On 8 cores a stored 3 gives 3, while 0, 12 or an unset value gives 8.
    return nValue >= 1 && nValue <= nIdeal ? nValue : nIdeal;
}

// The entry of a two-entry choice: any value but 0 or 1 acts as the first.
int shownChoice(const char* key)
{
    const int nValue = appProperty(key).toInt();
    return nValue == 1 ? 1 : 0;
}

// setChecked() emits no clicked(), the signal the check boxes' handlers are tied to, so following
// a property writes nothing back.
void followBox(QAbstractButton* box, const char* key)
{
    const bool bValue = appProperty(key).toBool();
    if (box->isChecked() != bValue)
        box->setChecked(bValue);
}

// Moving the index does run the combo box's handler, which finds it equal to shownChoice() and
// writes nothing.
void followChoice(QComboBox* cb, const char* key)
{
    const int indx = shownChoice(key);
    if (cb->currentIndex() != indx)
        cb->setCurrentIndex(indx);
}

} // namespace

SettingsFrame::SettingsFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::SettingsFrame)
{
    ui->setupUi(this);
    btnReset = ui->buttonBox->addButton(QDialogButtonBox::Reset);
    btnReset->hide();

    ui->audioFormat->setAutoApply(true);
    // The output folder frame takes its snapshot here, at construction, earlier than the values
    // init() records.
    ui->outputFolder->init(settingkeys::outputFolder, settingkeys::toSourceFolder,
                           settingkeys::outputFolderList);

    const QStringList lstTokens = {"ARTIST", "TITLE", "ALBUM", "TRACK", "YEAR", "GENRE"};
    for (const QString& strToken : lstTokens) {
        auto* act = new QAction(tr("Add") + QString(" {%1}").arg(strToken), this);
        connect(act, &QAction::triggered, this, &SettingsFrame::addToTemplate);
        // Pairs each action with the text it inserts: "Add {TITLE}" puts in "{TITLE}". The frame
        // owns the actions, so they outlive the menus that show them.
        templateActions.append({act, QString("{%1}").arg(strToken)});
    }
    auto* actSeparator = new QAction(tr("Add folder separator"), this);
    connect(actSeparator, &QAction::triggered, this, &SettingsFrame::addToTemplate);
    // Output paths take "/" between folders on every system.
    templateActions.append({actSeparator, QStringLiteral("/")});

    // These keys drive the snapshot, Reset and the event filter. An option added here also needs
    // loading in init() and a branch in followProperty().
    snapshotKeys = QStringList{settingkeys::deleteSourceFile,    settingkeys::removeCompleted,
                               settingkeys::ifFileExist,         settingkeys::completeAction,
                               settingkeys::useFilenameTemplate, settingkeys::filenameTemplate,
                               settingkeys::procNumberUsage};
}

SettingsFrame::~SettingsFrame()
{
    delete ui;
}

void SettingsFrame::init(ProfilesModel* profilesModel, int tab)
{
    model = profilesModel;
    ui->audioFormat->init(model, settingkeys::profileId, this);
    ui->tabs->setCurrentIndex(tab == 1 ? 1 : 0);

    // Recorded before the controls load, so that no handler run by the loading can touch the
    // values Reset goes back to.
    snapshotValues.clear();
    for (const QString& strKey : std::as_const(snapshotKeys))
        snapshotValues.append(qApp->property(strKey.toUtf8().constData()));

    // Loading runs the handlers of what changes; each writes only a value that differs.
    ui->chkDeleteSource->setChecked(appProperty(settingkeys::deleteSourceFile).toBool());
    ui->chkDeleteComplete->setChecked(appProperty(settingkeys::removeCompleted).toBool());
    ui->cbIfExist->setCurrentIndex(shownChoice(settingkeys::ifFileExist));
    ui->cbCompleteAction->setCurrentIndex(shownChoice(settingkeys::completeAction));
    ui->grpUseTemplate->setChecked(appProperty(settingkeys::useFilenameTemplate).toBool());
    ui->cbTemplate->setEditText(appProperty(settingkeys::filenameTemplate).toString());

    const int nIdeal = QThread::idealThreadCount();
    // The range goes first, because the slider forces a value into the range it has at the time.
    ui->sldrProcNumber->setRange(1, nIdeal);
    ui->sldrProcNumber->setValue(shownProcNumber());
    ui->lblProcNumber->setText(QString::number(shownProcNumber()));
    ui->sldrProcNumber->setVisible(nIdeal > 1);

    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &SettingsFrame::buttonClicked);
    connect(ui->audioFormat, &AudioFormatFrame::changed, this, &SettingsFrame::updateButtons);
    connect(ui->outputFolder, &OutputFolderFrame::changed, this, &SettingsFrame::updateButtons);
    connect(ui->sldrProcNumber, &QSlider::valueChanged, this, &SettingsFrame::procNumberChanged);
    qApp->installEventFilter(this);
}

bool SettingsFrame::isChanged() const
{
    // Before init() no values are recorded, so the count is 0 and none of the window's own keys is
    // compared.
    const int nValues = qMin(snapshotKeys.size(), snapshotValues.size());
    for (int i = 0; i < nValues; ++i) {
        const QString& strKey = snapshotKeys[i];
        if (!sameValue(strKey, qApp->property(strKey.toUtf8().constData()), snapshotValues[i]))
            return true;
    }
    return ui->audioFormat->isChanged() || ui->outputFolder->isChanged();
}

void SettingsFrame::restore()
{
    const int nValues = qMin(snapshotKeys.size(), snapshotValues.size());
    for (int i = 0; i < nValues; ++i) {
        const QByteArray key = snapshotKeys[i].toUtf8();
        // Equal values keep the form they have, text or typed. A value unset at opening is an
        // invalid variant, and setting it removes the property again.
        if (!sameValue(snapshotKeys[i], qApp->property(key.constData()), snapshotValues[i]))
            qApp->setProperty(key.constData(), snapshotValues[i]);
    }
    ui->audioFormat->restore();
    ui->outputFolder->restore();
    // A property set to the value it holds sends no change event: line the controls up here.
    for (const QString& strKey : std::as_const(snapshotKeys))
        followProperty(strKey.toUtf8());
}

void SettingsFrame::on_chkDeleteSource_clicked()
{
    const bool bChecked = ui->chkDeleteSource->isChecked();
    if (bChecked != appProperty(settingkeys::deleteSourceFile).toBool())
        qApp->setProperty(settingkeys::deleteSourceFile, bChecked);
    updateButtons();
}

void SettingsFrame::on_chkDeleteComplete_clicked()
{
    const bool bChecked = ui->chkDeleteComplete->isChecked();
    if (bChecked != appProperty(settingkeys::removeCompleted).toBool())
        qApp->setProperty(settingkeys::removeCompleted, bChecked);
    updateButtons();
}

void SettingsFrame::on_cbIfExist_currentIndexChanged(int index)
{
    // Compared with the entry shown for the stored value, so that showing the first entry
    // for a value out of range does not write it.
    if (index >= 0 && index != shownChoice(settingkeys::ifFileExist))
        qApp->setProperty(settingkeys::ifFileExist, index);
    updateButtons();
}

void SettingsFrame::on_cbCompleteAction_currentIndexChanged(int index)
{
    // -1 means no entry is current. A stored 5 shows the first entry: index 0 leaves the 5 in
    // place, index 1 writes 1.
    if (index >= 0 && index != shownChoice(settingkeys::completeAction))
        qApp->setProperty(settingkeys::completeAction, index);
    updateButtons();
}

void SettingsFrame::on_btnTemplateAdd_clicked()
{
    auto* menu = new QMenu(this);
    for (const auto& action : std::as_const(templateActions))
        menu->addAction(action.first);
    // popup() returns at once, so the menu has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // pos() is relative to the button's parent, so this mapping fits only while the button is a
    // direct child of grpUseTemplate.
    menu->popup(ui->grpUseTemplate->mapToGlobal(ui->btnTemplateAdd->pos()));
}

void SettingsFrame::addToTemplate()
{
    const QObject* source = sender();
    if (!source)
        return;
    for (const auto& action : std::as_const(templateActions)) {
        if (action.first == source) {
            // Goes in at the cursor and replaces any selected text; the edit then reaches
            // on_cbTemplate_editTextChanged(), which stores the template. Adding {ALBUM}, the
            // separator and {TITLE} in turn builds {ALBUM}/{TITLE}.
            ui->cbTemplate->lineEdit()->insert(action.second);
            return;
        }
    }
}

void SettingsFrame::on_grpUseTemplate_clicked()
{
    const bool bChecked = ui->grpUseTemplate->isChecked();
    if (bChecked != appProperty(settingkeys::useFilenameTemplate).toBool())
        qApp->setProperty(settingkeys::useFilenameTemplate, bChecked);
    updateButtons();
}

void SettingsFrame::on_cbTemplate_editTextChanged(QString)
{
    const QString strTemplate = ui->cbTemplate->currentText();
    // Runs on each keystroke, and also when setEditText() loads or follows the property; then the
    // texts are equal and nothing is written.
    if (strTemplate != appProperty(settingkeys::filenameTemplate).toString())
        qApp->setProperty(settingkeys::filenameTemplate, strTemplate);
    updateButtons();
}

void SettingsFrame::updateButtons()
{
    btnReset->setVisible(isChanged());
}

void SettingsFrame::buttonClicked(QAbstractButton* button)
{
    switch (ui->buttonBox->buttonRole(button)) {
    case QDialogButtonBox::RejectRole:
        // Closing undoes nothing, since the properties were written as the controls changed.
        close();
        break;
    case QDialogButtonBox::ResetRole:
        restore();
        updateButtons();
        break;
    default:
        break;
    }
}

void SettingsFrame::procNumberChanged()
{
    const int nValue = ui->sldrProcNumber->value();
    ui->lblProcNumber->setText(QString::number(nValue));
    // On 8 cores a stored 0 shows as 8: with the slider at 8 the 0 stays, and moving to 5 writes
    // 5.
    if (nValue != shownProcNumber())
        qApp->setProperty(settingkeys::procNumberUsage, nValue);
    updateButtons();
}

bool SettingsFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of every object: the type goes first.
    if (event->type() == QEvent::DynamicPropertyChange && watched == qApp) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        // The keys of the two embedded frames are not in this list; their changes reach
        // updateButtons() through changed().
        if (snapshotKeys.contains(QString::fromUtf8(name))) {
            followProperty(name);
            updateButtons();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SettingsFrame::followProperty(const QByteArray& name)
{
    if (name == settingkeys::procNumberUsage) {
        const int nValue = shownProcNumber();
        if (ui->sldrProcNumber->value() != nValue)
            ui->sldrProcNumber->setValue(nValue);
    } else if (name == settingkeys::deleteSourceFile) {
        followBox(ui->chkDeleteSource, settingkeys::deleteSourceFile);
    } else if (name == settingkeys::removeCompleted) {
        followBox(ui->chkDeleteComplete, settingkeys::removeCompleted);
    } else if (name == settingkeys::ifFileExist) {
        followChoice(ui->cbIfExist, settingkeys::ifFileExist);
    } else if (name == settingkeys::completeAction) {
        followChoice(ui->cbCompleteAction, settingkeys::completeAction);
    } else if (name == settingkeys::useFilenameTemplate) {
        // A group box is not a QAbstractButton, so followBox() cannot take it.
        const bool bValue = appProperty(settingkeys::useFilenameTemplate).toBool();
        if (ui->grpUseTemplate->isChecked() != bValue)
            ui->grpUseTemplate->setChecked(bValue);
    } else if (name == settingkeys::filenameTemplate) {
        const QString strTemplate = appProperty(settingkeys::filenameTemplate).toString();
        // Setting the text moves the cursor to the end, so text the user is typing, which comes
        // back here unchanged, must be left alone.
        if (ui->cbTemplate->currentText() != strTemplate)
            ui->cbTemplate->setEditText(strTemplate);
    }
}
