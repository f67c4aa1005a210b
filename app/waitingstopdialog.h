#ifndef WAITINGSTOPDIALOG_H
#define WAITINGSTOPDIALOG_H

#include <QDialog>
#include <QWeakPointer>

class StatusModel;

namespace Ui {
class WaitingStopDialog;
}

// Waits while the stopped conversions end, with the number still running. Offers a forced
// stop after a while and, later, quitting regardless; accepts by itself once none runs.
class WaitingStopDialog : public QDialog
{
    Q_OBJECT

public:
    WaitingStopDialog(QWeakPointer<StatusModel> model, QWidget* parent);
    ~WaitingStopDialog() override;

    void updateCount();

protected Q_SLOTS:
    void timerEvent(QTimerEvent* event) override;
    void forceStop();

private:
    Ui::WaitingStopDialog* ui;
    QWeakPointer<StatusModel> model;
    int forceStopTimer = -1;
    int countTimer = -1;
    int quitTimer = -1;
};

#endif // WAITINGSTOPDIALOG_H
