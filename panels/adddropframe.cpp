#include "adddropframe.h"
#include "ui_AddDropFrame.h"

#include "dropscanner.h"

#include <QCloseEvent>
#include <QDialogButtonBox>

AddDropFrame::AddDropFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AddDropFrame)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &AddDropFrame::close);
}

AddDropFrame::~AddDropFrame()
{
    delete ui;
}

void AddDropFrame::init(QStringList lstPaths, QStringList lstPatterns)
{
    if (scanner)
        return;
    scanner = new DropScanner(std::move(lstPaths), std::move(lstPatterns));
    scanner->setParent(this);
    connect(scanner, &DropScanner::processing, this, &AddDropFrame::fileProcessing);
    connect(scanner, &DropScanner::unsupportedFiles, this, &AddDropFrame::keepUnsupported);
    connect(scanner, &DropScanner::complete, this, &AddDropFrame::complete);
    scanner->startDetached();
}

void AddDropFrame::closeEvent(QCloseEvent* event)
{
    // Nobody is left to take the files of a closed window: the sorting ends here, and a
    // path that does not answer keeps only its own thread.
    if (scanner)
        scanner->stop();
    QFrame::closeEvent(event);
}

void AddDropFrame::fileProcessing(const QString& strFile)
{
    ui->lblFiles->setText(strFile);
}

void AddDropFrame::keepUnsupported(const QStringList& lstFiles)
{
    unsupported = lstFiles;
}

void AddDropFrame::complete(const QStringList& lstFiles, const QStringList& lstFolders)
{
    Q_EMIT finished(lstFiles, lstFolders);
    // Told last, so that the word on them stands over the add-folder window a drop opens.
    if (!unsupported.isEmpty())
        Q_EMIT unsupportedFiles(unsupported);
    close();
}
