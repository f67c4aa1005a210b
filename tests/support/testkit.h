#ifndef TESTKIT_H
#define TESTKIT_H

// The kit every test uses: an isolated home, fixtures made by the real ffmpeg, a fake
// converter for the cases the real one cannot show, and ffprobe to read outputs back.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

namespace testkit {

// Points HOME and the XDG folders at a fresh temporary folder, the session bus at
// none (sessionbus.h starts a private one), turns on QStandardPaths' test mode and sets
// the organisation, application and version names the program sets. Call before the application object exists (the
// SONQUILL_TEST_MAIN macros do).
void initEnvironment();
// Registers the resource collections; called once the application object exists.
void initApplication();

QString homePath();                       // the temporary HOME of this test process
QString scratchPath();                    // a folder for fixtures, inside the temporary HOME
QString scratchPath(const QString& name); // name inside that folder
QString ffmpegPath();                     // the "ffmpeg" link beside the test binary
QString ffprobePath();

// One generated media file.
struct MediaSpec
{
    QString codec = "pcm_s16le"; // audio encoder; empty for a file without audio
    QString format;              // muxer (-f); empty: chosen by the extension
    double duration = 1.0;       // seconds
    int channels = 2;
    int sampleRate = 44100;
    bool silent = false;         // anullsrc in place of a sine tone
    int audioStreams = 1;        // more than one: several tones, each its own stream
    QString bitrate;             // -b:a, e.g. "128k"
    QMap<QString, QString> tags; // -metadata key=value
    QString cover;               // "png" or "jpg": an attached cover picture
    QSize coverSize{64, 64};
    bool video = false; // a testsrc video stream before the audio
    QSize videoSize{320, 240};
    QString videoCodec = "mpeg4";
    QStringList extraArgs; // placed before the output path
};

// Writes the file; false (with ffmpeg's message in *error) when ffmpeg failed.
bool writeMedia(const QString& path, const MediaSpec& spec, QString* error = nullptr);
// Writes the file under scratchPath(); returns its path, or an empty text on failure
// (the failure is reported through QTest's warning output).
QString makeMedia(const QString& fileName, const MediaSpec& spec);
// Converts a file with the real ffmpeg, as the program does: ffmpeg -i source <args> output
// (-y is added). False, with ffmpeg's message in *error, when ffmpeg failed.
bool convertMedia(const QString& source, const QString& output, const QStringList& args,
                  QString* error = nullptr);
// A picture for covers: a gradient of the given size with a mark that makes it unique, at
// the given quality for a lossy format (-1: Qt's default).
QByteArray makeImage(const QSize& size, const char* format, int seed = 0, int quality = -1);

// Runs the real ffmpeg with the given arguments (after -hide_banner -nostdin -loglevel
// error); true when it succeeded. Its standard output goes to *out, its messages to *error.
bool runFfmpeg(const QStringList& args, QByteArray* out = nullptr, QString* error = nullptr);

// ffprobe -show_format -show_streams of a file, as JSON; empty when ffprobe failed.
QJsonObject probe(const QString& path);
// The streams of the given codec type ("audio", "video") of a probe result.
QList<QJsonObject> probeStreams(const QJsonObject& probe, const QString& codecType);
// The tags as another player (ffprobe) sees them: the file's, then its first audio stream's,
// by key in lower case.
QMap<QString, QString> probedTags(const QString& path);

// One piece of console output of the fake converter: written to standard error,
// then the converter sleeps for sleepMs. "%INPUT%" in the text stands for the argument the
// converter was given after "-i".
struct FakeStep
{
    QByteArray text;
    int sleepMs = 0;
};

struct FakeConverterSpec
{
    QList<FakeStep> steps;
    int exitCode = 0;
    int signal = 0;          // non-zero: the converter kills itself with this signal
    bool ignoreTerm = false; // SIGTERM does nothing (only a kill stops it)
    int finalSleepMs = 0;    // after the steps, before exiting
    qint64 outputBytes = -1; // >= 0: writes that many bytes to its last argument first
    QString argsFile;        // non-empty: each argument written there, one per line
};

// A statistics line as ffmpeg writes it while it converts, at the time given as HH:MM:SS.cc,
// ending in a carriage return.
QByteArray progressLine(const char* time);

// Writes an executable script into dir and returns its path.
QString writeFakeConverter(const QString& dir, const FakeConverterSpec& spec);
// ffmpeg itself under strace, with every read of the source from the readNumber-th on
// failing, as on a failing disk; the wrapper's path, or empty when strace cannot be had.
QString writeFailingDisk(const QString& dir, int readNumber);
// Lines of the arguments a fake converter recorded in its argsFile.
QStringList readArgs(const QString& argsFile);

bool writeFile(const QString& path, const QByteArray& bytes);
// Cuts a file short after its ID3v2 tag, as a download that stopped does: keeps the tag and
// the first audioBytes of what follows (an MP3's Xing header still tells its whole length).
// Files with the same audio cut alike, whatever their tags. False when it holds no such tag.
bool cutAfterTag(const QString& path, qint64 audioBytes);
// Moves the metadata packets of an FLV (its script tags, where ffmpeg keeps the file's tags)
// to after its first nPackets other packets (-1: after the last one), as a recording that
// starts without them has them. False when it is no FLV or has fewer packets.
bool moveFlvMetadata(const QString& path, int nPackets);
QByteArray readFile(const QString& path);
// Makes each entry under root: one ending in "/" a folder, any other an empty file (with
// the folders it needs). False when one could not be made.
bool makeTree(const QString& root, const QStringList& entries);

// Whether the process of that id has ended and been reaped, or still exists (a zombie
// not yet reaped counts as existing). Both false for an id that is not positive, so a
// converter that never started passes neither check.
bool processGone(qint64 pid);
bool processRunning(qint64 pid);

// The values as the preferences hand them back: written through QSettings into an INI
// file and read from the disk again, so bools and ints come back as text, a one-entry
// list as a plain string and an empty list as no value. Keys like "output/folder".
QVariantMap settingsAsText(const QVariantMap& values);
// The values of the INI file at path as the next reader of the disk gets them (text, as
// above), read from a copy: QSettings' memory of that file is neither used nor changed.
QVariantMap readSettingsFile(const QString& path);
// Writes the values through QSettings into the INI file at path, in place of what it
// held, so the next QSettings on that file reads them from the disk (as text).
bool writeSettingsFile(const QString& path, const QVariantMap& values);

// Points the program's preferences (QSettings' native and INI formats, user scope) at a
// fresh folder that no QSettings of this process has read, and writes the values into the
// preference file there, so they come back from the disk as text. Returns the file's path.
QString usePreferences(const QVariantMap& values = QVariantMap());

// Registers binary resource files (made by rcc -binary) for the life of the object, each
// under the prefixes it was built with, and unregisters them when it goes.
class ScopedResources
{
public:
    explicit ScopedResources(const QStringList& lstFiles);
    ~ScopedResources();
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;
    // False when one of the files could not be registered.
    bool ok() const { return bOk; }

private:
    QStringList registered;
    bool bOk = true;
};

} // namespace testkit

Q_DECLARE_METATYPE(testkit::FakeStep)

#define SONQUILL_TEST_MAIN_IMPL(AppClass, TestObject)                                              \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        testkit::initEnvironment();                                                                \
        AppClass app(argc, argv);                                                                  \
        testkit::initApplication();                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// A test with widgets (include <QApplication>), with a GUI but no widgets
// (<QGuiApplication>), or headless.
#define SONQUILL_TEST_MAIN(TestObject) SONQUILL_TEST_MAIN_IMPL(QApplication, TestObject)
#define SONQUILL_TEST_GUI_MAIN(TestObject) SONQUILL_TEST_MAIN_IMPL(QGuiApplication, TestObject)
#define SONQUILL_TEST_CORE_MAIN(TestObject) SONQUILL_TEST_MAIN_IMPL(QCoreApplication, TestObject)

#endif // TESTKIT_H
