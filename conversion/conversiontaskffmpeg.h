#ifndef CONVERSIONTASKFFMPEG_H
#define CONVERSIONTASKFFMPEG_H

#include "consolepath.h"
#include "conversiontask.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSet>

// Runs the ffmpeg program for one row and follows its console: its progress lines against the
// source's length and the failures it names become the row's status, percent and state.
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
    // The source's length in seconds as the probe found it, given before start(). Progress
    // is measured against it, and once it is given the converter's own duration line is
    // never read: 0 or less is a length the probe did not find, and the row converts without
    // a percent. A task never told reads the first input's duration line on the console.
    void setSourceDuration(double seconds);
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
    // Whether the line belongs to ffmpeg's description of an input or output, from its
    // "Input #N"/"Output #N" line on: an input's lasts until ffmpeg describes our output or
    // names it in a message, an output's until ffmpeg's first progress report. Tag keys, names
    // and languages are printed there as they are, line ends and all, so every line inside, at
    // any indentation, may be the file's text, which no pattern reads as one of ffmpeg's own
    // messages. The first input's own duration line is not: it is read.
    bool isDescription(const QString& line, const QString& trimmed);
    // Whether a line at the margin inside a description is ffmpeg's own next line after it.
    bool endsDescription(const QString& trimmed) const;
    // Whether the line (the last one taken) ends a naming of the output file, as ffmpeg names
    // it in its messages about it.
    bool namesOutput() const;
    // Keeps a line that is no known message; it is the text of a failure until another comes.
    void collect(const QString& line, const QString& trimmed);
    // Sends the final status (with the percent, or -1) and state, then conversionFinished(),
    // unless that happened.
    void finish(const QString& strStatus, int state, int nProgress = -1);
    bool isRunning() const;

    QString program;
    QString sourcePath;
    QString outputPath;      // the last argument
    QString outputHeaderEnd; // how ffmpeg's line that starts its description ends
    // Where the console prints the source's and the output's paths.
    ConsolePath sourceOnConsole;
    ConsolePath outputOnConsole;
    ConsolePath::Naming outputNaming = ConsolePath::Naming::None; // by the line being parsed
    // Which of ffmpeg's descriptions of its files the console is in, if any.
    enum class Section { None, FirstInput, OtherFile };
    Section section = Section::None;
    bool inputSeen = false;
    int nameLinesLeft = 0; // lines still to come of a file name that holds line ends
    bool durationTaken = false;
    QProcess* process = nullptr;
    QString lastMessage;
    QByteArray outputBuffer;
    QByteArray errorBuffer;
    qint64 durationCs = -1;      // the source's duration in whole centiseconds
    bool probedDuration = false; // durationCs is the probe's (or none), never the console's
    int maxPercent = 0;
    int lastPercent = 0;   // of the latest progress line: ffmpeg's final report comes last
    bool timeSeen = false; // a progress line with a time above zero has arrived
    QRegularExpression durationRegExp;
    QList<QRegularExpression> progressRegExps;
    QRegularExpression progressEnd; // a whole progress line, as ffmpeg ends one
    QSet<QString> inputMarginLines; // file text at the margin in the first input's description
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
