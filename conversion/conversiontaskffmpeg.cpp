#include "conversiontaskffmpeg.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QPointer>

#include <csignal>
#include <new>
#include <sys/types.h>

namespace {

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

int leadingSpaces(const QString& line)
{
    int n = 0;
    while (n < line.size() && line.at(n).isSpace())
        ++n;
    return n;
}

// How many console lines a name printed inside one line adds: one per line end in it.
int lineEndsIn(const QString& name)
{
    return int(name.count('\n') + name.count('\r'));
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
    durationRegExp = wholeLine(R"(Duration: (\d{2}):(\d{2}):(\d{2})\.(\d{2}),.*)");
    progressRegExps = {wholeLine(R"((frame|size)=.*time=(-?)(\d+):(\d{2}):(\d{2})\.(\d{2}).*)"),
                       wholeLine(R"((frame|size)=.*time=N/A.*)")};
    const char* const ignored[] = {
        R"(ffmpeg version.*)",
        R"(built (on|with).*)",
        R"(configuration:.*)",
        R"(lib(av\w*|sw\w*|postproc)\s+\d+\.\s*\d+\.\s*\d+ / \s*\d+\.\s*\d+\.\s*\d+)",
        R"(.*Press \[q\] to stop.*)",
    };
    // ffmpeg's own statistics line ends with the speed.
    progressEnd = wholeLine(R"((frame|size)=.*time=.* speed=\s*(N/A|[0-9.e+]+x))");
    for (const char* pattern : ignored)
        ignoreItems.append({wholeLine(QString::fromLatin1(pattern)), QString()});
    errorItems = {
        {wholeLine(R"(.*DRM protected stream detected.*)"), tr("File is DRM-protected!")},
        // ffmpeg may exit with 0 after a failed write: these lines are the only sign.
        {wholeLine(R"(.*No space left on device.*)"), tr("Disk full")},
        {wholeLine(R"(.*Error writing trailer.*)"), tr("Failed to write output")},
    };
}

ConversionTaskFFmpeg::~ConversionTaskFFmpeg()
{
    QMutexLocker lock(&mutex);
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
    // Centiseconds, rounded as ffmpeg rounds the duration it prints. A probe that found no
    // length leaves none: a file's text on the console cannot give one.
    probedDuration = true;
    durationCs = seconds > 0 && seconds < 1e9 ? qRound64(seconds * 100) : -1;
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
    sourceOnConsole = ConsolePath(sourcePath);
    outputOnConsole = ConsolePath(outputPath);
    // ffmpeg's line for our output ends with its name, or with the name's first line.
    const qsizetype nameEnd = outputPath.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    outputHeaderEnd =
        (QLatin1String(" to '")
         + (nameEnd < 0 ? outputPath + QLatin1String("':") : outputPath.left(nameEnd)))
            .trimmed();
    QStringList lstArgs{"-i", source};
    lstArgs += args;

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
    dieWithProgram(*process);
    // No text mode: carriage returns reach the parser as the converter wrote them.
    process->start(program, lstArgs, QIODevice::ReadWrite);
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
    if (force)
        process->kill();
    else
        process->terminate();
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
    else if (crashed)
        finish(tr("Crashed"), StateError);
    else if (exitCode != 0)
        finish(lastMessage, StateError);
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

bool ConversionTaskFFmpeg::namesOutput() const
{
    // "<output>: <reason>", "Error writing trailer of <output>: <reason>", "... for '<output>'".
    // The queue's output is a file of a random name: no text of a file can name it.
    return outputNaming != ConsolePath::Naming::None;
}

bool ConversionTaskFFmpeg::endsDescription(const QString& trimmed) const
{
    if (namesOutput())
        return true;
    // An input's description goes on to our output's (or to a message about the output): in
    // between ffmpeg prints only its stream mapping and failures that end it anyway.
    if (section != Section::OtherFile)
        return false;
    // An output's description ends at ffmpeg's first progress report. The output's tags,
    // names and languages are the input's: text of the file at the margin here was seen in
    // the input's description already, line for line, or ends in the stream's codec.
    return progressEnd.match(trimmed).hasMatch() && !inputMarginLines.contains(trimmed);
}

bool ConversionTaskFFmpeg::isDescription(const QString& line, const QString& trimmed)
{
    if (nameLinesLeft > 0) {
        --nameLinesLeft;
        return true;
    }
    if (trimmed.isEmpty())
        return section != Section::None;
    const int indent = leadingSpaces(line);
    if (indent == 0) {
        const bool bInput = trimmed.startsWith(QLatin1String("Input #"));
        const bool bOutput = trimmed.startsWith(QLatin1String("Output #"));
        bool bHeader = bInput || bOutput;
        // Inside a description only our own output's line starts the next one; any other
        // such line is the file's text.
        if (section != Section::None)
            bHeader = bOutput && (outputPath.isEmpty() || trimmed.endsWith(outputHeaderEnd));
        if (bHeader) {
            const bool bFirst =
                bInput && !inputSeen && trimmed.startsWith(QLatin1String("Input #0,"));
            inputSeen = inputSeen || bInput;
            section = bFirst ? Section::FirstInput : Section::OtherFile;
            nameLinesLeft = lineEndsIn(bFirst ? sourcePath : bInput ? QString() : outputPath);
            return true;
        }
        if (section == Section::None)
            return false;
        if (endsDescription(trimmed)) {
            section = Section::None;
            return false;
        }
        // A tag key, a name or a language that held a line end.
        if (section == Section::FirstInput)
            inputMarginLines.insert(trimmed);
        return true;
    }
    if (section == Section::None)
        return false;
    // The first input's own lines are indented by two: its "Metadata:" line, then its
    // duration line, then its streams. Tags are indented deeper, though a key may break to any
    // indentation (and so fake the duration line: the probe's length goes before it).
    return !(section == Section::FirstInput && !durationTaken && indent == 2
             && trimmed.startsWith(QLatin1String("Duration:"), Qt::CaseInsensitive));
}

void ConversionTaskFFmpeg::collect(const QString& line, const QString& trimmed)
{
    if (trimmed.isEmpty())
        return;
    messages.append(line);
    lastMessage = trimmed;
}

void ConversionTaskFFmpeg::parseString(const QString& line)
{
    if (errorFound)
        return;
    // A path may span several lines: each line is taken, so that a message about the file is
    // seen on the line its path ends in, and the path's own lines are not read as ffmpeg's.
    const ConsolePath::Naming sourceNaming = sourceOnConsole.take(line);
    outputNaming = outputOnConsole.take(line);
    const bool bPathLine = sourceOnConsole.inPath() || outputOnConsole.inPath();
    const QString s = line.trimmed();
    const bool bDescription = isDescription(line, s);
    if (s.isEmpty())
        return;
    // ffmpeg names a file before its message ("<path>: <reason>"): only the reason is its own.
    const ConsolePath* subject = sourceNaming == ConsolePath::Naming::Subject   ? &sourceOnConsole
                                 : outputNaming == ConsolePath::Naming::Subject ? &outputOnConsole
                                                                                : nullptr;
    if (!subject && !bPathLine)
        for (const OutputParseItem& item : std::as_const(ignoreItems))
            if (item.regExp.match(s).hasMatch())
                return;
    if (bDescription || bPathLine) {
        collect(line, s);
        return;
    }
    if (subject) {
        collect(line, s);
        lastMessage = subject->message().trimmed();
        for (const OutputParseItem& item : std::as_const(errorItems)) {
            if (item.regExp.match(subject->reason().trimmed()).hasMatch()) {
                if (!item.message.isEmpty())
                    lastMessage = item.message;
                errorDetected();
                return;
            }
        }
        // ffmpeg reports a read error of the source as "<source>: <reason>" and may still
        // exit with 0 after writing a cut output.
        if (subject == &sourceOnConsole)
            errorDetected();
        return;
    }

    // The first input's own duration; a later one is another file's.
    const bool bDurationLine = !durationTaken && (section == Section::FirstInput || !inputSeen);
    const QRegularExpressionMatch durationMatch =
        bDurationLine ? durationRegExp.match(s) : QRegularExpressionMatch();
    // Also "Duration: N/A": that input has no known length.
    if (bDurationLine && section == Section::FirstInput)
        durationTaken = s.startsWith(QLatin1String("Duration:"), Qt::CaseInsensitive);
    if (durationMatch.hasMatch()) {
        durationTaken = true;
        // The probe read the same header, and no text of the file can change what it found.
        if (!probedDuration)
            durationCs = centiseconds(durationMatch.captured(1), durationMatch.captured(2),
                                      durationMatch.captured(3), durationMatch.captured(4));
        messages.append(line);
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

    collect(line, s);
    for (const OutputParseItem& item : std::as_const(errorItems)) {
        if (item.regExp.match(s).hasMatch()) {
            if (!item.message.isEmpty())
                lastMessage = item.message;
            errorDetected();
            return;
        }
    }
}
