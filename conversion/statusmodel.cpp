// The queue's rows: their data and roles, their states and counts, the rows with a task,
// Stop, and the sessions with their progress.

#include "statusmodel.h"

#include "converterargs.h"
#include "ownfiles.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <utility>

// The roles' numbers are the queue's interface.
static_assert(StatusModel::StatusTextRole == Qt::UserRole + 18
              && StatusModel::SessionIdRole == Qt::UserRole + 27);

namespace {

// How long a stopped session waits for the starts and finishes under way.
constexpr int stopWaitMs = 2000;

bool isQueueRole(int role)
{
    return role >= StatusModel::StatusTextRole && role <= StatusModel::SessionIdRole;
}

// The queue's own roles' column headers; its other roles have none.
const ColumnRoleModel::RoleHeader headers[] = {
    {StatusModel::StatusTextRole, "Status"}, {StatusModel::StateRole, "State"},
    {StatusModel::ProgressRole, "Progress"}, {StatusModel::StartTimeRole, "Start time"},
    {StatusModel::EndTimeRole, "End time"},
};

QVariant statusPicture(const char* path)
{
    // A pixmap needs the GUI; a headless queue shows no picture.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QVariant();
    return QPixmap(QString::fromLatin1(path));
}

} // namespace

StatusModel::StatusModel(QSharedPointer<ProfilesModel> profileModel, QObject* parent)
    : QPreparedModel(std::move(profileModel), parent, SessionIdRole)
{
    insertColumn(0, FileNameRole);
    insertColumn(1, StatusTextRole);
    connect(this, &StatusModel::conversionsCountChanged, this, &StatusModel::tryToStart,
            Qt::UniqueConnection);
    sessionAddNew();
    threadedCodecs << "libx264";
    unnotedBefore = ownfiles::unnotedCount();
}

StatusModel::~StatusModel()
{
    cancelAllStarts();
    const QList<ConversionTask*> running = tasks.keys();
    tasks.clear();
    for (ConversionTask* task : running) {
        disconnect(task, nullptr, this, nullptr);
        delete task;
    }
    // The converters are gone: what they were writing is a partial file of our own. The
    // files of rows being finished are their file work's, which is given a moment to end as
    // the threads' owner goes.
    for (ConversionTask* task : running)
        if (!workFiles.value(task).path.isEmpty())
            QFile::remove(workFiles.value(task).path);
}

bool StatusModel::isRowIndex(const QModelIndex& indx) const
{
    return indx.isValid() && indx.model() == this && indx.row() < items.size();
}

int StatusModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items.size());
}

QVariant StatusModel::data(const QModelIndex& index, int role) const
{
    if (!isRowIndex(index))
        return QVariant(false);
    const int columnRole = columnRoles.roleAt(index.column());
    if (columnRole < 0)
        return QVariant();
    const ItemData& item = items.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        role = columnRole;
    } else if (role == Qt::DecorationRole && columnRole == StatusTextRole) {
        role = StatusIconRole;
    } else if (role == Qt::ToolTipRole && columnRole == StatusTextRole) {
        // The whole status, which the column may cut, and every message the row holds.
        QStringList lstLines{data(index, StatusTextRole).toString()};
        lstLines << item.messages;
        // Why its tags are none of the source's, from the moment they were read.
        const QString strTagsFault = tagsFault(index.row());
        if (!strTagsFault.isEmpty() && !item.messages.contains(strTagsFault))
            lstLines << strTagsFault;
        return lstLines.join(QLatin1Char('\n'));
    } else if (role == Qt::ForegroundRole && columnRole == StatusTextRole) {
        if (item.state == Aborted || item.state == Error)
            return QColor(Qt::red);
        if (item.state == Complete)
            return QColor(Qt::blue);
    }
    if (!isQueueRole(role))
        return QPreparedModel::data(index, role);

    switch (role) {
    case StatusTextRole:
        if (item.state == Waiting)
            return tr("Waiting");
        if (item.state == Aborted)
            return tr("Aborted by user");
        return item.statusText;
    case StateRole:
        return item.state;
    case StatusIconRole:
        if (item.state == Complete)
            return statusPicture(":/ico/stat_good.png");
        if (item.state == Aborted || item.state == Error)
            return statusPicture(":/ico/stat_bad.png");
        return QVariant();
    case OutputFileRole:
        return item.outputFile;
    case ProgressRole:
        if (item.state == Waiting)
            return 0;
        if (item.state == Aborted || item.state == Complete || item.state == Error)
            return 100;
        return item.progress >= 0 && item.progress <= 100 ? item.progress : 0;
    case StartTimeRole:
        return item.startTime;
    case EndTimeRole:
        return item.endTime;
    case TaskRole:
        return QVariant::fromValue(quint64(quintptr(item.task)));
    case MessagesRole:
        return item.messages;
    case SessionIdRole:
        return QVariant::fromValue(uint(item.sessionId));
    default:
        return QVariant();
    }
}

