/*
 * Keeps a combo box and a check box in step with the application properties whose names init() is
 * given. The user's choice runs folderChanged(), which writes the properties; a changed property
 * comes back through the application's event filter to followProperty(), which moves a control
 * only when it differs, and that ends the loop. The busy flag mutes folderChanged() while code
 * rearranges the entries. init() comes first, because it sets the keys, the entries and the
 * snapshot.
 */
#include "outputfolderframe.h"
#include "ui_OutputFolderFrame.h"

#include "foldertools.h"
#include "modalwindow.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QFileDialog>

OutputFolderFrame::OutputFolderFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::OutputFolderFrame)
    , maxFolders(10)
{
    ui->setupUi(this);
}

OutputFolderFrame::~OutputFolderFrame()
{
    delete ui;
}

QString OutputFolderFrame::folderProperty() const
{
    return qApp->property(folderKey.toUtf8().constData()).toString();
}

bool OutputFolderFrame::toSourceProperty() const
{
    return qApp->property(toSourceKey.toUtf8().constData()).toBool();
}

QStringList OutputFolderFrame::folderListProperty() const
{
    return folderListFromValue(qApp->property(folderListKey.toUtf8().constData()));
}

bool OutputFolderFrame::sameValue(const QString& strKey, const QVariant& a, const QVariant& b) const
{
    // An unset flag reads as false and the text "1" as true. Compared as text, an unset flag and
    // "false" would count as a change.
    if (strKey == toSourceKey)
        return a.toBool() == b.toBool();
    return a.toString() == b.toString();
}

void OutputFolderFrame::init(QString strFolderKey, QString strToSourceKey, QString strFolderListKey)
{
    folderKey = strFolderKey;
    toSourceKey = strToSourceKey;
    folderListKey = strFolderListKey;

    snapshotKeys = QStringList{toSourceKey, folderKey};
    snapshotValues.clear();
    for (const QString& strKey : std::as_const(snapshotKeys))
        snapshotValues.append(qApp->property(strKey.toUtf8().constData()));

    // The entries are the folders, a separator, "Convert to source folder" and "Choose...". Other
    // methods count back from the end: with 4 folders count() is 7, the folders are 0 to 3, the
    // source entry is 5 and "Choose..." is 6.
    ui->cbFolder->addItems(folderListProperty());
    ui->cbFolder->insertSeparator(ui->cbFolder->count());
    ui->cbFolder->addItem(tr("Convert to source folder"));
    ui->cbFolder->setItemData(ui->cbFolder->count() - 1, QColor(Qt::darkBlue), Qt::ForegroundRole);
    ui->cbFolder->addItem(tr("Choose..."));
    ui->cbFolder->setItemData(ui->cbFolder->count() - 1, QColor(Qt::blue), Qt::ForegroundRole);

    ui->btnBrowse->hide();
    ui->widget->hide();

    ui->cbFolder->setEditable(false);
    // Filling an empty box selects its first entry; without this a stored folder that is not
    // listed would appear as that entry.
    ui->cbFolder->setCurrentIndex(-1);

    ui->chkSourceFolder->setChecked(toSourceProperty());
    setCurrentFolder(folderProperty());

    qApp->installEventFilter(this);
    // Connected after the loading above, so that filling the list is not taken for the user's
    // choice.
    connect(ui->cbFolder, &QComboBox::currentIndexChanged, this, &OutputFolderFrame::folderChanged);
}

bool OutputFolderFrame::isChanged() const
{
    for (int i = 0; i < snapshotKeys.size(); ++i) {
        const QVariant current = qApp->property(snapshotKeys[i].toUtf8().constData());
        if (!sameValue(snapshotKeys[i], current, snapshotValues[i]))
            return true;
    }
    return false;
}

