// The start of a row: the file work before its converter (the output's folders, its name, the
// work file noted as ours, the source opened) runs on a thread of its own, since an output
// folder or a source on a share can stop answering, and the task starts on the window's thread
// with what it found. The row gives the start its information (probed first when the
// background extraction has not come) and its output's name.

#include "statusmodel.h"

#include "childprocess.h"
#include "conversiontaskffmpeg.h"
#include "converterargs.h"
#include "delayedmediainfoextractor.h"
#include "detachedwork.h"
#include "itunesxmlparser.h"
#include "mydir.h"
#include "outputfiles.h"
#include "outputnaming.h"

#include <QFileInfo>

#include <new>

namespace {

// What a start did to the folders made for outputs, applied to the queue's set of them.
void mergeMade(QSet<QString>& madeFolders, const QSet<QString>& before, const QSet<QString>& after)
{
    for (const QString& folder : before)
        if (!after.contains(folder))
            madeFolders.remove(folder);
    for (const QString& folder : after)
        if (!before.contains(folder))
            madeFolders.insert(folder);
}

} // namespace

struct StatusModel::RowStart : rowfiles::StartJob
{
    // Taken on the window's thread, read and written there only.
    QPersistentModelIndex row;
    unsigned session = 0;     // of the row
    QSet<QString> madeBefore; // the queue's folders made for outputs, as the work began
    bool probing = false;     // the source's probe before the start, which makes no files
    ProbedRow probed;
    bool stopped = false; // Stop or a removal came meanwhile
    bool undoing = false; // and a thread of its own removes its files
};

bool StatusModel::start(const QModelIndex& index)
{
    if (!isRowIndex(index) || items.at(index.row()).state != Waiting || items.at(index.row()).task)
        return false;
    const QPersistentModelIndex indx(this->index(index.row(), 0));
    items[indx.row()].startTime = QDateTime::currentDateTimeUtc();
    // The background extraction may still wait on the source's share.
    if (!data(indx, InfoReadyRole).toBool())
        return probeForStart(indx);
    return beginStart(indx);
}

bool StatusModel::probeForStart(const QPersistentModelIndex& indx)
{
    auto job = std::make_shared<RowStart>();
    job->probing = true;
    job->source = data(indx, FilePathRole).toString();
    if (!markStarting(indx, job))
        return false;
    auto work = [job] {
        probeRow(job->source, job->probed);
        // Asked to be undone meanwhile: it has no files to undo.
        rowfiles::StartPhase atWork = rowfiles::StartPhase::AtWork;
        job->phase.compare_exchange_strong(atWork, rowfiles::StartPhase::Done);
    };
    runStartWork(work, [this, job] { applyProbe(job); });
    return true;
}

void StatusModel::applyProbe(const std::shared_ptr<RowStart>& job)
{
    const QPersistentModelIndex indx = job->row;
    if (job->phase.load() == rowfiles::StartPhase::Undone || job->stopped || !indx.isValid()) {
        endStart(job);
        return;
    }
    preparations.removeOne(job);
    job->row = QPersistentModelIndex();
    items[indx.row()].preparing = false;
    // The background extraction may have come first.
    if (!data(indx, InfoReadyRole).toBool())
        applyProbed(indx, job->probed);
    if (indx.isValid())
        beginStart(indx);
}

bool StatusModel::beginStart(const QPersistentModelIndex& indx)
{
    // The folder the naming uses: next to the source, or the output folder with its "~".
    const QString source = data(indx, FilePathRole).toString();
    QString folder = data(indx, ToSourceFolderRole).toBool()
                         ? QFileInfo(source).absoluteDir().absolutePath()
                         : data(indx, OutputFolderRole).toString();
    if (folder.isEmpty())
        return prepareFailed(indx, tr("Output folder is not specified"));
    folder = MyDir(folder).path();

    auto job = std::make_shared<RowStart>();
    getMediaInfo(indx, job->info);
    if (!indx.isValid())
        return false;
    const int row = indx.row();
    job->source = source;
    job->folder = folder;
    job->naming = nameRequest(row, ifFileExist == 1);
    job->pathsInUse = pathsInUse(row);
    job->replace = ifFileExist == 1;

    converterargs::ArgsRequest& request = job->args;
    converterargs::ProfileArgs& profile = request.profile;
    profile.additionalArgs = profileData(row, ProfilesModel::AdditionalArgsRole).toStringList();
    profile.videoArgs = profileData(row, ProfilesModel::VideoArgsRole).toStringList();
    profile.audioArgs = profileData(row, ProfilesModel::AudioArgsRole).toStringList();
    profile.videoEnabled = profileData(row, ProfilesModel::VideoEnabledRole).toBool();
    profile.audioEnabled = profileData(row, ProfilesModel::AudioEnabledRole).toBool();
    profile.frameSize = profileData(row, ProfilesModel::FrameSizeRole).toString();
    profile.frameWidth = profileData(row, ProfilesModel::FrameWidthRole).toInt();
    profile.frameHeight = profileData(row, ProfilesModel::FrameHeightRole).toInt();
    profile.videoCodec = profileData(row, ProfilesModel::VideoCodecRole).toString();
    profile.extension = profileData(row, ProfilesModel::ExtensionRole).toString();
    request.info = &job->info;
    request.audioTracks = qvariant_cast<QList<int>>(data(indx, AudioTracksRole));
    request.writeTags = data(indx, WriteTagsRole).toBool();
    request.rowTagsWritten = writesRowTags(indx);
    if (request.rowTagsWritten) {
        const auto tags = qvariant_cast<MediaFileTags>(data(indx, TagsRole));
        request.rowTextSize = tags.writtenTextSize();
        request.rowPictureSize = tags.writtenPictureSize();
    }
    request.cpuCount = getCpuCount();
    request.threadedCodecs = threadedCodecs;
    return prepareStart(indx, job);
}

