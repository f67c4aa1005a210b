// The completion of a row whose converter has ended: its output checked, tagged and put in
// place, its source deleted and the row taken out when the options ask for it; a failed or
// stopped row loses only the file its converter wrote. The file work runs on a thread of its
// own from a copy of what it needs (a folder may stop answering); the window's thread only
// hands it over and applies what it found.

#include "statusmodel.h"
#include "statusmodel_testing.h"

#include "converterargs.h"
#include "endcheck.h"
#include "mediafiletags.h"
#include "outputfiles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSharedPointer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using outputfiles::samePath;

namespace {

// Rows finish on threads of their own. Of two rows given two spellings of one file (a file
// system that ignores letter case, one folder through two mounts) while neither file existed,
// one output at a time is looked at and put in place, so that the second sees the first's
// output as a file of the batch, as it did when rows finished one after the other. They meet
// by the file system of the output's folder and its name in one letter case, which the lock
// below covers, and no look at a folder: rows into another file system or under another name
// never wait for each other, and one whose folder stops answering holds only rows into that
// same file system under that same name. Never destroyed: a row's file work may still run as
// the program ends.
class PlacedNames
{
public:
    using Name = QPair<quint64, QString>;

    // Waits until no other row puts an output of that name in place, and takes it.
    void take(const Name& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        free.wait(lock, [&] { return !taken.contains(name); });
        taken.insert(name);
    }
    void give(const Name& name)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            taken.remove(name);
        }
        free.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable free;
    QSet<Name> taken;
};

PlacedNames& placedNames()
{
    static PlacedNames* names = new PlacedNames;
    return *names;
}

// The rows of a source that are finishing, to delete it: the last of them to come to its
// source decides, as when rows finished one after the other. Never destroyed, as above.
class FinishingSources
{
public:
    void enter(const QString& source)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++counts[source];
    }
    // Whether no other row of the source is finishing any more.
    bool leave(const QString& source)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = counts.find(source);
        if (it == counts.end())
            return true;
        if (--*it > 0)
            return false;
        counts.erase(it);
        return true;
    }

private:
    std::mutex mutex;
    QHash<QString, int> counts;
};

FinishingSources& finishingSources()
{
    static FinishingSources* sources = new FinishingSources;
    return *sources;
}

// Holds the name of an output while it is put in place. The output's folder is looked at
// before, without the lock: it is the row's own.
class PlacingName
{
public:
    explicit PlacingName(const QString& strOutput)
    {
        const QFileInfo output(strOutput);
        struct stat st;
        const quint64 nDevice =
            ::stat(QFile::encodeName(output.absolutePath()).constData(), &st) == 0
                ? quint64(st.st_dev)
                : 0;
        name = {nDevice,
                output.fileName().normalized(QString::NormalizationForm_KC).toCaseFolded()};
        placedNames().take(name);
    }
    ~PlacingName() { placedNames().give(name); }
    PlacingName(const PlacingName&) = delete;
    PlacingName& operator=(const PlacingName&) = delete;

private:
    PlacedNames::Name name;
};

std::atomic<void (*)(const QString&)> fileWorkSeam{nullptr};

} // namespace

void rowcompletion::setFileWorkSeam(void (*pSeam)(const QString&))
{
    fileWorkSeam = pSeam;
}

bool StatusModel::writesRowTags(const QModelIndex& indx) const
{
    // Not when nothing was read from the source nor set since: ffmpeg's copy is all there is.
    return data(indx, WriteTagsRole).toBool() && data(indx, InfoReadyRole).toBool()
           && converterargs::holdsTags(
               profileData(indx.row(), ProfilesModel::ExtensionRole).toString())
           && qvariant_cast<MediaFileTags>(data(indx, TagsRole)).hasContent();
}

QString StatusModel::faultText(outputfiles::Fault fault)
{
    switch (fault) {
    case outputfiles::Fault::Missing:
        return tr("Output file is missing");
    case outputfiles::Fault::Empty:
        return tr("Output file is empty");
    default:
        return QString();
    }
}

void StatusModel::removeWorkFile(const QString& path, QSet<QString>* made)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    // Folders made for this output that hold nothing now go too.
    outputfiles::removeMadeFolders(QFileInfo(path).absolutePath(), made);
}

