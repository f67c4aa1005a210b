/*
 * Holds the list of source files with their output settings as a table model and fills in each
 * row's media information as it arrives. Positions noted by insertRowData become persistent
 * indexes in infoQueue once the insertion has ended, and extractInfo takes them from there, with
 * infoCurrent as the row being worked on. Answers come back through infoExtracted or, for a job
 * that outlasted infoWait, through setAsideExtracted; both store them with setData and start the
 * next row. Persistent indexes let the queue follow rows that move or go while a job runs.
 */
#include "qpreparedmodel.h"

#include "itunesxmlparser.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <cmath>

// The roles' numbers are the batch model's interface.
static_assert(QPreparedModel::TrackInclusionRole == Qt::UserRole + 17);

namespace {

// How long one file's information may keep the queue waiting before it is set aside.
constexpr int infoWaitMs = 2000;

// The range is checked first because track numbers may come from a caller or from a choice made
// for earlier information.
bool isAudioTrack(const MediaFileInfo& info, int nTrack)
{
    return nTrack >= 0 && nTrack < info.streams.size()
           && info.streams.at(nTrack)->type == StreamAudio;
}

// The roles' column headers; the other roles have none.
const ColumnRoleModel::RoleHeader headers[] = {
    {QPreparedModel::FileNameRole, "Filename"},   {QPreparedModel::FilePathRole, "Path"},
    {QPreparedModel::FormatRole, "Format"},       {QPreparedModel::OutputFolderRole, "Output"},
    {QPreparedModel::ProfileNameRole, "Profile"}, {QPreparedModel::ProfileFullNameRole, "Profile"},
    {QPreparedModel::FileSizeRole, "File size"},  {QPreparedModel::DurationRole, "Duration"},
    {QPreparedModel::WriteTagsTextRole, "Tags"},  {QPreparedModel::WriteTagsRole, "Tags"},
};

} // namespace

// Sets up the four columns of the plain list; the constructor it delegates to adds none, so a
// derived model can choose its own.
QPreparedModel::QPreparedModel(QSharedPointer<ProfilesModel> profileModel, QObject* parent)
    : QPreparedModel(std::move(profileModel), parent, TrackInclusionRole)
{
    insertColumn(0, FileNameRole);
    insertColumn(1, FormatRole);
    insertColumn(2, OutputFolderRole);
    insertColumn(3, ProfileNameRole);
}

QPreparedModel::QPreparedModel(QSharedPointer<ProfilesModel> profileModel, QObject* parent,
                               int lastRole)
    : ColumnRoleModel(FileNameRole, lastRole, parent)
    , profiles(std::move(profileModel))
{
    extractor.setRatingLookup([](const QString& strPath) { return iTunesGetRating(strPath); });
    connect(&extractor, &MediaInfoExtractor::infoExtracted, this, &QPreparedModel::infoExtracted);
    connect(&extractor, &MediaInfoExtractor::setAsideExtracted, this,
            &QPreparedModel::setAsideExtracted);
    // Single shot matters: the timer is no longer active when its timeout runs, and that is how
    // extractInfo tells an expired wait from a running one.
    infoWait.setSingleShot(true);
    infoWait.setInterval(infoWaitMs);
    connect(&infoWait, &QTimer::timeout, this, [this] { extractInfo(QPersistentModelIndex()); });
    // endInsertRows emits this signal after the existing persistent indexes have been moved, so
    // queueInsertedRows can make new ones.
    connect(this, &QAbstractItemModel::rowsInserted, this, &QPreparedModel::queueInsertedRows);
}

QPreparedModel::~QPreparedModel() = default;

int QPreparedModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items.size());
}

QString QPreparedModel::sizeText(qint64 nBytes)
{
    // 1536 bytes read "1.50K". M is the largest unit, so 2 GiB read "2048.00M".
    if (nBytes < 1024)
        return QString("%1").arg(nBytes);
    if (nBytes < 1024 * 1024)
        return QString("%1K").arg(double(nBytes) * (1.0 / 1024), 0, 'f', 2);
    return QString("%1M").arg(double(nBytes) * (1.0 / (1024 * 1024)), 0, 'f', 2);
}

