#include "conversiontaskffmpeg.h"

#include "childprocess.h"
#include "detachedwork.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <new>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How long a converter asked to end may take before it is killed.
constexpr int stopGraceMs = 5000;

// The queue's row states, as the task reports them.
enum RowState {
    StateRunning = 1,
    StatePaused = 2,
    StateAborted = 3,
    StateComplete = 4,
    StateError = 5
};

// Every pattern must cover the whole trimmed line, in any letter case.
QRegularExpression wholeLine(const QString& pattern)
{
    QRegularExpression regExp(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption);
    regExp.optimize();
    return regExp;
}

// A console line is UTF-8 up to its first NUL byte; file names keep their letters.
QString decodeLine(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// HH:MM:SS.cc as whole centiseconds; -1 when the hours are beyond any real file.
qint64 centiseconds(const QString& hours, const QString& minutes, const QString& seconds,
                    const QString& hundredths)
{
    if (hours.size() > 9)
        return -1;
    return ((hours.toLongLong() * 60 + minutes.toLongLong()) * 60 + seconds.toLongLong()) * 100
           + hundredths.toLongLong();
}

// The levels ffmpeg tags its messages with, from "-loglevel level+...": those below an error.
bool belowError(const QString& level)
{
    return level == QLatin1String("warning") || level == QLatin1String("info")
           || level == QLatin1String("verbose") || level == QLatin1String("debug")
           || level == QLatin1String("trace");
}

// The signals that end a process on request (a kill, a logout, Ctrl+C), not by a fault of its own.
bool endingSignal(int nSignal)
{
    return nSignal == SIGTERM || nSignal == SIGKILL || nSignal == SIGINT || nSignal == SIGHUP
           || nSignal == SIGQUIT;
}

// The program's environment without what makes ffmpeg write a report file into the folder it
// runs in (the output's) or colour the lines its console is read by.
QProcessEnvironment converterEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"FFREPORT", "AV_LOG_FORCE_COLOR", "AV_LOG_FORCE_256COLOR"})
        environment.remove(QLatin1String(name));
    return environment;
}

// ffmpeg's line about a stream it could not decode part of: "Error while decoding stream #0:0:
// Invalid data found when processing input".
const char* const decodeFailure = "Error while decoding stream #";

// The contexts before a message, "[mov,mp4,m4a @ 0x55d0] ", without the address of the object
// that printed it, which tells the user nothing.
QString withoutContextAddresses(const QString& text)
{
    static const QRegularExpression reContexts(
        QStringLiteral(R"(^(?:\[[^\[\]]+ @ 0x[0-9a-fA-F]+\] )+)"));
    static const QRegularExpression reAddress(QStringLiteral(R"( @ 0x[0-9a-fA-F]+\])"));
    const QRegularExpressionMatch match = reContexts.match(text);
    if (!match.hasMatch())
        return text;
    QString strContexts = match.captured(0);
    strContexts.replace(reAddress, QStringLiteral("]"));
    return strContexts + text.mid(match.capturedEnd(0));
}

} // namespace

// Counts the slots running inside a signal of the process, so that a task deleted from
// one of them does not delete the process under its own feet.
class ProcessSignalScope
{
public:
    explicit ProcessSignalScope(ConversionTaskFFmpeg* task, int& depth)
        : guard(task)
        , counter(depth)
    {
        ++counter;
    }
    ~ProcessSignalScope()
    {
        if (guard)
            --counter;
    }

private:
    QPointer<ConversionTaskFFmpeg> guard;
    int& counter;
};

ConversionTaskFFmpeg::ConversionTaskFFmpeg(QObject* parent)
    : ConversionTaskFFmpeg(QCoreApplication::applicationDirPath() + "/ffmpeg", parent)
{
}

