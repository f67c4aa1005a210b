#include "mainwindow.h"
#include "ui_MainWindow.h"

#include "checkupdate.h"
#include "datafolder.h"
#include "mediafileinfo.h"
#include "metatypes.h"
#include "platform.h"
#include "profilesmodel.h"
#include "statusmodel.h"
#include "tagminiframe.h"

#include <QApplication>
#include <QBitArray>
#include <QCloseEvent>
#include <QDataStream>
#include <QDate>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QToolBar>

#include "exitdialog.h"
#include "waitingstopdialog.h"

namespace {

enum class OptionType { String, Bool, StringList, Int, Date };

struct Option
{
    const char* key;
    OptionType type;
};

// The options shared as application properties, in the order they are loaded.
const Option options[] = {
    {"output/profileId", OptionType::String},
    {"output/folder", OptionType::String},
    {"output/toSourceFolder", OptionType::Bool},
    {"output/folderList", OptionType::StringList},
    {"output/deleteSourceFile", OptionType::Bool},
    {"output/removeCompleted", OptionType::Bool},
    {"general/procNumberUsage", OptionType::Int},
    {"output/ifFileExist", OptionType::Int},
    {"output/completeAction", OptionType::Int},
    {"output/useFilenameTemplate", OptionType::Bool},
    {"output/filenameTemplate", OptionType::String},
    {"settings/checkUpdate", OptionType::Int},
    {"settings/versionToIgnore", OptionType::String},
    {"settings/lastCheckUpdate", OptionType::Date},
    {"settings/toolButtonStyle", OptionType::Int},
};

// The order in which the close saves them, in two groups around the custom profiles and
// the view toggles.
const char* const outputKeys[] = {
    "output/profileId", "output/folder", "output/toSourceFolder", "output/folderList",
    "general/procNumberUsage", "output/deleteSourceFile", "output/removeCompleted",
    "output/ifFileExist", "output/completeAction", "output/useFilenameTemplate",
    "output/filenameTemplate",
};
const char* const updateKeys[] = {
    "settings/checkUpdate", "settings/versionToIgnore", "settings/lastCheckUpdate",
    "settings/toolButtonStyle",
};

const char* const procNumberKey = "general/procNumberUsage";
// The INI format writes a group named "general" as its "General" and hands it back under
// that name, so a value saved by an earlier run is found only there.
const char* const procNumberReadKey = "General/procNumberUsage";

QString defaultOutputFolder()
{
    QString strMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (strMusic.isEmpty())
        strMusic = QDir::homePath() + QStringLiteral("/Music");
    return strMusic + QDir::separator() + QStringLiteral("Converted by ")
           + QCoreApplication::organizationName();
}

QVariant defaultValue(const QString& strKey)
{
    if (strKey == QLatin1String("output/folder"))
        return defaultOutputFolder();
    if (strKey == QLatin1String("output/folderList"))
        return QStringList{defaultOutputFolder()};
    if (strKey == QLatin1String("output/toSourceFolder")
        || strKey == QLatin1String("output/deleteSourceFile")
        || strKey == QLatin1String("output/removeCompleted")
        || strKey == QLatin1String("output/useFilenameTemplate"))
        return false;
    if (strKey == QLatin1String(procNumberKey))
        return QThread::idealThreadCount();
    if (strKey == QLatin1String("output/filenameTemplate"))
        return QStringLiteral("{ARTIST}%1{TRACK} - {TITLE}").arg(QDir::separator());
    if (strKey == QLatin1String("settings/versionToIgnore"))
        return QString();
    if (strKey == QLatin1String("settings/lastCheckUpdate"))
        return QDate();
    if (strKey == QLatin1String("output/profileId"))
        return QStringLiteral("");
    // "output/ifFileExist", "output/completeAction", "settings/checkUpdate",
    // "settings/toolButtonStyle"
    return 0;
}

// The stored value in the option's own type. The preferences hand back text for bools
// and numbers and a plain text for a one-entry list; text that does not parse counts as
// missing. Null when the value is missing or unusable.
QVariant typedValue(const QVariant& stored, OptionType type)
{
    if (!stored.isValid())
        return QVariant();
    const int typeId = stored.typeId();
    switch (type) {
    case OptionType::String:
        if (typeId == QMetaType::QString || typeId == QMetaType::QByteArray)
            return stored.toString();
        return QVariant();
    case OptionType::Bool: {
        if (typeId == QMetaType::Bool)
            return stored.toBool();
        const QString strText = stored.toString().trimmed().toLower();
        if (strText == QLatin1String("true") || strText == QLatin1String("1"))
            return true;
        if (strText == QLatin1String("false") || strText == QLatin1String("0"))
            return false;
        return QVariant();
    }
    case OptionType::StringList:
        if (typeId == QMetaType::QStringList)
            return stored.toStringList();
        if (typeId == QMetaType::QString)
            return QStringList{stored.toString()};
        return QVariant();
    case OptionType::Int: {
        if (typeId == QMetaType::Bool)
            return QVariant();
        bool bOk = false;
        const int nValue = stored.toString().trimmed().toInt(&bOk);
        return bOk ? QVariant(nValue) : QVariant();
    }
    case OptionType::Date: {
        if (typeId == QMetaType::QDate)
            return stored.toDate();
        if (typeId != QMetaType::QString)
            return QVariant();
        const QDate date = QDate::fromString(stored.toString().trimmed(), Qt::ISODate);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    }
    return QVariant();
}

// The number of sections a header state (QHeaderView::saveState) was saved with; -1 when
// the bytes are no header state.
int headerStateSections(const QByteArray& baState)
{
    QDataStream stream(baState);
    stream.setVersion(QDataStream::Qt_5_0);
    int nMarker = 0;
    int nVersion = -1;
    stream >> nMarker >> nVersion;
    if (stream.status() != QDataStream::Ok || nMarker != 0x00ff || nVersion != 0)
        return -1;
    int nOrientation = 0;
    int nOrder = 0;
    int nSortSection = 0;
    bool bSortShown = false;
    QList<int> lstVisual;
    QList<int> lstLogical;
    QBitArray hidden;
    QHash<int, int> hiddenSizes;
    int nLength = 0;
    int nSections = -1;
    stream >> nOrientation >> nOrder >> nSortSection >> bSortShown >> lstVisual >> lstLogical >> hidden
        >> hiddenSizes >> nLength >> nSections;
    return stream.status() == QDataStream::Ok ? nSections : -1;
}

} // namespace

bool MainWindow::bFirstShow = true;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , toolbarStyleGroup(this)
{
    QSettings settings;
    loadProperties(settings);

    ui->setupUi(this);
    initToolbar();
    ui->frameSettings->setLeftWidget(ui->tags);
    ui->frameSettings->setRightWidget(ui->settings);
    updateTitle();

    ffmpeg_init();
    sonquillRegisterMetaTypes();

    profilesModel = QSharedPointer<ProfilesModel>::create();
    makeDataFolder();
    profilesModel->readFromFile(customProfilesPath());
    ui->settings->setModel(profilesModel.data());

    statusModel = QSharedPointer<StatusModel>::create(profilesModel);
    // Batches start from the Start action, not from the queue's own count changes.
    statusModel->setStartAuto(false);
    statusModel->removeColumns(0, statusModel->columnCount());
    statusModel->insertColumn(0, QPreparedModel::FileNameRole);
    statusModel->insertColumn(1, QPreparedModel::FileSizeRole);
    statusModel->insertColumn(2, QPreparedModel::DurationRole);
    statusModel->insertColumn(3, QPreparedModel::WriteTagsTextRole);
    statusModel->insertColumn(4, StatusModel::StatusTextRole);

    ui->files->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->files->setModel(statusModel.data());
    QHeaderView* header = ui->files->header();
    header->resizeSection(0, 150);
    // A stored state of other columns would put their widths on these: it is left out.
    const QByteArray baHeader = settings.value("fileslist/header").toByteArray();
    if (headerStateSections(baHeader) != statusModel->columnCount() || !header->restoreState(baHeader))
        header->resizeSection(0, 150);
    ui->files->setIndentation(0);
    ui->files->installEventFilter(this);
    connect(ui->files->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateControls);

    ui->tags->setModel(statusModel.data());
    ui->tags->setSelectionModel(ui->files->selectionModel());

    initStatusBar();

    connect(ui->actExit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actToolbarImage, &QAction::triggered, this, &MainWindow::updateToolbar);
    connect(ui->actToolbarImageText, &QAction::triggered, this, &MainWindow::updateToolbar);
    connect(ui->actToolbarText, &QAction::triggered, this, &MainWindow::updateToolbar);
    updateToolbar();

    ui->actShowMiniSettings->setChecked(settings.value("mainWindow/showMiniSettings", true).toBool());
    on_actShowMiniSettings_triggered();
    ui->actShowStatus->setChecked(settings.value("mainWindow/showStatus", true).toBool());
    on_actShowStatus_triggered();

    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
    QCoreApplication::processEvents();

    const QRect rect = settings.value("mainWindow/geometryRect", QRect()).toRect();
    if (rect.isValid())
        setGeometry(rect);

    platform::setUnifiedTitleAndToolBar(this, true);
}

MainWindow::~MainWindow()
{
    delete ui;
}

StatusModel* MainWindow::queue() const
{
    return statusModel.data();
}

ProfilesModel* MainWindow::profiles() const
{
    return profilesModel.data();
}

void MainWindow::resetFirstShow()
{
    bFirstShow = true;
}

void MainWindow::loadProperties(QSettings& settings)
{
    QCoreApplication* app = QCoreApplication::instance();
    for (const Option& option : options) {
        const QString strKey = QLatin1String(option.key);
        QVariant stored = settings.value(strKey);
        if (!stored.isValid() && strKey == QLatin1String(procNumberKey))
            stored = settings.value(QLatin1String(procNumberReadKey));
        QVariant value = typedValue(stored, option.type);
        if (!value.isValid())
            value = defaultValue(strKey);
        app->setProperty(option.key, value);
    }
}

void MainWindow::saveSettings()
{
    const QCoreApplication* app = QCoreApplication::instance();
    QSettings settings;
    settings.setValue("mainWindow/geometryRect", geometry());
    settings.setValue("fileslist/header", ui->files->header()->saveState());
    for (const char* key : outputKeys) {
        // The earlier run's value stands under the name it was read back with; the new
        // one replaces it rather than adding a second section.
        if (qstrcmp(key, procNumberKey) == 0)
            settings.remove(QLatin1String(procNumberReadKey));
        settings.setValue(QLatin1String(key), app->property(key));
    }
    profilesModel->saveCustomProfiles(customProfilesPath());
    settings.setValue("mainWindow/showMiniSettings", ui->actShowMiniSettings->isChecked());
    settings.setValue("mainWindow/showStatus", ui->actShowStatus->isChecked());
    for (const char* key : updateKeys)
        settings.setValue(QLatin1String(key), app->property(key));
}

void MainWindow::updateTitle()
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" v")
                   + QCoreApplication::applicationVersion());
}

