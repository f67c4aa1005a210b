#ifndef CONVERSIONTASKFFMPEG_H
#define CONVERSIONTASKFFMPEG_H

#include "consolepath.h"
#include "conversiontask.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRecursiveMutex>
#include <QRegularExpression>

// Runs the ffmpeg program for one row and follows its console: its progress lines against the
// source's length and the failures it names become the row's status, percent and state.
// ffmpeg is given the source as a descriptor the task opened ("/dev/fd/N") and writes the
// output in its own folder under the output's bare name, and it prints only its warnings and
// errors, each tagged with its level: no name of a file or folder and no tag of the source
// reaches its console, so none can hide or fake what it says about the source.
class ConversionTaskFFmpeg : public ConversionTask
{
    Q_OBJECT

public:
    // One recognised kind of console line; an empty message reports the line itself.
    struct OutputParseItem
    {
        QRegularExpression regExp;
        QString message;
        bool bWarning = false; // matched at a warning's level too, not only an error's
    };

    // The converter is "ffmpeg" beside the application's executable, unless a program
    // path is given here or through setProgramPath().
    explicit ConversionTaskFFmpeg(QObject* parent = nullptr);
    explicit ConversionTaskFFmpeg(const QString& strProgram, QObject* parent = nullptr);
    ~ConversionTaskFFmpeg() override;

    QString programPath() const;
    void setProgramPath(const QString& strProgram);
    // The source's length in seconds as the probe found it, given before start(). Progress
    // is measured against it: 0 or less is a length the probe did not find, and the row
    // converts without a percent, as does a task never told. No text on the console gives a
    // length (ffmpeg's description of the files, which names one, is not asked for).
    void setSourceDuration(double seconds);
    // The format ffmpeg reads the source as ("-f"), as the probe named it, given before
    // start(): through a descriptor ffmpeg has no file name to go by, and its guess from the
    // content can take a FLAC behind a large ID3v2 tag for MP3. Empty: ffmpeg guesses.
    void setInputFormat(const QString& name);
    // The source opened already (off the window's thread: a share can stop answering) and what
    // it named then, given before start(), which then neither opens the source nor looks at the
    // output's folder, made for it. The task owns the descriptor; a negative one is none, and
    // the source goes by its path.
    void setPreparedSource(int nDescriptor, const FileIdentity& read);
    // The process id of the running converter, or 0.
    qint64 processId() const;

public Q_SLOTS:
    bool start(QString source, const QStringList& args) override;
    void stop(bool force) override;
    void pause() override;
    void resume() override;
    QStringList getMessageList() override;

public:
    bool inputDamaged() const override;
    FileIdentity sourceRead() const override;
    int undecodedPackets() const override;
    bool inputDamagedOtherwise() const override;

private Q_SLOTS:
    void readyReadStandardOutput();
    void readyReadStandardError();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void processErrorOccurred(QProcess::ProcessError error);
    void error(QProcess::ProcessError error);
    void errorDetected();

private:
    void parseOutput(bool fromStandardOutput);
    void parseString(const QString& line);
    // The line as the row shows it: without ffmpeg's level tag and the memory addresses in its
    // context, and with the source's and the output's own paths in place of the names ffmpeg
    // was given.
    QString shown(const QString& line) const;
    // Keeps a line (as shown) that is no known message; it is the text of a failure until
    // another comes.
    void collect(const QString& strShown);
    // Sends the final status (with the percent, or -1) and state, then conversionFinished(),
    // unless that happened.
    void finish(const QString& strStatus, int state, int nProgress = -1);
    bool isRunning() const;

    QString program;
    QString sourcePath;
    QString outputPath; // the last argument
    // What ffmpeg is given in place of the source's path ("/dev/fd/N"; empty when the source
    // could not be opened and goes by its path) and of the output's.
    QString sourceUrl;
    QString outputArg;
    int sourceDescriptor = -1; // ours, until the converter has been started with it
    FileIdentity readFile;     // what that descriptor named when it was opened
    bool prepared = false;     // given by setPreparedSource()
    // Where the console prints the output's name, for the texts of its failures.
    ConsolePath outputOnConsole;
    QProcess* process = nullptr;
    QString lastMessage;
    QByteArray outputBuffer;
    QByteArray errorBuffer;
    qint64 durationCs = -1; // the source's duration in whole centiseconds, the probe's
    int maxPercent = 0;
    int lastPercent = 0;   // of the latest progress line: ffmpeg's final report comes last
    bool timeSeen = false; // a progress line with a time above zero has arrived
    QList<QRegularExpression> progressRegExps;
    QRegularExpression levelTag; // ffmpeg's "[<context> @ 0x...] [<level>] " before a message
    QList<OutputParseItem> errorItems;
    QStringList messages;
    bool stopped = false;
    bool errorFound = false;
    bool paused = false;
    bool ended = false;
    bool damaged = false;          // ffmpeg warned of damage in the source
    int undecoded = 0;             // of which this many packets it could not decode
    bool damagedOtherwise = false; // and something else (a packet it could not read whole)
    QString inputFormat;
    int processSignalDepth = 0; // inside a slot called by the process's own signal
    QRecursiveMutex mutex;
};

#endif // CONVERSIONTASKFFMPEG_H