ConversionTaskFFmpeg::ConversionTaskFFmpeg(const QString& strProgram, QObject* parent)
    : ConversionTask(parent)
    , program(strProgram)
{
    progressRegExps = {wholeLine(R"((frame|size)=.*time=(-?)(\d+):(\d{2}):(\d{2})\.(\d{2}).*)"),
                       wholeLine(R"((frame|size)=.*time=N/A.*)")};
    // "[wav @ 0x55d0] [warning] Packet corrupt", "[error] /dev/fd/10: Input/output error".
    levelTag = QRegularExpression(
        R"(^((?:\[[^\[\]]+ @ 0x[0-9a-fA-F]+\] )*)\[(trace|debug|verbose|info|warning|error|fatal|panic)\] )");
    levelTag.optimize();
    // A warning echoes a file's text after its own words: only the DRM warning, by its start,
    // is one of these; the others are errors.
    errorItems = {
        {wholeLine(R"(DRM protected stream detected.*)"), tr("File is DRM-protected!"), true},
        // ffmpeg may exit with 0 after a failed write: these lines are the only sign.
        {wholeLine(R"(.*No space left on device.*)"), tr("Disk full")},
        {wholeLine(R"(.*Error writing trailer.*)"), tr("Failed to write output")},
    };
}

ConversionTaskFFmpeg::~ConversionTaskFFmpeg()
{
    QMutexLocker lock(&mutex);
    detachedwork::closeLater(sourceDescriptor);
    sourceDescriptor = -1;
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    // No converter outlives its task: it would go on writing a file nobody follows.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(3000);
    }
    if (processSignalDepth > 0)
        process->deleteLater();
    else
        delete process;
    process = nullptr;
}

QString ConversionTaskFFmpeg::programPath() const
{
    return program;
}

void ConversionTaskFFmpeg::setProgramPath(const QString& strProgram)
{
    program = strProgram;
}

void ConversionTaskFFmpeg::setSourceDuration(double seconds)
{
    // Centiseconds, as the progress lines count. A probe that found no length leaves none.
    durationCs = seconds > 0 && seconds < 1e9 ? qRound64(seconds * 100) : -1;
}

void ConversionTaskFFmpeg::setInputFormat(const QString& name)
{
    inputFormat = name;
}

void ConversionTaskFFmpeg::setPreparedSource(int nDescriptor, const FileIdentity& read)
{
    detachedwork::closeLater(sourceDescriptor);
    sourceDescriptor = nDescriptor;
    readFile = read;
    prepared = true;
}

qint64 ConversionTaskFFmpeg::processId() const
{
    return isRunning() ? process->processId() : 0;
}

bool ConversionTaskFFmpeg::isRunning() const
{
    return process && process->state() != QProcess::NotRunning;
}

bool ConversionTaskFFmpeg::start(QString source, const QStringList& args)
{
    if (process || ended) {
        qDebug() << "A conversion task is not restarted:" << source;
        return false;
    }
    sourcePath = source;
    outputPath = args.isEmpty() ? QString() : args.last();
    QStringList lstArgs = args;
    // ffmpeg opens "/dev/fd/N" as it opens the file, seeks in it and names only that in every
    // message about it.
    if (!prepared) {
        sourceDescriptor = openForChild(source);
        readFile = identityOf(sourceDescriptor);
    }
    sourceUrl = sourceDescriptor >= 0 ? QString("/dev/fd/%1").arg(sourceDescriptor) : QString();
    // The output in its own folder under its bare name: the folder's name stays off the
    // console, and the extension still tells ffmpeg the output's kind.
    QString strWorkingFolder;
    outputArg = outputPath;
    const QFileInfo output(outputPath);
    if (QDir::isAbsolutePath(outputPath) && !output.fileName().isEmpty()
        && (prepared || QFileInfo(output.absolutePath()).isDir())) {
        strWorkingFolder = output.absolutePath();
        outputArg = QLatin1String("./") + output.fileName();
        lstArgs.last() = outputArg;
    }
    outputOnConsole = ConsolePath(outputArg);
    // Warnings and errors only, each tagged with its level; the statistics line still comes.
    QStringList lstInput{"-loglevel", "level+warning", "-stats"};
    if (!inputFormat.isEmpty())
        lstInput << "-f" << inputFormat;
    lstArgs = lstInput + QStringList{"-i", sourceUrl.isEmpty() ? source : sourceUrl} + lstArgs;

    process = new (std::nothrow) QProcess;
    if (!process) {
        finish(tr("Failed to create process"), StateError);
        return false;
    }
    connect(process, &QProcess::finished, this, &ConversionTaskFFmpeg::finished);
    connect(process, &QProcess::readyReadStandardError, this,
            &ConversionTaskFFmpeg::readyReadStandardError);
    connect(process, &QProcess::readyReadStandardOutput, this,
            &ConversionTaskFFmpeg::readyReadStandardOutput);
    connect(process, &QProcess::errorOccurred, this, &ConversionTaskFFmpeg::processErrorOccurred);

    QMutexLocker lock(&mutex);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    if (!strWorkingFolder.isEmpty())
        process->setWorkingDirectory(strWorkingFolder);
    process->setProcessEnvironment(converterEnvironment());
    dieWithProgram(*process, sourceDescriptor);
    // No text mode: carriage returns reach the parser as the converter wrote them.
    process->start(program, lstArgs, QIODevice::ReadWrite);
    // The converter has its own copy now, if it started at all.
    detachedwork::closeLater(sourceDescriptor);
    sourceDescriptor = -1;
    if (process->state() == QProcess::NotRunning)
        error(process->error());
    else if (!ended)
        emit setStatus(tr("Starting") + "...", -1);
    return true;
}

