// The scheduler of the queue: the tasks of running rows, the preparation of a row (its
// information, its output name, the converter's arguments) and the walk that starts waiting
// rows within the process limit and ends a session.

#include "statusmodel.h"

#include "conversiontaskffmpeg.h"
#include "converterargs.h"
#include "delayedmediainfoextractor.h"
#include "itunesxmlparser.h"
#include "mydir.h"
#include "outputfiles.h"
#include "outputnaming.h"
#include "ownfiles.h"
#include "sourcefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <new>

namespace {

// The converter names the file it writes: the row shows the output's name in its place.
QString withOutputName(QString strText, const QString& strWork, const QString& strOutput)
{
    if (strWork.isEmpty() || strOutput.isEmpty())
        return strText;
    strText.replace(strWork, strOutput);
    return strText.replace(QFileInfo(strWork).fileName(), QFileInfo(strOutput).fileName());
}

} // namespace

// Tasks

ConversionTask* StatusModel::createTask(const QModelIndex& indx)
{
    Q_UNUSED(indx);
    if (converter.isEmpty())
        return new (std::nothrow) ConversionTaskFFmpeg;
    return new (std::nothrow) ConversionTaskFFmpeg(converter);
}

void StatusModel::setConverterProgram(const QString& strProgram)
{
    converter = strProgram;
}

void StatusModel::setRowTask(int row, ConversionTask* task)
{
    if (row < 0 || row >= items.size() || items.at(row).task == task)
        return;
    ItemData& item = items[row];
    sessionRemoveItem(item);
    item.task = task;
    sessionAddItem(item);
}

bool StatusModel::startTask(const QModelIndex& indx, const QStringList& lstArgs)
{
    if (!isRowIndex(indx) || items.at(indx.row()).state != Waiting || items.at(indx.row()).task)
        return false;
    const QPersistentModelIndex row(index(indx.row(), 0));
    WorkFile work;
    QStringList lstTaskArgs = lstArgs;
    const QString output = items.at(row.row()).outputFile;
    if (!output.isEmpty() && !lstArgs.isEmpty() && lstArgs.last() == output) {
        QString strWhy;
        work.path = outputfiles::makeWorkFile(output, &strWhy, &work.held, &madeFolders);
        if (work.path.isEmpty()) {
            outputfiles::removeMadeFolders(QFileInfo(output).absolutePath(), &madeFolders);
            return prepareFailed(row, tr("Cannot write into the output folder: %1").arg(strWhy));
        }
        work.output = output;
        work.replace = ifFileExist == 1;
        lstTaskArgs.last() = work.path;
        // Told as the conversion starts: a kill, or the removal of the row once complete,
        // would leave nobody to tell later.
        work.toldUnnoted = tellUnnoted(row.row());
    }
    // What the name names as the task starts, for a task that cannot tell what it read.
    work.sourceRead = identityOf(data(row, FilePathRole).toString());
    return launchTask(row, lstTaskArgs, work, false, -1, FileIdentity());
}

void StatusModel::setState(int state)
{
    auto* task = qobject_cast<ConversionTask*>(sender());
    // Kept for a row removed meanwhile too: its output still goes in place when whole.
    const auto work = workFiles.find(task);
    if (work != workFiles.end())
        work->complete = state == Complete;
    const auto it = tasks.constFind(task);
    if (!task || it == tasks.cend() || !it->isValid())
        return;
    // Complete is the outcome of the file work that follows the task's end: until then the
    // row runs.
    if (state == Complete && work != workFiles.end())
        return;
    const QPersistentModelIndex indx = *it;
    setData(indx, state, StateRole);
}

void StatusModel::setStatus(QString strStatus, int nProgress)
{
    auto* task = qobject_cast<ConversionTask*>(sender());
    const auto it = tasks.constFind(task);
    if (!task || it == tasks.cend() || !it->isValid())
        return;
    const QPersistentModelIndex indx = *it;
    const WorkFile work = workFiles.value(task);
    setData(indx, withOutputName(strStatus, work.path, work.output), StatusTextRole);
    setData(indx, nProgress, ProgressRole);
}

void StatusModel::conversionFinished()
{
    taskFinished(qobject_cast<ConversionTask*>(sender()));
}

