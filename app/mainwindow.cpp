/*
 * Ties the queue, the profiles and the option panels together in the main window. Files reach the
 * queue through appendList(), startConversion() copies the options from properties of the
 * application object into it, and its signals lead back to updateControls(), which derives the
 * state of actions and status bar afresh. The secondary windows mostly run without blocking and
 * delete themselves on closing; the update window is tracked so that one exists at a time. Closing
 * settles a running batch first and saves the settings afterwards.
 */
#include "mainwindow.h"
#include "mainwindow_testing.h"
#include "ui_MainWindow.h"

#include "aboutframe.h"
#include "adddropframe.h"
#include "addfolderframe.h"
#include "checkupdate.h"
#include "customprofilesaver.h"
#include "datafolder.h"
#include "filetypefilter.h"
#include "filetypes.h"
#include "foldertools.h"
#include "headerstate.h"
#include "mediafileinfo.h"
#include "mediainfoframe.h"
#include "metatypes.h"
#include "modalwindow.h"
#include "notaddedtext.h"
#include "ownfiles.h"
#include "platform.h"
#include "profilesmodel.h"
#include "settingsframe.h"
#include "statusmodel.h"
#include "storedoptions.h"
#include "tagminiframe.h"
#include "typedfilenames.h"
#include "unreadsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QToolBar>
#include <QUrl>

#include "exitdialog.h"
#include "settingskeys.h"
#include "waitingstopdialog.h"

namespace {

bool bFirstShow = true; // no window of this run has been shown yet

} // namespace

// The order of the steps matters: the options are loaded before initToolbar() reads the toolbar
// style, the models exist before the views get them, and the stored visibility and geometry are
// applied once the widgets stand.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , toolbarStyleGroup(this)
    , strSettingsUnread(keepUnreadSettings())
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
    initExtensionFilter();

    profilesModel = QSharedPointer<ProfilesModel>::create();
    makeDataFolder();
    profilesModel->readFromFile(customProfilesPath());
    // Created after the file has been read, so the saver meets only the changes made later.
    auto* saver = new CustomProfileSaver(profilesModel.data(), customProfilesPath());
    connect(saver, &CustomProfileSaver::saveFailed, this, &MainWindow::reportUnsaved);
    ui->settings->setModel(profilesModel.data());

    statusModel = QSharedPointer<StatusModel>::create(profilesModel);
    // Changes of rows and of data all end in updateControls(), so the actions follow the queue
    // without further calls.
    connect(statusModel.data(), &StatusModel::rowsInserted, this, &MainWindow::rowCountChanged);
    connect(statusModel.data(), &StatusModel::rowsRemoved, this, &MainWindow::rowCountChanged);
    connect(statusModel.data(), &StatusModel::conversionSessionFinished, this,
            &MainWindow::conversionSessionFinished);
    connect(statusModel.data(), &StatusModel::dataChanged, this, &MainWindow::dataChanged);
    connect(statusModel.data(), &StatusModel::workFilesUnnoted, this, &MainWindow::reportUnnoted);
    // Batches start from the Start action, not from the queue's own count changes.
    statusModel->setStartAuto(false);
    // The columns the model brings along give way to the five shown here. This must be settled
    // before the stored header state is compared with the column count below.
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
    const QByteArray baHeader = settings.value(settingkeys::filesListHeader).toByteArray();
    // The count is tested first, so with five columns a state saved with four is not handed to
    // restoreState() at all. Bytes that are no header state give -1 and end the same way.
    if (headerStateSections(baHeader) != statusModel->columnCount()
        || !header->restoreState(baHeader))
        header->resizeSection(0, 150);
    ui->files->setIndentation(0);
    ui->files->installEventFilter(this);
    // setModel() gives the view a new selection model, so this connection and the tag panel's
    // share of it must come after that call.
    connect(ui->files->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateControls);

    ui->tags->setModel(statusModel.data());
    ui->tags->setSelectionModel(ui->files->selectionModel());

    initStatusBar();
    setAcceptDrops(true);
    // Called by hand for the empty queue, as no signal has arrived yet to set the actions and the
    // status texts.
    rowCountChanged();

    connect(ui->actExit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actStart, &QAction::triggered, this, &MainWindow::startConversion);
    connect(ui->actStop, &QAction::triggered, this, &MainWindow::stopConversion);
    // showSettings() and checkForUpdate() are overloaded; qOverload<>() picks the version without
    // parameters.
    connect(ui->actSettings, &QAction::triggered, this, qOverload<>(&MainWindow::showSettings));
    // triggered(bool) hands over false, which would make the menu's check an automatic one.
    connect(ui->actCheckUpdate, &QAction::triggered, this,
            qOverload<>(&MainWindow::checkForUpdate));
    // updateToolbar() looks at which action is checked, not at which one sent the signal, so the
    // three can share it.
    connect(ui->actToolbarImage, &QAction::triggered, this, &MainWindow::updateToolbar);
    connect(ui->actToolbarImageText, &QAction::triggered, this, &MainWindow::updateToolbar);
    connect(ui->actToolbarText, &QAction::triggered, this, &MainWindow::updateToolbar);
    updateToolbar();

    ui->actShowMiniSettings->setChecked(
        settings.value(settingkeys::showMiniSettings, settingkeys::showMiniSettingsDefault)
            .toBool());
    // setChecked() does not emit triggered(), so the slot is called by hand to apply the stored
    // choice. The same goes for the status bar below.
    on_actShowMiniSettings_triggered();
    ui->actShowStatus->setChecked(
        settings.value(settingkeys::showStatus, settingkeys::showStatusDefault).toBool());
    on_actShowStatus_triggered();

    // The same actions serve the toolbar and the menus; this keeps their icons out of the menus.
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
    QCoreApplication::processEvents();

    const QRect rect = settings.value(settingkeys::mainWindowGeometry, QRect()).toRect();
    // With nothing stored, the default QRect() is not valid and the window keeps its own size and
    // place.
    if (rect.isValid())
        setGeometry(rect);

    platform::setUnifiedTitleAndToolBar(this, true);
}

