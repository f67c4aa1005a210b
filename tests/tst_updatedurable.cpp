// An installation in a process of its own, killed between the two renames of its swap or
// traced: what the disk holds afterwards, and what the next installation makes of it.
#include "testkit.h"

#include "archivekit.h"
#include "foldertree.h"
#include "foldertree_testing.h"
#include "httpserver.h"
#include "ownfiles.h"
#include "ownfiles_testing.h"
#include "signingkey.h"
#include "stalledshare.h"
#include "updatechecker.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testkit::fileMember;
using testkit::folderMember;
using testkit::HttpReply;
using testkit::HttpServer;
using testkit::SigningKey;

namespace {

// Set in the child: the folder that holds its "apps", and whether it stops between renames.
constexpr const char* childVariable = "SONQUILL_TEST_CHILD";
constexpr const char* stopVariable = "SONQUILL_TEST_STOP_BETWEEN_RENAMES";

void stopHere()
{
    ::raise(SIGSTOP);
}

char processState(qint64 nPid)
{
    const QByteArray stat = testkit::readFile(QString("/proc/%1/stat").arg(nPid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 ? stat.at(close + 2) : '?';
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// The files under a folder with their bytes.
QMap<QString, QByteArray> contents(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testkit::readFile(path));
    }
    return files;
}

// What comes between the two renames of a swap in undoFails: the folder that holds the
// program folder made immutable, or a folder of someone else's put at the program's name,
// empty or not; or, in folderReplacedBeforeSwap, what comes just before the first rename.
QString strBetweenLive;
bool bBetweenEmpty = false;
bool bBetweenDone = false;

bool setImmutable(const QString& path, bool bOn)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    int nFlags = 0;
    const bool bDone = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0
                       && ::ioctl(fd, FS_IOC_SETFLAGS,
                                  (nFlags = bOn ? nFlags | FS_IMMUTABLE_FL
                                                : nFlags & ~FS_IMMUTABLE_FL,
                                   &nFlags))
                              == 0;
    if (fd >= 0)
        ::close(fd);
    return bDone;
}

void parentMadeImmutable()
{
    bBetweenDone = setImmutable(QFileInfo(strBetweenLive).absolutePath(), true);
}

void folderPutAtName()
{
    bBetweenDone =
        QDir().mkpath(strBetweenLive)
        && (bBetweenEmpty || testkit::writeFile(strBetweenLive + "/theirs.txt", "theirs\n"));
}

// The program folder moved aside and another folder put at its name.
void folderReplaced()
{
    bBetweenDone = QDir().rename(strBetweenLive, strBetweenLive + "-moved");
    folderPutAtName();
}

// Yet another folder at the name, once the swap moved the one put there.
void folderPutAgain()
{
    bBetweenDone = bBetweenDone && QDir().mkpath(strBetweenLive)
                   && testkit::writeFile(strBetweenLive + "/again.txt", "again\n");
}

// A work folder as a dead copy of this version leaves it: the folder and its lock file.
bool writeDeadFolder(const QString& folder, const QString& file = QString())
{
    return QDir().mkpath(folder) && testkit::writeFile(folder + "/.lock", QByteArray())
           && (file.isEmpty() || testkit::writeFile(folder + "/" + file, "left\n"));
}

// A FUSE folder at the path whose daemon never answers, as a hard NFS mount whose server went
// away: everything that looks into it waits until it is cut. The descriptor that cuts it; -1
// when none can be mounted here.
int mountStalled(const QString& path)
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    const QByteArray options =
        "fd=" + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
    if (fd >= 0
        && ::mount("sonquill-stalled", QFile::encodeName(path).constData(), "fuse.stalled",
                   MS_NOSUID | MS_NODEV, options.constData())
               == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void cutStalled(const QString& path, int fd)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    ::close(fd);
}

bool writeProgram(const QString& folder, const QByteArray& version)
{
    return QDir().mkpath(folder)
           && testkit::writeFile(folder + "/sonquill", "#!/bin/sh\necho " + version + "\n")
           && QFile::setPermissions(folder + "/sonquill",
                                    QFile::permissions(folder + "/sonquill") | QFile::ExeOwner)
           && testkit::writeFile(folder + "/VERSION", version + "\n");
}

} // namespace

class TestUpdateDurable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedBetweenRenames_data();
    void killedBetweenRenames();
    void undoFails_data();
    void undoFails();
    void folderReplacedBeforeSwap_data();
    void folderReplacedBeforeSwap();
    void mountInsideProgramFolder_data();
    void mountInsideProgramFolder();
    void noRoomBesideProgramFolder();
    void foundFoldersNotOurs_data();
    void foundFoldersNotOurs();
    void flushedBeforeSwap();
    void locksAsOtherFileSystemsGive_data();
    void locksAsOtherFileSystemsGive();
    void lockedFoldersOfEveryVersion();
    void deadDownloadsByProof();
    void stalledFoldersHoldNothingUp();

private:
    // Installs a signed 2.5 over <folder>/apps/Sonquill through the checker and a server
    // of this process; the checker's end state, and its detail in *pstrDetail.
    // With whileInstalling, calls it once the installation started and returns then.
    UpdateChecker::State install(const QString& folder, QString* pstrDetail = nullptr,
                                 const std::function<void(UpdateChecker&)>& whileInstalling = {});
    // Runs this test function in a child, under the wrapper when one is given; the child.
    bool startChild(QProcess* child, const QStringList& wrapper, const QString& folder, bool bStop);
};

