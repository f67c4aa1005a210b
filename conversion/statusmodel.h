#ifndef STATUSMODEL_H
#define STATUSMODEL_H

#include "batchoptions.h"
#include "conversiontask.h"
#include "finishingthreads.h"
#include "mediafiletags.h"
#include "outputnaming.h"
#include "progressitem.h"
#include "qpreparedmodel.h"
#include "rowfiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>
#include <memory>

// The conversion queue: the batch list with what converting adds to each row (status
// text, state, output file, running task, progress, messages, times and session). It
// keeps the running tasks, counts rows by state, groups rows into numbered sessions and
// reports the current session's progress.
//
// The output options of a batch (BatchOptions: deleteSourceFile to maxProcesses) are public
// fields of the queue, without setters: the main window writes them just before it starts a
// batch, one by one or as a whole BatchOptions value.
class StatusModel : public QPreparedModel, public ProgressItem, public BatchOptions
{
    Q_OBJECT

public:
    // The state of a row, as a task reports it through setState().
    enum State { Waiting = 0, Running = 1, Paused = 2, Aborted = 3, Complete = 4, Error = 5 };

    // The queue record of one row.
    struct ItemData
    {
        QString statusText;
        int state = Waiting; // a StatusModel::State
        QString outputFile;
        ConversionTask* task = nullptr; // the running task, owned through `tasks`
        int progress = 0;               // percent, 0 to 100
        QStringList messages;           // the finished task's console messages
        QDateTime startTime;
        QDateTime endTime;
        unsigned sessionId = std::numeric_limits<unsigned>::max(); // all bits: no session
        // Its converter reported the conversion complete and the file work that decides the
        // outcome (tags, the check, the output's place, the source) runs: still Running, but
        // not counted against the process limit.
        bool finishing = false;
        // Its start's file work (its folders, its output's name, the work file, the source
        // opened) runs off the window's thread: Running, with no task yet.
        bool preparing = false;
        // True until its converter ends, once the file work of another row of its source
        // took it as converting: that work counts it only while it is.
        std::shared_ptr<std::atomic<bool>> converting;
    };

    // One conversion session; all zero with null times stands for none.
    struct SessionData
    {
        unsigned sessionId = 0;
        int runningCount = 0;
        int errorCount = 0; // aborted or failed
        int successfulCount = 0;
        int waitingCount = 0;
        // Rows of the session that left the list converted, or failed or stopped: the
        // session's outcome counts them still.
        int removedSuccessfulCount = 0;
        int removedErrorCount = 0;
        QDateTime startTime; // UTC, null until set
        QDateTime endTime;
    };

    // The queue's own roles follow the batch model's, each one more than the one before.
    enum Roles {
        StatusTextRole = TrackInclusionRole + 1,
        StateRole,
        StatusIconRole,
        OutputFileRole,
        ProgressRole,
        StartTimeRole,
        EndTimeRole,
        TaskRole,
        MessagesRole,
        SessionIdRole
    };

    // Its columns show roles FileNameRole to SessionIdRole (insertColumn()): the file's name
    // and its status at first.
    explicit StatusModel(QSharedPointer<ProfilesModel> profiles, QObject* parent = nullptr);
    // Deletes the tasks still running, which kill their converters.
    ~StatusModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // New Waiting rows with an empty path, in step with the batch records.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    using QPreparedModel::insertRow;
    // A new Waiting row for the file at the position (0 .. row count).
    bool insertRow(int row, const QString& path) override;
    // Appends a copy of each row selected in a batch model, once per row, as new Waiting rows.
    QItemSelection append(const QItemSelection& selection) override;
    void removeRowsData(int row, int count) override;

    // Stops the selected rows: a row with a task has its converter asked to end (force:
    // killed) and reports its outcome later; a Waiting or Running row without one is
    // Aborted at once.
    void stop(const QItemSelection& selection, bool force);
    // Stops every row. The session ends once no converter runs and the starts and finishes
    // under way have ended, or after a moment without them: the rows whose start or finish
    // still waits on a folder end when it answers, and hold neither the session nor the
    // process limit.
    void stopAll(bool force);
    // Whether every change of the counts runs tryToStart().
    void setStartAuto(bool bStartAuto);
    int getTotalSuccessfulCount() const;
    // Rows now in the list that are Aborted or Error.
    int getTotalErrorCount() const;