bool StatusModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!isRowIndex(index))
        return false;
    const int row = index.row();
    switch (role) {
    case StatusTextRole:
        items[row].statusText = qvariant_cast<QString>(value);
        emitRowChanged(row);
        return true;
    case StateRole:
        changeState(row, qvariant_cast<int>(value));
        return true;
    case OutputFileRole:
        items[row].outputFile = qvariant_cast<QString>(value);
        emitRowChanged(row);
        return true;
    case ProgressRole: {
        const int nProgress = qvariant_cast<int>(value);
        if (nProgress >= 0 && nProgress <= 100)
            items[row].progress = nProgress;
        return true;
    }
    case StartTimeRole:
        items[row].startTime = qvariant_cast<QDateTime>(value);
        return true;
    case EndTimeRole:
        items[row].endTime = qvariant_cast<QDateTime>(value);
        return true;
    default:
        return QPreparedModel::setData(index, value, role);
    }
}

QString StatusModel::tagsFault(int row) const
{
    // The row's own value, not a copy: a copy copies each frame of the tag.
    return QPreparedModel::items.at(row).tags.readFault();
}

bool StatusModel::writesRowTags(const QModelIndex& indx) const
{
    // Not when nothing was read from the source nor set since: ffmpeg's copy is all there is.
    return data(indx, WriteTagsRole).toBool() && data(indx, InfoReadyRole).toBool()
           && converterargs::holdsTags(
               profileData(indx.row(), ProfilesModel::ExtensionRole).toString())
           && qvariant_cast<MediaFileTags>(data(indx, TagsRole)).hasContent();
}

void StatusModel::emitRowChanged(int row)
{
    if (columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void StatusModel::countOut(int state)
{
    if (state == Running)
        --totalRunningCount;
    else if (state == Aborted || state == Error)
        --totalErrorCount;
    else if (state == Complete)
        --totalSuccessfulCount;
}

void StatusModel::changeState(int row, int state)
{
    if (items.at(row).state == state)
        return;
    ItemData& item = items[row];
    sessionRemoveItem(item);
    countOut(item.state);
    switch (state) {
    case Waiting:
        // The epoch, not a null time: a queued row has been started at some point.
        item.startTime = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        break;
    case Running:
        ++totalRunningCount;
        break;
    case Aborted:
    case Error:
        item.progress = 0;
        ++totalErrorCount;
        break;
    case Complete:
        ++totalSuccessfulCount;
        item.statusText = QString("");
        break;
    default:
        break;
    }
    item.state = state;
    sessionAddItem(item);
    emitRowChanged(row);
    emit conversionsCountChanged();
}

QVariant StatusModel::roleHeader(int role) const
{
    return isQueueRole(role) ? headerFrom(headers, role) : QPreparedModel::roleHeader(role);
}

StatusModel::ItemData StatusModel::newItem()
{
    ItemData item;
    item.statusText = tr("Waiting");
    return item;
}

void StatusModel::insertItems(int row, const QList<QPreparedModel::ItemData>& lstRows)
{
    beginInsertRows(QModelIndex(), row, row + int(lstRows.size()) - 1);
    for (int i = 0; i < lstRows.size(); ++i) {
        // The queue record goes in first, so that both lists have the row when the batch
        // model takes it up.
        const ItemData item = newItem();
        items.insert(row + i, item);
        sessionAddItem(item);
        insertRowData(row + i, lstRows.at(i));
    }
    endInsertRows();
    emit extractInfoUpdated();
    emit conversionsCountChanged();
}

bool StatusModel::insertRow(int row, const QString& path)
{
    if (row < 0 || row > items.size())
        return false;
    QPreparedModel::ItemData batchRecord;
    batchRecord.path = path;
    insertItems(row, {batchRecord});
    return true;
}

bool StatusModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || row > items.size() || parent.isValid() || count <= 0)
        return false;
    insertItems(row, QList<QPreparedModel::ItemData>(count));
    return true;
}

