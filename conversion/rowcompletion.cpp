// The completion of a row whose converter has ended: its output checked, tagged and put in
// place, its source deleted and the row taken out when the options ask for it; a failed or
// stopped row loses only the file its converter wrote. The file work runs on a thread of its
// own from a copy of what it needs (a folder may stop answering); the window's thread only
// hands it over and applies what it found.

#include "statusmodel.h"

#include "converterargs.h"

#include <QSharedPointer>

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
            items[row].messages << rowfiles::withOutputName(strMessage, work);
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

void StatusModel::removeWorkFile(const WorkFile& work)
{
    rowfiles::removeWorkFile(work.path, &madeFolders);
}

endcheck::Source StatusModel::probedSource(const QModelIndex& indx) const
{
    const MediaFileInfo info = data(indx, InfoReadyRole).toBool()
                                   ? qvariant_cast<MediaFileInfo>(data(indx, MediaInfoRole))
                                   : MediaFileInfo();
    endcheck::Source source;
    if (info.valid) {
        source.path = data(indx, FilePathRole).toString();
        source.kind = info.lengthKind;
        source.length = info.duration;
        source.leadIn = info.leadIn;
        source.video = info.isVideo();
        for (const StreamInfo* stream : info.streams) {
            const int rate = stream->type == StreamAudio
                                 ? static_cast<const StreamAudioInfo*>(stream)->sampleRate
                                 : 0;
            if (rate > 0 && (source.sampleRate == 0 || rate < source.sampleRate))
                source.sampleRate = rate;
        }
    }
    return source;
}

void StatusModel::finishRow(const QPersistentModelIndex& indx, const WorkFile& work,
                            ConversionTask* task)
{
    auto job = QSharedPointer<rowfiles::FinishJob>::create();
    job->work = work;
    job->made = madeFolders;
    job->rowGone = !indx.isValid();
    job->pathsInUse = pathsInUse(indx.isValid() ? indx.row() : -1);
    if (indx.isValid()) {
        const int row = indx.row();
        // Its converter is done: rows of its source that finish count it no more.
        if (items.at(row).converting)
            items.at(row).converting->store(false);
        // The task said so; the row stays Running until its file work has decided.
        job->complete = work.complete && items.at(row).state == Running;
        // The converter's file: our own beside the output, or (for a task started with
        // arguments of the caller's) the output itself when the row names one.
        job->written = work.path.isEmpty() ? items.at(row).outputFile : work.path;
        job->writeTags = !job->written.isEmpty() && writesRowTags(indx);
        if (job->writeTags)
            job->tags = qvariant_cast<MediaFileTags>(data(indx, TagsRole));
        job->deleteSource = deleteSourceFile;
        job->source = data(indx, FilePathRole).toString();
        if (data(indx, WriteTagsRole).toBool()
            && converterargs::holdsTags(profileData(row, ProfilesModel::ExtensionRole).toString()))
            job->tagsUnread = tagsFault(row);
        // Which of them is the same file is looked at with the rest of the file work: their
        // folders may not answer.
        // A row that only finishes converts nothing: of those, the last decides.
        for (int other = 0; other < items.size() && job->deleteSource; ++other) {
            const int state = items.at(other).state;
            if (other != row && !items.at(other).finishing
                && (state == Waiting || state == Running || state == Paused)) {
                // One of a conversion that ended is none of this one's.
                if (!items.at(other).converting || !items.at(other).converting->load())
                    items[other].converting = std::make_shared<std::atomic<bool>>(true);
                job->stillConverting << data(index(other, 0), FilePathRole).toString();
                job->stillConvertingRows << items.at(other).converting;
            }
        }
        if (job->complete && job->deleteSource) {
            rowfiles::enterFinishingSource(job->source);
            job->finishingSource = true;
        }
        job->probed = probedSource(indx);
        job->rename = nameRequest(row, false);
        if (job->complete) {
            items[row].finishing = true;
            ++finishingRowCount;
            items[row].statusText = job->writeTags ? tr("Writing tags") : tr("Finishing");
            emitRowChanged(row);
        }
    }
    auto outcome = QSharedPointer<rowfiles::FinishOutcome>::create();
    auto fileWork = [job, outcome] {
        *outcome = rowfiles::finishFiles(*job);
        if (job->finishingSource)
            rowfiles::leaveFinishingSource(job->source);
        // Placed or removed: the note and the lock go here, not on the window's thread.
        job->work.held.reset();
    };
    auto done = [this, task, job, outcome] {
        if (--finishJobsBySession[job->work.session] <= 0)
            finishJobsBySession.remove(job->work.session);
        if (!job->work.output.isEmpty() && --finishingOutputs[job->work.output] <= 0)
            finishingOutputs.remove(job->work.output);
        applyFinish(task, *job, *outcome);
    };
    // A row whose task wrote nothing of ours and names no file has no file work: it ends now.
    const bool bFileWork =
        !work.path.isEmpty() || (job->complete && (!job->written.isEmpty() || job->deleteSource));
    ++finishJobsBySession[work.session];
    if (!work.output.isEmpty())
        ++finishingOutputs[work.output];
    if (!bFileWork || !fileWorkThreads.run(fileWork, done)) {
        // Or no thread to be had: done here, as it was before there were any.
        fileWork();
        done();
    }
}

void StatusModel::applyFinish(ConversionTask* task, const rowfiles::FinishJob& job,
                              const rowfiles::FinishOutcome& outcome)
{
    const QPersistentModelIndex indx = tasks.value(task);
    tasks.remove(task);
    // Folders the work removed, or flushed into their parents, are no longer ours to tend.
    for (const QString& folder : job.made)
        if (!outcome.made.contains(folder))
            madeFolders.remove(folder);
    // An output that was not written leaves its name to the other rows.
    using End = rowfiles::FinishOutcome::End;
    if (outcome.end == End::Error
        || (outcome.end == End::AsTaskSaid && !job.complete && !job.rowGone))
        releaseName(job.work.output);
    if (indx.isValid()) {
        const int row = indx.row();
        if (items.at(row).finishing) {
            items[row].finishing = false;
            --finishingRowCount;
        }
        items[row].messages << outcome.messages;
        setRowTask(row, nullptr);
        if (outcome.outputKnown)
            items[row].outputFile = outcome.outputFile;
        if (outcome.end != End::AsTaskSaid) {
            setData(indx, outcome.end == End::Complete ? Complete : Error, StateRole);
            // Whoever follows the state may have taken the row out of the list.
            if (indx.isValid())
                items[indx.row()].statusText = outcome.statusText;
        }
        if (indx.isValid()) {
            // The state may have been final already: the row shows what changed all the same.
            emitRowChanged(indx.row());
            if (outcome.history)
                emit appendToHistory(job.source, items.at(indx.row()).outputFile,
                                     profileData(indx.row(), ProfilesModel::DeviceRole).toString(),
                                     profileData(indx.row(), ProfilesModel::NameRole).toString());
        }
        if (indx.isValid())
            tellUnnoted(indx.row());
        if (outcome.end == End::Complete && removeCompleted && indx.isValid())
            removeRows(indx.row(), 1, QModelIndex());
    }
    task->deleteLater();
    emit conversionFileFinished(indx);
    tryToStart();
}