UpdateChecker::State TestUpdateDurable::install(const QString& folder, QString* pstrDetail,
                                                const std::function<void(UpdateChecker&)>& whileInstalling)
{
    const QString archive = folder + "/Sonquill-2.5.tar.gz";
    if (!QFile::exists(archive)
        && !testkit::writeArchive(
            archive, {folderMember("Sonquill/"),
                      fileMember("Sonquill/sonquill", "#!/bin/sh\necho 2.5\n", 0755),
                      fileMember("Sonquill/VERSION", "2.5\n"), folderMember("Sonquill/lib/"),
                      fileMember("Sonquill/lib/data.bin", QByteArray(3000, 'z'))}))
        return UpdateChecker::Idle;
    const SigningKey key = SigningKey::generate();
    HttpServer server;
    server.setReply("/files/Sonqa.xml",
                    HttpReply::ok("<VersionInfo><current>2.5</current><url><linux>"
                                  + server.url("/files/Sonquill-2.5.tar.gz").toUtf8()
                                  + "</linux></url><signature><linux>"
                                  + key.signBase64("2.5\n" + testkit::sha256Hex(archive)).toUtf8()
                                  + "</linux></signature></VersionInfo>"));
    server.setReply("/files/Sonquill-2.5.tar.gz", HttpReply::ok(testkit::readFile(archive)));

    UpdateChecker checker;
    checker.applicationBundle = folder + "/apps/Sonquill";
    checker.applicationExecutable = "sonquill";
    checker.restartProgram = [](qint64, const QString&) { return true; };
    checker.openManually = [](const QString&) { return false; };
    const auto tell = qScopeGuard([&] {
        if (pstrDetail)
            *pstrDetail = checker.detail();
    });
    const auto waitWhile = [&](UpdateChecker::State state, int nMs) {
        return QTest::qWaitFor([&] { return checker.state() != state; }, nMs);
    };
    checker.check(server.url("/files/Sonqa.xml"));
    if (!waitWhile(UpdateChecker::Checking, 10000)
        || checker.state() != UpdateChecker::UpdateAvailable)
        return checker.state();
    checker.download();
    if (!waitWhile(UpdateChecker::Downloading, 10000)
        || checker.state() != UpdateChecker::ReadyToInstall)
        return checker.state();
    checker.install(key.publicKeyBase64());
    if (whileInstalling) {
        whileInstalling(checker);
        return checker.state();
    }
    waitWhile(UpdateChecker::Installing, 60000);
    return checker.state();
}

bool TestUpdateDurable::startChild(QProcess* child, const QStringList& wrapper,
                                   const QString& folder, bool bStop)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, folder);
    if (bStop)
        env.insert(stopVariable, "1");
    // LeakSanitizer cannot look at a process a tracer holds.
    if (!wrapper.isEmpty() && env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += ":" + QString::fromLatin1(QTest::currentDataTag());
    const QStringList command =
        wrapper + QStringList{QCoreApplication::applicationFilePath(), function};
    child->start(command.first(), command.mid(1));
    return child->waitForStarted();
}

void TestUpdateDurable::killedBetweenRenames_data()
{
    QTest::addColumn<bool>("laidDownAgain"); // the user put a program at the name again
    // Dead attempts beside the killed one: "older" kept an earlier program folder (a 2.3
    // with the 2.4 it had built), "marked" the same still marked as mid-swap, "remains" holds
    // what is left of an old removal, "theirs" is another user's, marked and holding a program
    // of theirs, as planted in a shared folder.
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("movedBroken"); // the folder the kill moved away lost its program
    QTest::newRow("nothing at the program's name") << false << QStringList() << false;
    QTest::newRow("the program laid down again") << true << QStringList() << false;
    QTest::newRow("beside an earlier attempt's program")
        << false << QStringList{"older", "older", "older"} << false;
    QTest::newRow("beside the remains of a removal")
        << false << QStringList{"remains", "remains", "remains"} << false;
    QTest::newRow("the moved folder holds no program")
        << false << QStringList{"older", "remains"} << true;
    QTest::newRow("beside an older attempt marked mid-swap")
        << false << QStringList(4, "marked") << false;
    QTest::newRow("beside folders another user planted")
        << false << QStringList(12, "theirs") << false;
    QTest::newRow("the moved folder broken, beside folders another user planted")
        << false << QStringList{"theirs", "marked"} << true;
}

