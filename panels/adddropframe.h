#ifndef ADDDROPFRAME_H
#define ADDDROPFRAME_H

#include <QFrame>
#include <QStringList>

class DropScanner;

namespace Ui {
class AddDropFrame;
}

// The small "Adding files..." pop-up shown while dropped paths are sorted into accepted
// files and folders on the thread pool. It hands both lists on through finished(), then
// the dropped files left out for their type through unsupportedFiles() when there are any,
// and closes itself.
class AddDropFrame : public QFrame
{
    Q_OBJECT

public:
    explicit AddDropFrame(QWidget* parent = nullptr);
    ~AddDropFrame() override;

    // The dropped paths in drop order and the accepted wildcard patterns ("*.mp3").
    void init(QStringList lstPaths, QStringList lstPatterns);

Q_SIGNALS:
    void finished(const QStringList& lstFiles, const QStringList& lstFolders);
    void unsupportedFiles(const QStringList& lstFiles);

private Q_SLOTS:
    void fileProcessing(const QString& strFile);
    void complete(const QStringList& lstFiles, const QStringList& lstFolders);
    void keepUnsupported(const QStringList& lstFiles);

private:
    Ui::AddDropFrame* ui;
    DropScanner* scanner = nullptr; // the pool owns and deletes it
    QStringList unsupported;
};

#endif // ADDDROPFRAME_H
