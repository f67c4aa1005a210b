/*
 * Lets the user choose a folder, file types and recursion, then scans in the background and hands
 * the found files on folder by folder. The state goes from Idle to Scanning to Done:
 * on_btnAdd_clicked starts the scan, and the scanner's reports count only while it is Scanning.
 * The end of the scan, Cancel and closing the window all lead to stopScan, which may run more than
 * once. For a single folder the box holds the history, then a separator and "Choose...", which
 * folderCount leaves out; for several folders a fixed list takes its place.
 */
#include "addfolderframe.h"
#include "settingskeys.h"
#include "ui_AddFolderFrame.h"

#include "foldertools.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// Folders the history keeps; the separator and "Choose..." always follow them.
constexpr int maxFolders = 10;

} // namespace

// The folder box is filled before its signal is connected, so building it does not run
// folderChanged. A single given folder goes to the top of the history; if the box is still empty
// after that, the start folder is offered.
AddFolderFrame::AddFolderFrame(QStringList lstFolders, QString strFilter, QString strStartFolder,
                               QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AddFolderFrame)
    , folders(std::move(lstFolders))
    , filter(std::move(strFilter))
{
    ui->setupUi(this);
    setState(Idle);
    connect(ui->btnCancel, &QPushButton::clicked, this, &AddFolderFrame::cancelClicked);

    tableModel = new QStandardItemModel(0, 2, this);
    tableModel->setHorizontalHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Count")});
    ui->tblFolders->setModel(tableModel);
    ui->tblFolders->setColumnWidth(0, 270);
    ui->tblFolders->setColumnWidth(1, 50);

    // Each entry is "description (patterns)"; its patterns become the item's data.
    static const QRegularExpression reEntry(
        QRegularExpression::anchoredPattern("(.*)\\((.*)\\).*"));
    const QStringList lstEntries = filter.split(QStringLiteral(";;"), Qt::KeepEmptyParts);
    for (const QString& strEntry : lstEntries) {
        // "MP3 files (*.mp3 *.mp2)" gets the data "*.mp3 *.mp2"; an entry without parentheses is
        // not offered.
        const QRegularExpressionMatch match = reEntry.match(strEntry);
        if (match.hasMatch())
            ui->cbFilter->addItem(strEntry, match.captured(2));
    }

    QSettings settings;
    // The preferences hand back text: "true", "false", one folder as a plain string.
    ui->chkRecursive->setChecked(
        settings.value(settingkeys::addFolderRecursive, settingkeys::addFolderRecursiveDefault)
            .toBool());
    // The patterns are what was saved, so a reworded description still finds its entry; patterns
    // no longer offered leave the choice as it is.
    const QString strLastFilter = settings.value(settingkeys::addFolderLastFilter).toString();
    if (!strLastFilter.isEmpty()) {
        const int indx = ui->cbFilter->findData(strLastFilter, Qt::UserRole,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (indx >= 0)
            ui->cbFilter->setCurrentIndex(indx);
    }
    const QStringList lstHistory = folderListFromValue(settings.value(settingkeys::addFolderList));
    ui->cbFolder->addItems(lstHistory.mid(0, maxFolders));

    if (!severalFolders()) {
        if (folders.size() == 1 && !folders.first().isEmpty()) {
            const QString strFolder = folders.first();
            const int indx =
                ui->cbFolder->findText(strFolder, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (indx >= 0)
                ui->cbFolder->removeItem(indx);
            ui->cbFolder->insertItem(0, strFolder);
            // A new folder in a full history drops the oldest one.
            while (ui->cbFolder->count() > maxFolders)
                ui->cbFolder->removeItem(ui->cbFolder->count() - 1);
        }
        if (ui->cbFolder->count() == 0) {
            ui->cbFolder->addItem(strStartFolder);
            // The music folder may not exist yet: its nearest folder that does is offered.
            lookForNearestExistingFolder(
                this, strStartFolder, [this, strStartFolder](const QString& strFound) {
                    // If another folder stands first by the time the answer arrives, it is left
                    // alone.
                    if (!strFound.isEmpty() && ui->cbFolder->itemText(0) == strStartFolder)
                        ui->cbFolder->setItemText(0, QDir::toNativeSeparators(strFound));
                });
        }
        ui->cbFolder->setCurrentIndex(0);
        ui->cbFolder->insertSeparator(ui->cbFolder->count());
        ui->cbFolder->addItem(tr("Choose..."));
        ui->btnBrowse->hide();
        connect(ui->cbFolder, &QComboBox::currentIndexChanged, this,
                &AddFolderFrame::folderChanged);
    } else {
        auto* foldersModel = new QStandardItemModel(0, 1, this);
        foldersModel->setHorizontalHeaderLabels({QStringLiteral("Folders")});
        for (const QString& strFolder : std::as_const(folders))
            foldersModel->appendRow(new QStandardItem(strFolder));
        ui->folders->setModel(foldersModel);
        setWindowTitle(tr("Select formats to be added from folders"));
    }
}

AddFolderFrame::~AddFolderFrame()
{
    // A window can be destroyed without a close event, so the scan is stopped here too.
    stopScan();
    delete ui;
}

void AddFolderFrame::show()
{
    adjustSize();
    QFrame::show();
}

void AddFolderFrame::closeEvent(QCloseEvent* event)
{
    // Nobody is left to take the files of a closed window: the walk ends here.
    stopScan();
    // Set directly, because setState(Done) would call close() again from inside the close. Reports
    // that still arrive then find the state is not Scanning and are dropped.
    if (state == Scanning)
        state = Done;
    QFrame::closeEvent(event);
}

// The separator counts as an entry: ten folders make twelve entries, and two less is ten. With
// several folders neither closing entry is added, so the box holds the history alone and its full
// count is right.
int AddFolderFrame::folderCount() const
{
    if (severalFolders())
        return ui->cbFolder->count();
    return qMax(0, ui->cbFolder->count() - 2);
}

// The last entry is "Choose...", which opens the chooser at the folder remembered in lastIndex;
// cancelling the chooser selects that folder again. Another entry is just remembered, and -1, no
// selection, is ignored.
void AddFolderFrame::folderChanged(int n)
{
    if (n != ui->cbFolder->count() - 1) {
        if (n >= 0)
            lastIndex = n;
        return;
    }
    withNearestExistingFolder(
        this, ui->cbFolder->itemText(lastIndex), [this](const QString& strStart) {
            const QString strFolder =
                chooseExistingFolder(this, tr("Select folder to add"), strStart);
            if (strFolder.isEmpty()) {
                ui->cbFolder->setCurrentIndex(lastIndex);
                return;
            }
            putFolderFirst(strFolder);
        });
}

void AddFolderFrame::browseFolder()
{
    withNearestExistingFolder(this, ui->cbFolder->currentText(), [this](const QString& strStart) {
        const QString strFolder = chooseExistingFolder(this, tr("Select folder to add"), strStart);
        if (!strFolder.isEmpty())
            putFolderFirst(strFolder);
    });
}

void AddFolderFrame::putFolderFirst(const QString& strFolder)
{
    const QString strPath = QDir::toNativeSeparators(strFolder);
    {
        // Rearranging must not pick "Choose..." on the way.
        const QSignalBlocker blocker(ui->cbFolder);
        // Backwards, because removing an entry shifts the ones after it.
        for (int i = folderCount() - 1; i >= 0; --i) {
            if (ui->cbFolder->itemText(i) == strPath)
                ui->cbFolder->removeItem(i);
        }
        // Makes room for one: ten other folders shrink to nine, and the insertion brings them back
        // to ten.
        while (folderCount() >= maxFolders)
            ui->cbFolder->removeItem(folderCount() - 1);
        ui->cbFolder->insertItem(0, strPath);
        ui->cbFolder->setCurrentIndex(0);
    }
    // folderChanged was blocked above, so the remembered index is set by hand.
    lastIndex = 0;
}

void AddFolderFrame::on_btnAdd_clicked()
{
    if (state != Idle)
        return;
    saveSettings();
    setState(Scanning);

    const QStringList lstFilters =
        ui->cbFilter->currentData().toString().split(QLatin1Char(' '), Qt::KeepEmptyParts);
    const QStringList lstFolders =
        severalFolders() ? folders : QStringList{ui->cbFolder->currentText()};
    stopFlag = FolderScanner::StopFlag::create(false);
    scanner = new FolderScanner(lstFolders, lstFilters, ui->chkRecursive->isChecked(), stopFlag);
    // Every type the filter list offers is accepted; what the chosen one leaves out of them
    // the user asked for.
    QStringList lstAccepted;
    for (int i = 0; i < ui->cbFilter->count(); ++i)
        for (const QString& strPattern :
             ui->cbFilter->itemData(i).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!lstAccepted.contains(strPattern))
                lstAccepted.append(strPattern);
    scanner->setAcceptedPatterns(lstAccepted);
    // Connected before the start, since a signal emitted without a connection is lost.
    connect(scanner, &FolderScanner::unsupportedFiles, this, &AddFolderFrame::keepUnsupported);
    connect(scanner, &FolderScanner::complete, this, &AddFolderFrame::scanComplete);
    connect(scanner, &FolderScanner::folderStarted, this, &AddFolderFrame::addFolderStarted);
    connect(scanner, &FolderScanner::folderFinished, this, &AddFolderFrame::addFolderFinished);
    scanner->setParent(this);
    scanner->startDetached();
}

// Stores the folders in the order they have in the box. With several folders the hidden box still
// holds the history as loaded, so that is written back and not lost.
void AddFolderFrame::saveSettings()
{
    QStringList lstFolders;
    const int nFolders = qMin(folderCount(), maxFolders);
    for (int i = 0; i < nFolders; ++i)
        lstFolders.append(ui->cbFolder->itemText(i));
    QSettings settings;
    settings.setValue(settingkeys::addFolderList, lstFolders);
    settings.setValue(settingkeys::addFolderLastFilter, ui->cbFilter->currentData().toString());
    settings.setValue(settingkeys::addFolderRecursive, ui->chkRecursive->isChecked());
}

void AddFolderFrame::addFolderStarted(const QString& strFolder)
{
    if (state != Scanning)
        return;
    tableModel->appendRow(new QStandardItem(strFolder));
}

void AddFolderFrame::addFolderFinished(const QString& strFolder, const QStringList& lstFiles)
{
    Q_UNUSED(strFolder)
    if (state != Scanning)
        return;
    // A folder's start and finish reports follow each other: its row is the last one.
    const int nRow = tableModel->rowCount() - 1;
    if (nRow >= 0)
        tableModel->setItem(nRow, 1, new QStandardItem(QString::number(lstFiles.size())));
    // Sent per folder, so the files of folders finished before a Cancel have already gone out.
    Q_EMIT addFiles(lstFiles);
}

// Held until scanComplete passes it on; a cancelled scan drops it.
void AddFolderFrame::keepUnsupported(const QStringList& lstFiles)
{
    if (state == Scanning)
        unsupported = lstFiles;
}

void AddFolderFrame::scanComplete()
{
    if (state != Scanning)
        return;
    // Comes before setState(Done), which closes the window.
    if (!unsupported.isEmpty())
        Q_EMIT unsupportedFiles(unsupported);
    setState(Done);
}

void AddFolderFrame::cancelClicked()
{
    if (state == Scanning)
        setState(Done);
    else
        close();
}

void AddFolderFrame::stopScan()
{
    // The flag outlives both sides: the walk's thread may wait on a folder for long.
    if (stopFlag)
        stopFlag->store(true);
    // Not deleted on the spot: scanComplete reaches this while the scanner's own signal is still
    // being delivered, and the sender must outlive that call.
    if (scanner)
        scanner->deleteLater();
    // Null makes a later call harmless: setState(Done) calls this and then close(), whose
    // closeEvent calls it again.
    scanner = nullptr;
}

void AddFolderFrame::setState(AddFolderFrame::State nState)
{
    // Set before the switch, because close() under Done runs closeEvent, which reads the state.
    state = nState;
    switch (nState) {
    case Idle:
        if (severalFolders()) {
            ui->cbFolder->hide();
            ui->btnBrowse->hide();
        } else {
            ui->folders->hide();
        }
        ui->tblFolders->hide();
        adjustSize();
        break;
    case Scanning:
        ui->tblFolders->show();
        ui->cbFilter->setEnabled(false);
        ui->cbFolder->setEnabled(false);
        ui->chkRecursive->setEnabled(false);
        ui->btnBrowse->hide();
        ui->btnAdd->hide();
        adjustSize();
        break;
    case Done:
        adjustSize();
        stopScan();
        close();
        break;
    }
}
