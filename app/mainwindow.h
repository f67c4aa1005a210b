#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QSharedPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>

class CheckUpdate;
class ProfilesModel;
class QCloseEvent;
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

    // The next visible show() counts as the first of the run again (for tests).
    static void resetFirstShow();

public Q_SLOTS:
    void updateTitle();
    // Makes the window visible; the first time in a run it also starts the automatic
    // update check.
    void show();

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_actAddFile_triggered();
    void on_actAddFolder_triggered();
    void on_actSelectAll_triggered();
    void updateControls();
    void on_actDelete_triggered();
    void on_actDeleteComplete_triggered();
    void on_actLocateSource_triggered();
    void on_actLocateOutput_triggered();
    void on_actTrackProperties_triggered();
    void on_actAbout_triggered();
    void on_actShowMiniSettings_triggered();
    void checkForUpdate(bool bManual);
    void checkForUpdate();
    void updateToolbar();
    void on_actShowStatus_triggered();
    void on_actDeleteAll_triggered();

private:
    void loadProperties(QSettings& settings);
    void saveSettings();
    void initToolbar();
    void initStatusBar();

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
    QStackedWidget statusStack;
    QProgressBar progressBar;
    QLabel lblIdle;
    QActionGroup toolbarStyleGroup;
    bool closing = false;
    QToolBar* mainToolbar = nullptr;

    static bool bFirstShow;
};

#endif // MAINWINDOW_H
