// cmake --install of the built tree into temporary prefixes: the program and its ffmpeg
// link in a folder of their own, the desktop entry naming that program, nothing in bin.
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void install_data();
    void install();
};

namespace {

// The keys of the [Desktop Entry] group, as written.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(testkit::readFile(path)).split('\n');
    bool bInGroup = false;
    for (const QString& line : lines) {
        if (line.startsWith('['))
            bInGroup = line == "[Desktop Entry]";
        else if (bInGroup && line.contains('='))
            entry.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return entry;
}

} // namespace

void TestInstall::install_data()
{
    QTest::addColumn<QString>("prefixName");
    QTest::addColumn<bool>("quoted"); // the Exec path needs quotes in the desktop entry

    QTest::newRow("plain prefix") << "usr" << false;
    QTest::newRow("prefix with a space") << "my apps" << true;
}

void TestInstall::install()
{
    QFETCH(QString, prefixName);
    QFETCH(bool, quoted);

    QTemporaryDir dir(testkit::scratchPath() + "/install-XXXXXX");
    QVERIFY(dir.isValid());
    const QString prefix = dir.filePath(prefixName);
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(SONQUILL_CMAKE_COMMAND, {"--install", SONQUILL_BUILD_DIR, "--prefix", prefix});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0,
             cmake.readAll().constData());

    const QString programDir = prefix + "/lib/sonquill";
    const QFileInfo program(programDir + "/sonquill");
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());

    // The link names the system's ffmpeg by its absolute path, and runs it.
    const QString link = programDir + "/ffmpeg";
    QVERIFY(QFileInfo(link).isSymLink());
    const std::filesystem::path target = std::filesystem::read_symlink(link.toStdString());
    QVERIFY(target.is_absolute());
    QCOMPARE(QString::fromStdString(target.string()), QString(SONQUILL_SYSTEM_FFMPEG));
    QProcess ffmpeg;
    ffmpeg.start(link, {"-hide_banner", "-version"});
    QVERIFY(ffmpeg.waitForFinished(30000));
    QCOMPARE(ffmpeg.exitCode(), 0);
    QVERIFY(ffmpeg.readAllStandardOutput().startsWith("ffmpeg version"));

    // Nothing of ours stands in a shared folder of programs.
    QVERIFY(!QFileInfo::exists(prefix + "/bin"));
    QCOMPARE(QDir(programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"ffmpeg", "sonquill"}));

    const QMap<QString, QString> entry =
        desktopEntry(prefix + "/share/applications/sonquill.desktop");
    QCOMPARE(entry.value("Type"), QString("Application"));
    QCOMPARE(entry.value("Name"), QString("Sonquill"));
    QCOMPARE(entry.value("Icon"), QString("sonquill"));
    QCOMPARE(entry.value("Categories"), QString("AudioVideo;Audio;"));
    QCOMPARE(entry.value("Exec"), quoted ? '"' + program.filePath() + '"' : program.filePath());

    const QString icon = prefix + "/share/icons/hicolor/96x96/apps/sonquill.png";
    QCOMPARE(testkit::readFile(icon),
             testkit::readFile(SONQUILL_SOURCE_DIR "/resources/ico/sonqa.png"));
}

SONQUILL_TEST_CORE_MAIN(TestInstall)
#include "tst_install.moc"
