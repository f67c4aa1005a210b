/*
 * Polls the queue on a repeating timer, as the dialog connects to none of its signals. The queue
 * is held weakly: updateCount() takes a strong reference for one round, and once the queue is gone
 * the last text simply stays.
 */
#include "exitdialog.h"
#include "ui_ExitDialog.h"

#include "statusmodel.h"

#include <QSharedPointer>

ExitDialogTimes& exitDialogTimes()
{
    static ExitDialogTimes times;
    return times;
}

ExitDialog::ExitDialog(QWeakPointer<StatusModel> model, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ExitDialog)
    , model(model)
{
    ui->setupUi(this);
    updateCount();
    // The interval is read once, so a change to exitDialogTimes() reaches only dialogs built
    // afterwards.
    startTimer(exitDialogTimes().exitRefreshMs);
}

ExitDialog::~ExitDialog()
{
    delete ui;
}

void ExitDialog::updateCount()
{
    const QSharedPointer<StatusModel> queue = model.toStrongRef();
    if (!queue)
        return;
    const StatusModel::SessionData session = queue->sessionGetCurrent();
    QString strText =
        tr("At this moment %n files are in progress", "counversion count", session.runningCount);
    if (session.waitingCount > 0)
        strText += tr(" and %n files are queued", "waiting count", session.waitingCount);
    else
        strText += QLatin1Char('.');
    ui->lblCount->setText(strText);
    // The session ran dry: exiting now cancels nothing.
    if (session.runningCount + session.waitingCount == 0)
        done(QDialog::Accepted);
}

void ExitDialog::timerEvent(QTimerEvent* event)
{
    Q_UNUSED(event);
    updateCount();
}
