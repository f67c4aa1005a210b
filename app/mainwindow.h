#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QProgressBar>
#include <QSharedPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>

class CheckUpdate;
class ProfilesModel;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QSettings;
class QToolBar;
class StatusModel;

namespace Ui {
class MainWindow;
}

// The program's one main window: the batch list over the tag and quick-settings panels,
// the toolbar and the status bar. It loads the shared options into application properties
// before anything reads them, owns the profile model and the conversion queue, and on
// closing asks, stops and waits while files convert, then saves the options, the view and
// the custom profiles.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's conversion queue and profile model.
    StatusModel* queue() const;
    ProfilesModel* profiles() const;

public Q_SLOTS:
    void updateTitle();
    // Appends each path as a new row at the end of the batch.
    void appendList(QStringList lst);
    // Makes the window visible; the first time in a run it also starts the automatic
    // update check.
    void show();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private Q_SLOTS:
    void on_actAddFile_triggered();
    void addFilesSelected(QStringList lst);
    void on_actAddFolder_triggered();
    void on_actSelectAll_triggered();
    void rowCountChanged();
    void conversionSessionFinished(int nSuccess, int nError);
    void updateControls();
    void dataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void on_actDelete_triggered();
    void on_actDeleteComplete_triggered();
    void startConversion();
    void stopConversion();
    void on_actLocateSource_triggered();
    void on_actLocateOutput_triggered();
    void on_actTrackProperties_triggered();
    void dropScanFinished(QStringList lstFiles, QStringList lstFolders);
    void showAddFolder(QStringList lstFolders);
    // Tells the user, in one message, which files were not added for their type.
    void reportUnsupported(QStringList lstFiles);
    // A write of the custom profiles failed: a message over the window.
    void reportUnsaved(QString strWhy);
    // Tells the user, in a window that stays, that a kill may leave the work files.
    void reportUnnoted(QString strText);
    void on_actAbout_triggered();
    void updateStatus();
    void showSettings(int n);
    void showSettings();
    void on_actShowMiniSettings_triggered();
    void checkForUpdate(bool bManual);
    void checkForUpdate();
    // The update window's destroyed(): forgets it and serves a request that waited for it.
    void destroyModalWidget(QObject* window);
    void showModalWidget();
    void updateToolbar();
    void on_actShowStatus_triggered();
    void on_actDeleteAll_triggered();

private:
    void loadProperties(QSettings& settings);
    void saveSettings();
    void initToolbar();
    void initStatusBar();
    void initExtensionFilter();
    // Centres a secondary window over this one, at its size before it is shown.
    void placeOver(QWidget* window) const;
    // One message naming the files left out for their type and those not found.
    void reportNotAdded(const QStringList& lstUnsupported, const QStringList& lstMissing);
    // Shows the file in the file manager; says so over the window when nothing could.
    void locate(const QString& strPath);
    // A warning beside the window that the program goes on under, named for the tests.
    void notify(const QString& strName, const QString& strTitle, const QString& strText);
    // A warning over the window, answered before the call returns.
    void warn(const QString& strTitle, const QString& strText);
    // The rows not yet converted: every row that is not Complete.
    int filesLeft() const;

    Ui::MainWindow* ui;
    QString fileFilter;
    QStringList allPatterns;
    QStringList audioPatterns;
    QStringList videoPatterns;
    QSharedPointer<ProfilesModel> profilesModel;
    QSharedPointer<StatusModel> statusModel;
    QLabel lblStatus;
    QLabel lblFilesLeft;
    int updateRequest = 0;
    QPointer<CheckUpdate> updateWindow;
    // The same window for its destroyed(), which arrives after the pointer has let go.
    QObject* updateWindowObject = nullptr;
    QStackedWidget statusStack;
    QProgressBar progressBar;
    QLabel lblIdle;
    QActionGroup toolbarStyleGroup;
    bool closing = false;
    QToolBar* mainToolbar = nullptr;
    // Why the settings could not be read at the start, told once the window is up.
    QString strSettingsUnread;
};

#endif // MAINWINDOW_H