QString QPreparedModel::durationText(double seconds)
{
    // Not a number, or beyond any whole count of seconds, reads like an unknown length.
    if (!(seconds >= 0) || seconds >= 9.0e15)
        return "--:--";
    // Fractions are dropped: 65.9 gives "01:05", and 3725.9 gives 3725 whole seconds and so
    // "1:02:05". Hours are not padded.
    const qint64 total = qint64(seconds);
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    if (total < 3600)
        return QString("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(secs, 2, 10, QChar('0'));
    return QString("%1:%2:%3")
        .arg(qint64(seconds / 3600.0))
        .arg(minutes, 2, 10, QChar('0'))
        .arg(secs, 2, 10, QChar('0'));
}

QVariant QPreparedModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= items.size()
        || index.column() < 0 || index.column() >= columnCount())
        return QVariant();
    // A view asks for the display text of a column; it is turned into that column's own role here,
    // so views and callers naming a role get their answer from the same switch.
    if (role == Qt::DisplayRole) {
        role = columnRoles.roleAt(index.column());
        if (role < 0)
            return QVariant();
    }
    const ItemData& item = items.at(index.row());
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() != 0)
            return QVariant();
        return typeIcon(item.path);
    case FileNameRole:
        return QFileInfo(item.path).completeBaseName();
    case FilePathRole:
        return rowFilePath(index.row());
    case FormatRole:
        return QFileInfo(item.path).suffix();
    case OutputFolderRole:
        return item.outputFolder;
    case ToSourceFolderRole:
        return item.toSourceFolder;
    case ProfileNameRole:
        // The profile is a persistent index into the profiles model, read on each call; once its
        // row there is gone the index is invalid and the cell is empty.
        return item.profile.isValid() ? item.profile.data(Qt::DisplayRole) : QVariant();
    case ProfileIdRole:
        return item.profile.isValid() ? item.profile.data(ProfilesModel::ProfileIdRole).toString()
                                      : QString();
    case ProfileFullNameRole:
        return item.profile.isValid() ? item.profile.data(ProfilesModel::FullNameRole).toString()
                                      : QString();
    case MediaInfoRole:
        return QVariant::fromValue(item.info);
    case InfoReadyRole:
        return item.infoReady;
    case PictureRole:
        return item.picture;
    case FileSizeRole:
        return item.infoReady ? sizeText(item.info.fileSize) : QString("");
    // The size needs only a finished look at the file, while the duration also needs information
    // that came out valid.
    case DurationRole:
        return item.infoReady && item.info.valid ? durationText(item.info.duration) : QString("");
    case TagsRole:
        return QVariant::fromValue(item.tags);
    case WriteTagsTextRole:
        return item.writeTags ? tr("Yes") : tr("No");
    case WriteTagsRole:
        return item.writeTags;
    case AudioTracksRole:
        return QVariant::fromValue(item.audioTracks);
    default:
        return QVariant();
    }
}

// Only the row of the index counts, since the role names the field to change. Roles worked out
// from others, such as the file name and the format, cannot be written and return false without a
// signal.
bool QPreparedModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (row < 0 || row >= items.size() || (index.model() && index.model() != this))
        return false;
    ItemData& item = items[row];
    switch (role) {
    case FilePathRole:
        item.path = qvariant_cast<QString>(value);
        break;
    case OutputFolderRole:
        item.outputFolder = qvariant_cast<QString>(value);
        break;
    case ToSourceFolderRole:
        item.toSourceFolder = qvariant_cast<bool>(value);
        break;
    case ProfileIdRole:
        item.profile = profiles ? profiles->idIndex.value(qvariant_cast<QString>(value))
                                : QPersistentModelIndex();
        break;
    case MediaInfoRole:
        setMediaInfo(item, qvariant_cast<MediaFileInfo>(value));
        break;
    case InfoReadyRole:
        item.infoReady = qvariant_cast<bool>(value);
        break;
    case PictureRole:
        item.picture = qvariant_cast<QImage>(value);
        break;
    case TagsRole:
        item.tags = qvariant_cast<MediaFileTags>(value);
        break;
    case WriteTagsTextRole:
    case WriteTagsRole:
        item.writeTags = qvariant_cast<bool>(value);
        break;
    case AudioTracksRole:
        setAudioTracks(item, qvariant_cast<QList<int>>(value));
        break;
    case TrackInclusionRole:
        setTrackInclusion(item, qvariant_cast<TrackInclusion>(value));
        break;
    default:
        return false;
    }
    // The whole row is reported because one field can feed several columns: a new path changes
    // both the name and the format.
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    return true;
}

