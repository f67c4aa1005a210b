/*
 * Builds the about box from its form; the label's own text is the pattern that takes the
 * application's name as its first argument and the version as its second.
 */
#include "aboutframe.h"
#include "ui_AboutFrame.h"

#include <QCoreApplication>

AboutFrame::AboutFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AboutFrame)
{
    ui->setupUi(this);
    const QString strVersion = tr("version") + " " + QCoreApplication::applicationVersion();
    ui->lblProgramName->setText(
        ui->lblProgramName->text().arg(QCoreApplication::applicationName(), strVersion));
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
}

AboutFrame::~AboutFrame()
{
    delete ui;
}