MainWindow::~MainWindow()
{
    // Nothing the window listens to may reach it while it is taken apart: the queue goes
    // after the labels. The secondary windows (the update window among them) look at the
    // queue and the profiles, which go with the members, before the children: they go first.
    disconnect(statusModel.data(), nullptr, this, nullptr);
    disconnect(ui->files->selectionModel(), nullptr, this, nullptr);
    // A QPointer turns null when deleting one window also destroys another one in the list, which
    // the loop below then skips.
    QList<QPointer<QWidget>> lstWindows;
    // Only direct children that are windows are collected; embedded widgets such as the panels are
    // left to the usual destruction of children.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow())
            lstWindows << child;
    for (const QPointer<QWidget>& window : std::as_const(lstWindows)) {
        if (!window)
            continue;
        // Otherwise the destroyed() signal of the update window would reach destroyModalWidget(),
        // which can open a new window while this one is being taken apart.
        disconnect(window, nullptr, this, nullptr);
        delete window.data();
    }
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

// Makes the next show() act as the first of the run again, with the sweep and the automatic update
// check.
void mainwindow::resetFirstShow()
{
    bFirstShow = true;
}

void MainWindow::loadProperties(QSettings& settings)
{
    loadOptions(settings);
}

void MainWindow::saveSettings()
{
    QSettings settings;
    settings.setValue(settingkeys::mainWindowGeometry, geometry());
    settings.setValue(settingkeys::filesListHeader, ui->files->header()->saveState());
    saveOptions(settings, true);
    // Failures are gathered and told together at the end, so a profile file that cannot be written
    // does not keep the settings from being saved.
    QStringList lstUnsaved;
    QString strWhy;
    if (!profilesModel->saveCustomProfiles(customProfilesPath(), &strWhy))
        lstUnsaved << tr("The custom profiles could not be saved in %1: %2.")
                          .arg(QDir::toNativeSeparators(customProfilesPath()), strWhy);
    settings.setValue(settingkeys::showMiniSettings, ui->actShowMiniSettings->isChecked());
    settings.setValue(settingkeys::showStatus, ui->actShowStatus->isChecked());
    saveOptions(settings, false);
    // Written now, where a failure can still be told.
    settings.sync();
    // sync() returns nothing; whether the writing worked is read from status().
    if (settings.status() != QSettings::NoError)
        lstUnsaved << tr("The settings could not be saved in %1.")
                          .arg(QDir::toNativeSeparators(settings.fileName()));
    if (!lstUnsaved.isEmpty())
        warn(tr("Settings"), lstUnsaved.join(QStringLiteral("\n\n")));
}

void MainWindow::updateTitle()
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" v")
                   + QCoreApplication::applicationVersion());
}