// Keeps the chosen tracks that are still audio streams of the new information and falls back to
// the first audio stream when none is left. With a choice of {1, 4} and streams video, audio,
// audio, track 4 is out of range and {1} stays; with {0} nothing stays and 1 is picked. A file
// without audio ends with an empty list.
void QPreparedModel::setMediaInfo(ItemData& item, const MediaFileInfo& info)
{
    item.info = info;
    if (!item.info.valid) {
        item.audioTracks.clear();
        return;
    }
    QList<int> kept;
    for (int nTrack : std::as_const(item.audioTracks))
        if (isAudioTrack(item.info, nTrack))
            kept.append(nTrack);
    item.audioTracks = kept;
    if (item.audioTracks.isEmpty()) {
        for (int i = 0; i < item.info.streams.size(); ++i) {
            if (item.info.streams.at(i)->type == StreamAudio) {
                item.audioTracks.append(i);
                break;
            }
        }
    }
}

void QPreparedModel::setAudioTracks(ItemData& item, const QList<int>& lstTracks)
{
    // Track numbers mean nothing until the streams are known, so a choice made earlier is dropped.
    if (!item.infoReady || !item.info.valid)
        return;
    const QSet<int> given(lstTracks.cbegin(), lstTracks.cend());
    const QSet<int> current(item.audioTracks.cbegin(), item.audioTracks.cend());
    // Compared as sets, so the same tracks in another order, or given twice, leave the stored list
    // and its order alone.
    if (given == current)
        return;
    qDebug() << "setting new audio tracks to :" << lstTracks;
    item.audioTracks.clear();
    for (int nTrack : lstTracks)
        if (isAudioTrack(item.info, nTrack))
            item.audioTracks.append(nTrack);
    qDebug() << "new audio tracks are :" << item.audioTracks;
}

// Including track 2 while {1} is chosen gives {2}, and a track already in the list changes
// nothing. Excluding the last chosen track leaves the list empty; no other is picked in its place.
void QPreparedModel::setTrackInclusion(ItemData& item, const TrackInclusion& inclusion)
{
    if (!item.infoReady || !item.info.valid || !isAudioTrack(item.info, inclusion.track))
        return;
    if (inclusion.included) {
        // One included audio stream at a time.
        if (!item.audioTracks.contains(inclusion.track))
            item.audioTracks = QList<int>{inclusion.track};
    } else {
        item.audioTracks.removeAll(inclusion.track);
    }
}

QVariant QPreparedModel::roleHeader(int role) const
{
    return headerData(role);
}

QVariant QPreparedModel::headerData(int role) const
{
    return headerFrom(headers, role);
}

bool QPreparedModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || row > items.size() || parent.isValid() || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        insertRowData(row + i, ItemData());
    // This emits rowsInserted, which runs queueInsertedRows on the positions that insertRowData
    // has just noted.
    endInsertRows();
    emit extractInfoUpdated();
    return true;
}

bool QPreparedModel::insertRow(int row, const QString& path)
{
    if (!insertRows(row, 1, QModelIndex()))
        return false;
    // The path can be set after the insertion because the new rows' extraction is only scheduled,
    // not started, by then.
    return setData(createIndex(row, 0), path, FilePathRole);
}

