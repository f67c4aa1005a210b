// The file work of a row's start and of its finish. An output folder or a source on a share can
// stop answering for minutes: the queue runs each of these on a thread of its own, from a copy
// of what it needs, and only applies what it found.

#include "rowfiles.h"
#include "statusmodel_testing.h"

#include "childprocess.h"
#include "detachedwork.h"
#include "ownfiles.h"
#include "roomfield.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using outputfiles::samePath;

namespace rowstart {

namespace {

std::atomic<void (*)(const QString&, const QString&)> startWorkSeam{nullptr};

} // namespace

void setStartWorkSeam(void (*pSeam)(const QString& strFolder, const QString& strSource))
{
    startWorkSeam = pSeam;
}

} // namespace rowstart

namespace rowcompletion {

namespace {

std::atomic<void (*)(const QString&)> fileWorkSeam{nullptr};

} // namespace

void setFileWorkSeam(void (*pSeam)(const QString&))
{
    fileWorkSeam = pSeam;
}

} // namespace rowcompletion

namespace rowfiles {

namespace {

// The texts are the queue's row texts, translated as the queue's.
QString tr(const char* strText)
{
    return QCoreApplication::translate("StatusModel", strText);
}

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

class FinishingSources
{
public:
    void enter(const QString& source)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++counts[source];
    }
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

// Never destroyed, as above.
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

// Takes the output's name and makes the work file the converter writes beside it.
void makeOutputFiles(StartJob& j)
{
    // The name first: a source on a share that stopped answering holds up its own row only,
    // not the names of the rows started after it.
    struct Turn
    {
        StartJob& j;
        ~Turn() { j.names->leave(j.ticket); }
    } turn{j};
    if (!outputfiles::makeFolders(j.folder, &j.made)) {
        j.failure = tr("Failed to create output folder");
        return;
    }
    j.names->waitForTurn(j.ticket);
    j.output = reserveName(j.naming, j.pathsInUse, *j.names);
    j.names->leave(j.ticket);
    j.args.output = j.output;
    j.lstArgs = converterargs::converterArguments(j.args);
    qDebug().noquote() << QString("\"%1\"").arg(j.lstArgs.join(' '));
    j.work.roomAsked = std::any_of(j.lstArgs.cbegin(), j.lstArgs.cend(), roomfield::isRoomField);
    // A template may name folders below the output folder.
    outputfiles::makeFolders(QFileInfo(j.output).absolutePath(), &j.made);
    if (j.output.isEmpty() || j.lstArgs.isEmpty() || j.lstArgs.last() != j.output)
        return;
    QString strWhy;
    const QString strOutputFolder = QFileInfo(j.output).absolutePath();
    j.work.path = outputfiles::makeWorkFile(j.output, &strWhy, &j.work.held, &j.made);
    // A row that failed to start into the same new folder meanwhile removed it as its own,
    // empty: it is made again for this one.
    for (int attempt = 0;
         attempt < 3 && j.work.path.isEmpty() && !QFileInfo(strOutputFolder).isDir()
         && outputfiles::makeFolders(strOutputFolder, &j.made);
         ++attempt)
        j.work.path = outputfiles::makeWorkFile(j.output, &strWhy, &j.work.held, &j.made);
    if (j.work.path.isEmpty()) {
        outputfiles::removeMadeFolders(QFileInfo(j.output).absolutePath(), &j.made);
        j.failure = tr("Cannot write into the output folder: %1").arg(strWhy);
    } else {
        j.work.output = j.output;
        j.work.replace = j.replace;
        j.lstArgs.last() = j.work.path;
    }
}

} // namespace

quint64 NameReservations::enter(const QString& strFolder)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiting.emplace(++begun, strFolder);
    return begun;
}

void NameReservations::waitForTurn(quint64 nTicket)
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

void NameReservations::leave(quint64 nTicket)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.erase(nTicket);
    }
    turn.notify_all();
}

void NameReservations::release(const QString& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    paths.removeOne(path);
}

StartJob::~StartJob()
{
    detachedwork::closeLater(descriptor);
}

void prepareFiles(StartJob& j)
{
    if (void (*pSeam)(const QString&, const QString&) = rowstart::startWorkSeam.load())
        pSeam(j.folder, j.source);
    makeOutputFiles(j);
    // A pipe or a device would hold the converter for ever.
    if (j.failure.isEmpty() && isNonRegularFile(j.source)) {
        j.failure = tr("Not a regular file");
        undoStart(j);
    }
    if (j.failure.isEmpty()) {
        // ffmpeg reads the file this opened; and what the name names now, for a task that
        // cannot tell what it read.
        j.descriptor = openForChild(j.source);
        if (j.descriptor >= 0)
            j.read = identityOf(j.descriptor);
        j.work.sourceRead = identityOf(j.source);
    }
    StartPhase atWork = StartPhase::AtWork;
    if (!j.phase.compare_exchange_strong(atWork, StartPhase::Done))
        undoStart(j);
}

QString reserveName(const outputnaming::NameRequest& request, const QStringList& lstInUse,
                    NameReservations& names)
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

void undoStart(StartJob& job)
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

FinishOutcome finishFiles(FinishJob& job)
{
    FinishOutcome outcome;
    const WorkFile& work = job.work;
    if (job.rowGone) {
        // Nor is the room its converter left for the row's tags: the output's own fill it.
        bool bDamaged = false;
        if (work.complete && work.roomAsked) {
            MediaFileTags own;
            if (own.read(work.path))
                own.writeOwnFile(work.path, nullptr, &bDamaged);
        }
        // A row taken out while it ran: a whole output still goes in place, untagged.
        const PlacingName placing(work.output);
        const bool bReplace =
            work.replace && !outputfiles::BatchFiles(job.pathsInUse).holds(work.output);
        // New before old here too: a file it replaces goes only once the output is on the disk.
        const bool bPlaced = work.complete && !bDamaged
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
        outcome.end = FinishOutcome::End::Error;
        outcome.statusText = strStatus;
        outcome.outputKnown = true;
        outcome.outputFile.clear();
        outcome.made = job.made;
        return outcome;
    };
    if (void (*pSeam)(const QString&) = rowcompletion::fileWorkSeam.load())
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
    // The room its converter left for the row's tags goes where they are no longer written
    // (unticked or emptied meanwhile): the output's own tags fill it.
    if (!job.writeTags && work.roomAsked) {
        job.writeTags = true;
        job.tags = MediaFileTags();
        job.tags.read(job.written);
    }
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
    outcome.end = FinishOutcome::End::Complete;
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

QString placeOutput(FinishJob& job, FinishOutcome& outcome)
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

void enterFinishingSource(const QString& source)
{
    finishingSources().enter(source);
}

bool leaveFinishingSource(const QString& source)
{
    return finishingSources().leave(source);
}

QString deleteSource(FinishJob& job, FinishOutcome& outcome, bool* bFailed)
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

QString lengthFault(const endcheck::Source& source, const QString& strOutput)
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

void removeWorkFile(const QString& path, QSet<QString>* made)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    // Folders made for this output that hold nothing now go too.
    outputfiles::removeMadeFolders(QFileInfo(path).absolutePath(), made);
}

QString faultText(outputfiles::Fault fault)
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

QString withOutputName(QString strText, const WorkFile& work)
{
    if (work.path.isEmpty() || work.output.isEmpty())
        return strText;
    strText.replace(work.path, work.output);
    return strText.replace(QFileInfo(work.path).fileName(), QFileInfo(work.output).fileName());
}

} // namespace rowfiles