    SessionData sessionGetCurrent() const;
    // Moves the row into the current session unless it is there already.
    void sessionAddToCurrent(const QModelIndex& indx);
    // Queues a Waiting, failed or stopped row for the next start: it joins the current
    // session, is Waiting again and takes the profile and the output folder. False for a row
    // in another state.
    bool queueRow(const QModelIndex& indx, const QString& strProfileId, const QString& strFolder,
                  bool bToSourceFolder);
    bool isInProgress() const;
    // The running rows whose start is under way: no converter runs for them yet.
    int startingCount() const;
    // The rows of the session whose start or finish is under way, on a thread of their own:
    // no converter runs for them.
    int fileWorkCount() const;
    // The rows the exit waits for once it stopped the session: its converters, and for a
    // moment after the stop, the rows being finished.
    int stoppingCount() const;

    // Opens the current session when none is in progress and runs the scheduler.
    void start();
    // Prepares and starts the conversion of one Waiting row: its output folder, the
    // converter's arguments from its profile and streams, its output name, then its task.
    // The file work of that (the folders, the name, the work file, the source opened) runs
    // on a thread of its own while the row is Running and shows it starts; its task starts
    // on this thread once that is done. A row that cannot be prepared ends in Error with the
    // reason. True when the preparation started.
    bool start(const QModelIndex& index);

    // The process limit: the number of cores, or fewer when limitProcesses asks for it.
    int getCpuCount() const;
    // Whether conversions with this video codec run alone (any letter case).
    bool isThreadedCodec(QString codec) const;
    // The source size fitted into the box without enlarging it, each side rounded down to a
    // multiple, as "WxH"; empty when a size is missing or a side would come out 0.
    static QString generateFrameSize(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight,
                                     int multiple);
    // The row's media information; a row whose information has not arrived is probed now
    // (streams, picture, tags and rating), and the results are stored in it.
    bool getMediaInfo(const QModelIndex& index, MediaFileInfo& info);
    // Decides the row's output path (folder, name from the template or the source, the
    // profile's extension, what to do with a name in use) and stores it in OutputFileRole.
    bool generateOutputFilename(const QModelIndex& index);

    int progressMin() const override;
    int progressMax() const override;
    int progress() const override;
    void cancel() override;
    bool isFinished() const override;
    bool isVisible() const override;
    QString statusText() const override;

Q_SIGNALS:
    void appendToHistory(QString strSrcFile, QString strOutFile, QString strDevice,
                         QString strProfile);
    void conversionsCountChanged();
    void conversionFileStarted(QModelIndex indx);
    void conversionFileFinished(QModelIndex indx);
    void conversionSessionFinished(int nSuccess, int nError);
    // Files of ours could not be noted in the run's record (no data folder, a full disk): a
    // kill would leave them. Sent once per queue, as the row that first met it starts.
    void workFilesUnnoted(QString strText);

public Q_SLOTS:
    // The scheduler: starts waiting rows of the current session within the process limit
    // and ends the session when it has none running or waiting. (Virtual so that tests
    // can drive the rows by hand.)
    virtual void tryToStart();
    // The end of the task that sends it: see taskFinished().
    void conversionFinished();
    // Reports of a running task, for its row.
    void setState(int state);
    void setStatus(QString strStatus, int nProgress = -1);

    // The converter the queue's own tasks run; empty (the default): the "ffmpeg" beside the
    // program. Tests point a whole window's queue at a converter of their own with it.
    void setConverterProgram(const QString& strProgram);

protected:
    // Makes the task for a row; null when none can be made. Tests hand in their own.
    virtual ConversionTask* createTask(const QModelIndex& indx);
    // Starts the converter of a Waiting row without a task, whose output folders exist:
    // makes its task, marks the row Running, wires and registers the task and starts it
    // with the row's source and the arguments. The converter never writes the row's output
    // file itself: when the last argument names it, a new file of our own beside it takes its
    // place, and completion puts that at the name once the row is complete. True when the
    // task was started.
    bool startTask(const QModelIndex& indx, const QStringList& lstArgs);
    // Gives the row a task, or takes it away, keeping the session counts right.
    void setRowTask(int row, ConversionTask* task);
    // A task has ended: its row keeps the messages and the end time, its file work starts
    // on a thread of its own and the scheduler runs; the task is released once that work is
    // applied. Null (no task) only runs the scheduler. Called directly, never through
    // conversionFinished(), whose sender is that of the signal being handled.
    void taskFinished(ConversionTask* task);
    // Rows of the list whose outcome is being decided (ItemData::finishing set).
    int finishingRowCount = 0;