// Sends no model signals, so the caller has to wrap it in beginInsertRows and endInsertRows. A
// position outside the list is moved to its nearest end.
void QPreparedModel::insertRowData(int row, const QPreparedModel::ItemData& item)
{
    const int at = row < 0 ? 0 : int(qMin<qsizetype>(row, items.size()));
    items.insert(at, item);
    // Positions noted earlier move down with their rows, before the new one is added, which must
    // not be shifted itself. With 2 pending, an insertion at 1 gives {3, 1}.
    for (int& pending : pendingRows)
        if (pending >= at)
            ++pending;
    if (!item.infoReady)
        pendingRows.append(at);
}

void QPreparedModel::queueInsertedRows()
{
    // A persistent index made before the insertion ends would be taken for the one of the
    // row that sat at that position before, so the new rows join the queue only now.
    if (pendingRows.isEmpty())
        return;
    for (int row : std::as_const(pendingRows))
        if (row < items.size())
            infoQueue.append(QPersistentModelIndex(createIndex(row, 0)));
    pendingRows.clear();
    scheduleExtraction();
}

void QPreparedModel::appendRowData(const QPreparedModel::ItemData& item)
{
    insertRowData(int(items.size()), item);
}

void QPreparedModel::scheduleExtraction()
{
    // A caller of insertRows fills the new rows in afterwards: the queue moves on once
    // control is back in the event loop.
    if (extractionScheduled)
        return;
    // Many insertions in a row lead to a single call. Having this object as context, the call is
    // dropped if the model is destroyed first.
    extractionScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the call, so that rows inserted during it can schedule another.
            extractionScheduled = false;
            extractInfo(QPersistentModelIndex());
        },
        Qt::QueuedConnection);
}

bool QPreparedModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid())
        return false;
    // Taking nothing away succeeds, but must not reach beginRemoveRows, whose last row would come
    // before its first.
    if (count == 0)
        return true;
    // The rows a derived model answers from, which keep in step with these.
    if (row < 0 || count < 0 || row > rowCount() - count)
        return false;
    // Views have to hear of the removal before the data goes. The range was checked by
    // subtraction, since row + count could overflow an int.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    removeRowsData(row, count);
    endRemoveRows();
    return true;
}

void QPreparedModel::removeRowsData(int row, int count)
{
    const qsizetype first = qMax(row, 0);
    // The range is cut to the list: row 8 with count 5 in a list of 10 removes rows 8 and 9. The
    // sum is made in qsizetype, so it does not overflow an int.
    const qsizetype last =
        count > 0 ? qMin<qsizetype>(qsizetype(row) + count, items.size()) : first;
    if (first >= last)
        return;
    // The queue must be cleared before endRemoveRows, while its indexes still carry the old row
    // numbers that the range refers to. Entries already invalid go as well.
    infoQueue.removeIf([first, last](const QPersistentModelIndex& indx) {
        return !indx.isValid() || (indx.row() >= first && indx.row() < last);
    });
    items.erase(items.begin() + first, items.begin() + last);
}

bool QPreparedModel::remove(const QItemSelection& selection)
{
    QItemSelectionModel selected(this);
    // The temporary selection model follows the removals: after each one the ranges left have been
    // moved to their new rows, so taking the first again is right. When a later range is refused,
    // those removed before stay removed.
    selected.select(selection, QItemSelectionModel::ClearAndSelect);
    while (!selected.selection().isEmpty()) {
        const QItemSelectionRange range = selected.selection().first();
        const int nBefore = rowCount();
        if (!removeRows(range.top(), range.bottom() - range.top() + 1, QModelIndex()))
            return false;
        // A removal that took nothing away would never empty the selection.
        if (rowCount() >= nBefore)
            return false;
    }
    return true;
}

