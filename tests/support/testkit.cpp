/*
 * Builds the isolated environment and the files that tests run against, and reads results back.
 * initEnvironment() has to come first, because the scratch folder, the settings copies and the
 * preference folders lie in the temporary home it creates. Media is made by running ffmpeg through
 * runProcess() and read back as ffprobe's JSON, while the fake converters are bash scripts put
 * together as text. Settings pass through numbered INI files with a new name each time, so that
 * values come from the disk and not from QSettings' memory.
 */
#include "testkit.h"

#include "sonquillresources.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QResource>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <memory>

namespace testkit {

namespace {

// Holds null until initEnvironment() fills it, and homePath() falls back to QDir::homePath() until
// then. The folder is deleted with the static object when the process exits normally.
std::unique_ptr<QTemporaryDir>& tempHome()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// True needs a normal exit with code 0. On failure *err holds the start error, "timed out" or what
// the process wrote to standard error; *out is left alone if the process didn't start or had to be
// killed.
bool runProcess(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err,
                int timeoutMs = 120000)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        if (err)
            *err = process.errorString().toUtf8();
        return false;
    }
    // Gives the child an end of file on standard input, so a program that reads it doesn't sit
    // there until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Lets the kill take effect first, since QProcess complains when it is destroyed with its
        // process still running.
        process.waitForFinished();
        if (err)
            *err = "timed out";
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Names ffmpeg's layout for 1 to 8 channels. For other counts the text is empty, and writeMedia()
// then generates silence in stereo and leaves the channel count to -ac.
QString channelLayout(int channels)
{
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 3:
        return "2.1";
    case 4:
        return "quad";
    case 5:
        return "5.0";
    case 6:
        return "5.1";
    case 7:
        return "6.1";
    case 8:
        return "7.1";
    default:
        return QString();
    }
}