    void sessionAddNew();
    void sessionStart();
    void sessionEnd();
    void sessionAddItem(const StatusModel::ItemData& item);
    void sessionRemoveItem(const StatusModel::ItemData& item);
    // A row leaves the list: out of its session's counts, into its outcome when it ended.
    void sessionRemoveRow(const StatusModel::ItemData& item);

    QVariant roleHeader(int role) const override;

    // The queue answers rows from these, not from the batch model's list.
    QList<StatusModel::ItemData> items;
    int totalRunningCount = 0;
    int totalSuccessfulCount = 0;
    int totalErrorCount = 0;
    QMap<ConversionTask*, QPersistentModelIndex> tasks;
    bool startAuto = true;
    QMap<unsigned, StatusModel::SessionData> sessions;
    unsigned currentSessionId = 0;
    mutable QRecursiveMutex sessionMutex;
    QStringList threadedCodecs;         // video codecs that run alone
    QString collisionPattern = "%1-%2"; // numbering of output names that exist

private:
    using WorkFile = rowfiles::WorkFile;

    QString converter; // empty: the "ffmpeg" beside the program
    QHash<ConversionTask*, WorkFile> workFiles;
    bool scheduling = false;    // a walk of the scheduler is under way
    bool scheduleAgain = false; // and something asked for another one
    // Folders made for outputs whose entries may not be on the disk yet.
    QSet<QString> madeFolders;
    // Work files that a kill would leave unseen are told once, in a row's messages and by
    // workFilesUnnoted(): how many there were when the queue was made, and whether it was
    // told.
    int unnotedBefore = 0;
    bool unnotedTold = false;
    // The file work of the starts and finishes of rows, each on a thread of its own.
    FinishingThreads fileWorkThreads{this};
    // The finishes whose outcome is not applied yet, by the session of their row, rows taken
    // out of the list and rows whose task failed or stopped included: the session ends after
    // them.
    QHash<unsigned, int> finishJobsBySession;
    // The outputs whose finish is under way: their names stay given until they are in place.
    QHash<QString, int> finishingOutputs;
    // Stop was asked in the current session, that long ago.
    bool sessionStopped = false;
    QElapsedTimer sinceStop;
    // The stopped session has waited for the starts and finishes under way long enough: it
    // waits for its converters alone.
    bool fileWorkLeft() const;

    // What a probe of a row's source found, on any thread, and its taking by the row.
    struct ProbedRow
    {
        MediaFileInfo info;
        QImage picture;
        MediaFileTags tags;
    };
    static void probeRow(const QString& strPath, ProbedRow& probed);
    void applyProbed(const QPersistentModelIndex& indx, const ProbedRow& probed);