// QWidget::show() is not virtual: a call through a QWidget pointer shows the window without the
// steps below.
void MainWindow::show()
{
    QMainWindow::show();
    if (isVisible() && !strSettingsUnread.isEmpty()) {
        notify(QStringLiteral("unreadSettingsMessage"), tr("Settings"), strSettingsUnread);
        // Emptied so that a later show() does not repeat the message.
        strSettingsUnread.clear();
    }
    // The flag belongs to the process and not to the window, so a second main window in the same
    // run starts neither the sweep nor the check.
    if (isVisible() && bFirstShow) {
        bFirstShow = false;
        // What killed runs left goes once the window is up, on a thread that the exit does
        // not wait for: a folder they wrote into may be a network share that answers slowly
        // or not at all.
        ownfiles::sweepDeadRunsLater();
        checkForUpdate(false);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running batch takes two dialogs: the first asks, the second waits for the queue to stop.
    // Refusing either one keeps the program open, but after the second the batch has already been
    // told to stop.
    if (statusModel->isInProgress()) {
        ExitDialog exitDialog(statusModel.toWeakRef(), this);
        modalwindow::prepare(&exitDialog, exitDialog.windowFlags(), Qt::ApplicationModal);
        if (exitDialog.exec() != QDialog::Accepted) {
            event->ignore();
            return;
        }
        WaitingStopDialog waitingDialog(statusModel.toWeakRef(), this);
        modalwindow::prepare(&waitingDialog, waitingDialog.windowFlags(),
                             waitingDialog.windowModality());
        // The stop is requested before exec(), whose event loop then runs while the queue winds
        // down.
        statusModel->stopAll(false);
        if (waitingDialog.exec() != QDialog::Accepted) {
            event->ignore();
            return;
        }
    }
    if (updateWindow)
        updateWindow->close();
    // From here on showModalWidget() opens nothing, so the destroyed() signal of the update window
    // cannot bring up another one while the program ends.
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

    // Checking one style unchecks the others, which lets updateToolbar() test them one after
    // another.
    toolbarStyleGroup.setExclusive(true);
    toolbarStyleGroup.addAction(ui->actToolbarImage);
    toolbarStyleGroup.addAction(ui->actToolbarImageText);
    toolbarStyleGroup.addAction(ui->actToolbarText);
    // The numbers are those updateToolbar() writes: 0 for icons, 1 for icons with text, 2 for text
    // alone. A missing or unknown value falls back to icons.
    switch (qApp->property(settingkeys::toolButtonStyle).toInt()) {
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
    qApp->setProperty(settingkeys::toolButtonStyle, nStyle);
}

void MainWindow::initStatusBar()
{
    lblStatus.setObjectName(QStringLiteral("lblStatus"));
    statusStack.setObjectName(QStringLiteral("statusStack"));
    progressBar.setObjectName(QStringLiteral("progressBar"));
    lblIdle.setObjectName(QStringLiteral("lblIdle"));
    lblFilesLeft.setObjectName(QStringLiteral("lblFilesLeft"));
    lblStatus.setMinimumWidth(200);
    lblStatus.setContentsMargins(5, 0, 0, 0);
    // addWidget() makes the status bar the parent of this label, which is still a member of the
    // window. Members are destroyed before the window's children and take themselves out of their
    // parent, so nothing is deleted twice.
    ui->statusBar->addWidget(&lblStatus, 0);

    progressBar.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progressBar.setTextVisible(false);
    // The order of adding fixes the page numbers that updateStatus() switches by: 0 is the
    // progress bar, 1 the idle label.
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

// setupUi() connects the slots named on_..._triggered by their names, so renaming such a slot or
// its action undoes the connection without a compile error.
void MainWindow::on_actShowMiniSettings_triggered()
{
    ui->frameSettings->setVisible(ui->actShowMiniSettings->isChecked());
}

void MainWindow::on_actShowStatus_triggered()
{
    ui->statusBar->setVisible(ui->actShowStatus->isChecked());
}

// Batch control and status display

int MainWindow::filesLeft() const
{
    // Only successful rows are subtracted, so failed ones still count as left and keep Start
    // available: 10 rows with 6 done and 1 failed leave 4.
    return statusModel->rowCount() - statusModel->getTotalSuccessfulCount();
}

// Checks folder and format before touching the queue, then queues the rows, hands over the options
// and starts. The options are read anew each time, so a change made since the last batch takes
// effect now.
void MainWindow::startConversion()
{
    if (statusModel->isInProgress())
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    const QString strProfileId = app->property(settingkeys::profileId).toString();
    const QString strFolder = app->property(settingkeys::outputFolder).toString();
    const bool bToSourceFolder = app->property(settingkeys::toSourceFolder).toBool();

    // An output folder is needed only when the results do not go beside their sources.
    if (!bToSourceFolder && strFolder.isEmpty()) {
        warn(tr("Output folder"), tr("Output folder is not specified.\nPlease, specify it."));
        return;
    }
    // A profile id the model does not know would fail every row the batch converts.
    if (!profilesModel->idIndex.value(strProfileId).isValid()) {
        warn(tr("Output format"), tr("Output format is not specified.\nPlease, specify it."));
        return;
    }

    // queueRow() answers for each row whether it was taken, and the number taken decides below
    // whether a session starts.
    int nQueued = 0;
    for (int row = 0; row < statusModel->rowCount(); ++row)
        if (statusModel->queueRow(statusModel->index(row, 0), strProfileId, strFolder,
                                  bToSourceFolder))
            ++nQueued;
    // A session without rows would end at once, and its end may close the program.
    if (nQueued == 0)
        return;

    // A copy of the queue's present options is changed, so fields not assigned below keep their
    // values.
    BatchOptions options = *statusModel;
    options.deleteSourceFile = app->property(settingkeys::deleteSourceFile).toBool();
    options.removeCompleted = app->property(settingkeys::removeCompleted).toBool();
    // Only 0 and 1 are taken over; another number leaves the present choice. A property that was
    // never set reads as 0.
    const int nIfFileExist = app->property(settingkeys::ifFileExist).toInt();
    if (nIfFileExist == 0 || nIfFileExist == 1)
        options.ifFileExist = nIfFileExist;
    options.useFilenameTemplate = app->property(settingkeys::useFilenameTemplate).toBool();
    options.filenameTemplate = app->property(settingkeys::filenameTemplate).toString();
    options.forbiddenCharReplacement = QString();
    options.limitProcesses = true;
    // Taken from 1 up to Qt's ideal thread count: on a machine where that is 8, a stored 0 or 12
    // leaves maxProcesses as it was.
    const int nProcesses = app->property(settingkeys::procNumberUsage).toInt();
    if (nProcesses >= 1 && nProcesses <= QThread::idealThreadCount())
        options.maxProcesses = nProcesses;
    // The cast picks the BatchOptions part of the queue, so the assignment replaces the options
    // and leaves the rows alone.
    static_cast<BatchOptions&>(*statusModel) = options;

    statusModel->start();
    updateControls();
}

void MainWindow::stopConversion()
{
    if (statusModel->isInProgress())
        statusModel->stopAll(false);
}

void MainWindow::conversionSessionFinished(int nSuccess, int nError)
{
    Q_UNUSED(nSuccess);
    Q_UNUSED(nError);
    // The action is still disabled here, and a disabled action does not trigger.
    if (QCoreApplication::instance()->property(settingkeys::removeCompleted).toBool())
        on_actDeleteComplete_triggered();
    updateControls();
    // With the complete action set to 1 the window closes by itself, unless rows failed: then it
    // stays open and the errors can be read.
    if (QCoreApplication::instance()->property(settingkeys::completeAction).toInt() == 1
        && statusModel->getTotalErrorCount() == 0)
        close();
    // Qt shows the alert for up to 5000 ms, and not at all if the window is already the active
    // one.
    QApplication::alert(this, 5000);
}

void MainWindow::rowCountChanged()
{
    updateControls();
}

// The range is ignored: a change to a single cell refreshes the actions and the status as a whole,
// so updateControls() should stay cheap.
void MainWindow::dataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    Q_UNUSED(topLeft);
    Q_UNUSED(bottomRight);
    updateControls();
}

void MainWindow::updateStatus()
{
    if (!statusModel)
        return;
    const int nLeft = filesLeft();
    if (statusModel->isInProgress()) {
        // The range is taken when the bar first shows in a session; only the value moves.
        if (statusStack.currentIndex() != 0) {
            progressBar.setRange(statusModel->progressMin(), statusModel->progressMax());
            statusStack.setCurrentIndex(0);
        }
        progressBar.setValue(statusModel->progress());
        lblStatus.setText(tr("Conversion is in progress"));
    } else {
        // Going back to the idle page is also what makes the next session take a fresh progress
        // range, because the branch above tests the page shown.
        if (statusStack.currentIndex() != 1)
            statusStack.setCurrentIndex(1);
        lblStatus.setText(nLeft > 0 ? tr("Ready to convert") : tr("Add files to convert"));
    }
    if (nLeft > 0) {
        // The count is passed as %n, so that a translation can choose its plural form.
        lblFilesLeft.setText(tr("%n files to convert", "status : count", nLeft));
        platform::setBadgeLabel(QStringLiteral("%1").arg(nLeft));
    } else {
        lblFilesLeft.setText(tr("No files to convert"));
        platform::setBadgeLabel(QString());
    }
}

// Works everything out from the queue and the selection and remembers nothing itself, so it may be
// called after any change and as often as needed.
void MainWindow::updateControls()
{
    updateStatus();
    if (!statusModel)
        return;
    const bool bIdle = !statusModel->isInProgress();
    const int nRows = statusModel->rowCount();
    const QItemSelectionModel* selection = ui->files->selectionModel();
    // While a batch runs nothing counts as selected, which disables deleting, properties and both
    // locate actions in one go.
    const bool bSelection = bIdle && selection->hasSelection();

    bool bLocateSource = false;
    bool bLocateOutput = false;
    if (bSelection) {
        // The list holds one index per fully selected row. The locate actions work on a single
        // file, so with two or more rows both stay disabled.
        const QModelIndexList lstRows = selection->selectedRows(0);
        if (lstRows.size() == 1) {
            const QModelIndex& indx = lstRows.first();
            bLocateSource = !indx.data(QPreparedModel::FilePathRole).toString().isEmpty();
            // The file the conversion wrote, which a template or a numbered name can put
            // elsewhere than the output folder (empty for rows written beside the source).
            bLocateOutput = indx.data(StatusModel::StateRole).toInt() == StatusModel::Complete
                            && !indx.data(StatusModel::OutputFileRole).toString().isEmpty();
        }
    }

    ui->tags->setEnabled(bIdle);
    ui->settings->setEnabled(bIdle);
    ui->actStart->setEnabled(bIdle && filesLeft() > 0);
    ui->actStop->setEnabled(!bIdle);
    ui->actAddFile->setEnabled(bIdle);
    ui->actAddFolder->setEnabled(bIdle);
    ui->actSettings->setEnabled(bIdle);
    ui->actDelete->setEnabled(bSelection);
    ui->actTrackProperties->setEnabled(bSelection);
    ui->actDeleteAll->setEnabled(bIdle && nRows > 0);
    ui->actSelectAll->setEnabled(bIdle && nRows > 0);
    ui->actDeleteComplete->setEnabled(bIdle && statusModel->getTotalSuccessfulCount() > 0);
    ui->actLocateSource->setEnabled(bLocateSource);
    ui->actLocateOutput->setEnabled(bLocateOutput);
}

// Batch list actions

void MainWindow::on_actSelectAll_triggered()
{
    const int nRows = statusModel->rowCount();
    const int nColumns = statusModel->columnCount();
    // An empty table would give the lower right corner row or column -1, which is no valid index.
    if (nRows == 0 || nColumns == 0)
        return;
    const QItemSelection all(statusModel->index(0, 0), statusModel->index(nRows - 1, nColumns - 1));
    // One range from corner to corner changes the selection in a single step, so updateControls()
    // is not run for row after row.
    ui->files->selectionModel()->select(all, QItemSelectionModel::Select);
}

void MainWindow::on_actDelete_triggered()
{
    // Plain indexes would go stale: with rows 1 and 3 selected, removing row 1 moves the old row 4
    // to place 3, and that one would be deleted next.
    QList<QPersistentModelIndex> lstRows;
    for (const QModelIndex& indx : ui->files->selectionModel()->selectedRows(0))
        lstRows << QPersistentModelIndex(indx);
    // The persistent indexes follow the earlier removals.
    for (const QPersistentModelIndex& indx : lstRows)
        if (indx.isValid())
            statusModel->removeRows(indx.row(), 1, QModelIndex());
}

void MainWindow::on_actDeleteAll_triggered()
{
    if (statusModel->rowCount() > 0)
        statusModel->removeRows(0, statusModel->rowCount(), QModelIndex());
}

void MainWindow::on_actDeleteComplete_triggered()
{
    // Runs from the last row up, so a removal shifts only rows already looked at: taking out row 5
    // leaves rows 0 to 4 in place.
    for (int row = statusModel->rowCount() - 1; row >= 0; --row)
        if (statusModel->index(row, 0).data(StatusModel::StateRole).toInt()
            == StatusModel::Complete)
            statusModel->removeRows(row, 1, QModelIndex());
}

void MainWindow::on_actLocateSource_triggered()
{
    const QModelIndexList lstRows = ui->files->selectionModel()->selectedRows(0);
    // The same condition under which updateControls() enables the action; with another number of
    // rows nothing happens.
    if (lstRows.size() == 1)
        locate(lstRows.first().data(QPreparedModel::FilePathRole).toString());
}

void MainWindow::on_actLocateOutput_triggered()
{
    const QModelIndexList lstRows = ui->files->selectionModel()->selectedRows(0);
    if (lstRows.size() == 1)
        locate(lstRows.first().data(StatusModel::OutputFileRole).toString());
}

void MainWindow::locate(const QString& strPath)
{
    // The path is captured by value, because the answer may arrive after this method has returned.
    platform::showInFolder(strPath, this, [this, strPath](const QString& strWhy) {
        const QString strText =
            tr("%1 could not be shown: %2").arg(QDir::toNativeSeparators(strPath), strWhy);
        // Not modal: the file manager's answer comes whenever it comes.
        notify(QStringLiteral("locateMessage"), tr("Locate"), strText);
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->files && event->type() == QEvent::ContextMenu) {
        const QPoint globalPos = static_cast<QContextMenuEvent*>(event)->globalPos();
        // indexAt() counts from the viewport, which begins below the header, so the global
        // position is mapped to the viewport and not to the list.
        const QModelIndex indx =
            ui->files->indexAt(ui->files->viewport()->mapFromGlobal(globalPos));
        if (indx.isValid() && ui->files->selectionModel()->hasSelection()) {
            auto* menu = new QMenu(this);
            // popup() returns at once, so the menu cannot live on the stack and deletes itself
            // when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(ui->actLocateSource);
            menu->addAction(ui->actLocateOutput);
            menu->addAction(ui->actTrackProperties);
            menu->addAction(ui->actDelete);
            menu->popup(globalPos);
        }
        // The event ends here even if no menu was opened, so the list does not handle it a second
        // time.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Adding files

void MainWindow::initExtensionFilter()
{
    // Taken once at the start. The file dialog and the folder window use the filter text, the drop
    // scan and the type check use the patterns, and both come from the same tables.
    const FileTypeFilter filter = fileTypeFilter();
    audioPatterns = filter.lstAudio;
    videoPatterns = filter.lstVideo;
    allPatterns = filter.lstAll;
    fileFilter = filter.strFilter;
}

void MainWindow::on_actAddFile_triggered()
{
    const QSettings settings;
    const QString strLastFilter = settings.value(settingkeys::lastFileFilter).toString();
    const QString strLastDir =
        settings.value(settingkeys::lastFileDir, settingkeys::musicFolder()).toString();

    // Opened in the home folder and moved to the last one once that answered: it may lie on a
    // share that stopped answering, and Qt's dialog looks at its folder on this thread.
    auto* dialog = new QFileDialog(this, tr("Add files"), QDir::homePath(), fileFilter);
    // Qt's own dialog matches the patterns in any letter case, as the folder scan does;
    // the desktop's dialogs would hide SONG.MP3 from "*.mp3".
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    modalwindow::prepare(dialog, dialog->windowFlags(), Qt::WindowModal);
    // The dialog reports its filter by the label it shows, but selects one only by its whole
    // entry, patterns and all.
    if (!strLastFilter.isEmpty()) {
        // A stored "MP3 files" finds the entry "MP3 files (*.mp3)". The added bracket keeps a
        // label from matching a longer one that begins with it.
        for (const QString& strEntry : dialog->nameFilters())
            if (strEntry == strLastFilter
                || strEntry.startsWith(strLastFilter + QStringLiteral(" ("))) {
                dialog->selectNameFilter(strEntry);
                break;
            }
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &MainWindow::addFilesSelected);
    dialog->show();
    lookForNearestExistingFolder(dialog, strLastDir, [dialog](const QString& strFound) {
        // Unless the user went elsewhere meanwhile.
        if (!strFound.isEmpty() && dialog->directory().absolutePath() == QDir::homePath())
            dialog->setDirectory(strFound);
    });
}

void MainWindow::addFilesSelected(QStringList lst)
{
    QSettings settings;
    if (!lst.isEmpty()) {
        QString strFolder = QFileInfo(lst.first()).absolutePath();
        // absolutePath() ends in a slash only for a root folder: "/music" is stored as "/music/",
        // while "/" is not doubled.
        if (!strFolder.endsWith(QLatin1Char('/')))
            strFolder += QLatin1Char('/');
        settings.setValue(settingkeys::lastFileDir, strFolder);
    }
    QStringList lstMissing;
    // sender() is the dialog when its signal led here. After a direct call the cast gives null,
    // and the filter and the typed names are passed over.
    if (const auto* dialog = qobject_cast<const QFileDialog*>(sender())) {
        settings.setValue(settingkeys::lastFileFilter, dialog->selectedNameFilter());
        // With a file of the list selected, the dialog hands back its selection alone: a
        // typed name its filter hides, or one that names no file, would be lost unsaid.
        for (const QString& strPath : typedFileNames(*dialog)) {
            const QFileInfo info(strPath);
            if (info.isDir() || lst.contains(strPath))
                continue;
            if (info.exists())
                lst << strPath;
            else
                lstMissing << strPath;
        }
    }
    // The dialog shows only the accepted types, yet takes any name typed into it.
    const FileTypes types(allPatterns);
    // The files are sorted by type after the typed names have joined the list, so those pass the
    // same test. Both lists keep the given order.
    QStringList lstAccepted;
    QStringList lstUnsupported;
    for (const QString& strPath : std::as_const(lst))
        (types.accepts(strPath) ? lstAccepted : lstUnsupported).append(strPath);
    appendList(lstAccepted);
    reportNotAdded(lstUnsupported, lstMissing);
}

void MainWindow::appendList(QStringList lst)
{
    // The row count is read again for each path, so every file is put at the end and the order of
    // the list is kept.
    for (const QString& strPath : lst)
        statusModel->insertRow(statusModel->rowCount(), strPath);
}

void MainWindow::on_actAddFolder_triggered()
{
    showAddFolder(QStringList());
}

// Serves the menu, with an empty list, as well as dropped folders. The files found come back
// through addFiles to appendList().
void MainWindow::showAddFolder(QStringList lstFolders)
{
    auto* frame = new AddFolderFrame(lstFolders, fileFilter, settingkeys::musicFolder(), this);
    modalwindow::prepare(frame, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint,
                         Qt::WindowModal);
    placeOver(frame);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    connect(frame, &AddFolderFrame::addFiles, this, &MainWindow::appendList);
    connect(frame, &AddFolderFrame::unsupportedFiles, this, &MainWindow::reportUnsupported);
    frame->show();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Drops are refused during a batch, in line with the add actions, which updateControls()
    // disables for that time.
    if ((event->possibleActions() & Qt::CopyAction) && event->mimeData()->hasUrls()
        && !statusModel->isInProgress()) {
        // Fixed to copying, since accepting a move would let the source of the drag remove its
        // files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!(event->possibleActions() & Qt::CopyAction) || !event->mimeData()->hasUrls())
        return;
    QStringList lstPaths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // toLocalFile() is empty for a URL that names no local file, such as a web link, and such
        // entries are passed over.
        const QString strPath = url.toLocalFile();
        if (!strPath.isEmpty())
            lstPaths << strPath;
    }
    if (!lstPaths.isEmpty()) {
        auto* frame = new AddDropFrame;
        // A window without a parent is modal to nothing until it is given one.
        modalwindow::prepare(frame, Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint,
                             Qt::WindowModal, this);
        placeOver(frame);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        connect(frame, &AddDropFrame::finished, this, &MainWindow::dropScanFinished);
        connect(frame, &AddDropFrame::unsupportedFiles, this, &MainWindow::reportUnsupported);
        // The signals are connected before the paths are handed over, so even an immediate result
        // is received.
        frame->init(lstPaths, allPatterns);
        frame->show();
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MainWindow::dropScanFinished(QStringList lstFiles, QStringList lstFolders)
{
    // Dropped files join the queue directly, whereas folders go on to the folder window.
    appendList(lstFiles);
    if (!lstFolders.isEmpty())
        showAddFolder(lstFolders);
}

void MainWindow::reportUnsupported(QStringList lstFiles)
{
    reportNotAdded(lstFiles, QStringList());
}

void MainWindow::reportNotAdded(const QStringList& lstUnsupported, const QStringList& lstMissing)
{
    // Two empty lists mean that everything was added, so no message appears.
    if (lstUnsupported.isEmpty() && lstMissing.isEmpty())
        return;
    const QString strText = notAddedText(lstUnsupported, lstMissing);
    auto* box =
        new QMessageBox(QMessageBox::Information, tr("Add files"), strText, QMessageBox::Ok, this);
    // A file's name is its text, whatever markup it looks like.
    box->setTextFormat(Qt::PlainText);
    modalwindow::prepare(box, box->windowFlags(), Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown without a loop of its own: it comes from the ends of dialogs and scans.
    box->show();
}

void MainWindow::reportUnsaved(QString strWhy)
{
    const QString strText =
        tr("The custom profiles could not be saved in %1: %2.\nSonquill tries again at the next "
           "change, and when it closes.")
            .arg(QDir::toNativeSeparators(customProfilesPath()), strWhy);
    // Not modal: it comes from the editor's own change.
    notify(QStringLiteral("unsavedMessage"), tr("Custom profiles"), strText);
}

void MainWindow::reportUnnoted(QString strText)
{
    // Not modal: the batch goes on while it is read.
    notify(QStringLiteral("unnotedMessage"), tr("Work files"), strText);
}

// Secondary windows

void MainWindow::notify(const QString& strName, const QString& strTitle, const QString& strText)
{
    // Created on the heap because show() returns at once and the box outlives this call. A second
    // report opens a second box.
    auto* box = new QMessageBox(QMessageBox::Warning, strTitle, strText, QMessageBox::Ok, this);
    box->setObjectName(strName);
    // A path in it is its text, whatever markup it looks like.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Blocks until the box is closed, unlike notify(). saveSettings() needs this: it runs while the
// window closes, and a box that did not block could vanish with the program before it was read.
void MainWindow::warn(const QString& strTitle, const QString& strText)
{
    QMessageBox box(QMessageBox::Warning, strTitle, strText, QMessageBox::Ok, this);
    // A path in it is its text, whatever markup it looks like.
    box.setTextFormat(Qt::PlainText);
    modalwindow::prepare(&box, box.windowFlags(), Qt::ApplicationModal);
    box.exec();
}

void MainWindow::placeOver(QWidget* window) const
{
    // Showing would first grow the window to its layout's minimum: measure it at that size.
    if (window->layout())
        window->layout()->activate();
    // Centres the window over this one: at x 100 and width 800, a window 400 wide goes to 100 +
    // (800 - 400) / 2 = 300. For a larger window the offset is negative, and it sticks out evenly
    // on both sides.
    window->move(x() + (width() - window->width()) / 2, y() + (height() - window->height()) / 2);
}

void MainWindow::showSettings(int n)
{
    // The settings always open on their first tab.
    Q_UNUSED(n);
    auto* frame = new SettingsFrame(this);
    modalwindow::prepare(frame, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint,
                         Qt::WindowModal);
    placeOver(frame);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->init(profilesModel.data(), 0);
    frame->show();
}

void MainWindow::showSettings()
{
    showSettings(0);
}

void MainWindow::on_actTrackProperties_triggered()
{
    const QModelIndexList lstRows = ui->files->selectionModel()->selectedRows(0);
    if (lstRows.isEmpty())
        return;
    auto* frame = new MediaInfoFrame(this);
    // The rows are handed over first, so that placeOver() measures the frame with its content.
    frame->init(statusModel.data(), lstRows);
    modalwindow::prepare(frame,
                         Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                             | Qt::WindowCloseButtonHint,
                         Qt::WindowModal);
    placeOver(frame);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
}

void MainWindow::on_actAbout_triggered()
{
    auto* frame = new AboutFrame(this);
    // It blocks every window of the program, and stays above the one it was opened from.
    modalwindow::prepare(frame,
                         Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                             | Qt::WindowCloseButtonHint,
                         Qt::ApplicationModal);
    placeOver(frame);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
}

void MainWindow::checkForUpdate(bool bManual)
{
    // A check asked for by the user skips the tests for server, interval and date, so the window
    // opens in any case and tells the outcome itself.
    if (bManual) {
        // 1 stands for a manual check, 2 for an automatic one and 0 for none. If an update window
        // is still open, the request stays pending until destroyModalWidget() takes it up.
        updateRequest = 1;
        showModalWidget();
        return;
    }
    // Without an update server there is nothing to ask on our own.
    if (updateDocumentAddress().isEmpty())
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    // 0 checks at every start, 1 after a day, 2 after a week and 3 not at all. A property that was
    // never set reads as 0.
    const int nInterval = app->property(settingkeys::checkUpdate).toInt();
    if (nInterval == 3)
        return;
    const QDate lastCheck = app->property(settingkeys::lastCheckUpdate).toDate();
    bool bDue = true;
    // Without a valid date no check has been recorded yet, and bDue stays true.
    if (lastCheck.isValid()) {
        // Calendar days are counted, not hours: after a check late on Monday, interval 1 is due
        // from Tuesday morning and interval 2 from the next Monday. A date in the future gives a
        // negative count, so both wait.
        const qint64 nDays = lastCheck.daysTo(QDate::currentDate());
        bDue = nInterval == 0 || (nInterval == 1 && nDays >= 1) || (nInterval == 2 && nDays >= 7);
    }
    if (!bDue)
        return;
    updateRequest = 2;
    showModalWidget();
}

void MainWindow::checkForUpdate()
{
    checkForUpdate(true);
}

void MainWindow::showModalWidget()
{
    // Leaves a pending request untouched when a window is already open; once closing has begun,
    // nothing is opened any more.
    if (closing || updateWindow || updateRequest == 0)
        return;
    auto* window = new CheckUpdate(this, updateDocumentAddress(), updateRequest == 2);
    // The names and the key are set before show(), because the first showEvent() reads the
    // interval and the ignored version and starts the check.
    window->intervalKey = QString::fromLatin1(settingkeys::checkUpdate);
    window->dateKey = QString::fromLatin1(settingkeys::lastCheckUpdate);
    window->ignoreKey = QString::fromLatin1(settingkeys::versionToIgnore);
    window->publicKey = updatePublicKey();
    // Used up here, so that the end of this window opens another one only for a request made in
    // the meantime.
    updateRequest = 0;
    updateWindow = window;
    // destroyed() delivers a plain QObject pointer, so the address is kept in that form too for
    // the comparison in destroyModalWidget().
    updateWindowObject = window;
    // Leaving for an installation takes the normal way out, with the question about a running
    // batch and the saving of the settings.
    connect(window, &CheckUpdate::exitProgram, this, &MainWindow::close);
    connect(window, &QObject::destroyed, this, &MainWindow::destroyModalWidget);
    modalwindow::prepare(window, Qt::Window | Qt::CustomizeWindowHint, Qt::WindowModal);
    placeOver(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void MainWindow::destroyModalWidget(QObject* window)
{
    // Only the address is compared: the CheckUpdate part of the object is already gone when
    // destroyed() arrives, so it must not be used here.
    if (window == updateWindowObject) {
        updateWindow = nullptr;
        updateWindowObject = nullptr;
    }
    showModalWidget();
}