void MainWindow::show()
{
    QMainWindow::show();
    if (isVisible() && bFirstShow) {
        bFirstShow = false;
        checkForUpdate(false);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (statusModel->isInProgress()) {
        ExitDialog exitDialog(statusModel.toWeakRef(), this);
        if (exitDialog.exec() != QDialog::Accepted) {
            event->ignore();
            return;
        }
        WaitingStopDialog waitingDialog(statusModel.toWeakRef(), this);
        statusModel->stopAll(false);
        if (waitingDialog.exec() != QDialog::Accepted) {
            event->ignore();
            return;
        }
    }
    if (updateWindow)
        updateWindow->close();
    closing = true;
    saveSettings();
    event->accept();
}

void MainWindow::initToolbar()
{
    mainToolbar = addToolBar(tr("Main toolbar"));
    mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    mainToolbar->setFloatable(false);
    mainToolbar->setMovable(false);
    mainToolbar->addAction(ui->actAddFile);
    mainToolbar->addAction(ui->actAddFolder);
    mainToolbar->addAction(ui->actStart);
    mainToolbar->addAction(ui->actStop);
    mainToolbar->addAction(ui->actTrackProperties);
    mainToolbar->addAction(ui->actDelete);
    mainToolbar->addAction(ui->actDeleteComplete);
    mainToolbar->setIconSize(QSize(32, 32));

    toolbarStyleGroup.setExclusive(true);
    toolbarStyleGroup.addAction(ui->actToolbarImage);
    toolbarStyleGroup.addAction(ui->actToolbarImageText);
    toolbarStyleGroup.addAction(ui->actToolbarText);
    switch (qApp->property("settings/toolButtonStyle").toInt()) {
    case 1:
        ui->actToolbarImageText->setChecked(true);
        break;
    case 2:
        ui->actToolbarText->setChecked(true);
        break;
    default:
        ui->actToolbarImage->setChecked(true);
        break;
    }
}

void MainWindow::updateToolbar()
{
    Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
    int nStyle = 0;
    if (ui->actToolbarImageText->isChecked()) {
        style = Qt::ToolButtonTextUnderIcon;
        nStyle = 1;
    } else if (ui->actToolbarText->isChecked()) {
        style = Qt::ToolButtonTextOnly;
        nStyle = 2;
    }
    mainToolbar->setToolButtonStyle(style);
    qApp->setProperty("settings/toolButtonStyle", nStyle);
}

void MainWindow::initStatusBar()
{
    lblStatus.setMinimumWidth(200);
    lblStatus.setContentsMargins(5, 0, 0, 0);
    ui->statusBar->addWidget(&lblStatus, 0);

    progressBar.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progressBar.setTextVisible(false);
    statusStack.addWidget(&progressBar);
    statusStack.addWidget(&lblIdle);
    ui->statusBar->addWidget(&statusStack, 1);

    lblFilesLeft.setMinimumWidth(200);
    ui->statusBar->addWidget(&lblFilesLeft, 0);

    QFont font = lblStatus.font();
    font.setPixelSize(11);
    lblStatus.setFont(font);
    lblFilesLeft.setFont(font);
}

void MainWindow::on_actShowMiniSettings_triggered()
{
    ui->frameSettings->setVisible(ui->actShowMiniSettings->isChecked());
}

void MainWindow::on_actShowStatus_triggered()
{
    ui->statusBar->setVisible(ui->actShowStatus->isChecked());
}

// The batch control, the list actions, adding files and the secondary windows are reached
// through these; they do nothing yet.

void MainWindow::on_actAddFile_triggered()
{
}

void MainWindow::on_actAddFolder_triggered()
{
}

void MainWindow::on_actSelectAll_triggered()
{
}

void MainWindow::updateControls()
{
}

void MainWindow::on_actDelete_triggered()
{
}

void MainWindow::on_actDeleteComplete_triggered()
{
}

void MainWindow::on_actLocateSource_triggered()
{
}

void MainWindow::on_actLocateOutput_triggered()
{
}

void MainWindow::on_actTrackProperties_triggered()
{
}

void MainWindow::on_actAbout_triggered()
{
}

void MainWindow::checkForUpdate(bool bManual)
{
    Q_UNUSED(bManual);
}

void MainWindow::checkForUpdate()
{
    checkForUpdate(true);
}

void MainWindow::on_actDeleteAll_triggered()
{
}