QItemSelection StatusModel::append(const QItemSelection& selection)
{
    // Copied first: the source may be this queue.
    const QList<QPreparedModel::ItemData> copies = selectedRecords(selection);
    if (copies.isEmpty())
        return QItemSelection();
    const int first = int(items.size());
    insertItems(first, copies);
    const int last = first + int(copies.size()) - 1;
    const QItemSelection added(index(first, 0), index(last, qMax(0, columnCount() - 1)));
    if (startAuto && !isInProgress())
        start();
    return added;
}

bool StatusModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!QPreparedModel::removeRows(row, count, parent))
        return false;
    if (count > 0)
        emit conversionsCountChanged();
    return true;
}

void StatusModel::removeRowsData(int row, int count)
{
    const qsizetype first = qBound<qsizetype>(0, qsizetype(row), items.size());
    const qsizetype last =
        count > 0 ? qMin<qsizetype>(qsizetype(row) + count, items.size()) : first;
    if (first >= last)
        return;
    // A removed row's task runs on; its reports find no row and its end only releases it.
    // Its start, when under way, is undone.
    QSet<int> rows;
    for (qsizetype r = first; r < last; ++r)
        if (items.at(r).preparing)
            rows.insert(int(r));
    if (!rows.isEmpty())
        cancelStarts(rows);
    for (qsizetype r = first; r < last; ++r) {
        countOut(items.at(r).state);
        if (items.at(r).finishing)
            --finishingRowCount;
        sessionRemoveRow(items.at(r));
    }
    items.erase(items.begin() + first, items.begin() + last);
    QPreparedModel::removeRowsData(int(first), int(last - first));
}

void StatusModel::stop(const QItemSelection& selection, bool force)
{
    QList<int> rows;
    QSet<int> seen;
    for (const QModelIndex& indx : selection.indexes()) {
        if (isRowIndex(indx) && !seen.contains(indx.row())) {
            seen.insert(indx.row());
            rows.append(indx.row());
        }
    }
    stopRows(rows, force);
}

void StatusModel::stopAll(bool force)
{
    QList<int> rows;
    for (int row = 0; row < items.size(); ++row)
        rows.append(row);
    // A stopped session waits a moment for the starts and finishes under way, then for its
    // converters alone: a row whose file work waits on a folder that stopped answering holds
    // it no longer.
    if (isInProgress() && !sessionStopped) {
        sessionStopped = true;
        sinceStop.start();
        QTimer::singleShot(stopWaitMs, Qt::PreciseTimer, this, &StatusModel::tryToStart);
    }
    stopRows(rows, force);
}

bool StatusModel::fileWorkLeft() const
{
    return sessionStopped && sinceStop.elapsed() >= stopWaitMs;
}

int StatusModel::stoppingCount() const
{
    // A start is undone by itself, for nobody's sake: it is never waited for.
    const int nStarting = startingCount();
    const int nFinishing = fileWorkCount() - nStarting;
    return sessionGetCurrent().runningCount - nStarting - (fileWorkLeft() ? nFinishing : 0);
}