// Where the file system cannot exchange two folders, a kill between the two renames leaves
// the old folder in the attempt's folder and nothing at the program's name. The next
// installation puts it back and installs over it; when the user laid a program down there
// in the meantime, it keeps the old folder, the only copy of the user's files, and says so.
// Only the folder the killed swap moved away goes back, the one its mark beside the program
// folder names by device and inode, never another attempt's, marked or not, nor another
// user's, and only when it holds the program: otherwise everything is kept, and said so.
void TestUpdateDurable::killedBetweenRenames()
{
    QFETCH(bool, laidDownAgain);
    QFETCH(QStringList, others);
    QFETCH(bool, movedBroken);
    if (qEnvironmentVariableIsSet(childVariable)) {
        foldertree::setSwapSeam(true, qEnvironmentVariableIsSet(stopVariable) ? stopHere : nullptr);
        install(qEnvironmentVariable(childVariable));
        return;
    }

    const QString folder = testkit::scratchPath(QString("killed-%1").arg(QTest::currentDataTag()));
    const QString app = folder + "/apps/Sonquill";
    QVERIFY(writeProgram(app, "2.4"));
    QVERIFY(testkit::writeFile(app + "/settings.txt", "kept\n"));
    const QMap<QString, QByteArray> before = contents(app);

    QProcess child;
    QVERIFY(startChild(&child, {}, folder, true));
    QVERIFY2(QTest::qWaitFor([&] { return processState(child.processId()) == 'T'; }, 60000),
             child.readAll().constData());
    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished());

    // The attempt's folder, and beside it the mark that names it and the folder moved away.
    const QString mark = folder + "/apps/.Sonquill-update-swap";
    QStringList left = entries(folder + "/apps");
    QVERIFY2(left.removeOne(QFileInfo(mark).fileName()), qPrintable(left.join(' ')));
    QCOMPARE(left.size(), 1);
    const QString attempt = folder + "/apps/" + left.first();
    QVERIFY2(left.first().startsWith(".Sonquill-update-"), qPrintable(left.first()));
    QCOMPARE(contents(attempt + "/previous"), before);
    QCOMPARE(testkit::readFile(attempt + "/Sonquill/VERSION"), QByteArray("2.5\n"));
    struct stat stMoved;
    QCOMPARE(::stat(QFile::encodeName(attempt + "/previous").constData(), &stMoved), 0);
    QCOMPARE(testkit::readFile(mark), QFile::encodeName(left.first()) + '\n'
                                          + QByteArray::number(quint64(stMoved.st_dev)) + ' '
                                          + QByteArray::number(quint64(stMoved.st_ino)) + '\n');
    if (others.contains("theirs") && ::geteuid() != 0)
        QSKIP("only root can make the folders of another user");

    // Dead attempts made after the kill: they come first in the folder's listing.
    QStringList lstOthers;
    for (const QString& kind : std::as_const(others)) {
        QByteArray baName;
        int fdLock = -1;
        const int fd = foldertree::makeLockedFolder(QFile::encodeName(folder + "/apps"),
                                                    ".Sonquill-update-", &baName, &fdLock);
        QVERIFY(fd >= 0);
        ::close(fd);
        ::close(fdLock);
        const QString other = folder + "/apps/" + QFile::decodeName(baName);
        if (kind == "older" || kind == "marked") {
            QVERIFY(writeProgram(other + "/previous", "2.3"));
            QVERIFY(writeProgram(other + "/Sonquill", "2.4"));
            if (kind == "marked")
                QVERIFY(testkit::writeFile(other + "/.swapping", QByteArray()));
        } else if (kind == "theirs") {
            QVERIFY(writeProgram(other + "/previous", "6.6-theirs"));
            QVERIFY(writeProgram(other + "/Sonquill", "6.6-theirs"));
            QVERIFY(testkit::writeFile(other + "/.swapping", QByteArray()));
            QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", other}), 0);
        } else {
            QVERIFY(QDir().mkpath(other + "/previous/lib"));
            QVERIFY(testkit::writeFile(other + "/previous/lib/data.bin", "left over\n"));
        }
        lstOthers << other;
    }
    QMap<QString, QMap<QString, QByteArray>> othersBefore;
    for (const QString& other : std::as_const(lstOthers))
        othersBefore.insert(other, contents(other));
    // What a dead attempt of ours keeps: all of it but the mid-swap mark, which goes once a
    // program is at the name again. Another user's stays as it is.
    const auto kept = [&](const QString& other) {
        QMap<QString, QByteArray> files = othersBefore.value(other);
        if (others.at(lstOthers.indexOf(other)) != "theirs")
            files.remove(".swapping");
        return files;
    };

    if (movedBroken) {
        QVERIFY(QFile::remove(attempt + "/previous/sonquill"));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("Update: " + attempt
                                        + "/previous holds no whole program; it is not put back "
                                          "at "
                                        + folder + "/apps/Sonquill and everything is kept"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: "));
        QString detail;
        QCOMPARE(install(folder, &detail), UpdateChecker::InstallFailed);
        QVERIFY(!QFileInfo::exists(app));
        // The window says that nothing is there, and where the old folders are.
        const QStringList lines = detail.split('\n');
        QCOMPARE(lines.first(),
                 "Nothing is at " + app + ", so the program cannot update itself in place.");
        QVERIFY2(lines.contains("A program folder an earlier update moved away is at " + attempt
                                + "/previous."),
                 qPrintable(detail));
        for (const QString& other : std::as_const(lstOthers))
            QVERIFY2(lines.contains("A program folder an earlier update moved away is at " + other
                                    + "/previous.")
                         != (others.at(lstOthers.indexOf(other)) == "theirs"),
                     qPrintable(detail));
        // And why the one the kill moved away stays where it is.
        const QString why = attempt + "/previous holds no whole program; it is not put back at "
                            + app + " and everything is kept.";
        QVERIFY2(lines.contains(why), qPrintable(detail));
        QMap<QString, QByteArray> broken = before;
        broken.remove("sonquill");
        QCOMPARE(contents(attempt + "/previous"), broken);
        QCOMPARE(testkit::readFile(attempt + "/Sonquill/VERSION"), QByteArray("2.5\n"));
        for (const QString& other : std::as_const(lstOthers))
            QCOMPARE(contents(other), othersBefore.value(other));
        return;
    }
    for (const QString& other : std::as_const(lstOthers))
        if (othersBefore.value(other).contains("Sonquill/VERSION")
            && others.at(lstOthers.indexOf(other)) != "theirs")
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable("Update: " + other
                                            + "/previous holds the only copy of an earlier "
                                              "program folder; it is kept"));

    if (laidDownAgain) {
        QVERIFY(writeProgram(app, "2.3"));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("Update: " + attempt
                                        + "/previous holds the only copy of an earlier program "
                                          "folder; it is kept"));
    } else {
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable("Update: the program folder was put back from " + attempt + "/previous"));
    }
    QCOMPARE(install(folder), UpdateChecker::HandedOver);

    QCOMPARE(testkit::readFile(app + "/VERSION"), QByteArray("2.5\n"));
    QVERIFY(!QFileInfo::exists(mark));
    if (laidDownAgain) {
        QCOMPARE(entries(folder + "/apps"), (QStringList{left.first(), "Sonquill"}));
        QCOMPARE(contents(attempt + "/previous"), before);
        QVERIFY(!QFile::exists(app + "/settings.txt"));
    } else {
        // The program folder the kill moved away came back, and the new version went over it.
        QCOMPARE(testkit::readFile(app + "/settings.txt"), QByteArray("kept\n"));
        QStringList lstLeft{"Sonquill"};
        for (const QString& other : std::as_const(lstOthers)) {
            if (!othersBefore.value(other).contains("Sonquill/VERSION"))
                continue;
            QCOMPARE(contents(other), kept(other));
            lstLeft << QFileInfo(other).fileName();
        }
        lstLeft.sort();
        QCOMPARE(entries(folder + "/apps"), lstLeft);
    }
}