    // The start of a row whose file work runs on a thread of its own: its file work's job and
    // what the queue keeps of the row (rowstart.cpp).
    struct RowStart;
    // Output names given by starts of the current session, so that two rows prepared at
    // once never take one name: shared with those threads.
    std::shared_ptr<rowfiles::NameReservations> reservedNames;
    // The starts under way (rows taken out of the list included): the session ends after them.
    QList<std::shared_ptr<RowStart>> preparations;
    // The start of a row whose information is there; a row whose information has not arrived
    // has its source probed on a thread of its own first (probeForStart(), applyProbe()).
    bool beginStart(const QPersistentModelIndex& indx);
    bool probeForStart(const QPersistentModelIndex& indx);
    // Marks the row as starting, its job among the starts under way; false when the marking's
    // receivers took the row out meanwhile.
    bool markStarting(const QPersistentModelIndex& indx, const std::shared_ptr<RowStart>& job);
    void applyProbe(const std::shared_ptr<RowStart>& job);
    // Runs a start's file work on a thread of its own, then done() here; both here when no
    // thread can be had.
    void runStartWork(const std::function<void()>& work, const std::function<void()>& done);
    // Hands the row's start to a thread; the task is started by applyStart().
    bool prepareStart(const QPersistentModelIndex& indx, std::shared_ptr<RowStart> job);
    void applyStart(const std::shared_ptr<RowStart>& job);
    // The end of a start that did not reach its task: its files removed, the row stopped.
    void endStart(const std::shared_ptr<RowStart>& job);
    // Asks the starts of the rows (Stop, a removal) to be undone: the row ends once they are.
    // Marks the starts of the rows to be undone by their own threads; with bEndRows, the rows
    // end stopped at once and their starts, when they return, change no row.
    void cancelStarts(const QSet<int>& rows, bool bEndRows = false);
    // The rows of the list whose start is being undone: they run no converter.
    int cancelledStartCount() const;
    // Whether a start or a finish of a row of the session runs, of a row taken out included.
    bool fileWorkUnderWay(unsigned session) const;
    // Makes the task of a Running or Waiting row and starts it; a prepared one with the source
    // its start opened (nSource, owned from here; negative: none) and what that named.
    bool launchTask(const QPersistentModelIndex& row, const QStringList& lstArgs, WorkFile work,
                    bool bPrepared, int nSource, const FileIdentity& read);
    // Undoes the starts under way as the queue goes: each removes its files itself, on its
    // thread.
    void cancelAllStarts();
    // An output name given by a start is free again: its row did not write it.
    void releaseName(const QString& path);
    // And all of them, as the session ends.
    void releaseNames();

    // One walk of the scheduler over the rows; false when the queue went away meanwhile.
    bool scheduleOnce();
    // A row that cannot be prepared: Error with the reason, then the scheduler.
    bool prepareFailed(const QPersistentModelIndex& indx, const QString& strStatus);
    // A data role of the row's profile; invalid when the row has none.
    QVariant profileData(int row, int role) const;
    // The source's length in seconds as the row's own probe found it; 0 when it found none
    // or the file could not be probed.
    double probedLength(const QModelIndex& indx) const;

    // The completion of a row whose task has ended: a complete one is Finishing while its
    // file work runs; the outcome is applied by applyFinish().
    void finishRow(const QPersistentModelIndex& indx, const WorkFile& work, ConversionTask* task);
    void applyFinish(ConversionTask* task, const rowfiles::FinishJob& job,
                     const rowfiles::FinishOutcome& outcome);
    // Removes a row's work file and the folders made for it that it leaves empty.
    void removeWorkFile(const WorkFile& work);
    // Whether the completion of a row writes its tags into the output.
    bool writesRowTags(const QModelIndex& indx) const;
    // Why the row holds none of its source's tags (their read failed); empty when it does.
    QString tagsFault(int row) const;
    // The source as the row's probe found it, for the end check.
    endcheck::Source probedSource(const QModelIndex& indx) const;
    // Tells in the row's messages and by workFilesUnnoted(), once, that files of ours could
    // not be noted in the run's record since the queue was made; true when it told now.
    bool tellUnnoted(int row);
    static QString unnotedText();
    // The output paths in use by other rows and the sources of other rows (of every row for
    // a row that is gone, -1).
    QStringList pathsInUse(int row) const;
    // generateOutputFilename() with or without overwriting existing files.
    bool nameOutput(const QModelIndex& index, bool bOverwrite);
    // The request that names a row's output, with or without overwriting existing files.
    outputnaming::NameRequest nameRequest(int row, bool bOverwrite) const;

    // An index of one of this queue's rows.
    bool isRowIndex(const QModelIndex& indx) const;
    void emitRowChanged(int row);
    void changeState(int row, int state);
    // Takes a row of the state out of the totals.
    void countOut(int state);
    // The session count a row of its state and task counts in; null for none.
    static int* sessionCount(SessionData& session, const ItemData& item);
    static ItemData newItem();
    // New Waiting rows from the batch records, at the position.
    void insertItems(int row, const QList<QPreparedModel::ItemData>& lstRows);
    void stopRows(const QList<int>& lstRows, bool force);
};

#endif // STATUSMODEL_H
