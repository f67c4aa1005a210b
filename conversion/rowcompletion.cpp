// The completion of a row whose converter has ended: its output checked, tagged and put in
// place, its source deleted and the row taken out when the options ask for it; a failed or
// stopped row loses only the file its converter wrote.

#include "statusmodel.h"

#include "converterargs.h"
#include "endcheck.h"
#include "mediafiletags.h"
#include "outputfiles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

using outputfiles::samePath;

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

void StatusModel::removeWorkFile(const WorkFile& work)
{
    if (work.path.isEmpty())
        return;
    QFile::remove(work.path);
    // Folders made for this output that hold nothing now go too.
    outputfiles::removeMadeFolders(QFileInfo(work.path).absolutePath(), &madeFolders);
}

void StatusModel::failOutput(const QPersistentModelIndex& indx, const WorkFile& work,
                             const QString& strStatus)
{
    removeWorkFile(work);
    if (!indx.isValid())
        return;
    // Each change is followed by others, who may take the row out of the list.
    setData(indx, strStatus, StatusTextRole);
    if (!indx.isValid())
        return;
    setData(indx, Error, StateRole);
    if (indx.isValid())
        setData(indx, QString(""), OutputFileRole);
}

bool StatusModel::mayReplace(int row, const WorkFile& work) const
{
    // Two rows may have been given two spellings of one file (a file system that ignores
    // letter case, one folder through two mounts) while neither file existed yet: the first
    // output in place is a file of the batch now, which the second must not replace. What
    // takes the name between this look and the rename is not seen; only the rename itself
    // is one step.
    return work.replace && !outputfiles::BatchFiles(pathsInUse(row)).holds(work.output);
}

QString StatusModel::placeOutput(const QPersistentModelIndex& indx, const WorkFile& work)
{
    QString output = work.output;
    const bool bReplace = mayReplace(indx.row(), work);
    int nError = outputfiles::moveIntoPlace(work.path, output, bReplace);
    // A name someone took while the row converted, or a file of the batch, is theirs: the
    // next free one is ours, found as without overwriting.
    for (int attempt = 0; nError == EEXIST && !bReplace && indx.isValid() && attempt < 8;
         ++attempt) {
        nameOutput(indx, false);
        // Whoever follows the row's output name may have taken it out of the list.
        if (!indx.isValid())
            break;
        output = items.at(indx.row()).outputFile;
        nError = outputfiles::moveIntoPlace(work.path, output, false);
    }
    if (nError != 0)
        return tr("Cannot put the output file in place: %1").arg(qt_error_string(nError));
    if (indx.isValid() && items.at(indx.row()).outputFile != output)
        setData(indx, output, OutputFileRole);
    return faultText(outputfiles::outputFault(output));
}

void StatusModel::finishRow(const QPersistentModelIndex& indx, const WorkFile& work)
{
    if (!indx.isValid()) {
        // A row taken out while it ran: a whole output still goes in place, untagged.
        const bool bPlaced =
            work.complete && outputfiles::outputFault(work.path) == outputfiles::Fault::None
            && outputfiles::moveIntoPlace(work.path, work.output, mayReplace(-1, work)) == 0;
        if (!bPlaced)
            removeWorkFile(work);
        return;
    }
    if (items.at(indx.row()).state != Complete) {
        // Only the file of our own goes; whatever had the output's name stays as it was.
        removeWorkFile(work);
        setData(indx, QString(""), OutputFileRole);
        return;
    }
    // The converter's file: our own beside the output, or (for a task started with arguments
    // of the caller's) the output itself when the row names one.
    const QString written = work.path.isEmpty() ? items.at(indx.row()).outputFile : work.path;
    QString strFault = written.isEmpty() ? QString() : faultText(outputfiles::outputFault(written));
    if (!strFault.isEmpty())
        return failOutput(indx, work, strFault);
    bool bTagsWritten = true;
    if (!written.isEmpty() && writesRowTags(indx)) {
        setData(indx, tr("Writing tags"), StatusTextRole);
        QStringList lstLeftOut;
        bTagsWritten =
            qvariant_cast<MediaFileTags>(data(indx, TagsRole)).write(written, &lstLeftOut);
        if (!bTagsWritten)
            qDebug().noquote() << QString("No tags written into %1").arg(written);
        // Whoever follows the row's texts may have taken it out of the list.
        if (!indx.isValid())
            return finishRow(indx, work);
        // What the output could not hold as the row does.
        if (bTagsWritten)
            items[indx.row()].messages << lstLeftOut;
        strFault = faultText(outputfiles::outputFault(written));
    }
    if (strFault.isEmpty() && !work.path.isEmpty())
        strFault = placeOutput(indx, work);
    if (!strFault.isEmpty())
        return failOutput(indx, work, strFault);
    setData(indx, bTagsWritten ? tr("Complete") : tr("Complete, but the tags could not be written"),
            StatusTextRole);
    if (!indx.isValid())
        return;
    emit appendToHistory(data(indx, FilePathRole).toString(), items.at(indx.row()).outputFile,
                         profileData(indx.row(), ProfilesModel::DeviceRole).toString(),
                         profileData(indx.row(), ProfilesModel::NameRole).toString());
    if (deleteSourceFile && indx.isValid()) {
        // The row's tags are nowhere else once the source is gone; nor is what of a damaged
        // source ffmpeg could not read, which another tool may still recover.
        if (!bTagsWritten)
            keepSource(indx.row(), tr("the tags could not be written into the output file"));
        else if (work.inputDamaged
                 && !endcheck::damageAfterAudio(data(indx, FilePathRole).toString(),
                                                work.undecoded, work.damagedOtherwise))
            keepSource(indx.row(), tr("ffmpeg warned that it is damaged"));
        else
            deleteSource(indx);
    }
    if (removeCompleted && indx.isValid())
        removeRows(indx.row(), 1, QModelIndex());
}

void StatusModel::deleteSource(const QPersistentModelIndex& indx)
{
    const int row = indx.row();
    const ItemData& item = items.at(row);
    const QString source = data(indx, FilePathRole).toString();
    const QFileInfo output(item.outputFile);

    bool bStillNeeded = false;
    for (int other = 0; other < items.size(); ++other) {
        const int state = items.at(other).state;
        if (other != row && (state == Waiting || state == Running || state == Paused)
            && samePath(data(index(other, 0), FilePathRole).toString(), source))
            bStillNeeded = true;
    }

    QString strWhy;
    if (item.outputFile.isEmpty() || !output.isFile() || output.size() <= 0)
        strWhy = tr("the output file is missing or empty");
    else if (samePath(item.outputFile, source))
        strWhy = tr("the output file is the source file");
    else if (bStillNeeded)
        strWhy = tr("another row of the list still converts it");
    else
        strWhy = lengthFault(indx, item.outputFile);
    // Whatever wrote the output (the converter, the tags' save, the rename), its data and its
    // name, through every folder made for it, are on the disk before the only other copy goes.
    if (strWhy.isEmpty() && !outputfiles::flushToDisk(item.outputFile, &madeFolders))
        strWhy = tr("the output file could not be flushed to the disk");
    if (strWhy.isEmpty()) {
        if (!QFile::remove(source))
            qDebug().noquote() << QString("Failed to delete the source file %1").arg(source);
        return;
    }
    keepSource(row, strWhy);
}

QString StatusModel::lengthFault(const QModelIndex& indx, const QString& strOutput) const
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

void StatusModel::keepSource(int row, const QString& strWhy)
{
    items[row].messages << tr("The source file was kept: %1.").arg(strWhy);
    emitRowChanged(row);
}