void TestUpdateDurable::undoFails_data()
{
    QTest::addColumn<bool>("immutable"); // else a folder of someone else's takes the name
    QTest::addColumn<bool>("empty");     // that folder is empty
    // After the reason; %1 the program folder, %2 the old one, %3 the attempt's folder.
    QTest::addColumn<QString>("said");
    QTest::newRow("the parent made immutable")
        << true << false
        << "; nothing is at %1 now: the old program folder is kept at %2. The program kept there "
           "cannot update itself; to put it back, run: mv -T -n '%2' '%1' and then: rm -r '%3'.";
    QTest::newRow("a folder put at the program's name")
        << false << false
        << "; %1 holds another folder now, and the old program folder is kept at %2.";
    // A rename would replace an empty folder.
    QTest::newRow("an empty folder put at the program's name")
        << false << true
        << "; %1 holds another folder now, and the old program folder is kept at %2.";
}

// Where the file system cannot exchange two folders and both the second rename and its undo
// fail, the old program folder, the only copy of the user's files in it, stays in the
// attempt's folder with its mark; the window says where it is and, where nothing is at the
// program's name, the two commands that put it back. Once the folder put there is gone the
// next update puts it back and installs over it.
void TestUpdateDurable::undoFails()
{
    QFETCH(bool, immutable);
    QFETCH(bool, empty);
    QFETCH(QString, said);
    const QString folder = testkit::scratchPath(QString("undo-%1").arg(QTest::currentDataTag()));
    const QString apps = folder + "/apps";
    const QString app = apps + "/Sonquill";
    QVERIFY(writeProgram(app, "2.4"));
    QVERIFY(testkit::writeFile(app + "/settings.txt", "kept\n"));
    QCOMPARE(::symlink("/usr/bin/ffmpeg", QFile::encodeName(app + "/ffmpeg").constData()), 0);
    const QMap<QString, QByteArray> before = contents(app);

    strBetweenLive = app;
    bBetweenEmpty = empty;
    bBetweenDone = false;
    foldertree::setSwapSeam(true, immutable ? parentMadeImmutable : folderPutAtName);
    const auto restore = qScopeGuard([&] {
        foldertree::setSwapSeam(false);
        setImmutable(apps, false);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: the program folder cannot "));
    QString detail;
    const UpdateChecker::State state = install(folder, &detail);
    if (immutable && !bBetweenDone)
        QSKIP("this file system or user may not mark a folder immutable");
    QVERIFY(bBetweenDone);
    QCOMPARE(state, UpdateChecker::InstallFailed);
    QVERIFY(setImmutable(apps, false) || !immutable);
    foldertree::setSwapSeam(false);

    QStringList attempts = entries(apps).filter(".Sonquill-update-");
    // The swap's mark stays, naming the folder to put back.
    QCOMPARE(attempts.removeAll(".Sonquill-update-swap"), 1);
    QCOMPARE(attempts.size(), 1);
    const QString old = apps + "/" + attempts.first() + "/previous";
    const QString reason = detail.section('\n', 0, 0);
    QVERIFY2(reason.startsWith("The release cannot be installed in place: the program folder "
                               "cannot be replaced: "
                               + app + ": "),
             qPrintable(reason));
    QVERIFY2(reason.endsWith(
                 QString(said).replace("%3", apps + "/" + attempts.first()).arg(app, old)),
             qPrintable(reason));
    if (immutable) {
        // The two commands the window gives put the program folder back as it was.
        const QString commands = reason.section("to put it back, run: ", 1);
        QVERIFY(commands.endsWith('.'));
        QCOMPARE(QProcess::execute("sh", {"-c", commands.chopped(1).replace(" and then: ", "; ")}),
                 0);
        QCOMPARE(contents(app), before);
        QCOMPARE(QFileInfo(app + "/ffmpeg").symLinkTarget(), QString("/usr/bin/ffmpeg"));
        QCOMPARE(entries(apps), (QStringList{".Sonquill-update-swap", "Sonquill"}));
        QCOMPARE(install(folder), UpdateChecker::HandedOver);
        QCOMPARE(testkit::readFile(app + "/settings.txt"), QByteArray("kept\n"));
        QCOMPARE(entries(apps), QStringList{"Sonquill"});
        return;
    }
    QCOMPARE(contents(old), before);
    QCOMPARE(QFileInfo(old + "/ffmpeg").symLinkTarget(), QString("/usr/bin/ffmpeg"));
    QVERIFY(QFileInfo::exists(apps + "/" + attempts.first() + "/.swapping"));

    // The user takes the other folder away; the immutable folder was let go above.
    if (!immutable) {
        QCOMPARE(contents(app), (empty ? QMap<QString, QByteArray>()
                                       : QMap<QString, QByteArray>{{"theirs.txt", "theirs\n"}}));
        QVERIFY(QDir(app).removeRecursively());
    }
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("Update: the program folder was put back from " + old));
    QCOMPARE(install(folder), UpdateChecker::HandedOver);
    QCOMPARE(testkit::readFile(app + "/VERSION"), QByteArray("2.5\n"));
    QCOMPARE(testkit::readFile(app + "/settings.txt"), QByteArray("kept\n"));
    QCOMPARE(QFileInfo(app + "/ffmpeg").symLinkTarget(), QString("/usr/bin/ffmpeg"));
    QCOMPARE(entries(apps), QStringList{"Sonquill"});
}

void TestUpdateDurable::folderReplacedBeforeSwap_data()
{
    QTest::addColumn<bool>("exchange");   // the file system exchanges two folders
    QTest::addColumn<bool>("takenAgain"); // a third folder takes the name once the other moved
    QTest::newRow("by an exchange") << true << false;
    QTest::newRow("by two renames") << false << false;
    QTest::newRow("by two renames, the name taken again") << false << true;
}

// Once the update copied the program folder, the user, a package manager or another copy's
// update moves it aside and puts another folder at its name: the swap moves only the folder
// it copied, so the other folder stays at the name and the moved one where it went, and the
// window says why nothing was installed. Where the other folder was moved before that was
// seen, and cannot go back since a third took the name, it is kept in the attempt's folder,
// which the window names and no later update removes.
void TestUpdateDurable::folderReplacedBeforeSwap()
{
    QFETCH(bool, exchange);
    QFETCH(bool, takenAgain);
    const QString folder =
        testkit::scratchPath(QString("replaced-%1").arg(QTest::currentDataTag()));
    const QString apps = folder + "/apps";
    const QString app = apps + "/Sonquill";
    QVERIFY(writeProgram(app, "2.4"));
    QVERIFY(testkit::writeFile(app + "/settings.txt", "kept\n"));
    const QMap<QString, QByteArray> before = contents(app);

    strBetweenLive = app;
    bBetweenEmpty = false;
    bBetweenDone = false;
    foldertree::setSwapSeam(!exchange, takenAgain ? folderPutAgain : nullptr, folderReplaced);
    const auto restore = qScopeGuard([] { foldertree::setSwapSeam(false); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: the program folder cannot "));
    QString detail;
    QCOMPARE(install(folder, &detail), UpdateChecker::InstallFailed);
    QVERIFY(bBetweenDone);
    foldertree::setSwapSeam(false);
    const QMap<QString, QByteArray> theirs{{"theirs.txt", "theirs\n"}};
    QCOMPARE(contents(app + "-moved"), before);
    if (!takenAgain) {
        QCOMPARE(detail.section('\n', 0, 0),
                 "The release cannot be installed in place: the program folder cannot be "
                 "replaced: "
                     + app
                     + " was replaced while the update ran; what is there now is left as it "
                       "is.");
        QCOMPARE(contents(app), theirs);
        QCOMPARE(entries(apps), (QStringList{"Sonquill", "Sonquill-moved"}));
        return;
    }
    const QStringList attempts = entries(apps).filter(".Sonquill-update-");
    QCOMPARE(attempts.size(), 1);
    const QString kept = apps + "/" + attempts.first() + "/previous";
    QCOMPARE(detail.section('\n', 0, 0),
             "The release cannot be installed in place: the program folder cannot be replaced: "
                 + app + " was replaced while the update ran, and the folder put there is kept at "
                 + kept + ".");
    QCOMPARE(contents(app), (QMap<QString, QByteArray>{{"again.txt", "again\n"}}));
    QCOMPARE(contents(kept), theirs);

    // The next update installs over what is at the name now, and keeps that folder.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("Update: " + kept + " holds a folder that was put at " + app
                                    + " while an update ran; it is kept"));
    QCOMPARE(install(folder), UpdateChecker::HandedOver);
    QCOMPARE(testkit::readFile(app + "/again.txt"), QByteArray("again\n"));
    QCOMPARE(contents(kept), theirs);
    QCOMPARE(entries(apps), (QStringList{attempts.first(), "Sonquill", "Sonquill-moved"}));
}

void TestUpdateDurable::mountInsideProgramFolder_data()
{
    QTest::addColumn<bool>("bind"); // a folder of the same file system bound there, else a tmpfs
    QTest::newRow("another file system") << false;
    QTest::newRow("a folder bound there from elsewhere") << true;
}

// What is mounted inside the program folder (a file system, a folder bound there from
// elsewhere) is never copied, nor moved away with the old folder and emptied with it: the
// update refuses and says where, and leaves all of it as it was.
void TestUpdateDurable::mountInsideProgramFolder()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    QFETCH(bool, bind);
    const QString folder = testkit::scratchPath("mounted inside");
    const QString app = folder + "/apps/Sonquill";
    const QString media = app + "/media";
    const QString elsewhere = folder + "/elsewhere";
    QVERIFY(writeProgram(app, "2.4"));
    QVERIFY(QDir().mkpath(media) && QDir().mkpath(elsewhere));
    if (!(bind ? stalledshare::mountAt(elsewhere, media, nullptr, MS_BIND)
               : stalledshare::mountAt("sonquill-media", media, "tmpfs", 0, "size=1m")))
        QSKIP(qPrintable("Cannot mount: " + qt_error_string(errno)));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(media).constData(), MNT_DETACH); });
    QVERIFY(testkit::writeFile(media + "/song.flac", "the user's\n"));
    const QMap<QString, QByteArray> before = contents(app);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: the program folder cannot "));
    QString detail;
    QCOMPARE(install(folder, &detail), UpdateChecker::InstallFailed);
    QCOMPARE(detail.section('\n', 0, 0),
             "The release cannot be installed in place: the program folder cannot be copied: "
                 + media + " is a mount point: unmount it or move it out of the program folder.");
    QCOMPARE(contents(app), before);
    QCOMPARE(entries(folder + "/apps"), QStringList{"Sonquill"});
}