void StatusModel::taskFinished(ConversionTask* task)
{
    // A task released already, or being finished, has nothing left to release.
    if (!task || !tasks.contains(task) || !workFiles.contains(task)) {
        tryToStart();
        return;
    }
    const QPersistentModelIndex indx = tasks.value(task);
    WorkFile work = workFiles.take(task);
    work.inputDamaged = task->inputDamaged();
    // Its reports are over: a late one must not reach the row while its files are finished.
    disconnect(task, nullptr, this, nullptr);
    work.undecoded = task->undecodedPackets();
    work.damagedOtherwise = task->inputDamagedOtherwise();
    if (indx.isValid()) {
        const int row = indx.row();
        items[row].messages.clear();
        for (const QString& strMessage : task->getMessageList())
            items[row].messages << withOutputName(strMessage, work.path, work.output);
        if (work.toldUnnoted)
            items[row].messages << unnotedText();
        items[row].messages << work.leftOut;
        items[row].endTime = QDateTime::currentDateTimeUtc();
        emitRowChanged(row);
    }
    finishRow(indx, work, task);
    // The converter is gone: the next row starts while this one is finished.
    tryToStart();
}

QString StatusModel::unnotedText()
{
    return tr("The work files could not be noted in the data folder (%1): files of a conversion "
              "that is killed may then be left in the output folder.")
        .arg(QDir::toNativeSeparators(ownfiles::recordsFolder()));
}

bool StatusModel::tellUnnoted(int row)
{
    if (unnotedTold || ownfiles::unnotedCount() <= unnotedBefore)
        return false;
    unnotedTold = true;
    const QString strText = unnotedText();
    items[row].messages << strText;
    emitRowChanged(row);
    emit workFilesUnnoted(strText);
    return true;
}

// Scheduling

void StatusModel::start()
{
    if (isInProgress())
        return;
    sessionStart();
    tryToStart();
}

int StatusModel::getCpuCount() const
{
    const int nCores = QThread::idealThreadCount();
    const int nLimit = limitProcesses ? qMin(nCores, maxProcesses) : nCores;
    // A limit of 0 would leave the batch waiting for ever.
    return qMax(1, nLimit);
}

bool StatusModel::isThreadedCodec(QString codec) const
{
    return converterargs::isThreadedCodec(codec, threadedCodecs);
}

QString StatusModel::generateFrameSize(int sourceWidth, int sourceHeight, int boxWidth,
                                       int boxHeight, int multiple)
{
    return converterargs::generateFrameSize(sourceWidth, sourceHeight, boxWidth, boxHeight,
                                            multiple);
}

QVariant StatusModel::profileData(int row, int role) const
{
    if (row < 0 || row >= QPreparedModel::items.size())
        return QVariant();
    const QPersistentModelIndex& profile = QPreparedModel::items.at(row).profile;
    return profile.isValid() ? profile.data(role) : QVariant();
}

double StatusModel::probedLength(const QModelIndex& indx) const
{
    if (!data(indx, InfoReadyRole).toBool())
        return 0;
    const MediaFileInfo info = qvariant_cast<MediaFileInfo>(data(indx, MediaInfoRole));
    return info.valid && info.duration > 0 ? info.duration : 0;
}

bool StatusModel::getMediaInfo(const QModelIndex& index, MediaFileInfo& info)
{
    if (!isRowIndex(index))
        return false;
    const QPersistentModelIndex indx(this->index(index.row(), 0));
    if (data(indx, InfoReadyRole).toBool()) {
        info = qvariant_cast<MediaFileInfo>(data(indx, MediaInfoRole));
        return true;
    }
    ProbedRow probed;
    probeRow(data(indx, FilePathRole).toString(), probed);
    info = probed.info;
    if (indx.isValid())
        applyProbed(indx, probed);
    return true;
}

void StatusModel::probeRow(const QString& strPath, ProbedRow& probed)
{
    // The way the background extraction does it, tags and rating included: the row's name
    // template and its output's tags need them.
    DelayedMediaInfoExtractor job(strPath,
                                  [](const QString& strFile) { return iTunesGetRating(strFile); });
    job.setAutoDelete(false);
    QObject::connect(
        &job, &DelayedMediaInfoExtractor::extracted, &job,
        [&probed](const QString&, const MediaFileInfo& info, const QImage& image,
                  const MediaFileTags& read) {
            probed.info = info;
            probed.picture = image;
            probed.tags = read;
        },
        Qt::DirectConnection);
    job.run();
}

void StatusModel::applyProbed(const QPersistentModelIndex& indx, const ProbedRow& probed)
{
    setData(indx, true, InfoReadyRole);
    setData(indx, QVariant::fromValue(probed.info), MediaInfoRole);
    setData(indx, probed.picture, PictureRole);
    setData(indx, QVariant::fromValue(probed.tags), TagsRole);
}

