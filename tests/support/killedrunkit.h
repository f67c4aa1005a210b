#ifndef KILLEDRUNKIT_H
#define KILLEDRUNKIT_H

// What the tests of killed runs share: runs of the engine in processes of their own
// (support/batchchild.cpp), the ffmpeg processes they start, and the files of our naming
// they leave.

#include "metatypes.h"
#include "ownfiles.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <csignal>

namespace killedrun {

using Names = QSet<QString>;

// The state letter of a process from /proc and its parent; '\0' when there is none.
inline char processState(qint64 pid, qint64* parent = nullptr, QByteArray* command = nullptr)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '\0';
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return '\0';
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return '\0';
    if (parent)
        *parent = fields.at(1).toLongLong();
    if (command)
        *command = line.mid(open + 1, close - open - 1);
    return fields.at(0).at(0);
}

// Alive: neither gone nor a zombie left for someone to reap.
inline bool isAlive(qint64 pid)
{
    const char state = processState(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

// The living ffmpeg processes started by the process.
inline QList<qint64> convertersOf(qint64 pid)
{
    QList<qint64> lstPids;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool bNumber = false;
        const qint64 child = it.next().section('/', -1).toLongLong(&bNumber);
        qint64 parent = 0;
        QByteArray command;
        if (bNumber && isAlive(child) && processState(child, &parent, &command) != '\0'
            && parent == pid && command == "ffmpeg")
            lstPids << child;
    }
    return lstPids;
}

inline bool anyAlive(const QList<qint64>& lstPids)
{
    for (qint64 pid : lstPids)
        if (isAlive(pid))
            return true;
    return false;
}

// The files of our naming in the folder.
inline Names hiddenFiles(const QString& folder)
{
    const QStringList names =
        QDir(folder).entryList({".sonquill-*", ".tags-*"}, QDir::Files | QDir::Hidden);
    return Names(names.cbegin(), names.cend());
}

// Whether each file exists and has some of the converter's output in it.
inline bool written(const QString& folder, const Names& names)
{
    for (const QString& name : names)
        if (QFileInfo(folder + "/" + name).size() <= 0)
            return false;
    return !names.isEmpty();
}

// Three sources, half an hour each at 8 kHz: small files that take ffmpeg far longer to make
// into 320 kbit/s MP3s than any wait of these tests. Empty when one could not be made.
inline QStringList makeLongSources()
{
    testkit::MediaSpec spec;
    spec.codec = "pcm_u8";
    spec.channels = 1;
    spec.sampleRate = 8000;
    spec.duration = 1800;
    QStringList lstSources;
    for (const char* name : {"long one.wav", "long two.wav", "long three.wav"}) {
        lstSources << testkit::makeMedia(name, spec);
        if (lstSources.last().isEmpty())
            return {};
    }
    return lstSources;
}

// What a test case of killed runs sets up first: the queue's types known by name, and the
// long sources (empty when one could not be made).
inline QStringList setUpLongSources()
{
    sonquillRegisterMetaTypes();
    return makeLongSources();
}

// A WAV source of the given length, quick to convert; empty when it could not be made.
inline QString makeShortSource(double seconds)
{
    testkit::MediaSpec brief;
    brief.duration = seconds;
    return testkit::makeMedia("short.wav", brief);
}

inline Names records()
{
    const QStringList names = QDir(ownfiles::recordsFolder()).entryList({"*.run"}, QDir::Files);
    return Names(names.cbegin(), names.cend());
}

// The runs a test starts, and every converter of theirs it saw: all killed at the end.
class Runs
{
public:
    Runs() = default;
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;
    ~Runs() { killAll(); }

    // "batch <folder> <source>..." or "hold <folder>...", as batchchild takes them.
    QProcess* start(const QStringList& args)
    {
        auto* child = new QProcess;
        children << child;
        // Its diagnostics would fill a pipe nobody reads.
        child->setStandardErrorFile(QProcess::nullDevice());
        child->start(QCoreApplication::applicationDirPath() + "/batchchild", args);
        if (!child->waitForStarted(10000))
            qWarning() << "batchchild did not start:" << child->errorString();
        return child;
    }

    // A "batch" run into the folder, once it converts each source into a work file of its
    // own with something in it (*files: those files); null when it did not get there.
    QProcess* converting(const QString& folder, const QStringList& sources, Names* files)
    {
        const Names before = hiddenFiles(folder);
        QProcess* run = start(QStringList{"batch", folder} + sources);
        const auto size = qsizetype(sources.size());
        const bool bConverting = QTest::qWaitFor(
            [&] {
                const Names made = hiddenFiles(folder) - before;
                return convertersOf(run->processId()).size() == size && made.size() == size
                       && written(folder, made);
            },
            60000);
        if (!bConverting)
            return nullptr;
        seeConverters(convertersOf(run->processId()));
        *files = hiddenFiles(folder) - before;
        return run;
    }

    // A "hold" run's side copies, one for each folder, by name.
    QStringList holdCopies(const QStringList& folders)
    {
        QProcess* run = start(QStringList{"hold"} + folders);
        QStringList lstNames;
        while (lstNames.size() < folders.size()
               && (run->canReadLine() || run->waitForReadyRead(10000)))
            lstNames << QFileInfo(QString::fromLocal8Bit(run->readLine().trimmed())).fileName();
        return lstNames;
    }

    void seeConverters(const QList<qint64>& lstPids) { converters << lstPids; }

    void killAll()
    {
        for (QProcess* child : std::as_const(children)) {
            child->kill();
            child->waitForFinished(10000);
            delete child;
        }
        children.clear();
        // Converters that outlived their program would convert on for minutes.
        for (qint64 pid : std::as_const(converters))
            if (isAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        converters.clear();
    }

    QProcess* at(int indx) const { return children.at(indx); }

private:
    QList<QProcess*> children;
    QList<qint64> converters;
};

// What each test of killed runs ends with: its runs and their converters killed, and what
// they set off on Qt's pool done.
inline void endRuns(Runs& runs)
{
    runs.killAll();
    QThreadPool::globalInstance()->waitForDone(60000);
}

} // namespace killedrun

#endif // KILLEDRUNKIT_H