QList<QPreparedModel::ItemData> QPreparedModel::selectedRecords(const QItemSelection& selection)
{
    if (selection.isEmpty())
        return {};
    // The selection may belong to another model of this class, so the records are read from its
    // own model; a model of any other class gives nothing.
    const auto* source = qobject_cast<const QPreparedModel*>(selection.first().model());
    if (!source)
        return {};
    // QItemSelectionModel wants a model it may change, hence the cast; here it only works out
    // which indexes are selected.
    QItemSelectionModel selected(const_cast<QPreparedModel*>(source));
    selected.select(selection, QItemSelectionModel::ClearAndSelect);
    // Each row once, however many of its columns are selected, in list order.
    QSet<int> rowSet;
    for (const QModelIndex& indx : selected.selectedIndexes())
        if (indx.row() >= 0 && indx.row() < source->items.size())
            rowSet.insert(indx.row());
    QList<int> rows(rowSet.cbegin(), rowSet.cend());
    // A set has no order, so the rows are sorted: rows 3 and 1, picked across four columns, are
    // copied as 1, 3.
    std::sort(rows.begin(), rows.end());
    QList<ItemData> copies;
    for (int row : std::as_const(rows))
        copies.append(source->items.at(row));
    return copies;
}

QItemSelection QPreparedModel::append(const QItemSelection& selection)
{
    // Copied first: the source may be this model.
    const QList<ItemData> copies = selectedRecords(selection);
    if (copies.isEmpty())
        return QItemSelection();
    // With five rows and two copies the new ones are 5 and 6. The range returned covers them in
    // full width, so that a caller can select them.
    const int first = int(items.size());
    const int last = first + int(copies.size()) - 1;
    beginInsertRows(QModelIndex(), first, last);
    items.append(copies);
    endInsertRows();
    return QItemSelection(index(first, 0), index(last, columnCount() - 1));
}

// Starts the next job if none is in the way. A preferred row goes ahead of the queue, but the
// request is dropped while the current job is within its wait, and the queue is used instead when
// that row already has its information.
void QPreparedModel::extractInfo(QPersistentModelIndex preferred)
{
    if (infoCurrent.isValid()) {
        // Only a job still busy after its wait has run out is set aside; otherwise its answer is
        // waited for.
        if (infoWait.isActive() || !extractor.isBusy())
            return;
        setAsideCurrent();
    }
    if (preferred.isValid())
        infoCurrent = preferred;
    if (!infoCurrent.isValid() || rowInfoReady(infoCurrent.row())) {
        infoCurrent = QPersistentModelIndex();
        // Rows that are gone or already filled leave the queue on the way. Rows that are held back
        // are stepped over but kept, so a later call finds them again in the same order.
        for (auto it = infoQueue.begin(); it != infoQueue.end();) {
            if (!it->isValid() || rowInfoReady(it->row())) {
                it = infoQueue.erase(it);
                continue;
            }
            // A row whose file's job is set aside waits for it, as do those of a folder
            // where two were.
            if (!folderSetAside(rowFilePath(it->row()))) {
                // The chosen row stays queued while its job runs. If the job is set aside,
                // folderSetAside keeps the row from being picked a second time until the answer is
                // in.
                infoCurrent = *it;
                break;
            }
            ++it;
        }
    }
    if (infoCurrent.isValid()) {
        extractor.extract(rowFilePath(infoCurrent.row()));
        infoWait.start();
    }
}

void QPreparedModel::setAsideCurrent()
{
    // A file that stopped answering would hold every row after it: its job goes on alone.
    const QString strPath = extractor.setAside();
    qDebug().noquote() << QString("Info extraction set aside for %1").arg(strPath);
    SetAsideInfo aside;
    // The row may have been given another path since the job began. Its index is then left out, so
    // the late answer is stored nowhere, while the path still counts as busy.
    if (rowFilePath(infoCurrent.row()) == strPath)
        aside.row = infoCurrent;
    aside.path = strPath;
    aside.folder = QFileInfo(strPath).absolutePath();
    infoSetAside.append(aside);
    // Frees the place, so that extractInfo can go on to another row at once.
    infoCurrent = QPersistentModelIndex();
}