void ConversionTaskFFmpeg::stop(bool force)
{
    QMutexLocker lock(&mutex);
    if (!isRunning())
        return;
    stopped = true;
    if (force) {
        process->kill();
    } else {
        process->terminate();
        // A converter whose read waits on a share that stopped answering (a hard NFS mount)
        // acts on no signal but a kill; what it wrote goes with the stop anyway.
        QTimer::singleShot(stopGraceMs, this, [this] {
            QMutexLocker lock(&mutex);
            if (isRunning())
                process->kill();
        });
    }
    // A stopped process acts on the signal only once it runs again.
    if (paused) {
        const qint64 pid = process->processId();
        if (pid > 0)
            ::kill(pid_t(pid), SIGCONT);
        paused = false;
    }
}

void ConversionTaskFFmpeg::pause()
{
    if (paused || !isRunning())
        return;
    const qint64 pid = process->processId();
    // SIGSTOP, not SIGTSTP: the kernel drops SIGTSTP for a process of an orphaned process
    // group (a program started from a desktop launcher), and the row would show Paused while
    // the converter goes on.
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return;
    paused = true;
    emit setState(StatePaused);
}

void ConversionTaskFFmpeg::resume()
{
    if (!paused || !isRunning())
        return;
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGCONT);
    paused = false;
    emit setState(StateRunning);
}

QStringList ConversionTaskFFmpeg::getMessageList()
{
    return messages;
}

bool ConversionTaskFFmpeg::inputDamaged() const
{
    return damaged;
}

FileIdentity ConversionTaskFFmpeg::sourceRead() const
{
    return readFile;
}

int ConversionTaskFFmpeg::undecodedPackets() const
{
    return undecoded;
}

bool ConversionTaskFFmpeg::inputDamagedOtherwise() const
{
    return damagedOtherwise;
}

void ConversionTaskFFmpeg::readyReadStandardOutput()
{
    ProcessSignalScope scope(this, processSignalDepth);
    parseOutput(true);
}

void ConversionTaskFFmpeg::readyReadStandardError()
{
    ProcessSignalScope scope(this, processSignalDepth);
    parseOutput(false);
}

void ConversionTaskFFmpeg::finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    ProcessSignalScope scope(this, processSignalDepth);
    parseOutput(true);
    parseOutput(false);
    paused = false;
    const bool crashed = exitStatus == QProcess::CrashExit;
    if (stopped)
        finish(QString(), StateAborted);
    else if (errorFound)
        // Also with exit code 0: ffmpeg can end "normally" after a failed write.
        finish(lastMessage, StateError);
    else if (crashed && endingSignal(exitCode))
        // Ended from outside (a logout, a kill): the row says it was stopped, not how far it got.
        finish(tr("Stopped: ffmpeg was ended by SIG%1").arg(QLatin1String(sigabbrev_np(exitCode))),
               StateError);
    else if (crashed)
        finish(tr("Crashed"), StateError);
    else if (exitCode == 255)
        // ffmpeg ends with 255 once a signal asked it to stop, and says so only below warnings.
        finish(tr("Stopped: ffmpeg was ended by a signal"), StateError);
    else if (exitCode != 0)
        finish(lastMessage.isEmpty() ? tr("ffmpeg failed with exit code %1").arg(exitCode)
                                     : lastMessage,
               StateError);
    else if (lastPercent > 0 || (durationCs <= 0 && timeSeen))
        // A source of unknown length (a streamed file) is done when its time went forward.
        // ffmpeg's own final report is its last progress line, after any text of the file's:
        // the row keeps the percent that one says.
        finish(tr("Conversion finished"), StateComplete,
               lastPercent < maxPercent ? lastPercent : -1);
    else
        finish(tr("Failed to decode. ") + lastMessage, StateError);
}

