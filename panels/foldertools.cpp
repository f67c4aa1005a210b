/*
 * Settles which folder a folder dialog starts from and which one it hands back. The start folder
 * is found by climbing from the wished path to a parent that exists, on a detached thread whose
 * answer returns through a mailbox. For a dialog about to open, that answer races a timer, and a
 * flag shared by both lets one through.
 */
#include "foldertools.h"

#include "detachedwork.h"
#include "typedfilenames.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

// How long a folder dialog waits for its start folder to answer.
constexpr int startFolderWaitMs = 2000;

} // namespace

QStringList folderListFromValue(const QVariant& value)
{
    QStringList lstFolders = value.toStringList();
    // A null text equals an empty one in Qt, so this drops both kinds.
    lstFolders.removeAll(QString());
    return lstFolders;
}

QString nearestExistingFolder(const QString& strFolder)
{
    // QDir takes an empty path for the current directory, which would pass for an answer.
    if (strFolder.isEmpty())
        return QString();
    QString strPath = QDir::cleanPath(QDir(strFolder).absolutePath());
    // With only /home/a there, /home/a/Music/New climbs to /home/a/Music, then stops at /home/a. A
    // plain file on the way is climbed past too.
    while (!QFileInfo(strPath).isDir()) {
        const QString strParent = QFileInfo(strPath).absolutePath();
        // A root is its own parent, so the climb ends here instead of looping.
        if (strParent == strPath)
            return QString();
        strPath = strParent;
    }
    return strPath;
}

void lookForNearestExistingFolder(QObject* receiver, const QString& strFolder,
                                  std::function<void(const QString& strFound)> call)
{
    auto box = std::make_shared<detachedwork::Mailbox>(receiver);
    QObject::connect(receiver, &QObject::destroyed, [box] { box->close(); });
    detachedwork::start([box, strFolder, call = std::move(call)] {
        const QString strFound = nearestExistingFolder(strFolder);
        box->post([call, strFound] { call(strFound); });
    });
}

void withNearestExistingFolder(QObject* receiver, const QString& strFolder,
                               std::function<void(const QString& strStart)> call)
{
    // Both answers come on the receiver's thread; the first one counts.
    auto answered = std::make_shared<bool>(false);
    auto once = [answered, call = std::move(call)](const QString& strStart) {
        // Every copy of this lambda points to the same flag, so the later answer finds it set.
        if (*answered)
            return;
        *answered = true;
        call(strStart);
    };
    lookForNearestExistingFolder(receiver, strFolder, once);
    QTimer::singleShot(startFolderWaitMs, receiver, [once] { once(QDir::homePath()); });
}

QString acceptedFolder(const QFileDialog& dialog)
{
    const QStringList lstTyped = typedFileNames(dialog);
    if (lstTyped.size() == 1 && QFileInfo(lstTyped.first()).isDir())
        return lstTyped.first();
    const QStringList lstSelected = dialog.selectedFiles();
    return lstSelected.isEmpty() ? QString() : QDir::cleanPath(lstSelected.first());
}

QString chooseExistingFolder(QWidget* parent, const QString& strCaption, const QString& strStart)
{
    QFileDialog dialog(parent, strCaption, strStart);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return acceptedFolder(dialog);
}
