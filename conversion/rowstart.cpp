// The start of a row: the file work before its converter (the output's folders, its name, the
// work file noted as ours, the source opened) runs on a thread of its own, since an output
// folder or a source on a share can stop answering, and the task starts on the window's thread
// with what it found.

#include "statusmodel.h"
#include "statusmodel_testing.h"

#include "childprocess.h"
#include "conversiontaskffmpeg.h"
#include "converterargs.h"
#include "detachedwork.h"
#include "mydir.h"
#include "outputfiles.h"
#include "outputnaming.h"
#include "ownfiles.h"
#include "sourcefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include <unistd.h>

namespace rowstart {

namespace {

std::atomic<void (*)(const QString&, const QString&)> startWorkSeam{nullptr};

} // namespace

void setStartWorkSeam(void (*pSeam)(const QString& strFolder, const QString& strSource))
{
    startWorkSeam = pSeam;
}

} // namespace rowstart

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

struct StatusModel::NameReservations
{
    std::mutex mutex;
    QStringList paths;
    quint64 added = 0; // names given so far: a look at the folder older than the last is stale
    // Starts that have not taken their name yet, by the order they began in, with their folder:
    // of two rows after one name, the one started first gets it, as the list shows them.
    std::map<quint64, QString> waiting;
    quint64 begun = 0;
    std::condition_variable turn;

    quint64 enter(const QString& strFolder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.emplace(++begun, strFolder);
        return begun;
    }
    // Waits until every start into the same folder that began before this one took its name
    // or gave up.
    void waitForTurn(quint64 nTicket)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const QString strFolder = waiting.at(nTicket);
        turn.wait(lock, [&] {
            for (const auto& [nEarlier, strEarlier] : waiting) {
                if (nEarlier >= nTicket)
                    return true;
                if (strEarlier == strFolder)
                    return false;
            }
            return true;
        });
    }
    void leave(quint64 nTicket)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.erase(nTicket);
        }
        turn.notify_all();
    }
};

struct StatusModel::StartJob
{
    // Taken on the window's thread.
    QPersistentModelIndex row; // read and written there only
    unsigned session = 0;      // of the row
    QString source;
    QString folder;
    outputnaming::NameRequest naming;
    QStringList pathsInUse;
    MediaFileInfo info;
    converterargs::ArgsRequest args;
    bool replace = false;
    QSet<QString> madeBefore; // the queue's folders made for outputs, as the work began
    bool probing = false;     // the source's probe before the start, which makes no files
    ProbedRow probed;
    std::shared_ptr<NameReservations> names;
    quint64 ticket = 0; // its place among the starts waiting for a name
    // Found by the work.
    QSet<QString> made;
    QString failure; // why the row cannot start, or empty
    QString output;
    QStringList lstArgs;
    WorkFile work;
    int descriptor = -1; // the source opened for the converter
    FileIdentity read;
    // 0: at work; 1: done, its files handed to the window's thread; 2: asked to be undone
    // before its end, and undone by the work itself.
    std::atomic<int> phase{0};
    bool stopped = false; // on the window's thread: Stop or a removal came meanwhile
    bool undoing = false; // and a thread of its own removes its files

    ~StartJob() { detachedwork::closeLater(descriptor); }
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
    auto job = std::make_shared<StartJob>();
    job->probing = true;
    job->source = data(indx, FilePathRole).toString();
    if (!markStarting(indx, job))
        return false;
    auto work = [job] {
        probeRow(job->source, job->probed);
        // Asked to be undone meanwhile: it has no files to undo.
        int nAtWork = 0;
        job->phase.compare_exchange_strong(nAtWork, 1);
    };
    runStartWork(work, [this, job] { applyProbe(job); });
    return true;
}

