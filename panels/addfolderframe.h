#ifndef ADDFOLDERFRAME_H
#define ADDFOLDERFRAME_H

#include "folderscanner.h"

#include <QFrame>
#include <QStringList>

class QStandardItemModel;

namespace Ui {
class AddFolderFrame;
}

// The add-folder window: the user picks a folder (or is given several), a file type and
// whether subfolders count, and presses Add. A FolderScanner walks the folders on a
// thread of its own; each folder's files go out through addFiles() as it is walked, and
// the window closes itself when the walk is over. Cancel, or any close, stops the walk.
// A walk that found audio or video files of no type on the filter list names them through
// unsupportedFiles() as it ends.
class AddFolderFrame : public QFrame
{
    Q_OBJECT

public:
    enum State { Idle = 0, Scanning = 1, Done = 2 };

    // lstFolders: none, one to preselect, or two and more to scan; strFilter: the open
    // dialog's filter text; strStartFolder: offered while the history is empty.
    AddFolderFrame(QStringList lstFolders, QString strFilter, QString strStartFolder,
                   QWidget* parent = nullptr);
    ~AddFolderFrame() override;

public Q_SLOTS:
    void show();

Q_SIGNALS:
    void addFiles(const QStringList& lstFiles);
    void unsupportedFiles(const QStringList& lstFiles);

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_btnAdd_clicked();
    void browseFolder();
    void folderChanged(int n);
    void scanComplete();
    void addFolderStarted(const QString& strFolder);
    void addFolderFinished(const QString& strFolder, const QStringList& lstFiles);
    void keepUnsupported(const QStringList& lstFiles);
    void cancelClicked();

private:
    void setState(AddFolderFrame::State nState);
    void saveSettings();
    void stopScan();
    bool severalFolders() const { return folders.size() >= 2; }
    // The folder entries of cbFolder: all but the separator and "Choose..." at the end.
    int folderCount() const;
    void putFolderFirst(const QString& strFolder);

    Ui::AddFolderFrame* ui;
    QStringList folders;
    QString filter;
    FolderScanner* scanner = nullptr; // a child of the window while its scan runs
    QStandardItemModel* tableModel = nullptr;
    State state = Idle;
    int lastIndex = 0;
    FolderScanner::StopFlag stopFlag;
    QStringList unsupported; // what the walk found of no accepted type
};

#endif // ADDFOLDERFRAME_H
