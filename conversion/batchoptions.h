#ifndef BATCHOPTIONS_H
#define BATCHOPTIONS_H

#include <QString>
#include <QThread>

// The output options of a batch, which the main window hands to the queue before it starts.
struct BatchOptions
{
    bool deleteSourceFile = false;
    bool removeCompleted = false;
    int ifFileExist = 0; // 0: find a new name, 1: overwrite
    bool useFilenameTemplate = false;
    QString filenameTemplate;
    QString forbiddenCharReplacement;
    bool limitProcesses = false;
    int maxProcesses = QThread::idealThreadCount();
};

#endif // BATCHOPTIONS_H