bool StatusModel::prepareStart(const QPersistentModelIndex& indx, std::shared_ptr<RowStart> job)
{
    if (!reservedNames)
        reservedNames = std::make_shared<rowfiles::NameReservations>();
    job->names = reservedNames;
    job->madeBefore = madeFolders;
    job->made = madeFolders;
    if (!markStarting(indx, job))
        return false;
    // Taken once nothing but the work can end the start: the work gives it back on every way out.
    job->ticket = reservedNames->enter(job->folder);

    auto work = [job] { rowfiles::prepareFiles(*job); };
    runStartWork(work, [this, job] { applyStart(job); });
    return true;
}

bool StatusModel::markStarting(const QPersistentModelIndex& indx,
                               const std::shared_ptr<RowStart>& job)
{
    job->row = indx;
    job->session = items.at(indx.row()).sessionId;
    // Counted against the process limit from now on, as a converter.
    items[indx.row()].preparing = true;
    items[indx.row()].statusText = tr("Starting") + "...";
    setData(indx, Running, StateRole);
    if (!indx.isValid())
        return false;
    preparations.append(job);
    return true;
}

void StatusModel::runStartWork(const std::function<void()>& work, const std::function<void()>& done)
{
    if (!fileWorkThreads.run(work, done)) {
        // No thread to be had: done here, as it was before there were any.
        work();
        done();
    }
}

void StatusModel::applyStart(const std::shared_ptr<RowStart>& job)
{
    const QPersistentModelIndex indx = job->row;
    if (job->phase.load() == rowfiles::StartPhase::Undone || job->stopped || !indx.isValid()) {
        if (job->phase.load() == rowfiles::StartPhase::Undone) {
            endStart(job);
            return;
        }
        // Stopped once its work was done: its files go on a thread of their own too.
        job->undoing = true;
        runStartWork([job] { rowfiles::undoStart(*job); }, [this, job] { endStart(job); });
        return;
    }
    preparations.removeOne(job);
    mergeMade(madeFolders, job->madeBefore, job->made);
    // The job may end on its own thread: it holds no index of this queue from here.
    job->row = QPersistentModelIndex();
    const int row = indx.row();
    items[row].preparing = false;
    if (!job->failure.isEmpty()) {
        releaseName(job->output);
        prepareFailed(indx, job->failure);
        return;
    }
    setData(indx, job->output, OutputFileRole);
    job->work.leftOut = converterargs::leftOutTexts(job->args);
    items[row].messages << job->work.leftOut;
    if (!job->work.path.isEmpty())
        // Told as the conversion starts: a kill, or the removal of the row once complete,
        // would leave nobody to tell later.
        job->work.toldUnnoted = tellUnnoted(row);
    const int nSource = job->descriptor;
    job->descriptor = -1;
    launchTask(indx, job->lstArgs, job->work, true, nSource, job->read);
}

void StatusModel::endStart(const std::shared_ptr<RowStart>& job)
{
    preparations.removeOne(job);
    mergeMade(madeFolders, job->madeBefore, job->made);
    releaseName(job->output);
    const QPersistentModelIndex indx = job->row;
    job->row = QPersistentModelIndex();
    if (indx.isValid()) {
        items[indx.row()].preparing = false;
        items[indx.row()].endTime = QDateTime::currentDateTimeUtc();
        if (items.at(indx.row()).state == Running)
            setData(indx, Aborted, StateRole);
    }
    tryToStart();
}