void ConversionTaskFFmpeg::processErrorOccurred(QProcess::ProcessError kind)
{
    ProcessSignalScope scope(this, processSignalDepth);
    // A missing converter is reported only here, some time after start(); every other
    // error is followed by the process's end, which decides the outcome.
    if (kind == QProcess::FailedToStart)
        error(kind);
    else
        qDebug() << "Converter process error" << kind << "for" << sourcePath;
}

void ConversionTaskFFmpeg::error(QProcess::ProcessError kind)
{
    QString strStatus;
    switch (kind) {
    case QProcess::FailedToStart:
        strStatus = tr("The process failed to start. Either the invoked program is missing, or you "
                       "may have insufficient permissions to invoke the program.");
        break;
    case QProcess::Crashed:
        strStatus = tr("The process crashed some time after starting successfully.");
        break;
    case QProcess::Timedout:
        strStatus = tr("Conversion process has been timed out");
        break;
    case QProcess::ReadError:
        strStatus = tr("An error occurred when attempting to read from the process. For example, "
                       "the process may not be running.");
        break;
    case QProcess::WriteError:
        strStatus = tr("An error occurred when attempting to write to the process. For example, "
                       "the process may not be running, or it may have closed its input channel.");
        break;
    default:
        strStatus = tr("Conversion failed. Unknown error occured.");
        break;
    }
    finish(strStatus, StateError);
}

void ConversionTaskFFmpeg::errorDetected()
{
    errorFound = true;
    if (process)
        process->kill();
}

void ConversionTaskFFmpeg::finish(const QString& strStatus, int state, int nProgress)
{
    if (ended)
        return;
    ended = true;
    if (!strStatus.isNull())
        emit setStatus(strStatus, nProgress);
    emit setState(state);
    emit conversionFinished();
}

void ConversionTaskFFmpeg::parseOutput(bool fromStandardOutput)
{
    QByteArray& buffer = fromStandardOutput ? outputBuffer : errorBuffer;
    if (process)
        buffer +=
            fromStandardOutput ? process->readAllStandardOutput() : process->readAllStandardError();
    int lineStart = 0;
    for (int i = 0; i < buffer.size(); ++i) {
        const char c = buffer.at(i);
        if (c == '\n' || c == '\r') {
            parseString(decodeLine(buffer.mid(lineStart, i - lineStart)));
            lineStart = i + 1;
        }
    }
    buffer.remove(0, lineStart);
    // The converter has ended: what is left is its last line, even without a line end.
    // Cleared, so that a second look cannot count it twice.
    if (process && process->state() == QProcess::NotRunning && !buffer.isEmpty()) {
        parseString(decodeLine(buffer));
        buffer.clear();
    }
}

QString ConversionTaskFFmpeg::shown(const QString& line) const
{
    QString text = line;
    const QRegularExpressionMatch tag = levelTag.match(text);
    if (tag.hasMatch())
        text = tag.captured(1) + text.mid(tag.capturedEnd(0));
    text = withoutContextAddresses(text);
    // "/dev/fd/12", not the start of "/dev/fd/123"; the path is put in as it is.
    for (qsizetype at = sourceUrl.isEmpty() ? -1 : text.indexOf(sourceUrl); at >= 0;
         at = text.indexOf(sourceUrl, at)) {
        const qsizetype end = at + sourceUrl.size();
        if (end < text.size() && text.at(end).isDigit()) {
            at = end;
            continue;
        }
        text.replace(at, sourceUrl.size(), sourcePath);
        at += sourcePath.size();
    }
    if (outputArg != outputPath && !outputArg.isEmpty())
        text.replace(outputArg, outputPath);
    return text;
}

