#ifndef EXITDIALOG_H
#define EXITDIALOG_H

#include <QDialog>
#include <QWeakPointer>

class StatusModel;

namespace Ui {
class ExitDialog;
}

// The intervals of the two exit dialogs, in milliseconds. The close handling builds the
// dialogs itself, so tests that run it shorten these first.
struct ExitDialogTimes
{
    int exitRefreshMs = 500;      // the exit question refreshes its count
    int waitRefreshMs = 1000;     // the waiting dialog refreshes its count
    int forceStopMs = 10000;      // "Force stop" is offered
    int forceStopAgainMs = 30000; // "Force stop" is offered again after it was used
    int quitNowMs = 30000;        // "Quit now!" is offered
};
ExitDialogTimes& exitDialogTimes();

// Asks whether to exit while files convert, with the numbers of files converting and
// queued; says yes by itself once the current session has nothing left to do.
class ExitDialog : public QDialog
{
    Q_OBJECT

public:
    ExitDialog(QWeakPointer<StatusModel> model, QWidget* parent);
    ~ExitDialog() override;

    void updateCount();

protected Q_SLOTS:
    void timerEvent(QTimerEvent* event) override;

private:
    Ui::ExitDialog* ui;
    QWeakPointer<StatusModel> model;
};

#endif // EXITDIALOG_H
