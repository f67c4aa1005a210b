#ifndef ADDDROPFRAME_H
#define ADDDROPFRAME_H

#include <QFrame>
#include <QStringList>

class DropScanner;

namespace Ui {
class AddDropFrame;
}

// The small "Adding files..." pop-up shown while dropped paths are sorted into accepted
// files and folders on a thread of its own. It hands both lists on through finished(), then
// the dropped files left out for their type through unsupportedFiles() when there are any,
// and closes itself. Cancel, or any close, stops the sorting: nothing is handed on then.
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

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void fileProcessing(const QString& strFile);
    void complete(const QStringList& lstFiles, const QStringList& lstFolders);
    void keepUnsupported(const QStringList& lstFiles);

private:
    Ui::AddDropFrame* ui;
    DropScanner* scanner = nullptr; // a child of the window
    QStringList unsupported;
};

#endif // ADDDROPFRAME_H