// Where the file system beside the program folder has no room for one more folder (a tmpfs
// out of inodes), the update refuses before anything changes, and says why.
void TestUpdateDurable::noRoomBesideProgramFolder()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString folder = testkit::scratchPath("no room");
    const QString apps = folder + "/apps";
    QVERIFY(QDir().mkpath(apps));
    // The root folder, the program folder and its two files take every inode.
    if (!stalledshare::mountAt("sonquill-full", apps, "tmpfs", 0, "size=1m,nr_inodes=4"))
        QSKIP(qPrintable("Cannot mount a tmpfs: " + qt_error_string(errno)));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(apps).constData(), MNT_DETACH); });
    QVERIFY(writeProgram(apps + "/Sonquill", "2.4"));
    QVERIFY(!QDir().mkdir(apps + "/one more"));
    const QMap<QString, QByteArray> before = contents(apps);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: no folder can be made "));
    QString detail;
    QCOMPARE(install(folder, &detail), UpdateChecker::InstallFailed);
    QCOMPARE(detail.section('\n', 0, 0),
             "The release cannot be installed in place: no folder can be made beside the program "
             "folder in "
                 + apps + ": " + qt_error_string(ENOSPC) + ".");
    QCOMPARE(contents(apps), before);
    QCOMPARE(entries(apps), QStringList{"Sonquill"});
}