void StatusModel::applyProbe(const std::shared_ptr<StartJob>& job)
{
    const QPersistentModelIndex indx = job->row;
    if (job->phase.load() == 2 || job->stopped || !indx.isValid()) {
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

    auto job = std::make_shared<StartJob>();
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

bool StatusModel::prepareStart(const QPersistentModelIndex& indx, std::shared_ptr<StartJob> job)
{
    if (!reservedNames)
        reservedNames = std::make_shared<NameReservations>();
    job->names = reservedNames;
    job->madeBefore = madeFolders;
    job->made = madeFolders;
    if (!markStarting(indx, job))
        return false;
    // Taken once nothing but the work can end the start: the work gives it back on every way out.
    job->ticket = reservedNames->enter(job->folder);

    auto work = [job] {
        StartJob& j = *job;
        if (void (*pSeam)(const QString&, const QString&) = rowstart::startWorkSeam.load())
            pSeam(j.folder, j.source);
        // The name first: a source on a share that stopped answering holds up its own row only,
        // not the names of the rows started after it.
        struct Turn
        {
            StartJob& j;
            ~Turn() { j.names->leave(j.ticket); }
        } turn{j};
        if (!outputfiles::makeFolders(j.folder, &j.made)) {
            j.failure = tr("Failed to create output folder");
        } else {
            j.names->waitForTurn(j.ticket);
            j.output = reserveName(j.naming, j.pathsInUse, *j.names);
            j.names->leave(j.ticket);
            j.args.output = j.output;
            j.lstArgs = converterargs::converterArguments(j.args);
            qDebug().noquote() << QString("\"%1\"").arg(j.lstArgs.join(' '));
            // A template may name folders below the output folder.
            outputfiles::makeFolders(QFileInfo(j.output).absolutePath(), &j.made);
            if (!j.output.isEmpty() && !j.lstArgs.isEmpty() && j.lstArgs.last() == j.output) {
                QString strWhy;
                const QString strOutputFolder = QFileInfo(j.output).absolutePath();
                j.work.path = outputfiles::makeWorkFile(j.output, &strWhy, &j.work.held, &j.made);
                // A row that failed to start into the same new folder meanwhile removed it
                // as its own, empty: it is made again for this one.
                for (int attempt = 0;
                     attempt < 3 && j.work.path.isEmpty() && !QFileInfo(strOutputFolder).isDir()
                     && outputfiles::makeFolders(strOutputFolder, &j.made);
                     ++attempt)
                    j.work.path =
                        outputfiles::makeWorkFile(j.output, &strWhy, &j.work.held, &j.made);
                if (j.work.path.isEmpty()) {
                    outputfiles::removeMadeFolders(QFileInfo(j.output).absolutePath(), &j.made);
                    j.failure = tr("Cannot write into the output folder: %1").arg(strWhy);
                } else {
                    j.work.output = j.output;
                    j.work.replace = j.replace;
                    j.lstArgs.last() = j.work.path;
                }
            }
        }
        // A pipe or a device would hold the converter for ever.
        if (j.failure.isEmpty() && isNonRegularFile(j.source)) {
            j.failure = tr("Not a regular file");
            undoStart(j);
        }
        if (j.failure.isEmpty()) {
            // ffmpeg reads the file this opened; and what the name names now, for a task
            // that cannot tell what it read.
            j.descriptor = openForChild(j.source);
            if (j.descriptor >= 0)
                j.read = identityOf(j.descriptor);
            j.work.sourceRead = identityOf(j.source);
        }
        int nAtWork = 0;
        if (!j.phase.compare_exchange_strong(nAtWork, 1))
            undoStart(j);
    };
    runStartWork(work, [this, job] { applyStart(job); });
    return true;
}

bool StatusModel::markStarting(const QPersistentModelIndex& indx,
                               const std::shared_ptr<StartJob>& job)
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
    if (!finishing.run(work, done)) {
        // No thread to be had: done here, as it was before there were any.
        work();
        done();
    }
}

void StatusModel::applyStart(const std::shared_ptr<StartJob>& job)
{
    const QPersistentModelIndex indx = job->row;
    if (job->phase.load() == 2 || job->stopped || !indx.isValid()) {
        if (job->phase.load() == 2) {
            endStart(job);
            return;
        }
        // Stopped once its work was done: its files go on a thread of their own too.
        job->undoing = true;
        runStartWork([job] { undoStart(*job); }, [this, job] { endStart(job); });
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

void StatusModel::endStart(const std::shared_ptr<StartJob>& job)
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

void StatusModel::cancelStarts(const QSet<int>& rows)
{
    for (const std::shared_ptr<StartJob>& job : std::as_const(preparations)) {
        if (!job->row.isValid() || !rows.contains(job->row.row()) || job->stopped)
            continue;
        job->stopped = true;
        int nAtWork = 0;
        job->phase.compare_exchange_strong(nAtWork, 2);
        if (items.at(job->row.row()).state == Running) {
            items[job->row.row()].statusText = tr("Stopping") + "...";
            emitRowChanged(job->row.row());
        }
    }
}

void StatusModel::cancelAllStarts()
{
    for (const std::shared_ptr<StartJob>& job : std::as_const(preparations)) {
        job->row = QPersistentModelIndex();
        int nAtWork = 0;
        if (job->phase.compare_exchange_strong(nAtWork, 2) || job->undoing || job->probing)
            continue;
        // Done, and its outcome not applied: its files go all the same.
        job->undoing = true;
        runStartWork([job] { undoStart(*job); }, [] {});
    }
}

void StatusModel::releaseName(const QString& path)
{
    if (!reservedNames || path.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(reservedNames->mutex);
    reservedNames->paths.removeOne(path);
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
    if (finishesUnderWay.value(session) > 0)
        return true;
    for (const std::shared_ptr<StartJob>& job : preparations)
        if (job->session == session)
            return true;
    return false;
}

int StatusModel::cancelledStartCount() const
{
    int nCancelled = 0;
    for (const std::shared_ptr<StartJob>& job : preparations)
        if (job->stopped && job->row.isValid())
            ++nCancelled;
    return nCancelled;
}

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

QString StatusModel::reserveName(const outputnaming::NameRequest& request,
                                 const QStringList& lstInUse, NameReservations& names)
{
    for (;;) {
        QStringList lstTaken = lstInUse;
        quint64 nAdded = 0;
        {
            std::lock_guard<std::mutex> lock(names.mutex);
            lstTaken << names.paths;
            nAdded = names.added;
        }
        const QString path = outputnaming::outputPath(request, outputfiles::BatchFiles(lstTaken));
        std::lock_guard<std::mutex> lock(names.mutex);
        if (names.added != nAdded)
            continue;
        if (!path.isEmpty()) {
            names.paths << path;
            ++names.added;
        }
        return path;
    }
}

void StatusModel::undoStart(StartJob& job)
{
    if (job.descriptor >= 0)
        ::close(job.descriptor);
    job.descriptor = -1;
    if (!job.work.path.isEmpty())
        QFile::remove(job.work.path);
    job.work.path.clear();
    // Folders made for this output that hold nothing now go too.
    if (!job.output.isEmpty())
        outputfiles::removeMadeFolders(QFileInfo(job.output).absolutePath(), &job.made);
    outputfiles::removeMadeFolders(job.folder, &job.made);
    job.work.held.reset();
}
