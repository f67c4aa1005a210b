#ifndef ROWFILES_H
#define ROWFILES_H

// The file work of a queue row's start and of its finish, on any thread and with no model:
// each takes a job value copied on the window's thread and leaves what it found in it, or
// returns it, for the queue to mirror into the row. A start makes the output's folders, takes
// its name, makes the work file the converter writes and opens the source; a finish checks
// the output, writes its tags, puts it at its name and deletes the source when asked.

#include "converterargs.h"
#include "endcheck.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"
#include "outputfiles.h"
#include "outputnaming.h"
#include "sourcefile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace rowfiles {

// The file a row's converter writes in place of its output, until its finish puts it at the
// output's name (or removes it).
struct WorkFile
{
    QString path;
    QString output;                // the name it is to take
    bool replace = false;          // an existing file of that name may be replaced
    bool complete = false;         // the task reported the conversion complete
    bool inputDamaged = false;     // the converter warned of damage in the source
    int undecoded = 0;             // of it, packets it could not decode
    bool damagedOtherwise = false; // and damage of another kind
    bool toldUnnoted = false;      // its row told that the work files could not be noted
    QStringList leftOut;           // what its arguments left out of the source's tags
    bool roomAsked = false;        // its converter writes room fields for the row's tags
    FileIdentity sourceRead;       // the source as the converter was given it
    unsigned session = std::numeric_limits<unsigned>::max(); // its row's, as it started
    // Locked and noted as ours until the last copy goes, after the file was placed or
    // removed.
    std::shared_ptr<ownfiles::OwnFile> held;
};

// Output names given by the starts of a session, so that two rows prepared at once never take
// one name: shared by the threads of those starts.
struct NameReservations
{
    std::mutex mutex;
    QStringList paths;
    quint64 added = 0; // names given so far: a look at the folder older than the last is stale
    // Starts that have not taken their name yet, by the order they began in, with their folder:
    // of two rows after one name, the one started first gets it, as the list shows them.
    std::map<quint64, QString> waiting;
    quint64 begun = 0;
    std::condition_variable turn;

    // A start into the folder begins: its place among those waiting for a name.
    quint64 enter(const QString& strFolder);
    // Waits until every start into the same folder that began before this one took its name
    // or gave up.
    void waitForTurn(quint64 nTicket);
    void leave(quint64 nTicket);
    // The name is free again: its row did not write it.
    void release(const QString& path);
};

// Where a start's file work is.
enum class StartPhase {
    AtWork,
    Done,   // its files are handed to the window's thread
    Undone, // asked to be undone before its end, and undone by the work itself
};

// A row's start: what the window's thread gives it, and what its file work found.
struct StartJob
{
    StartJob() = default;
    StartJob(const StartJob&) = delete;
    StartJob& operator=(const StartJob&) = delete;
    // Closes the source it opened, when nothing took it, on a thread of its own.
    ~StartJob();

    QString source;
    QString folder; // the output folder, "~" resolved
    outputnaming::NameRequest naming;
    QStringList pathsInUse;
    MediaFileInfo info; // what args.info points at
    converterargs::ArgsRequest args;
    bool replace = false;
    std::shared_ptr<NameReservations> names;
    quint64 ticket = 0; // its place among the starts waiting for a name (names->enter())
    QSet<QString> made; // the folders made for outputs: the queue's, then with this start's
    // Found by the work.
    QString failure; // why the row cannot start, or empty
    QString output;
    QStringList lstArgs;
    WorkFile work;
    int descriptor = -1; // the source opened for the converter
    FileIdentity read;   // what it opened
    std::atomic<StartPhase> phase{StartPhase::AtWork};
};

// The file work of a start, on any thread: the folders, the output's name, the work file and
// the source opened. A job asked to be undone meanwhile (phase Undone) is undone here.
void prepareFiles(StartJob& job);
// The output's name, never one another start took meanwhile (the folder is looked at without
// the lock, and again when a name was given since).
QString reserveName(const outputnaming::NameRequest& request, const QStringList& lstInUse,
                    NameReservations& names);
// Everything a start made, undone: the descriptor, the work file, the folders made for it.
void undoStart(StartJob& job);

// What the file work of a finished row is given: a copy of all it needs, taken on the
// window's thread.
struct FinishJob
{
    WorkFile work;
    bool rowGone = false; // the row left the list while it converted
    bool complete = false;
    QString written; // the file the converter wrote (the work file, or the row's output)
    bool writeTags = false;
    MediaFileTags tags;
    bool deleteSource = false;
    QString source;
    QStringList stillConverting; // the sources of the rows that still convert
    // The rows of those sources, each counted only while it still converts.
    QList<std::weak_ptr<std::atomic<bool>>> stillConvertingRows;
    bool finishingSource = false; // counted among the rows of its source that finish
    QString tagsUnread;          // why the tags meant for the output were not read whole, or empty
    endcheck::Source probed;     // the source, as its probe found it
    QStringList pathsInUse;
    outputnaming::NameRequest rename; // the next free name, for a name taken meanwhile
    QSet<QString> made;
};

// What it found, for the row.
struct FinishOutcome
{
    enum class End {
        AsTaskSaid, // the row keeps the state its task gave
        Complete,
        Error,
    };
    End end = End::AsTaskSaid;
    QString statusText;
    bool outputKnown = false; // outputFile is the row's output now ("" for none)
    QString outputFile;
    QStringList messages;
    bool history = false; // a complete output, for the history
    QSet<QString> made;   // what is left of the job's folders made for outputs
};

// The file work of a finished row, on any thread: the check of a complete row's output, its
// tags, its place at the output's name and its source; the converter's file of a failed or
// stopped one.
FinishOutcome finishFiles(FinishJob& job);
// Puts a complete row's work file at its output name (a new numbered name when the name was
// taken meanwhile and may not be replaced). Empty, or what went wrong.
QString placeOutput(FinishJob& job, FinishOutcome& outcome);
// Deletes the source of a complete row, unless a reason keeps it: that reason, or empty.
// *bFailed: the source was to go, and its removal failed.
QString deleteSource(FinishJob& job, FinishOutcome& outcome, bool* bFailed);
// The rows of a source that are finishing with it to be deleted: the last of them to come to
// its source decides, as when rows finished one after the other. leaveFinishingSource() says
// whether no other row of the source is finishing any more.
void enterFinishingSource(const QString& source);
bool leaveFinishingSource(const QString& source);
// Why the output may not hold all of the source, judged from the output's own length against
// the source's; empty when it is whole. Reads the files.
QString lengthFault(const endcheck::Source& source, const QString& strOutput);

// Removes a work file and the folders of *made above it that it leaves empty.
void removeWorkFile(const QString& path, QSet<QString>* made);
// The row's status for a fault of its output; empty for none.
QString faultText(outputfiles::Fault fault);
// The converter names the file it writes: the row shows the output's name in its place.
QString withOutputName(QString strText, const WorkFile& work);

} // namespace rowfiles

#endif // ROWFILES_H