void TestUpdateDurable::foundFoldersNotOurs_data()
{
    // Beside the program folder, named like the folder of an update: "plain" without the
    // lock file, "owner" of another user with one, "mounted" another file system there with
    // one; "inside" a dead update's folder with a file system mounted inside.
    QTest::addColumn<QString>("kind");
    QTest::newRow("named like ours, without its lock file") << "plain";
    QTest::newRow("a folder of another user") << "owner";
    QTest::newRow("another file system at the name") << "mounted";
    QTest::newRow("a dead update's folder with a mount inside") << "inside";
}

// A folder found beside the program folder is an update's of ours only by proof: our user's,
// on the parent's own mount, holding the lock file. Any other is left as it is, whatever its
// name and shape; and the removal of a dead update's folder stops at a mount inside it.
void TestUpdateDurable::foundFoldersNotOurs()
{
    QFETCH(QString, kind);
    if (kind != "plain" && !stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString folder = testkit::scratchPath("found-" + kind);
    const QString apps = folder + "/apps";
    QVERIFY(writeProgram(apps + "/Sonquill", "2.4"));
    const QMap<QString, QString> names{
        {"plain", "backup"}, {"owner", "theirs"}, {"mounted", "mountd"}, {"inside", "Dead00"}};
    const QString found = apps + "/.Sonquill-update-" + names.value(kind);
    // What is not ours: the folder, or the file system mounted in the dead one of ours.
    const QString theirs = kind == "inside" ? found + "/Sonquill/media" : found;
    QVERIFY(QDir().mkpath(theirs));
    if (kind == "inside")
        QVERIFY(writeDeadFolder(found));
    if ((kind == "mounted" || kind == "inside")
        && !stalledshare::mountAt("sonquill-found", theirs, "tmpfs", 0, "size=1m"))
        QSKIP(qPrintable("Cannot mount a tmpfs: " + qt_error_string(errno)));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(theirs).constData(), MNT_DETACH); });
    QVERIFY(testkit::writeFile(theirs + "/notes.txt", "the user's\n"));
    if (kind != "plain" && kind != "inside")
        QVERIFY(testkit::writeFile(theirs + "/.lock", QByteArray()));
    if (kind == "owner")
        QVERIFY(QProcess::execute("chown", {"-R", "65534:65534", found}) == 0);
    const QMap<QString, QByteArray> before = contents(theirs);

    if (kind == "inside")
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable("Update: " + found + " is left on the disk and cannot be removed now ("
                       + found
                       + "/Sonquill/media is a mount point); later updates try again, or "
                         "remove it by hand"));
    QCOMPARE(install(folder), UpdateChecker::HandedOver);
    QCOMPARE(testkit::readFile(apps + "/Sonquill/VERSION"), QByteArray("2.5\n"));
    QCOMPARE(contents(theirs), before);
    QCOMPARE(entries(apps), (QStringList{QFileInfo(found).fileName(), "Sonquill"}));
}

// Traced, the installation flushes every file and folder of the new tree before the
// exchange, and the folder that holds the program folder after it and before anything of
// the old folder is removed.
void TestUpdateDurable::flushedBeforeSwap()
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        QCOMPARE(install(qEnvironmentVariable(childVariable)), UpdateChecker::HandedOver);
        return;
    }

    const QString folder = testkit::scratchPath("traced");
    const QString apps = folder + "/apps";
    QVERIFY(writeProgram(apps + "/Sonquill", "2.4"));
    QVERIFY(QDir().mkpath(apps + "/Sonquill/mine"));
    QVERIFY(testkit::writeFile(apps + "/Sonquill/mine/notes.txt", "kept\n"));
    const QString trace = folder + "/trace";
    QProcess child;
    QVERIFY2(startChild(&child,
                        {"strace", "-f", "-y", "-o", trace, "-e",
                         "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat,"
                         "rmdir"},
                        folder, false),
             "strace cannot be run");
    QVERIFY(child.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() != 0 && !out.contains("Start testing of"))
        QSKIP(qPrintable("this machine does not let strace trace: " + out.trimmed()));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    QCOMPARE(testkit::readFile(apps + "/Sonquill/VERSION"), QByteArray("2.5\n"));

    const QStringList lines = QString::fromLocal8Bit(testkit::readFile(trace)).split('\n');
    auto firstLine = [&](const QString& call, const QString& path, int from = 0) {
        for (int line = from; line < lines.size(); ++line)
            if (lines.at(line).contains(call) && lines.at(line).contains(path))
                return line;
        return int(lines.size());
    };
    const int exchanged = firstLine("renameat2(", "RENAME_EXCHANGE");
    QVERIFY2(exchanged < lines.size(), "no exchange");
    const QString attempt = apps + "/.Sonquill-update-";
    QDirIterator it(apps + "/Sonquill", QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList lstNames{""};
    while (it.hasNext())
        lstNames << "/" + QDir(apps + "/Sonquill").relativeFilePath(it.next());
    for (const QString& name : lstNames) {
        int line = firstLine("fsync(", attempt);
        while (line < lines.size() && !lines.at(line).contains("/Sonquill" + name + ">"))
            line = firstLine("fsync(", attempt, line + 1);
        QVERIFY2(line < exchanged, qPrintable("not flushed before the exchange: " + name));
    }
    QVERIFY(firstLine("fsync(", "<" + apps + ">") < exchanged);
    const int removed = firstLine("unlinkat(", "/previous");
    QVERIFY2(removed < lines.size(), "the old folder was not removed");
    QVERIFY(firstLine("fsync(", "<" + apps + ">", exchanged) < removed);
}