void StatusModel::stopRows(const QList<int>& lstRows, bool force)
{
    const QSet<int> rowSet(lstRows.cbegin(), lstRows.cend());
    QList<ConversionTask*> stopping;
    QSet<int> withTask;
    // A row being finished has no converter left to stop: it ends as its file work decides.
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
        if (it.value().isValid() && rowSet.contains(it.value().row())) {
            withTask.insert(it.value().row());
            if (!workFiles.contains(it.key()))
                continue;
            stopping.append(it.key());
        }
    }
    // A row being started ends once what its start made is gone.
    QSet<int> starting;
    QList<QPersistentModelIndex> withoutTask;
    for (int row : lstRows) {
        if (items.at(row).preparing)
            starting.insert(row);
        else if (!withTask.contains(row))
            withoutTask.append(QPersistentModelIndex(createIndex(row, 0)));
    }
    if (!starting.isEmpty())
        cancelStarts(starting, true);
    // A task reports its end once its converter has gone; only a row without one ends here.
    for (ConversionTask* task : std::as_const(stopping))
        if (tasks.contains(task))
            task->stop(force);
    for (const QPersistentModelIndex& indx : std::as_const(withoutTask)) {
        if (!indx.isValid())
            continue;
        const int state = items.at(indx.row()).state;
        if (state == Waiting || state == Running)
            setData(indx, Aborted, StateRole);
    }
}

void StatusModel::setStartAuto(bool bStartAuto)
{
    if (bStartAuto)
        connect(this, &StatusModel::conversionsCountChanged, this, &StatusModel::tryToStart,
                Qt::UniqueConnection);
    else
        disconnect(this, &StatusModel::conversionsCountChanged, this, &StatusModel::tryToStart);
    startAuto = bStartAuto;
}

int StatusModel::getTotalSuccessfulCount() const
{
    return totalSuccessfulCount;
}

int StatusModel::getTotalErrorCount() const
{
    return totalErrorCount;
}

// Rows with a task

void StatusModel::setRowTask(int row, ConversionTask* task)
{
    if (row < 0 || row >= items.size() || items.at(row).task == task)
        return;
    ItemData& item = items[row];
    sessionRemoveItem(item);
    item.task = task;
    sessionAddItem(item);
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
    setData(indx, rowfiles::withOutputName(strStatus, work), StatusTextRole);
    setData(indx, nProgress, ProgressRole);
}