void StatusModel::removeWorkFile(const WorkFile& work)
{
    removeWorkFile(work.path, &madeFolders);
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
    auto job = QSharedPointer<FinishJob>::create();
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
            finishingSources().enter(job->source);
            job->finishingSource = true;
        }
        job->probed = probedSource(indx);
        job->rename = nameRequest(row, false);
        if (job->complete) {
            items[row].finishing = true;
            ++totalFinishingCount;
            items[row].statusText = job->writeTags ? tr("Writing tags") : tr("Finishing");
            emitRowChanged(row);
        }
    }
    auto outcome = QSharedPointer<FinishOutcome>::create();
    auto work_ = [job, outcome] {
        *outcome = finishFiles(*job);
        if (job->finishingSource)
            finishingSources().leave(job->source);
        // Placed or removed: the note and the lock go here, not on the window's thread.
        job->work.held.reset();
    };
    auto done = [this, task, job, outcome] {
        if (--finishesUnderWay[job->work.session] <= 0)
            finishesUnderWay.remove(job->work.session);
        if (!job->work.output.isEmpty() && --finishingOutputs[job->work.output] <= 0)
            finishingOutputs.remove(job->work.output);
        applyFinish(task, *job, *outcome);
    };
    // A row whose task wrote nothing of ours and names no file has no file work: it ends now.
    const bool bFileWork =
        !work.path.isEmpty() || (job->complete && (!job->written.isEmpty() || job->deleteSource));
    ++finishesUnderWay[work.session];
    if (!work.output.isEmpty())
        ++finishingOutputs[work.output];
    if (!bFileWork || !finishing.run(work_, done)) {
        // Or no thread to be had: done here, as it was before there were any.
        work_();
        done();
    }
}