bool QPreparedModel::folderSetAside(const QString& strPath) const
{
    // One file that stops answering holds its own row; a share gone away holds no more than
    // two jobs of a folder.
    const QString strFolder = QFileInfo(strPath).absolutePath();
    // With one job of a folder set aside, its other files still get their turn; with two, the rest
    // of that folder waits while other folders go on.
    int nAside = 0;
    for (const SetAsideInfo& aside : infoSetAside) {
        if (aside.path == strPath)
            return true;
        if (aside.folder == strFolder)
            ++nAside;
    }
    return nAside >= 2;
}

void QPreparedModel::setAsideExtracted(const QString& strFile, const MediaFileInfo& info,
                                       const QImage& image, const MediaFileTags& tags)
{
    for (qsizetype i = 0; i < infoSetAside.size(); ++i) {
        if (infoSetAside.at(i).path != strFile)
            continue;
        const QPersistentModelIndex row = infoSetAside.takeAt(i).row;
        // By now the row may have been removed, filled or given another path. A row with a new
        // path keeps its place in the queue and is looked at under that path.
        if (row.isValid() && !rowInfoReady(row.row()) && rowFilePath(row.row()) == strFile) {
            storeInfo(row, info, image, tags);
            infoQueue.removeAll(row);
        }
        break;
    }
    emit extractInfoUpdated();
    // One job fewer is set aside, so rows that were held back for it may go now.
    extractInfo(QPersistentModelIndex());
}

void QPreparedModel::storeInfo(const QPersistentModelIndex& row, const MediaFileInfo& info,
                               const QImage& image, const MediaFileTags& tags)
{
    // Each value goes through setData, so views hear of it, and storing the information also
    // settles the chosen audio tracks through setMediaInfo.
    setData(row, true, InfoReadyRole);
    setData(row, QVariant::fromValue(info), MediaInfoRole);
    setData(row, image, PictureRole);
    setData(row, QVariant::fromValue(tags), TagsRole);
}

QIcon QPreparedModel::typeIcon(const QString& strPath) const
{
    // Found from the name alone, once for each type: the file's own icon asks its folder,
    // which on a share that stopped answering would freeze every repaint.
    const QString strName = QFileInfo(strPath).fileName();
    // Lower case makes "a.MP3" and "b.mp3" share one entry. The complete suffix is used, so
    // "x.tar.gz" is kept under "tar.gz".
    const QString strType = QFileInfo(strPath).completeSuffix().toLower();
    const auto it = typeIcons.constFind(strType);
    if (it != typeIcons.cend())
        return *it;
    // MatchExtension goes by the name and does not open the file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(strName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = iconProvider.icon(QAbstractFileIconProvider::File);
    typeIcons.insert(strType, icon);
    return icon;
}

bool QPreparedModel::rowInfoReady(int row) const
{
    return row >= 0 && row < items.size() && items.at(row).infoReady;
}

// Gives the one form, absolute with native separators, in which jobs are started and their answers
// matched to rows. A row out of range, such as the -1 of an invalid index, gives an empty string.
QString QPreparedModel::rowFilePath(int row) const
{
    if (row < 0 || row >= items.size())
        return QString();
    return QDir::toNativeSeparators(QFileInfo(items.at(row).path).absoluteFilePath());
}

void QPreparedModel::infoExtracted(QString strFile, MediaFileInfo info, QImage image,
                                   MediaFileTags tags)
{
    if (infoCurrent.isValid()) {
        const QPersistentModelIndex current = infoCurrent;
        // An answer for a path the row no longer has is not stored in it.
        if (rowFilePath(current.row()) == strFile)
            storeInfo(current, info, image, tags);
        infoQueue.removeAll(current);
    }
    // The current row and its wait must be cleared before extractInfo is called, or it would take
    // this job for one still running and start nothing.
    infoCurrent = QPersistentModelIndex();
    infoWait.stop();
    emit extractInfoUpdated();
    extractInfo(QPersistentModelIndex());
}