void TestUpdateDurable::locksAsOtherFileSystemsGive_data()
{
    QTest::addColumn<bool>("noLocks"); // no lock of either kind; otherwise flock() as on NFS
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("said"); // the detail, %1 the data folder's Update
    QTest::newRow("flock as on NFS") << false << int(UpdateChecker::HandedOver) << "";
    QTest::newRow("no locks at all")
        << true << int(UpdateChecker::DownloadFailed)
        << "Failed to create file to save installation file.\nThe file system of %1 gives no "
           "file locks (No locks available); a download needs one, so that no other running "
           "copy takes it for the download of a copy that died.";
}

// Where flock() needs a descriptor open for writing (NFS), the update installs and the
// folders that dead copies left go; where no lock can be had, none is made, and none of the
// folders made for it is left behind.
void TestUpdateDurable::locksAsOtherFileSystemsGive()
{
    QFETCH(bool, noLocks);
    QFETCH(int, state);
    QFETCH(QString, said);
    const QString folder = testkit::scratchPath(QString("locks-%1").arg(noLocks));
    const QString apps = folder + "/apps";
    QVERIFY(writeProgram(apps + "/Sonquill", "2.4"));
    const QString updates =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Update";
    QVERIFY(QDir(updates).removeRecursively());
    QStringList lstDead;
    if (!noLocks) {
        lstDead << apps + "/.Sonquill-update-Dead00" << updates + "/.download-Dead00";
        for (const QString& dead : lstDead)
            QVERIFY(writeDeadFolder(dead) && QDir().mkpath(dead + "/left"));
    }

    ownfiles::setLockSeam(!noLocks, noLocks);
    const auto restore = qScopeGuard([] { ownfiles::setLockSeam(false, false); });
    QString detail;
    QCOMPARE(int(install(folder, &detail)), state);
    if (!said.isEmpty())
        QCOMPARE(detail, said.arg(updates));
    QCOMPARE(testkit::readFile(apps + "/Sonquill/VERSION"),
             QByteArray(noLocks ? "2.4\n" : "2.5\n"));
    QCOMPARE(entries(apps), QStringList{"Sonquill"});
    QCOMPARE(entries(updates).filter(".download-"), QStringList());
}

// A folder of this version is held through its lock file, one of an earlier version through
// flock() on the folder itself: each is told live by both. Once let go ours is dead, while
// the earlier version's, which holds no lock file to prove it ours, is left as it is.
void TestUpdateDurable::lockedFoldersOfEveryVersion()
{
    const QString parent = testkit::scratchPath("held folders");
    QVERIFY(QDir().mkpath(parent));
    const QByteArray baParent = QFile::encodeName(parent);
    const QByteArray prefix = ".work-";
    const int fdParent = ::open(baParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fdParent >= 0);
    const auto closeParent = qScopeGuard([fdParent] { ::close(fdParent); });
    const auto dead = [&] {
        QStringList lstNames;
        foldertree::forEachDeadFolder(fdParent, prefix, [&](const QByteArray& baName, int) {
            lstNames << QFile::decodeName(baName);
        });
        return lstNames;
    };

    QByteArray baOurs;
    int fdLock = -1;
    const int fdOurs = foldertree::makeLockedFolder(baParent, prefix, &baOurs, &fdLock);
    QVERIFY(fdOurs >= 0 && fdLock >= 0);
    QVERIFY(QDir().mkpath(parent + "/.work-Early0"));
    const int fdEarlier =
        ::open(QFile::encodeName(parent + "/.work-Early0").constData(), O_RDONLY | O_DIRECTORY);
    QCOMPARE(::flock(fdEarlier, LOCK_EX | LOCK_NB), 0);
    // An earlier version's test of ours.
    const int fdTest =
        ::open(QFile::encodeName(parent + "/" + QFile::decodeName(baOurs)).constData(),
               O_RDONLY | O_DIRECTORY);
    QCOMPARE(::flock(fdTest, LOCK_EX | LOCK_NB), -1);
    ::close(fdTest);
    QCOMPARE(dead(), QStringList());

    ::close(fdEarlier);
    ::close(fdOurs);
    ::close(fdLock);
    QCOMPARE(dead(), QStringList{QFile::decodeName(baOurs)});
    QCOMPARE(entries(parent + "/.work-Early0"), QStringList());
    QVERIFY(QDir(parent).removeRecursively());

    // With no lock to be had no folder is made, and none is left.
    QVERIFY(QDir().mkpath(parent));
    ownfiles::setLockSeam(false, true);
    const auto restore = qScopeGuard([] { ownfiles::setLockSeam(false, false); });
    QByteArray baNone;
    QCOMPARE(foldertree::makeLockedFolder(baParent, prefix, &baNone, &fdLock), -1);
    QCOMPARE(entries(parent), QStringList());
}