// Bash single-quoting: the text stands as it is, whatever it holds.
QString shellQuote(const QString& text)
{
    QString quoted = text;
    // A single quote can't stand inside single quotes, so each one closes the text, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// A file name in the temporary home that no QSettings of this process has opened yet:
// QSettings keeps what it wrote in memory and would hand back the typed values.
QString freshSettingsPath()
{
    static int counter = 0;
    return QString("%1/.settings-%2.ini").arg(homePath()).arg(++counter);
}

bool writeIni(const QString& path, const QVariantMap& values)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // Writes to the disk now, so that status() covers the file access and callers can copy the
    // bytes straight away.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

void initEnvironment()
{
    // QTemporaryDir replaces the XXXXXX with random characters, so test processes running side by
    // side get separate homes.
    tempHome() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/sonquill-test-XXXXXX");
    const QString home = tempHome()->path();
    const char* folders[][2] = {{"XDG_CONFIG_HOME", "/.config"},
                                {"XDG_DATA_HOME", "/.local/share"},
                                {"XDG_CACHE_HOME", "/.cache"},
                                {"XDG_STATE_HOME", "/.local/state"},
                                {"XDG_RUNTIME_DIR", "/.runtime"}};
    qputenv("HOME", home.toUtf8());
    for (const auto& folder : folders) {
        QDir().mkpath(home + folder[1]);
        qputenv(folder[0], (home + folder[1]).toUtf8());
    }
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns about other
    // permissions.
    QFile::setPermissions(home + "/.runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Never the desktop's own session bus: a test that needs one starts its own
    // (sessionbus.h); the others find none, as on a machine without a desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QUrl::toPercentEncoding(home + "/.runtime/no-session-bus", "/", "~"));
    // No user-dirs.dirs: the music folder is $HOME/Music, which the program may create.
    qunsetenv("XDG_DATA_DIRS");
    qunsetenv("XDG_CONFIG_DIRS");
    QDir().mkpath(home + "/scratch");
    // Test mode moves QStandardPaths' folders below ~/.qttest, which is inside the temporary home
    // because HOME was changed above.
    QStandardPaths::setTestModeEnabled(true);
    // usePreferences() builds the preference file's path from the organisation and application
    // names, so they must be set before it is called.
    QCoreApplication::setOrganizationName("Brindlewave");
    QCoreApplication::setApplicationName("Sonquill");
    QCoreApplication::setApplicationVersion("2.4");
}

void initApplication()
{
    sonquillInitResources();
}

QString homePath()
{
    return tempHome() ? tempHome()->path() : QDir::homePath();
}

QString scratchPath()
{
    return homePath() + "/scratch";
}

QString scratchPath(const QString& name)
{
    return scratchPath() + "/" + name;
}

QString ffmpegPath()
{
    // The link beside the test binary wins over the path compiled in. A dangling link counts as
    // absent, because exists() follows it.
    const QString beside = QCoreApplication::applicationDirPath() + "/ffmpeg";
    return QFileInfo::exists(beside) ? beside : QStringLiteral(SONQUILL_FFMPEG_PATH);
}

QString ffprobePath()
{
    return QStringLiteral(SONQUILL_FFPROBE_PATH);
}

// Sorts the tags into metadata and others, then writes the header, the first nPackets others, all
// the metadata and the rest. With others A, B, C and nPackets 1 the result is header, A, metadata,
// B, C. The tags are moved as whole byte blocks, so their timestamps stay as they were.
bool moveFlvMetadata(const QString& path, int nPackets)
{
    const QByteArray data = readFile(path);
    // The header (9 bytes) and the first previous-tag size; then each tag: its type, a 24-bit
    // size, 7 more bytes, the data and its own previous-tag size.
    if (!data.startsWith("FLV") || data.size() < 13)
        return false;
    QList<QByteArray> metadata;
    QList<QByteArray> others;
    qsizetype pos = 13;
    while (pos + 11 <= data.size()) {
        // The size is big-endian: bytes 00 01 2C give 300, and the whole tag then takes 11 + 300 +
        // 4 = 315 bytes. Without quint8 a byte above 127 could turn negative where char is signed.
        const qsizetype size =
            (quint8(data[pos + 1]) << 16) | (quint8(data[pos + 2]) << 8) | quint8(data[pos + 3]);
        const QByteArray tag = data.mid(pos, 11 + size + 4);
        (data[pos] == 18 ? metadata : others) << tag;
        pos += 11 + size + 4;
    }
    if (nPackets < 0)
        nPackets = int(others.size());
    if (metadata.isEmpty() || others.size() < nPackets)
        return false;
    QByteArray moved = data.left(13);
    for (int i = 0; i < others.size(); ++i) {
        if (i == nPackets)
            for (const QByteArray& tag : std::as_const(metadata))
                moved += tag;
        moved += others.at(i);
    }
    // The loop inserts the metadata ahead of packet nPackets, which doesn't exist when the
    // metadata belongs after the last one, so that case is handled here.
    if (nPackets == others.size())
        for (const QByteArray& tag : std::as_const(metadata))
            moved += tag;
    return writeFile(path, moved);
}

QByteArray makeImage(const QSize& size, const char* format, int seed, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    // The seed alone picks the hues, so equal arguments give the same picture. Seed 7 gives 329
    // and 449 % 360 = 89 for the gradient and 623 % 360 = 263 for the mark; seeds 360 apart look
    // alike.
    gradient.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(
        QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2),
        QColor::fromHsv((seed * 89) % 360, 255, 255));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Builds a single ffmpeg command with the inputs in the order video, tones, cover. The input
// counter gives each -map the index of its own -i: a video, two tones and a cover yield 0:v, 1:a,
// 2:a and 3:v.
bool writeMedia(const QString& path, const MediaSpec& spec, QString* error)
{
    QStringList args{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    QStringList maps;
    int input = 0;
    if (spec.video) {
        args << "-f"
             << "lavfi"
             << "-i"
             << QString("testsrc=size=%1x%2:rate=25:duration=%3")
                    .arg(spec.videoSize.width())
                    .arg(spec.videoSize.height())
                    .arg(spec.duration);
        maps << "-map" << QString("%1:v").arg(input++);
    }
    const bool audio = !spec.codec.isEmpty();
    for (int i = 0; audio && i < spec.audioStreams; ++i) {
        const QString layout = channelLayout(spec.channels);
        QString source;
        // Each tone is 110 Hz above the one before, 440 then 550, so the streams can be told apart
        // by ear or by analysis.
        if (spec.silent)
            source = QString("anullsrc=channel_layout=%1:sample_rate=%2")
                         .arg(layout.isEmpty() ? "stereo" : layout)
                         .arg(spec.sampleRate);
        else
            source =
                QString("sine=frequency=%1:sample_rate=%2").arg(440 + 110 * i).arg(spec.sampleRate);
        // Both audio sources run without end, so -t has to stand before their -i to limit them as
        // inputs.
        args << "-f"
             << "lavfi"
             << "-t" << QString::number(spec.duration) << "-i" << source;
        maps << "-map" << QString("%1:a").arg(input++);
    }
    QString coverPath;
    if (!spec.cover.isEmpty()) {
        const QString format = spec.cover == "jpg" ? "JPEG" : "PNG";
        // A hidden file beside the output, named after it so that covers of different outputs
        // don't clash: song.mp3 with a PNG cover gets .song.mp3.cover.png. It is removed after
        // ffmpeg has run, whether that succeeded or not.
        coverPath = QFileInfo(path).absolutePath() + "/." + QFileInfo(path).fileName() + ".cover."
                    + spec.cover;
        if (!writeFile(coverPath, makeImage(spec.coverSize, format.toLatin1().constData(), 7)))
            return false;
        args << "-i" << coverPath;
        maps << "-map" << QString("%1:v").arg(input++);
    }
    // The maps wait until the last input is listed, because ffmpeg applies options to the next
    // file named and -map belongs to the output.
    args << maps;
    if (audio)
        args << "-c:a" << spec.codec << "-ac" << QString::number(spec.channels) << "-ar"
             << QString::number(spec.sampleRate);
    if (!spec.bitrate.isEmpty())
        args << "-b:a" << spec.bitrate;
    int videoStreams = 0;
    if (spec.video)
        args << QString("-c:v:%1").arg(videoStreams++) << spec.videoCodec;
    if (!coverPath.isEmpty()) {
        // Counts video streams in the output, not inputs: the cover is v:1 behind a test video and
        // v:0 without one. A wrong number would give the cover's codec and disposition to the
        // video.
        const QString stream = QString::number(videoStreams);
        const QString ext = QFileInfo(path).suffix().toLower();
        // The MP3 and FLAC muxers take the picture as it is; MP4 wants it encoded again.
        args << "-c:v:" + stream
             << (ext == "mp3" || ext == "flac" ? "copy" : (spec.cover == "jpg" ? "mjpeg" : "png"))
             << "-disposition:v:" + stream << "attached_pic"
             << "-metadata:s:v:" + stream << "title=Album cover"
             << "-metadata:s:v:" + stream << "comment=Cover (front)";
    }
    for (auto it = spec.tags.cbegin(); it != spec.tags.cend(); ++it)
        args << "-metadata" << it.key() + "=" + it.value();
    if (!spec.format.isEmpty())
        args << "-f" << spec.format;
    // The path comes last, since ffmpeg applies the options before it to that output.
    args << spec.extraArgs << path;
    QByteArray err;
    const bool ok = runProcess(ffmpegPath(), args, nullptr, &err);
    if (!coverPath.isEmpty())
        QFile::remove(coverPath);
    if (!ok && error)
        *error = QString::fromUtf8(err) + "\n(ffmpeg " + args.join(' ') + ")";
    // An output without bytes counts as a failure even after exit code 0; *error is then left as
    // it was.
    return ok && QFileInfo(path).size() > 0;
}

bool runFfmpeg(const QStringList& args, QByteArray* out, QString* error)
{
    QByteArray err;
    const bool ok =
        runProcess(ffmpegPath(),
                   QStringList{"-hide_banner", "-nostdin", "-loglevel", "error"} + args, out, &err);
    // Set on success too, so a caller may find it empty or holding messages; the result tells
    // whether ffmpeg failed.
    if (error)
        *error = QString::fromUtf8(err);
    return ok;
}

QString makeMedia(const QString& fileName, const MediaSpec& spec)
{
    const QString path = scratchPath() + "/" + fileName;
    // fileName may contain folders, as in "in/a.mp3", and ffmpeg doesn't create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!writeMedia(path, spec, &error)) {
        qWarning("testkit: could not make %s: %s", qPrintable(fileName), qPrintable(error));
        return QString();
    }
    return path;
}

bool convertMedia(const QString& source, const QString& output, const QStringList& args,
                  QString* error)
{
    const QStringList all = QStringList{"-y", "-i", source} + args + QStringList{output};
    QString message;
    const bool ok = runFfmpeg(all, nullptr, &message);
    if (!ok && error)
        *error = message + "\n(ffmpeg " + all.join(' ') + ")";
    return ok && QFileInfo(output).size() > 0;
}

QJsonObject probe(const QString& path)
{
    QByteArray out;
    if (!runProcess(ffprobePath(),
                    {"-v", "error", "-show_format", "-show_streams", "-of", "json", path}, &out,
                    nullptr))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

QList<QJsonObject> probeStreams(const QJsonObject& probe, const QString& codecType)
{
    QList<QJsonObject> streams;
    const QJsonArray all = probe.value("streams").toArray();
    for (const QJsonValue& stream : all)
        if (stream.toObject().value("codec_type").toString() == codecType)
            streams << stream.toObject();
    return streams;
}

QMap<QString, QString> probedTags(const QString& path)
{
    const QJsonObject info = probe(path);
    QJsonObject tags = info.value("format").toObject().value("tags").toObject();
    const QList<QJsonObject> audio = probeStreams(info, "audio");
    // Some formats, Ogg among them, keep tags on the audio stream and not on the file, so both are
    // read. insert() lets the stream's value replace the file's under the same key.
    if (!audio.isEmpty()) {
        const QJsonObject streamTags = audio[0].value("tags").toObject();
        for (auto it = streamTags.begin(); it != streamTags.end(); ++it)
            tags.insert(it.key(), it.value());
    }
    QMap<QString, QString> result;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        result.insert(it.key().toLower(), it.value().toString());
    return result;
}

QByteArray progressLine(const char* time)
{
    return QByteArray("size=     128kB time=") + time + " bitrate= 419.4kbits/s speed=  50x    \r";
}

// The script is assembled in the order it runs: trap, argument record, output bytes, steps, final
// sleep, then signal or exit. The counter gives each converter its own name, so several can share
// dir. Step texts go into files in the ".d" folder, where carriage returns and quotes need no
// escaping.
QString writeFakeConverter(const QString& dir, const FakeConverterSpec& spec)
{
    static int counter = 0;
    const QString base = QString("%1/fake-converter-%2").arg(dir).arg(++counter);
    QDir().mkpath(base + ".d");
    QString script = "#!/bin/bash\n";
    // An ignored signal stays ignored in child processes, so a TERM sent to the whole group
    // doesn't cut the sleeps short either.
    if (spec.ignoreTerm)
        script += "trap '' TERM\n";
    if (!spec.argsFile.isEmpty())
        script += QString("printf '%s\\n' \"$@\" > %1\n").arg(shellQuote(spec.argsFile));
    // Zero creates an empty output and a negative value creates none. The space in ${@: -1}
    // matters: without it bash reads :- as a default value and not as the last argument.
    if (spec.outputBytes >= 0)
        script += QString("head -c %1 /dev/zero > \"${@: -1}\"\n").arg(spec.outputBytes);
    // Sleeps run in the background with their output closed, so the script answers a signal
    // at once and leaves nothing holding our pipes.
    auto sleepFor = [](int ms) {
        // Bash's sleep command takes seconds, so 1500 ms is written as 1.500.
        return QString("sleep %1 </dev/null >/dev/null 2>&1 & wait $!\n")
            .arg(ms / 1000.0, 0, 'f', 3);
    };
    // The argument after "-i", for the steps that name the input as the converter was given it.
    script +=
        "INPUT=; prev=; for arg in \"$@\"; do [ \"$prev\" = -i ] && INPUT=$arg; prev=$arg; done\n"
        "placeholder='%INPUT%'\n";
    for (int i = 0; i < spec.steps.size(); ++i) {
        const QString stepFile = QString("%1.d/step%2").arg(base).arg(i);
        writeFile(stepFile, spec.steps[i].text);
        // $(...) drops trailing newlines, so an x is printed after the text and cut off again,
        // which keeps the step's exact ending. The quotes around the two variables make bash take
        // the placeholder and the input literally.
        if (spec.steps[i].text.contains("%INPUT%"))
            script += QString("step=$(cat %1; printf x); step=${step%x}\n"
                              "printf '%s' \"${step//\"$placeholder\"/\"$INPUT\"}\" >&2\n")
                          .arg(shellQuote(stepFile));
        else
            script += QString("cat %1 >&2\n").arg(shellQuote(stepFile));
        if (spec.steps[i].sleepMs > 0)
            script += sleepFor(spec.steps[i].sleepMs);
    }
    if (spec.finalSleepMs > 0)
        script += sleepFor(spec.finalSleepMs);
    // The trap is reset first, because a TERM ignored through ignoreTerm wouldn't end the script.
    // The sleep keeps it from reaching the exit line before the signal has taken effect.
    if (spec.signal != 0)
        script += QString("trap - %1\nkill -%1 $$\nsleep 5\n").arg(spec.signal);
    script += QString("exit %1\n").arg(spec.exitCode);
    if (!writeFile(base, script.toUtf8()))
        return QString();
    QFile::setPermissions(base,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return base;
}

// ffmpeg itself under strace, with every read of the source from the readNumber-th on failing,
// as on a failing disk. Its own death signal takes it along when the queue kills the tracer.
QString writeFailingDisk(const QString& dir, int readNumber)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) {
        qWarning("strace is not installed (build.sh installs it)");
        return QString();
    }
    const QString wrapper = dir + "/failing-disk";
    // The source is the argument after "-i", whatever its form; strace follows it to the file.
    const QString script =
        QString("#!/bin/bash\nprev=; for arg in \"$@\"; do [ \"$prev\" = -i ] && src=$arg; "
                "prev=$arg; done\nexec '%1' -f -qq -o /dev/null -P \"$src\" "
                "--inject=read:error=EIO:when=%3+ setpriv --pdeathsig KILL '%2' \"$@\"\n")
            .arg(strace, testkit::ffmpegPath())
            .arg(readNumber);
    if (!testkit::writeFile(wrapper, script.toUtf8())
        || !QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFile::ExeOwner))
        return QString();
    return wrapper;
}

QStringList readArgs(const QString& argsFile)
{
    // One newline is removed so that the last line's ending doesn't add an entry, while an empty
    // last argument survives: "a\n\n" gives "a" and "". A missing or empty file gives one empty
    // entry, not an empty list, and an argument that itself holds a newline is split.
    QString text = QString::fromUtf8(readFile(argsFile));
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

bool cutAfterTag(const QString& path, qint64 audioBytes)
{
    const QByteArray bytes = readFile(path);
    if (bytes.size() < 10 || !bytes.startsWith("ID3"))
        return false;
    // The tag's size, after its ten header bytes, in four bytes of seven bits each.
    qint64 tagSize = 10;
    // The top bit of each byte is unused, so the shifts are 21, 14, 7 and 0: bytes 00 00 02 01
    // give 2 * 128 + 1 = 257, and with the header the tag ends at 267.
    for (int i = 6; i < 10; ++i)
        tagSize += qint64(bytes.at(i) & 0x7f) << (7 * (9 - i));
    // A file with less audio than asked for is left untouched, since a cut would not shorten it.
    if (tagSize + audioBytes > bytes.size())
        return false;
    return writeFile(path, bytes.left(tagSize + audioBytes));
}

// An empty result means either an empty file or one that couldn't be opened; callers that care
// must check for the file themselves.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool makeTree(const QString& root, const QStringList& entries)
{
    QDir dir(root);
    // Creates root itself, so that an empty list of entries still leaves a folder behind.
    if (!dir.mkpath("."))
        return false;
    for (const QString& entry : entries) {
        if (entry.endsWith('/')) {
            if (!dir.mkpath(entry))
                return false;
            continue;
        }
        // An existing file at this path is emptied, because writeFile() truncates. On a failure
        // the entries made so far stay.
        const QString path = dir.filePath(entry);
        if (!dir.mkpath(QFileInfo(path).absolutePath()) || !writeFile(path, QByteArray()))
            return false;
    }
    return true;
}

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and just checks that the process exists; ESRCH means there is
    // none. The test for a positive id matters because kill() takes zero and negative ids as
    // process groups.
    return pid > 0 && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

bool processRunning(qint64 pid)
{
    // EPERM still proves that the process exists: it is there, but this user may not signal it.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QVariantMap settingsAsText(const QVariantMap& values)
{
    // Two files are involved: writeIni() fills this one, and readSettingsFile() reads a copy under
    // another name, because QSettings would answer for the first with the typed values it
    // remembers.
    const QString written = freshSettingsPath();
    if (!writeIni(written, values))
        return QVariantMap();
    return readSettingsFile(written);
}

QVariantMap readSettingsFile(const QString& path)
{
    const QString read = freshSettingsPath();
    // A missing file is caught here, since readFile() would return no bytes for it and the copy
    // would pass for an empty settings file.
    if (!QFile::exists(path) || !writeFile(read, readFile(path)))
        return QVariantMap();
    QSettings settings(read, QSettings::IniFormat);
    QVariantMap result;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        result.insert(key, settings.value(key));
    return result;
}

bool writeSettingsFile(const QString& path, const QVariantMap& values)
{
    // QSettings sees just the numbered file, and path receives its bytes by a plain copy. Opening
    // path here would leave the typed values in QSettings' memory for the next reader.
    const QString written = freshSettingsPath();
    if (!writeIni(written, values))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFile(path, readFile(written));
}

QString usePreferences(const QVariantMap& values)
{
    static int counter = 0;
    const QString folder = QStringLiteral("%1/preferences-%2").arg(homePath()).arg(++counter);
    // setPath() affects QSettings objects created afterwards, so this has to run before the code
    // under test opens its preferences.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    const QString path =
        QStringLiteral("%1/%2/%3.conf")
            .arg(folder, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // Without values no file is made, though its path is still returned. A failed write gives a
    // warning and no other sign.
    if (!values.isEmpty() && !writeSettingsFile(path, values))
        qWarning("could not write the preferences %s", qPrintable(path));
    return path;
}

ScopedResources::ScopedResources(const QStringList& lstFiles)
{
    for (const QString& file : lstFiles) {
        // A file that fails doesn't stop the others, and it stays out of the list, so the
        // destructor unregisters just what this object registered.
        if (QResource::registerResource(file))
            registered << file;
        else
            bOk = false;
    }
}

ScopedResources::~ScopedResources()
{
    for (const QString& file : std::as_const(registered))
        QResource::unregisterResource(file);
}

} // namespace testkit