void OutputFolderFrame::restore()
{
    for (int i = 0; i < snapshotKeys.size(); ++i) {
        const QString& strKey = snapshotKeys[i];
        const QVariant& value = snapshotValues[i];
        QVariant typed;
        // For a property that was unset this stays an invalid variant, and setting that removes
        // the property again instead of leaving false or an empty text behind.
        if (value.isValid())
            typed = strKey == toSourceKey ? QVariant(value.toBool()) : QVariant(value.toString());
        qApp->setProperty(strKey.toUtf8().constData(), typed);
    }
    // An unchanged property sends no change event: line the controls up ourselves.
    for (const QString& strKey : std::as_const(snapshotKeys))
        followProperty(strKey.toUtf8());
}

QStringList OutputFolderFrame::folderList() const
{
    QStringList lstFolders;
    const int nFolders = ui->cbFolder->count() - 3;
    for (int i = 0; i < nFolders; ++i)
        lstFolders.append(ui->cbFolder->itemText(i));
    return lstFolders;
}

void OutputFolderFrame::setCurrentFolder(QString strFolder)
{
    if (ui->chkSourceFolder->isChecked()) {
        ui->cbFolder->setCurrentIndex(ui->cbFolder->count() - 2);
        return;
    }
    // The match is exact, case included. A folder that is not listed leaves the current entry
    // alone.
    const int nFolders = ui->cbFolder->count() - 3;
    for (int i = 0; i < nFolders; ++i) {
        if (ui->cbFolder->itemText(i) == strFolder) {
            if (ui->cbFolder->currentIndex() != i)
                ui->cbFolder->setCurrentIndex(i);
            return;
        }
    }
}