QVariant StatusModel::profileData(int row, int role) const
{
    if (row < 0 || row >= QPreparedModel::items.size())
        return QVariant();
    const QPersistentModelIndex& profile = QPreparedModel::items.at(row).profile;
    return profile.isValid() ? profile.data(role) : QVariant();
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

// Sessions

void StatusModel::sessionAddNew()
{
    QMutexLocker lock(&sessionMutex);
    sessionStopped = false;
    ++currentSessionId;
    SessionData session;
    session.sessionId = currentSessionId;
    sessions.insert(currentSessionId, session);
}

void StatusModel::sessionStart()
{
    QMutexLocker lock(&sessionMutex);
    const auto it = sessions.find(currentSessionId);
    if (it != sessions.end() && !it->startTime.isValid())
        it->startTime = QDateTime::currentDateTimeUtc();
}

void StatusModel::sessionEnd()
{
    QMutexLocker lock(&sessionMutex);
    const auto it = sessions.find(currentSessionId);
    if (it != sessions.end() && !it->endTime.isValid())
        it->endTime = QDateTime::currentDateTimeUtc();
}

StatusModel::SessionData StatusModel::sessionGetCurrent() const
{
    QMutexLocker lock(&sessionMutex);
    return sessions.value(currentSessionId);
}

int* StatusModel::sessionCount(SessionData& session, const ItemData& item)
{
    // A row whose task has not been released is still being finished: its completion may yet
    // find the output missing. It counts by its state once that is final.
    if (item.task)
        return &session.runningCount;
    switch (item.state) {
    case Waiting:
        return &session.waitingCount;
    case Running:
        return &session.runningCount;
    case Paused:
        // A paused row without a converter waits.
        return &session.waitingCount;
    case Aborted:
    case Error:
        return &session.errorCount;
    case Complete:
        return &session.successfulCount;
    default:
        return nullptr;
    }
}

void StatusModel::sessionAddItem(const StatusModel::ItemData& item)
{
    QMutexLocker lock(&sessionMutex);
    const auto it = sessions.find(item.sessionId);
    if (it == sessions.end())
        return;
    if (int* count = sessionCount(*it, item))
        ++*count;
}

void StatusModel::sessionRemoveItem(const StatusModel::ItemData& item)
{
    QMutexLocker lock(&sessionMutex);
    const auto it = sessions.find(item.sessionId);
    if (it == sessions.end())
        return;
    if (int* count = sessionCount(*it, item))
        --*count;
}

void StatusModel::sessionRemoveRow(const StatusModel::ItemData& item)
{
    QMutexLocker lock(&sessionMutex);
    sessionRemoveItem(item);
    const auto it = sessions.find(item.sessionId);
    if (it == sessions.end())
        return;
    if (item.state == Complete)
        ++it->removedSuccessfulCount;
    else if (item.state == Aborted || item.state == Error)
        ++it->removedErrorCount;
}

void StatusModel::sessionAddToCurrent(const QModelIndex& indx)
{
    if (!isRowIndex(indx))
        return;
    const unsigned current = sessionGetCurrent().sessionId;
    ItemData& item = items[indx.row()];
    if (item.sessionId == current)
        return;
    sessionRemoveItem(item);
    item.sessionId = current;
    sessionAddItem(item);
    emit dataChanged(indx, indx);
}

bool StatusModel::queueRow(const QModelIndex& indx, const QString& strProfileId,
                           const QString& strFolder, bool bToSourceFolder)
{
    if (!isRowIndex(indx))
        return false;
    const int state = items.at(indx.row()).state;
    if (state != Waiting && state != Error && state != Aborted)
        return false;
    const QPersistentModelIndex row(index(indx.row(), 0));
    sessionAddToCurrent(row);
    setData(row, int(Waiting), StateRole);
    setData(row, strProfileId, ProfileIdRole);
    setData(row, strFolder, OutputFolderRole);
    setData(row, bToSourceFolder, ToSourceFolderRole);
    return row.isValid();
}

bool StatusModel::isInProgress() const
{
    const SessionData session = sessionGetCurrent();
    return !session.startTime.isNull() && session.endTime.isNull();
}

int StatusModel::startingCount() const
{
    int nStarting = 0;
    for (const ItemData& item : items)
        if (item.preparing && item.sessionId == currentSessionId)
            ++nStarting;
    return nStarting;
}

int StatusModel::fileWorkCount() const
{
    int nRows = 0;
    for (const ItemData& item : items)
        if (item.sessionId == currentSessionId
            && (item.preparing || (item.task && !workFiles.contains(item.task))))
            ++nRows;
    return nRows;
}

// Progress of the current session

int StatusModel::progressMin() const
{
    return 0;
}

int StatusModel::progressMax() const
{
    const SessionData session = sessionGetCurrent();
    return 100
           * (session.runningCount + session.errorCount + session.successfulCount
              + session.waitingCount + session.removedSuccessfulCount + session.removedErrorCount);
}

int StatusModel::progress() const
{
    const SessionData session = sessionGetCurrent();
    int nProgress = 100
                    * (session.errorCount + session.successfulCount + session.removedSuccessfulCount
                       + session.removedErrorCount);
    for (const ItemData& item : items) {
        if (item.sessionId != session.sessionId)
            continue;
        if (item.state == Running)
            nProgress += item.finishing ? 100 : item.progress; // converted, being finished
        else if (item.task && item.state != Waiting && item.state != Paused)
            nProgress += 100; // ended, its completion under way
    }
    return nProgress;
}

void StatusModel::cancel()
{
    stopAll(false);
}

bool StatusModel::isFinished() const
{
    return false;
}

bool StatusModel::isVisible() const
{
    return isInProgress();
}

QString StatusModel::statusText() const
{
    const SessionData session = sessionGetCurrent();
    return tr("%n files left", "left to convert", session.runningCount + session.waitingCount);
}
