/*
 * Turns a plain main() into an isolated benchmark process. The constructor settles the
 * environment, then creates the application object, then installs the message handler, FFmpeg and
 * the meta types; the accessors just hand out the results.
 */
#include "benchkit.h"

#include "mediafileinfo.h"
#include "metatypes.h"
#include "testkit.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace benchkit {

namespace {

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

Bench::Bench(int& argc, char** argv, Kind kind)
{
    // Before the application object exists, which reads them.
    testkit::initEnvironment();
    qunsetenv("XDG_MUSIC_DIR");
    if (kind == Widgets) {
        // A platform already named in the environment wins, so the windows can also be watched on
        // a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    testkit::initApplication();
    qInstallMessageHandler(quiet);
    ffmpeg_init();
    sonquillRegisterMetaTypes();
}

Bench::~Bench() = default;

QString Bench::home() const
{
    return testkit::homePath();
}

QCoreApplication& Bench::application() const
{
    return *app;
}

} // namespace benchkit