QStringList StatusModel::pathsInUse(int row) const
{
    QStringList lstPaths;
    for (int other = 0; other < items.size(); ++other) {
        if (other == row)
            continue;
        const ItemData& item = items.at(other);
        const bool bWriting = item.task || item.state == Running || item.state == Paused;
        const bool bWritten = item.state == Complete && item.sessionId == currentSessionId;
        if ((bWriting || bWritten) && !item.outputFile.isEmpty())
            lstPaths << item.outputFile;
        // The batch's own sources are never written over.
        lstPaths << data(index(other, 0), FilePathRole).toString();
    }
    return lstPaths;
}

bool StatusModel::generateOutputFilename(const QModelIndex& index)
{
    return nameOutput(index, ifFileExist == 1);
}

outputnaming::NameRequest StatusModel::nameRequest(int row, bool bOverwrite) const
{
    const QModelIndex indx = this->index(row, 0);
    outputnaming::NameRequest request;
    request.source = data(indx, FilePathRole).toString();
    request.sourceName = data(indx, FileNameRole).toString();
    request.folder = data(indx, ToSourceFolderRole).toBool()
                         ? QFileInfo(request.source).absoluteDir().absolutePath()
                         : data(indx, OutputFolderRole).toString();
    request.extension = profileData(row, ProfilesModel::ExtensionRole).toString();
    request.useTemplate = useFilenameTemplate;
    request.filenameTemplate = filenameTemplate;
    if (request.useTemplate && !request.filenameTemplate.isEmpty())
        request.tags =
            outputnaming::templateTags(qvariant_cast<MediaFileTags>(data(indx, TagsRole)));
    request.forbiddenCharReplacement = forbiddenCharReplacement;
    request.overwrite = bOverwrite;
    request.collisionPattern = collisionPattern;
    return request;
}

bool StatusModel::nameOutput(const QModelIndex& index, bool bOverwrite)
{
    if (!isRowIndex(index))
        return false;
    const int row = index.row();
    setData(this->index(row, 0),
            outputnaming::outputPath(nameRequest(row, bOverwrite),
                                     outputfiles::BatchFiles(pathsInUse(row))),
            OutputFileRole);
    return true;
}

bool StatusModel::prepareFailed(const QPersistentModelIndex& indx, const QString& strStatus)
{
    items[indx.row()].statusText = strStatus;
    items[indx.row()].endTime = QDateTime::currentDateTimeUtc();
    setData(indx, Error, StateRole);
    taskFinished(nullptr);
    return false;
}

void StatusModel::tryToStart()
{
    // A row that cannot be prepared comes back here through its completion: it asks for
    // another walk instead of nesting one call per failed row.
    if (scheduling) {
        scheduleAgain = true;
        return;
    }
    scheduling = true;
    do {
        scheduleAgain = false;
        if (!scheduleOnce())
            return;
    } while (scheduleAgain);
    scheduling = false;
}

bool StatusModel::scheduleOnce()
{
    const SessionData s = sessionGetCurrent();
    if (!s.startTime.isValid()) {
        if (s.waitingCount <= 0)
            return true;
        sessionStart();
    }
    for (int row = 0; row < items.size(); ++row) {
        const ItemData& item = items.at(row);
        if (item.state != Waiting || item.sessionId != currentSessionId)
            continue;
        // The limit counts converters: a row being finished runs none, a row being started
        // counts as one until its start is undone.
        const int nConverters = totalRunningCount - totalFinishingCount - cancelledStartCount();
        if (nConverters >= getCpuCount())
            return true;
        // A threaded video codec runs alone, and the rows after it wait with it.
        if (profileData(row, ProfilesModel::VideoEnabledRole).toBool() && nConverters > 0
            && isThreadedCodec(profileData(row, ProfilesModel::VideoCodecRole).toString()))
            return true;
        const qsizetype nRows = items.size();
        start(index(row, 0));
        // A row taken out as it started moved the rows after it: the walk starts over.
        if (items.size() != nRows) {
            scheduleAgain = true;
            return true;
        }
    }
    // Stopped a while ago, the session waits for no start or finish: one may wait on a folder
    // for minutes.
    const bool bLeft = fileWorkLeft();
    const int nRunning = s.runningCount - (bLeft ? fileWorkCount() : 0);
    if (s.startTime.isValid() && !s.endTime.isValid() && nRunning + s.waitingCount == 0
        && (bLeft || !fileWorkUnderWay(s.sessionId))) {
        sessionEnd();
        releaseNames();
        sessionAddNew();
        // The receiver may close the window that owns the queue.
        QPointer<StatusModel> self(this);
        emit conversionSessionFinished(s.successfulCount + s.removedSuccessfulCount,
                                       s.errorCount + s.removedErrorCount);
        return !self.isNull();
    }
    return true;
}