// The sweep of the downloads that dead copies left takes a folder by the same proof: of the
// folders named like a download's, only the dead one of ours goes, and not across a mount
// inside it; one without the lock file, one of another user and a file system mounted at
// such a name stay as they are.
void TestUpdateDurable::deadDownloadsByProof()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString updates = testkit::scratchPath("downloads");
    const QString dead = updates + "/.download-Dead00";
    QVERIFY(writeDeadFolder(dead, "Sonquill-2.5.tar.gz"));
    const QString inside = updates + "/.download-inside";
    QVERIFY(writeDeadFolder(inside) && QDir().mkpath(inside + "/media"));
    const QString mounted = updates + "/.download-mountd";
    QVERIFY(QDir().mkpath(mounted));
    QStringList lstMounts{inside + "/media", mounted};
    for (const QString& mount : std::as_const(lstMounts))
        if (!stalledshare::mountAt("sonquill-found", mount, "tmpfs", 0, "size=1m"))
            QSKIP(qPrintable("Cannot mount a tmpfs: " + qt_error_string(errno)));
    const auto unmount = qScopeGuard([&] {
        for (const QString& mount : std::as_const(lstMounts))
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    });
    QVERIFY(testkit::writeFile(inside + "/media/notes.txt", "the user's\n"));
    QVERIFY(writeDeadFolder(mounted, "notes.txt"));
    QVERIFY(QDir().mkpath(updates + "/.download-plain0"));
    QVERIFY(testkit::writeFile(updates + "/.download-plain0/notes.txt", "the user's\n"));
    QVERIFY(writeDeadFolder(updates + "/.download-theirs", "notes.txt"));
    QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", updates + "/.download-theirs"}), 0);
    const QStringList lstKept{".download-inside", ".download-mountd", ".download-plain0",
                              ".download-theirs"};
    QMap<QString, QMap<QString, QByteArray>> kept;
    for (const QString& name : lstKept)
        kept.insert(name, contents(updates + "/" + name));

    // As a download sweeps: what it is handed goes, while its name is the folder proven ours.
    const int fdUpdates = ::open(QFile::encodeName(updates).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fdUpdates >= 0);
    const auto closeUpdates = qScopeGuard([fdUpdates] { ::close(fdUpdates); });
    QStringList lstHanded;
    foldertree::sweepDeadFolders(
        fdUpdates, ".download-",
        [&lstHanded](int fdParent, const QByteArray& baName, int fdFolder) {
            lstHanded << QFile::decodeName(baName);
            foldertree::removeWorkFolder(fdParent, baName, fdFolder);
        },
        20000, 1);
    lstHanded.sort();
    QCOMPARE(lstHanded, (QStringList{".download-Dead00", ".download-inside"}));
    QVERIFY(!QFileInfo::exists(dead));
    for (const QString& name : lstKept)
        QCOMPARE(contents(updates + "/" + name), kept.value(name));
}

// Shares that stopped answering: a dead download's folder, and the program folder while the
// installation looks at it. The sweep of dead downloads leaves the stalled folder to a worker
// of its own and removes the others behind it; closing the installation returns at once,
// and once the shares are cut the installation ends on its own and removes its download.
void TestUpdateDurable::stalledFoldersHoldNothingUp()
{
    const QString folder = qEnvironmentVariable(childVariable);
    if (folder.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("Mounts need root");
        const QString scratch = testkit::scratchPath("stalled");
        QVERIFY(QDir().mkpath(scratch));
        QProcess child;
        QVERIFY(startChild(&child, {"unshare", "--mount", "--propagation", "private"}, scratch,
                           false));
        QVERIFY(child.waitForFinished(180000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        if (!out.contains("Start testing of"))
            QSKIP(qPrintable("unshare cannot run here: " + out.trimmed()));
        if (out.contains("SKIP   :") && !out.contains("FAIL!  :"))
            QSKIP(qPrintable(out.section("SKIP   :", 1).section('\n', 0, 0)));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(out));
        return;
    }

    const QString app = folder + "/apps/Sonquill";
    const QString updates =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Update";
    QVERIFY(QDir().mkpath(app));
    QStringList lstDead;
    for (int n = 0; n < 12; ++n) {
        lstDead << updates + QString("/.download-Dead%1").arg(n, 2, 10, QChar('0'));
        QVERIFY(writeDeadFolder(lstDead.last(), "Sonquill-2.5.tar.gz"));
    }
    // The stalled folder comes first in the folder's listing, before all the others.
    QString stalledDownload;
    for (int n = 0; n < 100 && stalledDownload.isEmpty(); ++n) {
        const QString name = QString(".download-Stal%1").arg(n, 2, 10, QChar('0'));
        QVERIFY(QDir(updates).mkdir(name));
        if (QDir(updates).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                    QDir::Unsorted)
                .first()
            == name)
            stalledDownload = updates + "/" + name;
        else
            QVERIFY(QDir(updates).rmdir(name));
    }
    QVERIFY(!stalledDownload.isEmpty());
    const int fdDownload = mountStalled(stalledDownload);
    if (fdDownload < 0)
        QSKIP(qPrintable("Cannot mount a FUSE folder: " + qt_error_string(errno)));
    const int fdApp = mountStalled(app);
    QVERIFY(fdApp >= 0);
    bool bCut = false;
    const auto cut = [&] {
        if (!bCut) {
            bCut = true;
            cutStalled(stalledDownload, fdDownload);
            cutStalled(app, fdApp);
        }
    };
    const auto cutAtEnd = qScopeGuard(cut);

    QElapsedTimer clock;
    const UpdateChecker::State state = install(folder, nullptr, [&](UpdateChecker& checker) {
        // The hash is done and the look at the program folder waits on the share.
        QTest::qWait(500);
        QCOMPARE(checker.state(), UpdateChecker::Installing);
        clock.start();
        checker.stop();
    });
    const qint64 nClosed = clock.elapsed();
    QCOMPARE(state, UpdateChecker::Installing);
    QVERIFY2(nClosed < 1000, qPrintable(QString::number(nClosed)));
    for (const QString& dead : std::as_const(lstDead))
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dead), 20000);

    cut();
    QTRY_COMPARE_WITH_TIMEOUT(entries(updates), QStringList{QFileInfo(stalledDownload).fileName()},
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(entries(folder + "/apps"), QStringList{"Sonquill"}, 20000);
    QCOMPARE(entries(app), QStringList());
}

SONQUILL_TEST_CORE_MAIN(TestUpdateDurable)
#include "tst_updatedurable.moc"
