#include "settingsminiframe.h"
#include "settingskeys.h"
#include "ui_SettingsMiniFrame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>

namespace {

// Read back from the preferences a bool is the text "true" or "false".
bool boolProperty(const char* key)
{
    return qApp->property(key).toBool();
}

// The user's click: the property takes the box's state when they differ.
void writeBox(const QCheckBox* box, const char* key)
{
    if (box->isChecked() != boolProperty(key))
        qApp->setProperty(key, box->isChecked());
}

// A change made elsewhere: setting the state emits no clicked(), so nothing is written back.
void followBox(QCheckBox* box, const char* key)
{
    const bool bValue = boolProperty(key);
    if (box->isChecked() != bValue)
        box->setChecked(bValue);
}

} // namespace

SettingsMiniFrame::SettingsMiniFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::SettingsMiniFrame)
{
    ui->setupUi(this);
    ui->audioFormat->setAutoApply(true);
    ui->outputFolder->init(settingkeys::outputFolder, settingkeys::toSourceFolder,
                           settingkeys::outputFolderList);
}

SettingsMiniFrame::~SettingsMiniFrame()
{
    delete ui;
}

void SettingsMiniFrame::setModel(ProfilesModel* profilesModel)
{
    model = profilesModel;
    if (!model)
        return;
    ui->audioFormat->init(model, settingkeys::profileId, nullptr);
    ui->chkDeleteSource->setChecked(boolProperty(settingkeys::deleteSourceFile));
    ui->chkDeleteComplete->setChecked(boolProperty(settingkeys::removeCompleted));
    qApp->installEventFilter(this);
}

void SettingsMiniFrame::on_chkDeleteSource_clicked()
{
    writeBox(ui->chkDeleteSource, settingkeys::deleteSourceFile);
}

void SettingsMiniFrame::on_chkDeleteComplete_clicked()
{
    writeBox(ui->chkDeleteComplete, settingkeys::removeCompleted);
}

bool SettingsMiniFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of every object: the type goes first.
    if (event->type() == QEvent::DynamicPropertyChange && watched == qApp) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name == settingkeys::deleteSourceFile)
            followBox(ui->chkDeleteSource, settingkeys::deleteSourceFile);
        else if (name == settingkeys::removeCompleted)
            followBox(ui->chkDeleteComplete, settingkeys::removeCompleted);
    }
    return QFrame::eventFilter(watched, event);
}