StatusModel::FinishOutcome StatusModel::finishFiles(FinishJob& job)
{
    FinishOutcome outcome;
    const WorkFile& work = job.work;
    if (job.rowGone) {
        // A row taken out while it ran: a whole output still goes in place, untagged.
        const PlacingName placing(work.output);
        const bool bReplace =
            work.replace && !outputfiles::BatchFiles(job.pathsInUse).holds(work.output);
        // New before old here too: a file it replaces goes only once the output is on the disk.
        const bool bPlaced = work.complete
                             && outputfiles::outputFault(work.path) == outputfiles::Fault::None
                             && (!bReplace || !outputfiles::entryExists(work.output)
                                 || outputfiles::flushToDisk(work.path))
                             && outputfiles::moveIntoPlace(work.path, work.output, bReplace) == 0;
        if (!bPlaced)
            removeWorkFile(work.path, &job.made);
        outcome.made = job.made;
        return outcome;
    }
    auto fail = [&](const QString& strStatus) {
        removeWorkFile(work.path, &job.made);
        outcome.state = Error;
        outcome.statusText = strStatus;
        outcome.outputKnown = true;
        outcome.outputFile.clear();
        outcome.made = job.made;
        return outcome;
    };
    if (void (*pSeam)(const QString&) = fileWorkSeam.load())
        pSeam(job.written.isEmpty() ? work.path : job.written);
    if (!job.complete) {
        // Only the file of our own goes; whatever had the output's name stays as it was.
        removeWorkFile(work.path, &job.made);
        outcome.outputKnown = true;
        outcome.made = job.made;
        return outcome;
    }
    QString strFault =
        job.written.isEmpty() ? QString() : faultText(outputfiles::outputFault(job.written));
    if (!strFault.isEmpty())
        return fail(strFault);
    bool bTagsWritten = true;
    if (job.writeTags) {
        QStringList lstLeftOut;
        // The converter's file is ours until it is put at the output's name: its tags go into
        // it there, without a copy of it.
        bool bOutputDamaged = false;
        bTagsWritten = work.path.isEmpty()
                           ? job.tags.write(job.written, &lstLeftOut)
                           : job.tags.writeOwnFile(job.written, &lstLeftOut, &bOutputDamaged);
        if (!bTagsWritten)
            qDebug().noquote() << QString("No tags written into %1").arg(job.written);
        if (bOutputDamaged)
            return fail(tr("The tags could not be written, and the output file was damaged"));
        // What the output could not hold as the row does.
        if (bTagsWritten)
            outcome.messages << lstLeftOut;
        strFault = faultText(outputfiles::outputFault(job.written));
    }
    // New before old: an output that a deleted source or a replaced file will leave the only
    // copy is on the disk before it takes the name. One the disk could not take (a write the
    // disk failed after the cache took it) fails the row, and the name stays as it was.
    const bool bReplacing =
        !work.path.isEmpty() && work.replace && outputfiles::entryExists(work.output);
    if (strFault.isEmpty() && (job.deleteSource || bReplacing)
        && !outputfiles::flushToDisk(job.written))
        return fail(tr("Cannot write the output file to the disk: %1").arg(qt_error_string(errno)));
    if (strFault.isEmpty() && !work.path.isEmpty())
        strFault = placeOutput(job, outcome);
    if (!strFault.isEmpty())
        return fail(strFault);
    outcome.state = Complete;
    outcome.history = true;
    if (!outcome.outputKnown)
        outcome.outputFile = job.written;
    // A warning of damage counts unless all it saw lies past an MP3's last frame (the tags
    // other programs append there, zeros), as a read of the source tells.
    const bool bDamaged =
        work.inputDamaged
        && !endcheck::damageAfterAudio(job.source, work.undecoded, work.damagedOtherwise);
    QString strKept;
    bool bDeleteFailed = false;
    // Tags the row could not read: the output holds the converter's copy of them.
    if (!job.tagsUnread.isEmpty())
        outcome.messages << job.tagsUnread;
    if (job.deleteSource) {
        // The row's tags are nowhere else once the source is gone; nor is what of a damaged
        // source ffmpeg could not read, which another tool may still recover; nor a whole copy
        // of tags that could not be read.
        if (!bTagsWritten)
            strKept = tr("the tags could not be written into the output file");
        else if (bDamaged)
            strKept = tr("ffmpeg warned that it is damaged");
        else if (!job.tagsUnread.isEmpty())
            strKept = tr("its tags could not be read whole");
        else
            strKept = deleteSource(job, outcome, &bDeleteFailed);
        if (!strKept.isEmpty())
            outcome.messages << tr("The source file was kept: %1.").arg(strKept);
    }
    if (!bTagsWritten)
        outcome.statusText = tr("Complete, but the tags could not be written");
    else if (bDamaged)
        outcome.statusText = tr("Complete, but ffmpeg warned that the source is damaged");
    else if (!job.tagsUnread.isEmpty())
        outcome.statusText = tr("Complete, but the tags of the source could not be read whole");
    else if (bDeleteFailed)
        outcome.statusText = tr("Complete, but the source could not be deleted");
    else if (!strKept.isEmpty())
        outcome.statusText = tr("Complete, the source was kept");
    else
        outcome.statusText = tr("Complete");
    outcome.made = job.made;
    return outcome;
}

