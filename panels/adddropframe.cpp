#include "adddropframe.h"
#include "ui_AddDropFrame.h"

#include "dropscanner.h"

#include <QThreadPool>

AddDropFrame::AddDropFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::AddDropFrame)
{
    ui->setupUi(this);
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
    connect(scanner, &DropScanner::processing, this, &AddDropFrame::fileProcessing);
    connect(scanner, &DropScanner::unsupportedFiles, this, &AddDropFrame::keepUnsupported);
    connect(scanner, &DropScanner::complete, this, &AddDropFrame::complete);
    scanner->setAutoDelete(true);
    QThreadPool::globalInstance()->start(scanner, 0);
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