void StatusModel::cancelStarts(const QSet<int>& rows, bool bEndRows)
{
    QList<QPersistentModelIndex> ended;
    for (const std::shared_ptr<RowStart>& job : std::as_const(preparations)) {
        if (!job->row.isValid() || !rows.contains(job->row.row()) || job->stopped)
            continue;
        job->stopped = true;
        rowfiles::StartPhase atWork = rowfiles::StartPhase::AtWork;
        job->phase.compare_exchange_strong(atWork, rowfiles::StartPhase::Undone);
        const int row = job->row.row();
        if (bEndRows) {
            // Its thread may wait on a folder for minutes: the row is done with it now, and
            // what the start made goes when the thread returns.
            ended << job->row;
            job->row = QPersistentModelIndex();
            items[row].preparing = false;
        } else if (items.at(row).state == Running) {
            items[row].statusText = tr("Stopping") + "...";
            emitRowChanged(row);
        }
    }
    for (const QPersistentModelIndex& indx : std::as_const(ended)) {
        if (!indx.isValid())
            continue;
        items[indx.row()].endTime = QDateTime::currentDateTimeUtc();
        if (items.at(indx.row()).state == Running)
            setData(indx, Aborted, StateRole);
    }
}

void StatusModel::cancelAllStarts()
{
    for (const std::shared_ptr<RowStart>& job : std::as_const(preparations)) {
        job->row = QPersistentModelIndex();
        rowfiles::StartPhase atWork = rowfiles::StartPhase::AtWork;
        if (job->phase.compare_exchange_strong(atWork, rowfiles::StartPhase::Undone) || job->undoing
            || job->probing)
            continue;
        // Done, and its outcome not applied: its files go all the same.
        job->undoing = true;
        runStartWork([job] { rowfiles::undoStart(*job); }, [] {});
    }
}

void StatusModel::releaseName(const QString& path)
{
    if (!reservedNames || path.isEmpty())
        return;
    reservedNames->release(path);
}

void StatusModel::releaseNames()
{
    if (!reservedNames)
        return;
    // An output still being put in place keeps its name.
    std::lock_guard<std::mutex> lock(reservedNames->mutex);
    reservedNames->paths.removeIf(
        [this](const QString& path) { return !finishingOutputs.contains(path); });
}

bool StatusModel::fileWorkUnderWay(unsigned session) const
{
    if (finishJobsBySession.value(session) > 0)
        return true;
    for (const std::shared_ptr<RowStart>& job : preparations)
        if (job->session == session)
            return true;
    return false;
}

int StatusModel::cancelledStartCount() const
{
    int nCancelled = 0;
    for (const std::shared_ptr<RowStart>& job : preparations)
        if (job->stopped && job->row.isValid())
            ++nCancelled;
    return nCancelled;
}

// The converter's task

bool StatusModel::launchTask(const QPersistentModelIndex& row, const QStringList& lstArgs,
                             WorkFile work, bool bPrepared, int nSource, const FileIdentity& read)
{
    ConversionTask* task = createTask(row);
    if (!task) {
        detachedwork::closeLater(nSource);
        removeWorkFile(work);
        setData(row, tr("Failed to start conversion task"), StatusTextRole);
        setData(row, Error, StateRole);
        taskFinished(nullptr);
        return false;
    }
    // The length the probe found, for the percent, or none: a file's text on the console can
    // neither change it nor give one.
    // And the format it found, so ffmpeg reads the file as the probe did.
    auto* ffmpeg = qobject_cast<ConversionTaskFFmpeg*>(task);
    if (ffmpeg) {
        ffmpeg->setSourceDuration(probedLength(row));
        if (data(row, InfoReadyRole).toBool())
            ffmpeg->setInputFormat(
                qvariant_cast<MediaFileInfo>(data(row, MediaInfoRole)).inputFormat);
    }
    if (bPrepared) {
        if (ffmpeg)
            ffmpeg->setPreparedSource(nSource, read);
        else
            detachedwork::closeLater(nSource);
    }
    setRowTask(row.row(), task);
    setData(row, Running, StateRole);
    if (!row.isValid()) {
        // Someone took the row out while it was being marked.
        removeWorkFile(work);
        delete task;
        return false;
    }
    connect(task, &ConversionTask::conversionFinished, this, &StatusModel::conversionFinished);
    connect(task, &ConversionTask::setState, this, &StatusModel::setState);
    connect(task, qOverload<QString, int>(&ConversionTask::setStatus), this,
            &StatusModel::setStatus);
    tasks.insert(task, row);
    const QString source = data(row, FilePathRole).toString();
    work.session = items.at(row.row()).sessionId;
    workFiles.insert(task, work);
    if (!task->start(source, lstArgs))
        return false;
    const FileIdentity taskRead = task->sourceRead();
    const auto started = workFiles.find(task);
    if (taskRead.known && started != workFiles.end())
        started->sourceRead = taskRead;
    emit conversionFileStarted(row);
    return true;
}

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

// What the start asks of the row: its information, its output's name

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