void ConversionTaskFFmpeg::collect(const QString& strShown)
{
    const QString trimmed = strShown.trimmed();
    if (trimmed.isEmpty())
        return;
    messages.append(strShown);
    lastMessage = trimmed;
}

void ConversionTaskFFmpeg::parseString(const QString& line)
{
    if (errorFound)
        return;
    const QString s = line.trimmed();
    if (s.isEmpty())
        return;
    // Each line is judged by itself: no earlier line can change what a later one means.
    const QRegularExpressionMatch tag = levelTag.match(s);
    const QString context = tag.hasMatch() ? tag.captured(1) : QString();
    const QString level = tag.hasMatch() ? tag.captured(2) : QString();
    const QString message = tag.hasMatch() ? s.mid(tag.capturedEnd(0)) : s;
    const QString received = tag.hasMatch() ? context + message : line;

    // A line without a level continues the message before it (a tag's text with line breaks,
    // echoed in a warning): it is shown, and judged with that message, never by itself.
    const bool bOwnLine = tag.hasMatch();
    // ffmpeg's own messages about the source: "<source>: corrupt input packet in stream 0" is
    // a warning, and the conversion goes on; "<source>: Input/output error" is an error, after
    // which ffmpeg ends the input there, may exit with 0 and leave a cut output.
    if (bOwnLine && context.isEmpty() && !sourceUrl.isEmpty()
        && message.startsWith(sourceUrl + QLatin1String(": "))) {
        collect(shown(received));
        if (belowError(level)) {
            damaged = true;
            damagedOtherwise = true;
            return;
        }
        lastMessage = shown(message);
        errorDetected();
        return;
    }
    // Data a decoder could not take: converted without it.
    if (bOwnLine && context.isEmpty() && message.startsWith(QLatin1String(decodeFailure))) {
        damaged = true;
        ++undecoded;
        collect(shown(received));
        return;
    }

    // "<output>: <reason>", its name on one console line or several: shown whole.
    const ConsolePath::Naming naming = outputOnConsole.take(received);
    if (outputOnConsole.inPath()) {
        collect(shown(received));
        return;
    }
    if (naming == ConsolePath::Naming::Subject) {
        collect(shown(received));
        lastMessage = shown(outputOnConsole.message()).trimmed();
        for (const OutputParseItem& item : std::as_const(errorItems)) {
            if (item.regExp.match(outputOnConsole.reason().trimmed()).hasMatch()) {
                if (!item.message.isEmpty())
                    lastMessage = item.message;
                errorDetected();
                return;
            }
        }
        return;
    }

    for (const QRegularExpression& regExp : std::as_const(progressRegExps)) {
        const QRegularExpressionMatch match = regExp.match(s);
        if (!match.hasMatch())
            continue;
        if (match.lastCapturedIndex() < 6)
            return; // time=N/A: a progress line without a time
        qint64 t = centiseconds(match.captured(3), match.captured(4), match.captured(5),
                                match.captured(6));
        if (t < 0 || !match.captured(2).isEmpty())
            return; // a negative time (before the first sample) tells nothing
        if (t > 0 && !timeSeen) {
            timeSeen = true;
            if (durationCs <= 0)
                emit setStatus(tr("Converting"), -1);
        }
        if (durationCs > 0) {
            // Encoders pad the last frame: a time past the duration is the end.
            const int percent = int(qMin<qint64>(100, t * 100 / durationCs));
            lastPercent = percent;
            if (percent > maxPercent) {
                maxPercent = percent;
                emit setStatus(tr("Converting") + QStringLiteral(" (%1 %)").arg(percent), percent);
            }
        }
        return;
    }

    collect(shown(received));
    if (!bOwnLine)
        return;
    for (const OutputParseItem& item : std::as_const(errorItems)) {
        if ((item.bWarning || !belowError(level)) && item.regExp.match(message).hasMatch()) {
            if (!item.message.isEmpty())
                lastMessage = item.message;
            errorDetected();
            return;
        }
    }
}