void StatusModel::applyFinish(ConversionTask* task, const FinishJob& job,
                              const FinishOutcome& outcome)
{
    const QPersistentModelIndex indx = tasks.value(task);
    tasks.remove(task);
    // Folders the work removed, or flushed into their parents, are no longer ours to tend.
    for (const QString& folder : job.made)
        if (!outcome.made.contains(folder))
            madeFolders.remove(folder);
    // An output that was not written leaves its name to the other rows.
    if (outcome.state == Error || (outcome.state < 0 && !job.complete && !job.rowGone))
        releaseName(job.work.output);
    if (indx.isValid()) {
        const int row = indx.row();
        if (items.at(row).finishing) {
            items[row].finishing = false;
            --totalFinishingCount;
        }
        items[row].messages << outcome.messages;
        setRowTask(row, nullptr);
        if (outcome.outputKnown)
            items[row].outputFile = outcome.outputFile;
        if (outcome.state >= 0) {
            setData(indx, outcome.state, StateRole);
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
        if (outcome.state == Complete && removeCompleted && indx.isValid())
            removeRows(indx.row(), 1, QModelIndex());
    }
    task->deleteLater();
    emit conversionFileFinished(indx);
    tryToStart();
}

QString StatusModel::placeOutput(FinishJob& job, FinishOutcome& outcome)
{
    const WorkFile& work = job.work;
    const PlacingName placing(work.output);
    const outputfiles::BatchFiles batch(job.pathsInUse);
    // Two rows may have been given two spellings of one file (a file system that ignores
    // letter case, one folder through two mounts) while neither file existed yet: the first
    // output in place is a file of the batch now, which the second must not replace. What
    // takes the name between this look and the rename is not seen; only the rename itself
    // is one step.
    const bool bReplace = work.replace && !batch.holds(work.output);
    QString output = work.output;
    int nError = outputfiles::moveIntoPlace(work.path, output, bReplace);
    // A name someone took while the row converted, or a file of the batch, is theirs: the
    // next free one is ours, found as without overwriting.
    for (int attempt = 0; nError == EEXIST && !bReplace && attempt < 8; ++attempt) {
        output = outputnaming::outputPath(job.rename, batch);
        nError = outputfiles::moveIntoPlace(work.path, output, false);
    }
    if (nError != 0)
        return tr("Cannot put the output file in place: %1").arg(qt_error_string(nError));
    outcome.outputKnown = true;
    outcome.outputFile = output;
    return faultText(outputfiles::outputFault(output));
}

QString StatusModel::deleteSource(FinishJob& job, FinishOutcome& outcome, bool* bFailed)
{
    // The rows that convert still, of those that did as the row finished.
    QStringList lstConverting;
    for (qsizetype i = 0; i < job.stillConverting.size(); ++i) {
        const auto converting = job.stillConvertingRows.value(i).lock();
        if (!converting || converting->load())
            lstConverting << job.stillConverting.at(i);
    }
    const QString& strOutput = outcome.outputFile;
    const QFileInfo output(strOutput);
    QString strWhy;
    if (strOutput.isEmpty() || !output.isFile() || output.size() <= 0)
        strWhy = tr("the output file is missing or empty");
    else if (samePath(strOutput, job.source))
        strWhy = tr("the output file is the source file");
    else if (const outputfiles::BatchFiles converting(lstConverting); converting.holds(job.source))
        strWhy = converting.allAnswered()
                     ? tr("another row of the list still converts it")
                     : tr("the file of another row of the list, which may be this one, did not "
                          "answer");
    else
        strWhy = lengthFault(job.probed, strOutput);
    // Counted out here whatever it decides: a row of the source that finishes after it
    // decides in its place.
    const bool bLast = !job.finishingSource || finishingSources().leave(job.source);
    job.finishingSource = false;
    if (strWhy.isEmpty() && !bLast)
        strWhy = tr("another row of the list still finishes its output");
    // Whatever wrote the output (the converter, the tags' save, the rename), its data and its
    // name, through every folder made for it, are on the disk before the only other copy goes.
    if (strWhy.isEmpty() && !outputfiles::flushToDisk(strOutput, &job.made))
        strWhy = tr("the output file could not be flushed to the disk");
    // Only what was converted goes: a file another program put at the name meanwhile (a sync
    // tool, a tagger that saves to a new file) is not that.
    if (strWhy.isEmpty() && identityOf(job.source) != job.work.sourceRead)
        strWhy = tr("the file at its name is not the one that was converted");
    if (!strWhy.isEmpty())
        return strWhy;
    QFile source(job.source);
    if (source.remove())
        return QString();
    *bFailed = true;
    outcome.messages << tr("The source file could not be deleted: %1.").arg(source.errorString());
    return QString();
}

QString StatusModel::lengthFault(const endcheck::Source& source, const QString& strOutput)
{
    const endcheck::Lengths lengths = endcheck::readLengths(source, strOutput);
    const endcheck::Judgement judgement = endcheck::judge(lengths);
    switch (judgement.verdict) {
    case endcheck::Verdict::Whole:
        return QString();
    case endcheck::Verdict::SourceEstimated:
        return tr("its length is only an estimate");
    case endcheck::Verdict::OutputUnread:
        return tr("the length of the output file could not be read");
    case endcheck::Verdict::OutputShort:
        // Tenths while they matter; a whole second past ten.
        return tr("the output is %1 s shorter than the source")
            .arg(QString::number(judgement.shortBy, 'f', judgement.shortBy < 10 ? 1 : 0));
    case endcheck::Verdict::SourceUnknown:
    default:
        return tr("its length is not known");
    }
}
