#include "waitingstopdialog.h"
#include "ui_WaitingStopDialog.h"

#include "exitdialog.h"
#include "statusmodel.h"

#include <QSharedPointer>
#include <QTimer>
#include <QTimerEvent>

WaitingStopDialog::WaitingStopDialog(QWeakPointer<StatusModel> model, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::WaitingStopDialog)
    , model(model)
{
    ui->setupUi(this);
    updateCount();
    // Again once the stop that follows has been asked.
    QTimer::singleShot(0, this, &WaitingStopDialog::updateCount);
    const ExitDialogTimes& times = exitDialogTimes();
    countTimer = startTimer(times.waitRefreshMs);
    forceStopTimer = startTimer(times.forceStopMs);
    quitTimer = startTimer(times.quitNowMs);
    ui->btnForceStop->hide();
    ui->btnQuitNow->hide();
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnForceStop, &QPushButton::clicked, this, &WaitingStopDialog::forceStop);
    connect(ui->btnQuitNow, &QPushButton::clicked, this, &QDialog::accept);
}

WaitingStopDialog::~WaitingStopDialog()
{
    delete ui;
}

void WaitingStopDialog::updateCount()
{
    const QSharedPointer<StatusModel> queue = model.toStrongRef();
    if (!queue)
        return;
    // A row whose start is under way, or whose finish still runs a moment after the stop,
    // runs no converter: what its file work made is removed or put in place by that work, or
    // swept by a later run if its folder never answers again.
    const int nRunning = queue->stoppingCount();
    ui->lblCount->setText(
        tr("%n files are still in progress", "counversion count (waiting to exit)", nRunning));
    // Queued rows do not hold the exit: the stop before this dialog aborted them.
    if (nRunning == 0)
        done(QDialog::Accepted);
}

void WaitingStopDialog::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    if (id == forceStopTimer) {
        killTimer(forceStopTimer);
        forceStopTimer = -1;
        ui->btnForceStop->show();
    } else if (id == countTimer) {
        updateCount();
    } else if (id == quitTimer) {
        ui->btnQuitNow->show();
    }
}

void WaitingStopDialog::forceStop()
{
    killTimer(countTimer);
    if (const QSharedPointer<StatusModel> queue = model.toStrongRef())
        queue->stopAll(true);
    ui->btnForceStop->hide();
    const ExitDialogTimes& times = exitDialogTimes();
    if (forceStopTimer != -1)
        killTimer(forceStopTimer);
    forceStopTimer = startTimer(times.forceStopAgainMs);
    countTimer = startTimer(times.waitRefreshMs);
}