void OutputFolderFrame::folderChanged()
{
    const int indx = ui->cbFolder->currentIndex();
    if (busy || indx < 0)
        return;
    busy = true;
    const int nCount = ui->cbFolder->count();
    if (indx == nCount - 1) {
        // The box goes back to the entry in force before the dialog opens, so cancelling needs no
        // undo and picking "Choose..." again is once more a change of index.
        setCurrentFolder(folderProperty());
        // A folder that is not listed leaves nothing to go back to but no choice at all.
        if (ui->cbFolder->currentIndex() == nCount - 1)
            ui->cbFolder->setCurrentIndex(-1);
        withNearestExistingFolder(this, folderProperty(), [this](const QString& strStart) {
            auto* dialog = new QFileDialog(this, tr("Select output folder"), strStart, QString());
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
            modalwindow::prepare(dialog, dialog->windowFlags(), Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog, &QFileDialog::accepted, this,
                    [this, dialog] { selectFolder(acceptedFolder(*dialog)); });
            dialog->show();
        });
        busy = false;
        return;
    }
    if (indx == nCount - 2) {
        // If this ticks the box, its toggled slot writes the property and emits changed(), so
        // neither is done here.
        ui->chkSourceFolder->setChecked(true);
        busy = false;
        return;
    }
    // Taken before the box is unticked: that runs the toggled slot, which moves the list back to
    // the stored folder and would lose the user's choice.
    const QString strFolder = ui->cbFolder->itemText(indx);
    ui->chkSourceFolder->setChecked(false);
    if (strFolder != folderProperty()) {
        qApp->setProperty(folderKey.toUtf8().constData(), strFolder);
        const int nPos =
            ui->cbFolder->findText(strFolder, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Position 0 needs no move and -1 means not found. Picking C from A, B, C gives C, A, B.
        // The list is rearranged before its property is written, so followProperty() finds the two
        // equal and rebuilds nothing.
        if (nPos > 0) {
            ui->cbFolder->removeItem(nPos);
            ui->cbFolder->insertItem(0, strFolder);
            ui->cbFolder->setCurrentIndex(0);
            qApp->setProperty(folderListKey.toUtf8().constData(), folderList());
        }
    }
    busy = false;
    Q_EMIT changed();
}

void OutputFolderFrame::on_chkSourceFolder_toggled(bool checked)
{
    if (checked)
        ui->cbFolder->setCurrentIndex(ui->cbFolder->count() - 2);
    else
        setCurrentFolder(folderProperty());
    if (toSourceProperty() != checked)
        qApp->setProperty(toSourceKey.toUtf8().constData(), checked);
    Q_EMIT changed();
}

QString OutputFolderFrame::putFolderFirst(const QString& strFolder, QStringList& lstFolders)
{
    // Paths are kept with "/" between their parts.
    const QString strPath = QDir::fromNativeSeparators(strFolder);
    // Runs backwards from the last folder, so that a removal shifts no entry still to be checked.
    for (int i = ui->cbFolder->count() - 4; i >= 0; --i) {
        if (ui->cbFolder->itemText(i) == strPath)
            ui->cbFolder->removeItem(i);
    }
    lstFolders.removeAll(strPath);
    lstFolders.prepend(strPath);
    while (lstFolders.size() > maxFolders)
        lstFolders.removeLast();
    ui->cbFolder->insertItem(0, strPath);
    ui->cbFolder->setCurrentIndex(0);
    // An eleventh folder makes 14 entries against a limit of 10 + 3; removing index 10 drops the
    // last folder and spares the fixed entries.
    while (ui->cbFolder->count() > maxFolders + 3)
        ui->cbFolder->removeItem(maxFolders);
    return strPath;
}

void OutputFolderFrame::selectFolder(QString strFolder)
{
    if (strFolder.isEmpty())
        return;
    const bool bWasBusy = busy;
    busy = true;
    QStringList lstFolders = folderListProperty();
    const QString strPath = putFolderFirst(strFolder, lstFolders);
    qApp->setProperty(folderListKey.toUtf8().constData(), lstFolders);
    // Stored before the box is unticked, because the toggled slot selects whatever folder the
    // property holds.
    qApp->setProperty(folderKey.toUtf8().constData(), strPath);
    ui->chkSourceFolder->setChecked(false);
    busy = bWasBusy;
    Q_EMIT changed();
}

void OutputFolderFrame::browseFolder()
{
    withNearestExistingFolder(this, ui->cbFolder->currentText(), [this](const QString& strStart) {
        const QString strFolder = chooseExistingFolder(this, tr("Select output folder"), strStart);
        if (strFolder.isEmpty())
            return;
        QStringList lstFolders = folderListProperty();
        putFolderFirst(strFolder, lstFolders);
        qApp->setProperty(folderListKey.toUtf8().constData(), lstFolders);
        Q_EMIT changed();
    });
}

bool OutputFolderFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::DynamicPropertyChange)
        followProperty(static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName());
    return QFrame::eventFilter(watched, event);
}

void OutputFolderFrame::followProperty(const QByteArray& name)
{
    if (folderKey.isEmpty())
        return;
    const QString strName = QString::fromUtf8(name);
    if (strName == folderKey) {
        const QString strFolder = folderProperty();
        // This frame's own writes arrive here too, from inside setProperty(); the comparison stops
        // them going round.
        if (ui->cbFolder->currentText() != strFolder)
            setCurrentFolder(strFolder);
    }
    if (strName == toSourceKey) {
        const bool bToSource = toSourceProperty();
        if (ui->chkSourceFolder->isChecked() != bToSource)
            ui->chkSourceFolder->setChecked(bToSource);
    }
    if (strName == folderListKey) {
        const QStringList lstFolders = folderListProperty();
        if (folderList() != lstFolders) {
            busy = true;
            // With no entry current, emptying the list selects no neighbour in its place. The loop
            // stops at the three fixed entries.
            ui->cbFolder->setCurrentIndex(-1);
            while (ui->cbFolder->count() > 3)
                ui->cbFolder->removeItem(0);
            // Entry i goes to position i: the list keeps the property's order.
            for (int i = 0; i < lstFolders.size(); ++i)
                ui->cbFolder->insertItem(i, lstFolders[i]);
            // Selects the source entry if the box is ticked, else the stored folder; one missing
            // from the new list leaves no choice.
            setCurrentFolder(folderProperty());
            busy = false;
        }
    }
}
