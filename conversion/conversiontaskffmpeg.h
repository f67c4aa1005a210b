#ifndef CONVERSIONTASKFFMPEG_H
#define CONVERSIONTASKFFMPEG_H

#include "conversiontask.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRecursiveMutex>
#include <QRegularExpression>

// Runs the ffmpeg program for one row and follows its console: the duration it announces,
// its progress lines and the failures it names become the row's status, percent and state.
class ConversionTaskFFmpeg : public ConversionTask
{
    Q_OBJECT

public:
    // One recognised kind of console line; an empty message reports the line itself.
    struct OutputParseItem
    {
        QRegularExpression regExp;
        QString message;
    };

    // The converter is "ffmpeg" beside the application's executable, unless a program
    // path is given here or through setProgramPath().
    explicit ConversionTaskFFmpeg(QObject* parent = nullptr);
    explicit ConversionTaskFFmpeg(const QString& strProgram, QObject* parent = nullptr);
    ~ConversionTaskFFmpeg() override;

    QString programPath() const;
    void setProgramPath(const QString& strProgram);
    // The process id of the running converter, or 0.
    qint64 processId() const;

public Q_SLOTS:
    bool start(QString source, const QStringList& args) override;
    void stop(bool force) override;
    void pause() override;
    void resume() override;
    QStringList getMessageList() override;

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
    // Whether the line belongs to ffmpeg's description of an input or output (its name, its
    // tags under "Metadata:", its streams), text of the user's that no pattern may read as
    // one of ffmpeg's own messages. The first input's own duration line is not: it is read.
    bool isEchoedText(const QString& line, const QString& trimmed);
    // Keeps a line that is no known message; it is the text of a failure until another comes.
    void collect(const QString& line, const QString& trimmed);
    // Sends the final status and state, then conversionFinished(), unless that happened.
    void finish(const QString& strStatus, int state);
    bool isRunning() const;

    QString program;
    QString sourcePath;
    QString outputPath; // the last argument
    // Which of ffmpeg's descriptions of its files the console is in, if any.
    enum class Section { None, FirstInput, OtherFile };
    Section section = Section::None;
    bool inputSeen = false;
    int metadataIndent = -1; // indentation of the "Metadata:" line of the block under way
    int nameLinesLeft = 0;   // lines still to come of a file name that holds line ends
    bool durationTaken = false;
    QProcess* process = nullptr;
    QString lastMessage;
    QByteArray outputBuffer;
    QByteArray errorBuffer;
    double duration = -1.0;
    qint64 durationCs = -1; // the announced duration in whole centiseconds
    int maxPercent = 0;
    bool timeSeen = false; // a progress line with a time above zero has arrived
    QRegularExpression durationRegExp;
    QList<QRegularExpression> progressRegExps;
    QList<OutputParseItem> ignoreItems;
    QList<OutputParseItem> errorItems;
    QStringList messages;
    bool stopped = false;
    bool errorFound = false;
    bool paused = false;
    bool ended = false;
    int processSignalDepth = 0; // inside a slot called by the process's own signal
    QRecursiveMutex mutex;
};

#endif // CONVERSIONTASKFFMPEG_H
