#ifndef DROPSCANNER_H
#define DROPSCANNER_H

#include <QObject>
#include <QRunnable>
#include <QStringList>

// Sorts dropped paths, on the thread pool, into folders and the files whose names match
// one of the accepted wildcard patterns; everything else is left out. The files left out for
// their type are reported before complete(), when there are any.
class DropScanner : public QObject, public QRunnable
{
    Q_OBJECT

public:
    DropScanner(QStringList paths, QStringList patterns);

    void run() override;

Q_SIGNALS:
    void processing(const QString& strFile);
    void unsupportedFiles(const QStringList& lstFiles);
    void complete(const QStringList& lstFiles, const QStringList& lstFolders);

private:
    QStringList paths;
    QStringList patterns;
};

#endif // DROPSCANNER_H
