#ifndef MAINWINDOWFIXTURE_H
#define MAINWINDOWFIXTURE_H

// What the main window tests share: its actions by name, the rows of its queue, and the
// sources and converters that keep a session in progress.

#include "mainwindow.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QAction>
#include <QStringList>
#include <QVariant>

namespace windowfixture {

inline QAction* action(const MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

inline QVariant rowData(const StatusModel& queue, int row, int role)
{
    return queue.index(row, 0).data(role);
}

// The source path of every row, in order.
inline QStringList rowPaths(const StatusModel& queue)
{
    QStringList lst;
    for (int row = 0; row < queue.rowCount(); ++row)
        lst << rowData(queue, row, QPreparedModel::FilePathRole).toString();
    return lst;
}

// A converter that runs until it is stopped, for a session that stays in progress.
inline QString hangingConverter()
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{"  Duration: 00:10:00.00, start: 0.000000, bitrate: 1411 kb/s\n", 0}};
    spec.finalSleepMs = 60000;
    return testkit::writeFakeConverter(testkit::scratchPath(), spec);
}

// Thirty minutes of silence, which the real ffmpeg takes long to convert: small on disk.
// Its path, or an empty text when it could not be made.
inline QString makeLongSource()
{
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.silent = true;
    spec.duration = 1800;
    spec.channels = 1;
    spec.sampleRate = 8000;
    return testkit::makeMedia("silence-30min.flac", spec);
}

} // namespace windowfixture

#endif // MAINWINDOWFIXTURE_H
