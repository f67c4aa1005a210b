#ifndef OUTPUTFOLDERFRAME_H
#define OUTPUTFOLDERFRAME_H

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Ui {
class OutputFolderFrame;
}

// Where converted files go: one of the recent output folders, a newly chosen one, or
// next to each source file. One drop-down list bound to three application properties
// (the folder, the next-to-source flag and the recent folders); it follows changes that
// other editors make to them, and keeps a snapshot of the first two for isChanged() and
// restore().
class OutputFolderFrame : public QFrame
{
    Q_OBJECT

public:
    explicit OutputFolderFrame(QWidget* parent = nullptr);
    ~OutputFolderFrame() override;

    void init(QString strFolderKey, QString strToSourceKey, QString strFolderListKey);
    bool isChanged() const;
    void restore();
    // The recent folders as listed, top first.
    QStringList folderList() const;

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void folderChanged();
    void browseFolder();
    void on_chkSourceFolder_toggled(bool checked);
    void selectFolder(QString strFolder);
    void setCurrentFolder(QString strFolder);

private:
    // The properties as their keys' types: read back from the preferences they are text.
    QString folderProperty() const;
    bool toSourceProperty() const;
    QStringList folderListProperty() const;
    bool sameValue(const QString& strKey, const QVariant& a, const QVariant& b) const;
    // Steps shared by selectFolder() and browseFolder(): the path on top of the list and
    // of lstFolders, at most the limit of each.
    QString putFolderFirst(const QString& strFolder, QStringList& lstFolders);
    void followProperty(const QByteArray& name);

    Ui::OutputFolderFrame* ui;
    int maxFolders;
    QStringList snapshotKeys;
    QList<QVariant> snapshotValues;
    QString folderKey;
    QString toSourceKey;
    QString folderListKey;
    bool busy = false;
};

#endif // OUTPUTFOLDERFRAME_H
