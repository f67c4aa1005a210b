// The download, the authenticity check and the installation of an offered version, from a
// document served on the loopback address into a fake installed program under the HOME.
#include "testkit.h"

#include "archivekit.h"
#include "checkupdatefixture.h"
#include "datafolder.h"
#include "foldertree.h"
#include "foldertree_testing.h"
#include "platform.h"
#include "releasesignature.h"
#include "signingkey.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatefixture;
using testkit::Compression;
using testkit::fileMember;
using testkit::folderMember;
using testkit::HttpReply;
using testkit::HttpServer;
using testkit::Member;
using testkit::SigningKey;
using testkit::writeArchive;

// Drives the update window from an offer to its end: a loopback server hands out a version
// document and an image, and the rows click through download, check and installation into a
// made-up program folder. The fixture is rebuilt before a row runs, with a reference picture of
// the program folder that later comparisons use. Rows build an archive, serve it signed or
// spoiled, open the window, download and then confirm the installation, in that order. Restarting
// and opening go to recording hooks, so a row can tell what would have been started. Failure rows
// end by comparing the program folder and its surroundings with the reference picture.
Q_DECLARE_METATYPE(testkit::HttpReply)

namespace {

// The last part of the image address is also the name under which the tests expect the download to
// be stored, so changing it means changing the expected names in the rows too.
const QString docPath = QStringLiteral("/files/Sonqa.xml");
const QString imagePath = QStringLiteral("/files/Sonquill-2.5.tar.gz");

QString updateFolder()
{
    return dataFolderPath() + "/Update";
}

// The files under a folder with their bytes and whether they are executable.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden and System bring in dot files, FIFOs and broken links, which the default filter
    // leaves out. Links are listed but not descended into, since FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test has to come first, because isDir() and readFile() follow a link and would
        // record the target in its place.
        QByteArray entry = info.isSymLink() ? "link:" + info.symLinkTarget().toUtf8()
                           : info.isDir()   ? QByteArray("dir")
                                            : testkit::readFile(path);
        // The prefix makes a lost execute bit show up as a difference: the script of version 2.5
        // is recorded as "x:#!/bin/sh\necho 2.5\n". Folders are left out, since their execute bit
        // means that they can be entered.
        if (info.isExecutable() && !info.isDir())
            entry.prepend("x:");
        // Keys are relative to the folder, so two pictures can be compared whatever the folder is
        // called, and a test can look up "lib/data.bin" directly.
        files.insert(QDir(folder).relativeFilePath(path), entry);
    }
    return files;
}

QStringList entries(const QString& folder)
{
    // Sorted by name, so that a result can be compared with a literal list. A folder that does not
    // exist gives an empty list, the same as an empty one.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool run(const QString& program, const QStringList& args, const QString& dir = QString())
{
    QProcess process;
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    process.start(program, args);
    // A program that cannot be started, runs for more than 60 seconds, crashes or returns a code
    // other than 0 counts as failed. Its error output goes into the warning, because the caller
    // learns just true or false.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool writeExecutable(const QString& path, const QByteArray& script)
{
    // The execute bits are added to the permissions the new file already has, so its read and
    // write bits stay as the umask left them.
    return testkit::writeFile(path, script)
           && QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner
                                              | QFile::ExeGroup | QFile::ExeOther);
}

// The names in a folder as bytes, hidden ones and those that are no valid text included.
QList<QByteArray> rawEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    // Plain readdir() is used because QDir turns names into QString, and a name such as "\xff\xfe
    // old.txt" would not survive the way there and back. A folder that cannot be opened gives an
    // empty list.
    if (DIR* dir = opendir(folder.constData())) {
        while (const dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        closedir(dir);
    }
    // readdir() returns names in no particular order, so they are sorted by bytes. A dot comes
    // before a capital letter: ".Sonquill-mine" is listed ahead of "Sonquill".
    std::sort(names.begin(), names.end());
    return names;
}

// Everything under a folder by the bytes of its names: each entry's type, permission bits
// and the hash of its bytes or its link's target.
void addState(const QByteArray& root, const QByteArray& relative,
              QMap<QByteArray, QByteArray>* state)
{
    // An empty relative path stands for the root itself, which therefore has an entry of its own,
    // under the empty key. A change of the root's permissions is noticed that way.
    const QByteArray path = relative.isEmpty() ? root : root + '/' + relative;
    struct stat st;
    // lstat() describes a link and not what it points to, so a link swapped for a copy of its
    // target is seen as a change.
    if (lstat(path.constData(), &st) != 0) {
        state->insert(relative, "missing");
        return;
    }
    // The mode is written in octal with its type bits: a regular file of mode 0644 starts with
    // "100644 " and a folder of mode 0755 with "40755 ". Owner and times are not part of the
    // picture.
    QByteArray entry = QByteArray::number(st.st_mode, 8) + ' ';
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink() does not end the text with a null byte, so the returned length decides how
        // much of the buffer is used. An error returns -1 and leaves the target empty.
        const ssize_t n = readlink(path.constData(), target, sizeof target);
        entry += QByteArray(target, n > 0 ? int(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
        QFile file(QFile::decodeName(path));
        entry += file.open(QIODevice::ReadOnly)
                     ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                     : QByteArray("unreadable");
    }
    // Stored before descending, so that a folder has its own entry even when nothing is in it.
    state->insert(relative, entry);
    // The mode comes from lstat(), so a link to a folder is not entered. The recursion stays
    // inside the tree and cannot loop.
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray& name : rawEntries(path))
            addState(root, relative.isEmpty() ? name : relative + '/' + name, state);
    }
}

QMap<QByteArray, QByteArray> folderState(const QString& folder)
{
    QMap<QByteArray, QByteArray> state;
    addState(QFile::encodeName(folder), QByteArray(), &state);
    return state;
}

// Sets or clears the immutable flag of a file or folder; false when this file system or
// user may not.
bool markImmutable(const QByteArray& path, bool bOn)
{
    // O_RDONLY is enough for the flag calls and also works on a folder, which the rows that lock
    // the Update folder rely on.
    const int fd = open(path.constData(), O_RDONLY);
    int flags = 0;
    // The present flags are read first and one bit is changed, so other attributes of the file
    // stay. The comma expression stores the new value in flags before its address is passed on. A
    // failed open or a failed read of the flags ends the chain before anything is set.
    const bool bDone =
        fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && ioctl(fd, FS_IOC_SETFLAGS,
                 (flags = bOn ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, &flags))
               == 0;
    if (fd >= 0)
        close(fd);
    return bDone;
}

// The members of a good release: the program, its version and a folder with a file.
QList<Member> releaseMembers()
{
    // Index 2 is the VERSION file, which verifiedBytesAreInstalled replaces by position, so the
    // order of the first three members matters. The sizes and texts match the files makeArchive
    // puts into its staging folder.
    return {folderMember("Sonquill/"),
            fileMember("Sonquill/sonquill", "#!/bin/sh\necho 2.5\n", 0755),
            fileMember("Sonquill/VERSION", "2.5\n"), folderMember("Sonquill/lib/"),
            fileMember("Sonquill/lib/data.bin", QByteArray(3000, '\x5a'))};
}

// The faults of an installation that must leave the program folder as it was.
enum class Fault {
    // The first three go past a limit the checker holds: bytes unpacked, bytes unpacked from a
    // strongly compressed archive, and number of members.
    PastSizeCap,
    ZstdPastSizeCap,
    TooManyMembers,
    Sparse,
    // This member is of the regular file type but its name ends in a slash, so its type and its
    // name contradict each other.
    FileNamedLikeFolder,
    HugeMtimeDotDot,
    FileOverFolder,
    NonUtf8ThenFifo,
    CutShort,
    NoProgram,
    // The one fault that lies in the installed folder alone: the archive is good, but the old
    // folder cannot be copied.
    UnreadableInOldFolder,
    TooDeep
};

// The archive cases: what the staging folder of the release holds besides its program.
enum class Archive { Good, NotTar, NoBundleFolder, DotDot, Absolute, Symlink, Fifo, HardLink };

} // namespace

// These stand outside the unnamed namespace because the macro specializes a Qt template, which has
// to be done at global scope. Without them the types could not be columns of a data table.
Q_DECLARE_METATYPE(Archive)
Q_DECLARE_METATYPE(Fault)

class TestUpdateInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows. A slot ending in _data fills the table for the slot named without that
    // ending.
    void initTestCase();
    void init();
    void cleanup();

    void fullFlow();
    void downloadFailures_data();
    void downloadFailures();
    void authenticity_data();
    void authenticity();
    void archives_data();
    void archives();
    void installFaults_data();
    void installFaults();
    void installReplaces_data();
    void installReplaces();
    void verifiedBytesAreInstalled();
    void leftAttemptsGo();
    void pathsPastPathMax();
    void unremovableOldFolderGoesLater();
    void closedWhileInstalling();
    void closedWhileSkipping();
    void closedWhileHashing();
    void notTheProgramsOwnFolder_data();
    void notTheProgramsOwnFolder();
    void manualOpenFails();
    void keptWhereShown_data();
    void keptWhereShown();
    void updateFolderRefused_data();
    void updateFolderRefused();
    void restartFails();
    void cancelWhileDownloading_data();
    void cancelWhileDownloading();
    void declineInstall();
    void realRestart();
    void signedWithTheOpensslTool();

private:
    // Builds the release archive of the given kind into the scratch folder; its path.
    QString makeArchive(Archive kind);
    // The document offering strVersion at the image's address, signed as given.
    QByteArray document(const QString& strVersion, const QString& strSignature,
                        const QString& strImageUrl = QString()) const;
    // Signs the version together with the hash of the file, so a signature cannot be carried over
    // to another version or another archive.
    QString signatureFor(const QString& strVersion, const QString& strFile) const;
    // Serves the archive with a valid signature.
    void serveSigned(const QString& strArchive);
    // Opens the window on the served document and waits for the offer.
    QPointer<CheckUpdate> offer();
    // Yes on the offer, then waits for the download to end.
    bool download(const QPointer<CheckUpdate>& window);
    // Serves the archive signed, downloads it and starts its installation.
    QPointer<CheckUpdate> installing(const QString& strArchive);
    // Expects nothing installed, nothing left unpacked and nothing handed over.
    void verifyUntouched();
    // Expects the window to say why the release cannot go in place and where it is, with
    // Open to hand it over, and nothing opened before the user asks.
    void verifyOffer(const QPointer<CheckUpdate>& window, const QString& reason);

    // Created in init and destroyed in cleanup, so a row neither sees the replies nor the request
    // list of the row before it.
    std::unique_ptr<HttpServer> server;
    // One key pair serves the whole run. The window is given its public half in offer, which is
    // why signatures made here pass the check.
    SigningKey key;
    QString appFolder; // <HOME>/apps/Sonquill: the installed program
    // The program folder as snapshot saw it, before the update. A row that changes the folder in
    // its own set-up has to take this and installedState again, or verifyUntouched would report
    // the row's own changes.
    QMap<QString, QByteArray> installed;
    // The same moment seen by folderState, which adds permission bits and copes with names that
    // are no UTF-8.
    QMap<QByteArray, QByteArray> installedState;
    // A fresh folder for each row, in which archives and scripts are built. Its number grows over
    // the run, so leftovers of an earlier row cannot be mistaken for new files.
    QString caseFolder;
    // The process id and program path of each restart asked for, in order. An empty list means
    // that no restart was asked for.
    QList<QPair<qint64, QString>> lstRestarts;
    // The paths handed to the opening hook, in order.
    QStringList lstOpened;
    // What the hooks in offer answer. They are read when a hook is called, so a test may set them
    // at any time before the click that leads there.
    bool bOpenWorks = true;
    bool bRestartWorks = true;
};

void TestUpdateInstall::initTestCase()
{
    // Generated for this run, so no private key has to be kept with the tests.
    key = SigningKey::generate();
    QVERIFY(key.isValid());
}

void TestUpdateInstall::init()
{
    // QVERIFY leaves this function on failure, and QtTest then does not run the row, so the tests
    // can rely on the server and the program folder being there.
    resetProperties();
    server = std::make_unique<HttpServer>();
    QVERIFY(server->isListening());
    lstRestarts.clear();
    lstOpened.clear();
    bOpenWorks = true;
    bRestartWorks = true;

    appFolder = testkit::homePath() + "/apps/Sonquill";
    // foldertree works on the bytes of the names. A tree that holds a name beyond QString would
    // otherwise be left standing and carry over into this row.
    QVERIFY(foldertree::removeTree(QFile::encodeName(testkit::homePath() + "/apps")));
    QVERIFY(QDir().mkpath(appFolder));
    QVERIFY(writeExecutable(appFolder + "/sonquill", "#!/bin/sh\necho 2.4\n"));
    QVERIFY(testkit::writeFile(appFolder + "/VERSION", "2.4\n"));
    // No release made in these tests names this file, so it shows whether the user's own files
    // outlive an update.
    QVERIFY(testkit::writeFile(appFolder + "/settings.txt", "kept\n"));
    // Taken last, when the tree is complete. Later changes to the program folder are measured
    // against these two pictures.
    installed = snapshot(appFolder);
    installedState = folderState(appFolder);

    // Static, so it goes on counting over the rows: the first row works in case1, the second in
    // case2.
    static int nCase = 0;
    caseFolder = testkit::scratchPath() + QString("/case%1").arg(++nCase);
    QVERIFY(QDir().mkpath(caseFolder));
    // A missing folder is fine here. The tests that need an Update folder before the download make
    // it themselves.
    QDir(updateFolder()).removeRecursively();
}

void TestUpdateInstall::cleanup()
{
    // The server goes first, so nothing is being served any more when the program folder is taken
    // away.
    server.reset();
    // A name that is no UTF-8 is beyond QDir, and so beyond the temporary HOME's removal.
    foldertree::removeTree(QFile::encodeName(testkit::homePath() + "/apps"));
}

QString TestUpdateInstall::makeArchive(Archive kind)
{
    const QString staging = caseFolder + "/staging";
    // For NoBundleFolder the same files are packed under another top folder, so the archive is
    // sound and lacks only the name the installer looks for.
    const QString bundle = staging + (kind == Archive::NoBundleFolder ? "/Other" : "/Sonquill");
    QDir().mkpath(bundle);
    writeExecutable(bundle + "/sonquill", "#!/bin/sh\necho 2.5\n");
    testkit::writeFile(bundle + "/VERSION", "2.5\n");
    QDir().mkpath(bundle + "/lib");
    testkit::writeFile(bundle + "/lib/data.bin", QByteArray(3000, '\x5a'));

    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    // Four arguments so far. The cases that need names of their own replace the whole list with
    // six, and the size check below the switch tells the two apart.
    QStringList args{"-czf", archive, "-C", staging};
    switch (kind) {
    case Archive::NotTar:
        // Returned before tar is run, since tar would overwrite the text. The file is still signed
        // and served like a release, so the signature passes and the reading of the archive has to
        // refuse it.
        testkit::writeFile(archive, QByteArray("this is not an archive\n").repeated(50));
        return archive;
    case Archive::DotDot:
        // Unpacked, it would land beside the unpacking folder.
        testkit::writeFile(caseFolder + "/escaped", "outside\n");
        // P makes tar keep "../" in the stored name, which it otherwise strips. "../escaped" is
        // looked up from the staging folder and so finds the file in the folder above.
        args = QStringList{"-czPf", archive, "-C", staging, "Sonquill", "../escaped"};
        break;
    case Archive::Absolute:
        testkit::writeFile(caseFolder + "/absolute", "outside\n");
        // P keeps the leading slash as well, so the member carries the full path of a file outside
        // the unpacking folder.
        args = QStringList{"-czPf", archive, "-C", staging, "Sonquill", caseFolder + "/absolute"};
        break;
    case Archive::Symlink:
        // The link points at a folder that exists, the one holding the installed program, so
        // following it while unpacking would have a visible effect.
        QFile::link(testkit::homePath() + "/apps", bundle + "/apps");
        break;
    case Archive::Fifo:
        if (mkfifo(QFile::encodeName(bundle + "/pipe").constData(), 0600) != 0)
            qWarning("mkfifo failed");
        break;
    case Archive::HardLink:
        // With two names of one file in the archive, tar stores the second it meets as a hard link
        // member, whichever of the two that is.
        if (link(QFile::encodeName(bundle + "/VERSION").constData(),
                 QFile::encodeName(bundle + "/VERSION.link").constData())
            != 0)
            qWarning("link failed");
        break;
    default:
        break;
    }
    // True for the cases that kept the list from above: the bundle folder is then the single thing
    // packed, "Sonquill" or "Other".
    if (args.size() == 4)
        args << QFileInfo(bundle).fileName();
    // The empty path tells the caller that there is no archive. The reason has already been logged
    // by run.
    if (!run("/bin/tar", args))
        return QString();
    // What the archive would write outside is gone before the test: it must not come back.
    QFile::remove(caseFolder + "/escaped");
    QFile::remove(caseFolder + "/absolute");
    return archive;
}

QByteArray TestUpdateInstall::document(const QString& strVersion, const QString& strSignature,
                                       const QString& strImageUrl) const
{
    // The mac entries differ from the linux ones, and no reply is set for the dmg address. Taking
    // the wrong platform's entry would make the download or the signature check fail.
    QString xml = "<VersionInfo>\n  <current>" + strVersion + "</current>\n  <url><mac>"
                  + server->url("/files/Sonquill-2.5.dmg") + "</mac><linux>"
                  + (strImageUrl.isEmpty() ? server->url(imagePath) : strImageUrl)
                  + "</linux></url>\n  <changes>Faster.</changes>\n";
    // Null and empty are told apart on purpose: a null signature leaves the whole element out,
    // which is how the unsigned row is made. The line breaks and spaces around the text are part
    // of the test, as a valid signature has to pass with them.
    if (!strSignature.isNull())
        xml += "  <signature><mac>AAAA</mac><linux>\n    " + strSignature
               + "\n  </linux></signature>\n";
    return (xml + "</VersionInfo>\n").toUtf8();
}

QString TestUpdateInstall::signatureFor(const QString& strVersion, const QString& strFile) const
{
    // The signed text for version 2.5 is "2.5", a line feed and the hash in hex, with no line feed
    // after it. signedWithTheOpensslTool builds the same text with shell commands.
    return key.signBase64(strVersion.toUtf8() + '\n' + testkit::sha256Hex(strFile));
}

void TestUpdateInstall::serveSigned(const QString& strArchive)
{
    // The archive is hashed here and read in the next line. What happens to the local file
    // afterwards does not reach the server, so a test may delete it to free the disk.
    server->setReply(docPath, HttpReply::ok(document("2.5", signatureFor("2.5", strArchive))));
    server->setReply(imagePath, HttpReply::ok(testkit::readFile(strArchive), "application/gzip"));
}

QPointer<CheckUpdate> TestUpdateInstall::offer()
{
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath));
    // Set before the window is shown. authenticity puts another key in its place later, before the
    // installation starts.
    window->publicKey = key.publicKeyBase64();
    // The checker is pointed at the made-up program folder, so the running test program is not the
    // one being replaced.
    window->checker()->applicationBundle = appFolder;
    window->checker()->applicationExecutable = "sonquill";
    // One second lets the stalled row end quickly. It limits waiting for the server and does not
    // touch the time an installation may take.
    window->checker()->limits.transferTimeoutMs = 1000;
    // Both hooks capture this object and write to its lists, so the window must not outlive the
    // test. They stand in for starting a process and for the desktop.
    window->checker()->restartProgram = [this](qint64 nPid, const QString& strExecutable) {
        lstRestarts << qMakePair(nPid, strExecutable);
        return bRestartWorks;
    };
    window->checker()->openManually = [this](const QString& strPath) {
        lstOpened << strPath;
        return bOpenWorks;
    };
    window->show();
    // The warning shows what the window said instead of an offer. The window is returned even
    // then, and download refuses to go on because the state is not UpdateAvailable.
    if (!waitWhile(window, CheckUpdate::Checking)
        || window->state() != CheckUpdate::UpdateAvailable)
        qWarning("no offer: %s", window ? qPrintable(statusText(window)) : "window gone");
    return window;
}

bool TestUpdateInstall::download(const QPointer<CheckUpdate>& window)
{
    // Also covers a window that has gone, as the QPointer is null then.
    if (!window || window->state() != CheckUpdate::UpdateAvailable)
        return false;
    // The same Yes button accepts the offer here and confirms the installation later. What it does
    // depends on the state of the window.
    click(window, QDialogButtonBox::Yes);
    // Some downloads are of hundreds of megabytes, which a loaded machine writes slowly.
    return waitWhile(window, CheckUpdate::Downloading, 60000);
}

QPointer<CheckUpdate> TestUpdateInstall::installing(const QString& strArchive)
{
    serveSigned(strArchive);
    QPointer<CheckUpdate> window = offer();
    // True from download says that the downloading ended, not that it went well, so the state has
    // to be checked as well.
    if (!download(window) || window->state() != CheckUpdate::ReadyToInstall)
        return nullptr;
    click(window, QDialogButtonBox::Yes);
    // The state is read directly after the click, while the work is still going on. A window that
    // is already past Installing gives null, and the caller's QVERIFY reports it.
    return window->state() == CheckUpdate::Installing ? window : nullptr;
}

void TestUpdateInstall::verifyUntouched()
{
    // Contents are compared first and then modes and raw names. QVERIFY and QCOMPARE leave just
    // this helper when they fail, so a caller that goes on afterwards has to ask
    // QTest::currentTestFailed().
    QCOMPARE(snapshot(appFolder), installed);
    QCOMPARE(folderState(appFolder), installedState);
    QVERIFY(lstRestarts.isEmpty());
    // The Update folder may still hold the archive, so the check is for names beginning with
    // "install-" and not for an empty folder.
    for (const QString& entry : entries(updateFolder()))
        QVERIFY2(!entry.startsWith("install-"), qPrintable(entry));
    // Nothing of the attempt stays beside the program folder.
    for (const QByteArray& entry : rawEntries(QFile::encodeName(testkit::homePath() + "/apps")))
        QVERIFY2(!entry.startsWith('.'), entry.constData());
}

void TestUpdateInstall::verifyOffer(const QPointer<CheckUpdate>& window, const QString& reason)
{
    // The window may be in Installing for a while after the click, so the checks start once that
    // state has ended.
    QVERIFY(waitWhile(window, CheckUpdate::Installing));
    QVERIFY(window);
    QCOMPARE(window->state(), CheckUpdate::InstallFailed);
    const QString status = statusText(window);
    // The window shows rich text, so the reason is escaped: a path with "&" or "<" in it has to
    // appear as written.
    const QString expected = "Failed to install new version.<br>" + reason.toHtmlEscaped();
    // Beginning and end are checked separately. installFaults knows just the first words of some
    // reasons, since the rest comes from the system or a library, and this lets it pass a prefix.
    QVERIFY2(status.startsWith(expected), qPrintable(status));
    QVERIFY2(status.endsWith("<br>The downloaded release is kept at "
                             + window->checker()->imagePath().toHtmlEscaped()
                             + ": open it to install the new version by hand."),
             qPrintable(status));
    // Open comes on top of the usual buttons of a failed installation. After a failed signature
    // check, or once opening has failed, the tests expect the set without it.
    Controls offered = expectedControls(CheckUpdate::InstallFailed);
    offered.buttons |= QDialogButtonBox::Open;
    COMPARE_CONTROLS(window, offered);
    QVERIFY(buttons(window)->isVisible());
    QVERIFY(QFile::exists(window->checker()->imagePath()));
    // It waits to be read.
    settle();
    // The event loop has run by now, so a window that closed itself or opened the archive unasked
    // would be noticed here.
    QVERIFY(window && window->isVisible());
    QVERIFY(lstOpened.isEmpty());
    // The date is not stored while the user has yet to decide. archives checks that it is stored
    // after Open.
    QCOMPARE(storedDate(), QDate());
}

void TestUpdateInstall::fullFlow()
{
    const QString archive = makeArchive(Archive::Good);
    QVERIFY(!archive.isEmpty());
    serveSigned(archive);
    // A file of the same name left from an earlier download is never written into: the
    // download goes into a file of its own.
    QVERIFY(QDir().mkpath(updateFolder()));
    // Lies directly in the Update folder under the name the download will have, with contents that
    // cannot be mistaken for an archive.
    const QString left = updateFolder() + "/Sonquill-2.5.tar.gz";
    QVERIFY(testkit::writeFile(left, QByteArray(500000, 'j')));

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    QCOMPARE(window->state(), CheckUpdate::ReadyToInstall);
    QCOMPARE(statusText(window),
             QString("New version <b>2.5</b> is downloaded and ready to install."
                     "<br>Would you like to close program and install it?"));
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::ReadyToInstall));
    const QString image = window->checker()->imagePath();
    QCOMPARE(QFileInfo(image).fileName(), QString("Sonquill-2.5.tar.gz"));
    // Going up twice shows that the download sits exactly one folder below Update, in a folder of
    // its own, which is how it can have the same name as the file left there.
    QCOMPARE(QFileInfo(QFileInfo(image).absolutePath()).absolutePath(), updateFolder());
    QCOMPARE(testkit::readFile(image), testkit::readFile(archive));
    QCOMPARE(testkit::readFile(left), QByteArray(500000, 'j'));
    // Downloading alone does not store the date. It is stored once the release is installed.
    QCOMPARE(storedDate(), QDate());
    // The last request is the one for the image, as the document was fetched before it. Both path
    // and agent are checked on the image request, which is the one that goes to the address from
    // the document.
    const testkit::HttpRequest request = server->requests().last();
    QCOMPARE(request.path, imagePath.toUtf8());
    QCOMPARE(QString::fromLatin1(request.header("User-Agent")), CheckUpdate::getHttpUserAgent());

    // The second Yes: it agrees to the installation, and the signature is checked from here on.
    click(window, QDialogButtonBox::Yes);
    // The release is unpacked and copied beside the event loop: the window shows the first
    // step, and the program folder is still the old one.
    QCOMPARE(window->state(), CheckUpdate::Installing);
    QCOMPARE(statusText(window), QString("Installing... mounting image"));
    // Compared before the test waits for anything, to show that the click itself replaces nothing.
    QCOMPARE(snapshot(appFolder), installed);
    QVERIFY(waitGone(window));

    const QMap<QString, QByteArray> now = snapshot(appFolder);
    QCOMPARE(now.value("VERSION"), QByteArray("2.5\n"));
    QCOMPARE(now.value("sonquill"), QByteArray("x:#!/bin/sh\necho 2.5\n"));
    // The file is not in the release and still there, so the new folder is built from the old one
    // and not from the archive alone.
    QCOMPARE(now.value("settings.txt"), QByteArray("kept\n"));
    QCOMPARE(now.value("lib/data.bin"), QByteArray(3000, '\x5a'));
    // The download and its folder are gone, and the user's older file of the same name is the
    // single entry left.
    QCOMPARE(entries(updateFolder()), QStringList{"Sonquill-2.5.tar.gz"});
    QCOMPARE(testkit::readFile(left), QByteArray(500000, 'j'));
    QCOMPARE(storedDate(), QDate::currentDate());
    QCOMPARE(spyExit.count(), 1);
    QCOMPARE(lstRestarts.size(), 1);
    // The restart is asked to wait for this very process, so that the new program starts after the
    // old one has ended.
    QCOMPARE(lstRestarts[0].first, QCoreApplication::applicationPid());
    QCOMPARE(lstRestarts[0].second, appFolder + "/sonquill");
    QVERIFY(lstOpened.isEmpty());
}

void TestUpdateInstall::downloadFailures_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<QString>("imageUrl");  // empty: the served image
    QTest::addColumn<qint64>("imageLimit"); // 0: the default
    QTest::addColumn<QString>("detail");    // a text the status holds

    // 20000 bytes against the limit of 10000 in the two "too large" rows, and cut at 5000 in the
    // rows that break off.
    const QByteArray body(20000, 'b');
    const QString createFile = "<br>Failed to create file to save installation file.";
    const QString tooLarge = "<br>The installation file is too large.";
    const qint64 nDefault = 0;

    QTest::newRow("404") << HttpReply::error(404) << QString() << nDefault
                         << QString("server replied: Not Found");
    QTest::newRow("500") << HttpReply::error(500) << QString() << nDefault
                         << QString("server replied: Internal Server Error");
    HttpReply early = HttpReply::ok(body);
    // The reply announces 20000 bytes and the connection ends after 5000, so the length tells that
    // the file is incomplete.
    early.closeAfter = 5000;
    QTest::newRow("closed early") << early << QString() << nDefault << QString("Connection closed");
    HttpReply stall = HttpReply::ok(body);
    // The connection stays open without further bytes. The one second set in offer ends the wait.
    stall.stallAfter = 5000;
    QTest::newRow("stalled") << stall << QString() << nDefault
                             << QString("<br>The server did not answer in time.");
    HttpReply announced = HttpReply::ok(body);
    // Only 100 bytes are sent, far below the limit of 10000, so the refusal has to come from the
    // announced length of 20000.
    announced.stallAfter = 100;
    QTest::newRow("announced too large") << announced << QString() << qint64(10000) << tooLarge;
    HttpReply received = HttpReply::ok(body);
    // Without an announced length the size is known only by counting, so this row covers the check
    // on the bytes that have arrived.
    received.contentLength = false;
    QTest::newRow("received too large") << received << QString() << qint64(10000) << tooLarge;
    // The last four rows have addresses whose last part gives no usable file name: nothing, "..",
    // a name starting with a dot, and one that holds a backslash once "%5C" is decoded.
    QTest::newRow("address ending in a slash")
        << HttpReply::ok(body) << "/files/" << nDefault << createFile;
    QTest::newRow("address ending in ..")
        << HttpReply::ok(body) << "/files/.." << nDefault << createFile;
    QTest::newRow("hidden file") << HttpReply::ok(body) << "/files/.profile" << nDefault
                                 << createFile;
    QTest::newRow("backslash") << HttpReply::ok(body) << "/files/a%5Cb.tar" << nDefault
                               << createFile;
}

void TestUpdateInstall::downloadFailures()
{
    QFETCH(HttpReply, reply);
    QFETCH(QString, imageUrl);
    QFETCH(qint64, imageLimit);
    QFETCH(QString, detail);

    const QString url = server->url(imageUrl.isEmpty() ? imagePath : imageUrl);
    // "AAAA" is no valid signature, but it is not looked at while downloading, so it cannot be
    // what makes these rows fail.
    server->setReply(docPath, HttpReply::ok(document("2.5", "AAAA", url)));
    server->setReply(imagePath, reply);
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    // Set between the offer and the download, since the limit has to be in place before the first
    // byte of the image. Zero in the table leaves the default.
    if (imageLimit > 0)
        window->checker()->limits.maxImageBytes = imageLimit;
    QVERIFY(download(window));

    QCOMPARE(window->state(), CheckUpdate::DownloadFailed);
    const QString status = statusText(window);
    QVERIFY2(status.startsWith("Failed to download new version.<br>"), qPrintable(status));
    QVERIFY2(status.contains(detail), qPrintable(status));
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::DownloadFailed));
    // The folder for the attempt is removed with it, and not just the partial file.
    QCOMPARE(entries(updateFolder()), QStringList());
    QCOMPARE(entries(caseFolder), QStringList());
    // The Update folder itself stays. An address such as "/files/.." would show here if it had led
    // to a file next to that folder.
    QCOMPARE(entries(dataFolderPath()), QStringList{"Update"});
    QCOMPARE(storedDate(), QDate());

    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    QCOMPARE(storedDate(), QDate());
    verifyUntouched();
}

void TestUpdateInstall::authenticity_data()
{
    QTest::addColumn<int>("signature"); // what is served as the signature, below
    QTest::addColumn<int>("publicKey"); // which key the window holds, below
    QTest::addColumn<bool>("flipByte"); // the served image differs in one byte

    // The test function switches on the plain numbers, as these names are local to this function.
    // Valid is 0 and HashOnly 6, Ours is 0 and X25519 5: a value added in the middle shifts the
    // cases there.
    enum { Valid, None, BadBase64, Short, OtherKey, OtherVersion, HashOnly };
    enum { Ours, Empty, Garbage, Trailing, Ed448, X25519 };
    QTest::newRow("unsigned") << int(None) << int(Ours) << false;
    QTest::newRow("bad base64") << int(BadBase64) << int(Ours) << false;
    QTest::newRow("63-byte signature") << int(Short) << int(Ours) << false;
    QTest::newRow("signed by another key") << int(OtherKey) << int(Ours) << false;
    QTest::newRow("one byte flipped") << int(Valid) << int(Ours) << true;
    QTest::newRow("signed for another version") << int(OtherVersion) << int(Ours) << false;
    QTest::newRow("the hash alone signed") << int(HashOnly) << int(Ours) << false;
    QTest::newRow("no key") << int(Valid) << int(Empty) << false;
    QTest::newRow("key not DER") << int(Valid) << int(Garbage) << false;
    QTest::newRow("key with trailing bytes") << int(Valid) << int(Trailing) << false;
    QTest::newRow("Ed448 key") << int(Valid) << int(Ed448) << false;
    QTest::newRow("X25519 key") << int(Valid) << int(X25519) << false;
}

void TestUpdateInstall::authenticity()
{
    QFETCH(int, signature);
    QFETCH(int, publicKey);
    QFETCH(bool, flipByte);

    const QString archive = makeArchive(Archive::Good);
    QVERIFY(!archive.isEmpty());
    const QByteArray hash = testkit::sha256Hex(archive);
    // The text a correct signature covers. The spoiled variants below each depart from it, or from
    // the way it is signed, in one respect.
    const QByteArray text = "2.5\n" + hash;
    QString served;
    switch (signature) {
    case 0:
        served = key.signBase64(text);
        break;
    case 1:
        // A null string, which makes document leave the signature element out.
        served = QString();
        break;
    case 2:
        // "*" and "!" do not belong to the base64 alphabet. A complete signature follows them, so
        // a decoder that passes over bad characters would not be stopped by a missing signature.
        served = "not*base64!" + key.signBase64(text);
        break;
    case 3:
        // An Ed25519 signature has 64 bytes. With 63 the text is still proper base64, so the
        // length is what has to be noticed.
        served = QString::fromLatin1(key.sign(text).left(63).toBase64());
        break;
    case 4:
        served = SigningKey::generate().signBase64(text);
        break;
    case 5:
        // A real signature by the right key over the right file, but for 2.4.9 while the document
        // offers 2.5. It fails because the version is part of the signed text.
        served = key.signBase64("2.4.9\n" + hash);
        break;
    case 6:
        // The same protection from the other side: the hash alone is signed, without a version.
        served = key.signBase64(hash);
        break;
    }
    QString keyText;
    switch (publicKey) {
    case 0:
        keyText = key.publicKeyBase64();
        break;
    case 1:
        keyText = QString();
        break;
    case 2:
        keyText = "AAAAAAAAAAAA";
        break;
    case 3:
        // The key itself is complete and correct, with one zero byte after it. Reading the key has
        // to end exactly at the end of the data.
        keyText = QString::fromLatin1((key.publicKeyDer() + '\0').toBase64());
        break;
    case 4:
        // Ed448 is a signature scheme too, and X25519 in the next case is for key exchange. Both
        // are well-formed public keys of the wrong type.
        keyText = SigningKey::generate(SigningKey::Ed448).publicKeyBase64();
        break;
    case 5:
        keyText = SigningKey::generate(SigningKey::X25519).publicKeyBase64();
        break;
    }
    QByteArray image = testkit::readFile(archive);
    // One bit in the middle changes and the length stays the same, while the signature still
    // belongs to the unchanged file. Nothing but the hash can reveal it.
    if (flipByte)
        image[image.size() / 2] = char(image[image.size() / 2] ^ 0x01);
    server->setReply(docPath, HttpReply::ok(document("2.5", served)));
    server->setReply(imagePath, HttpReply::ok(image));

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    // Replaces the key that offer put in. The checks further down show that this takes effect at
    // the installation.
    window->publicKey = keyText;
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    // A wrong signature does not stop the download: the window still offers to install, and the
    // check comes after the Yes.
    QCOMPARE(window->state(), CheckUpdate::ReadyToInstall);
    click(window, QDialogButtonBox::Yes);
    QVERIFY(waitWhile(window, CheckUpdate::Installing));

    QCOMPARE(window->state(), CheckUpdate::InstallFailed);
    QCOMPARE(statusText(window), QString("Failed to install new version.<br>The downloaded file "
                                         "failed the authenticity check and was deleted."));
    // There is no Open button here. A file that fails this check is deleted and not offered for
    // installing by hand, unlike an archive that merely cannot be installed in place.
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::InstallFailed));
    QVERIFY(buttons(window)->isVisible());
    QCOMPARE(entries(updateFolder()), QStringList());
    QVERIFY(lstOpened.isEmpty());
    QCOMPARE(spyExit.count(), 0);
    QCOMPARE(storedDate(), QDate());
    verifyUntouched();

    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    QCOMPARE(spyExit.count(), 0);
    QCOMPARE(storedDate(), QDate());
}

void TestUpdateInstall::archives_data()
{
    QTest::addColumn<Archive>("kind");
    // The same words are expected in the log after "Update: " and in the window after its
    // introduction, so one column serves both.
    QTest::addColumn<QString>("refusal"); // what the log says
    QTest::newRow("signed, but not an archive")
        << Archive::NotTar << "the installation file is not a readable archive";
    QTest::newRow("no folder of the program")
        << Archive::NoBundleFolder << "the archive holds no folder Sonquill";
    QTest::newRow("../ member") << Archive::DotDot << "archive member name leaves the folder";
    QTest::newRow("absolute member")
        << Archive::Absolute << "archive member name leaves the folder";
    // The letter names the member type that was refused: l for a symbolic link, p for a FIFO, h
    // for a hard link.
    QTest::newRow("symbolic link") << Archive::Symlink << "archive member of type l refused";
    QTest::newRow("FIFO") << Archive::Fifo << "archive member of type p refused";
    QTest::newRow("hard link") << Archive::HardLink << "archive member of type h refused";
}

void TestUpdateInstall::archives()
{
    QFETCH(Archive, kind);
    QFETCH(QString, refusal);
    const QString archive = makeArchive(kind);
    QVERIFY(!archive.isEmpty());
    serveSigned(archive);

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    // Has to stand before the click that causes the message. It also makes the row fail if the
    // message does not come.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Update: " + refusal));
    click(window, QDialogButtonBox::Yes);
    verifyOffer(window, "The release cannot be installed in place: " + refusal + ".");
    // The checks inside verifyOffer return only from there, so without this the row would go on
    // with a window in an unknown state.
    if (QTest::currentTestFailed())
        return;
    click(window, QDialogButtonBox::Open);
    QVERIFY(waitGone(window));

    // Not installed: the image goes to the user, who may install it by hand.
    const QString image = updateFolder() + "/Sonquill-2.5.tar.gz";
    // The path is directly in Update, no longer in the folder of its own that the download had:
    // the archive has been moved to a place that stays.
    QCOMPARE(lstOpened, QStringList{image});
    QCOMPARE(entries(updateFolder()), QStringList{"Sonquill-2.5.tar.gz"});
    QCOMPARE(testkit::readFile(image), testkit::readFile(archive));
    QCOMPARE(spyExit.count(), 1);
    QCOMPARE(storedDate(), QDate::currentDate());
    verifyUntouched();
    // Where "../escaped" would land depends on how deep the unpacking folder lies, so both levels
    // above are checked.
    QVERIFY(!QFile::exists(updateFolder() + "/escaped"));
    QVERIFY(!QFile::exists(dataFolderPath() + "/escaped"));
    // makeArchive removed the two originals after packing, so a file found here could only have
    // come out of the archive.
    QVERIFY(!QFile::exists(caseFolder + "/absolute"));
    QVERIFY(!QFile::exists(caseFolder + "/escaped"));
}

void TestUpdateInstall::installFaults_data()
{
    QTest::addColumn<Fault>("fault");
    // Where the text ends in a colon and a space, the cause given by the system or the library
    // follows, so it is compared as a beginning.
    QTest::addColumn<QString>("refusal"); // the start of what the log says after "Update: "

    QTest::newRow("disk full: the release is larger than the space allowed")
        << Fault::PastSizeCap << "the archive unpacks to more than 100000 bytes";
    QTest::newRow("zstd archive expanding past the space allowed")
        << Fault::ZstdPastSizeCap << "the archive unpacks to more than 1000000 bytes";
    QTest::newRow("more members than allowed")
        << Fault::TooManyMembers << "the archive holds more than 50 members";
    QTest::newRow("sparse member") << Fault::Sparse << "archive member is sparse";
    QTest::newRow("file named like a folder")
        << Fault::FileNamedLikeFolder << "archive member is a file named like a folder";
    QTest::newRow("pax mtime 2^62 and a .. name, TAR_OPTIONS=-P")
        << Fault::HugeMtimeDotDot << "archive member name leaves the folder";
    QTest::newRow("a folder of the old release is a file in the new one")
        << Fault::FileOverFolder << "the release cannot be unpacked: ";
    QTest::newRow("name that is no UTF-8, then a FIFO")
        << Fault::NonUtf8ThenFifo << "archive member of type p refused";
    QTest::newRow("archive cut short") << Fault::CutShort << "the archive is damaged: ";
    QTest::newRow("no program in the new folder")
        << Fault::NoProgram << "the new program folder holds no program sonquill";
    QTest::newRow("unreadable file in the program folder")
        << Fault::UnreadableInOldFolder << "the program folder cannot be copied: ";
    QTest::newRow("a member deeper than the copy can follow")
        << Fault::TooDeep << "archive member is more than 256 folders deep";
}

// Each fault is found before the program folder is touched: the folder stays byte for byte
// as it was, nothing of the attempt is left, and the archive goes to the user.
void TestUpdateInstall::installFaults()
{
    QFETCH(Fault, fault);
    QFETCH(QString, refusal);

    // A good release to start with. Most cases add to it the one member that must not pass, so
    // nothing else can be the cause of the refusal.
    QList<Member> members = releaseMembers();
    Compression compression = Compression::Gzip;
    // A copy of the default limits. A case lowers the one it is about, and both are written to the
    // window's checker later, which leaves the other at its default.
    UpdateChecker::Limits limits;
    switch (fault) {
    case Fault::PastSizeCap:
        // Stands for a disk too small for the release: two files of 70 000 bytes.
        members << fileMember("Sonquill/a.bin", QByteArray(70000, 'a'))
                << fileMember("Sonquill/b.bin", QByteArray(70000, 'b'));
        // Either file alone fits into 100000 bytes, and the two together make 140000. The row
        // shows that the sizes are added up over the members.
        limits.maxUnpackedBytes = 100000;
        break;
    case Fault::ZstdPastSizeCap:
        // 8 MiB of zeros, 8388608 bytes, which compress to very little. The cap of 1000000 has to
        // be applied to what comes out and not to the size of the archive.
        members << fileMember("Sonquill/zeros.bin", QByteArray(8 << 20, '\0'));
        compression = Compression::Zstd;
        limits.maxUnpackedBytes = 1000000;
        break;
    case Fault::TooManyMembers:
        // Sixty empty files on top of the five members of the release make 65, past the limit of
        // 50, while hardly any bytes are unpacked.
        for (int n = 0; n < 60; ++n)
            members << fileMember("Sonquill/many/" + QByteArray::number(n), "");
        limits.maxMembers = 50;
        break;
    case Fault::Sparse: {
        Member sparse = fileMember("Sonquill/huge.bin", QByteArray(4096, 's'));
        // The member claims 1 TiB with its 4096 bytes of data at the very end, so the archive
        // stays small while the file it describes is huge.
        sparse.size = qint64(1) << 40;
        sparse.sparseAt = sparse.size - 4096;
        members << sparse;
        break;
    }
    case Fault::FileNamedLikeFolder:
        // The release already has the folder "Sonquill/lib/". This is a member of the same name
        // that is a regular file with contents.
        members << fileMember("Sonquill/lib/", "data");
        break;
    case Fault::HugeMtimeDotDot: {
        // From "Sonquill/" two steps up lead out of the unpacking folder. The name is unusual
        // enough to be searched for under the whole HOME at the end.
        Member escape = fileMember("Sonquill/../../pwn z", "pwned\n");
        escape.mtime = qint64(1) << 62;
        members << escape;
        // GNU tar reads this variable, and -P would make it keep "../" in names. The refusal must
        // not depend on what the environment says.
        qputenv("TAR_OPTIONS", "-P");
        break;
    }
    case Fault::FileOverFolder:
        // The new release has a plain file where the old one has a folder with something in it.
        // The copy of the old folder is in the way when the member is unpacked.
        QVERIFY(QDir().mkpath(appFolder + "/doc"));
        QVERIFY(testkit::writeFile(appFolder + "/doc/readme", "old\n"));
        members << fileMember("Sonquill/doc", "new\n");
        break;
    case Fault::NonUtf8ThenFifo: {
        // This member is acceptable and comes before the FIFO, so a file whose name is no UTF-8
        // may already be unpacked when the refusal comes. The clean-up then has to remove it by
        // its bytes.
        members << fileMember("Sonquill/\xff\xfe name.bin", "bytes\n");
        Member fifo;
        fifo.name = "Sonquill/pipe";
        fifo.type = Member::Fifo;
        members << fifo;
        break;
    }
    case Fault::CutShort:
        members << fileMember("Sonquill/noise.bin", testkit::makeImage(QSize(300, 300), "BMP", 7));
        break;
    case Fault::NoProgram:
        members = {folderMember("Sonquill/"), fileMember("Sonquill/VERSION", "2.5\n")};
        // The new folder starts as a copy of the old one, so the old program would be carried over
        // and hide that the release has none. It is removed from the installed folder as well.
        QVERIFY(QFile::remove(appFolder + "/sonquill"));
        break;
    case Fault::TooDeep:
        // 300 folders inside each other, against the limit of 256 named in the message.
        members << fileMember("Sonquill/" + QByteArray("d/").repeated(300) + "deep.txt", "x\n");
        break;
    case Fault::UnreadableInOldFolder:
        // Root can read the file whatever its mode is, so the copy would succeed and there would
        // be no fault to test.
        if (geteuid() == 0)
            QSKIP("root reads a file without read permission");
        QVERIFY(testkit::writeFile(appFolder + "/secret", "mine\n"));
        QVERIFY(QFile::setPermissions(appFolder + "/secret", QFileDevice::Permissions()));
        break;
    }
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, members, compression));
    if (fault == Fault::CutShort) {
        QFile file(archive);
        // Half of the file is cut off before it is signed, so the signature fits the damaged
        // archive and the reading has to find the damage.
        QVERIFY(file.resize(file.size() / 2));
    }
    // Some cases have added to the program folder or removed from it, so the reference is taken
    // again after the switch and before the update starts.
    installed = snapshot(appFolder);
    installedState = folderState(appFolder);
    serveSigned(archive);

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    window->checker()->limits.maxUnpackedBytes = limits.maxUnpackedBytes;
    window->checker()->limits.maxMembers = limits.maxMembers;
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    // A pattern and not a plain text, since the end of some messages is not known here. The anchor
    // keeps the refusal at the start, right after "Update: ".
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Update: " + QRegularExpression::escape(refusal)));
    click(window, QDialogButtonBox::Yes);
    // Passed without a closing full stop, because verifyOffer compares it as a beginning and more
    // text may follow.
    verifyOffer(window, "The release cannot be installed in place: " + refusal);
    if (QTest::currentTestFailed())
        return;
    click(window, QDialogButtonBox::Open);
    QVERIFY(waitGone(window));
    qunsetenv("TAR_OPTIONS");
    QFile::setPermissions(appFolder + "/secret", QFile::ReadOwner | QFile::WriteOwner);

    const QString image = updateFolder() + "/Sonquill-2.5.tar.gz";
    QCOMPARE(lstOpened, QStringList{image});
    QCOMPARE(entries(updateFolder()), QStringList{"Sonquill-2.5.tar.gz"});
    QCOMPARE(spyExit.count(), 1);
    verifyUntouched();
    // Stricter than the check for hidden names in verifyUntouched: nothing at all may stand beside
    // the program folder.
    QCOMPARE(rawEntries(QFile::encodeName(testkit::homePath() + "/apps")),
             QList<QByteArray>{"Sonquill"});
    // Searches the whole HOME, since a name with ".." in it could land at different levels
    // depending on where the unpacking happens.
    QDirIterator it(testkit::homePath(), QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(it.next().indexOf("pwn") < 0, qPrintable(it.filePath()));
}

void TestUpdateInstall::installReplaces_data()
{
    // Three forms: "name -> target" makes a link, "name 0555" changes the mode of something made
    // by an earlier entry, and anything else is a file holding "old\n".
    QTest::addColumn<QList<QByteArray>>("before"); // entries put into the program folder
    QTest::addColumn<int>("extra");                // which members the release adds, below
    QTest::addColumn<QList<QByteArray>>("after");  // "name mode" or "name -> target"
    QTest::addColumn<int>("mask");                 // the umask while it installs

    // The test function uses the numbers: 1 adds a folder, 2 adds members without permissions, 3
    // adds a file to lib. 0 leaves the release as it is.
    enum { None, DocFolder, Unreadable, LibFile };
    using Names = QList<QByteArray>;
    QTest::newRow("the converter's link and the user's files stay")
        << Names{"ffmpeg -> /usr/bin/ffmpeg", "mine/notes.txt"} << int(None)
        << Names{"ffmpeg -> /usr/bin/ffmpeg", "mine/notes.txt 100644", "VERSION 100644"} << 022;
    QTest::newRow("a file of the old release is a folder in the new one")
        << Names{"doc"} << int(DocFolder) << Names{"doc 40755", "doc/index.txt 100644"} << 022;
    // The members have mode 0 in the archive. They come out as 0700 for the folder and 0400 for
    // the files, so the owner can still read them and the next update can copy them.
    QTest::newRow("the release holds an unreadable file and folder")
        << Names{} << int(Unreadable)
        << Names{"locked 40700", "locked/inside.txt 100400", "sealed.txt 100400"} << 022;
    // The order matters: the file goes into lib first, and then lib loses its write permission.
    // Afterwards lib has the release's mode and still holds the old file beside the new one.
    QTest::newRow("an earlier release left a read-only folder")
        << Names{"lib/old.bin", "lib 0555"} << int(LibFile)
        << Names{"lib 40755", "lib/old.bin 100644", "lib/new.bin 100644"} << 022;
    QTest::newRow("a name in the program folder is no UTF-8")
        << Names{"\xff\xfe old.txt"} << int(None) << Names{"\xff\xfe old.txt 100644"} << 022;
    // Root updating a shared install: the release's bits, not the umask's.
    QTest::newRow("umask 077")
        << Names{"mine/notes.txt"} << int(DocFolder)
        << Names{"sonquill 100755",      "VERSION 100644", "lib 40755",
                 "lib/data.bin 100644",  "doc 40755",      "doc/index.txt 100644",
                 "mine/notes.txt 100644"}
        << 077;
}

// A release put over a copy of the program folder and swapped in whole: what it does not
// name stays, folders come out usable, and neither the old folder nor the attempt is left.
void TestUpdateInstall::installReplaces()
{
    QFETCH(QList<QByteArray>, before);
    QFETCH(int, extra);
    QFETCH(QList<QByteArray>, after);
    QFETCH(int, mask);

    // Fixed for the set-up, so that the files made below have the modes the table expects. The
    // guard puts the old value back on whatever path the function is left, as the umask belongs to
    // the whole process.
    const mode_t maskBefore = umask(022);
    const auto restoreMask = qScopeGuard([maskBefore] { umask(maskBefore); });
    const QByteArray app = QFile::encodeName(appFolder);
    for (const QByteArray& entry : before) {
        if (entry.contains(" -> ")) {
            // "ffmpeg -> /usr/bin/ffmpeg" splits into the name, the arrow and the target, so
            // neither side may hold a space.
            const QList<QByteArray> parts = entry.split(' ');
            QCOMPARE(symlink(parts[2].constData(), (app + '/' + parts[0]).constData()), 0);
        } else if (entry.endsWith(" 0555")) {
            QCOMPARE(chmod((app + '/' + entry.left(entry.indexOf(' '))).constData(), 0555), 0);
        } else {
            // By bytes: a name that is no UTF-8 would not come back from a QString.
            const QByteArray path = app + '/' + entry;
            // The result is ignored, because the parent often exists already. One level is made,
            // so an entry can lie at most one new folder deep.
            mkdir(path.left(path.lastIndexOf('/')).constData(), 0755);
            const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY2(fd >= 0, path.constData());
            QCOMPARE(write(fd, "old\n", 4), ssize_t(4));
            close(fd);
        }
    }
    QList<Member> members = releaseMembers();
    switch (extra) {
    case 1:
        members << folderMember("Sonquill/doc/") << fileMember("Sonquill/doc/index.txt", "new\n");
        break;
    case 2:
        // The zero is the mode stored in the archive for these members, so nobody would have
        // access if it were taken over as it is.
        members << folderMember("Sonquill/locked/", 0)
                << fileMember("Sonquill/locked/inside.txt", "in\n", 0)
                << fileMember("Sonquill/sealed.txt", "sealed\n", 0);
        break;
    case 3:
        members << fileMember("Sonquill/lib/new.bin", "new\n");
        break;
    }
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, members));
    serveSigned(archive);

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));
    // Set after the download and just before the installation, so the mask is in force while the
    // new folder is built. It goes back to 022 once the window is gone.
    umask(mode_t(mask));
    click(window, QDialogButtonBox::Yes);
    QVERIFY(waitGone(window));
    umask(022);

    QCOMPARE(lstOpened, QStringList());
    QCOMPARE(lstRestarts.size(), 1);
    QCOMPARE(lstRestarts[0].second, appFolder + "/sonquill");
    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    QCOMPARE(testkit::readFile(appFolder + "/settings.txt"), QByteArray("kept\n"));
    for (const QByteArray& expected : after) {
        const int arrow = expected.indexOf(" -> ");
        // The last space is taken, since a name may have a space of its own: "\xff\xfe old.txt
        // 100644" gives the name "\xff\xfe old.txt" and the value "100644".
        const int space = arrow >= 0 ? arrow : int(expected.lastIndexOf(' '));
        const QByteArray path = app + '/' + expected.left(space);
        // Skips the separator: four characters for " -> ", one for a space.
        const QByteArray value = expected.mid(space + (arrow >= 0 ? 4 : 1));
        struct stat st;
        QVERIFY2(lstat(path.constData(), &st) == 0, path.constData());
        if (arrow >= 0) {
            char target[4096];
            const ssize_t n = readlink(path.constData(), target, sizeof target);
            QCOMPARE(QByteArray(target, n > 0 ? int(n) : 0), value);
        } else {
            // The value is read as octal and compared with the whole mode, type bits included.
            // 40755 is a folder and 100644 a regular file, so a wrong type fails as well as a
            // wrong permission.
            const mode_t wanted = mode_t(value.toUInt(nullptr, 8));
            QCOMPARE(QByteArray::number(st.st_mode, 8), QByteArray::number(wanted, 8));
        }
    }
    // The old folder and the attempt's folder are gone even where the old one held a read-only
    // folder.
    QCOMPARE(rawEntries(QFile::encodeName(testkit::homePath() + "/apps")),
             QList<QByteArray>{"Sonquill"});
    QCOMPARE(entries(updateFolder()), QStringList());
}

// The bytes that passed the signature check are the bytes unpacked, whatever is renamed
// over the download once it was checked.
void TestUpdateInstall::verifiedBytesAreInstalled()
{
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, releaseMembers()));
    QList<Member> unsigned_ = releaseMembers();
    // Replaces the VERSION member of the good list by its index. The archive made from it is as
    // readable as the signed one, so just the signature tells them apart.
    unsigned_[2] = fileMember("Sonquill/VERSION", "evil\n");
    const QString other = caseFolder + "/other.tar.gz";
    QVERIFY(writeArchive(other, unsigned_));
    serveSigned(archive);

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));
    const QString image = window->checker()->imagePath();
    bool bSwapped = false;
    connect(window->checker(), &UpdateChecker::stateChanged, this, [&](UpdateChecker::State state) {
        // The flag lets the exchange happen once, should the signal come again with the same
        // state.
        if (state == UpdateChecker::Installing && !bSwapped)
            bSwapped = QFile::copy(other, image + ".new")
                       && rename(QFile::encodeName(image + ".new").constData(),
                                 QFile::encodeName(image).constData())
                              == 0;
    });
    click(window, QDialogButtonBox::Yes);
    QVERIFY(waitGone(window));
    // Makes sure that the exchange took place. Without it the test could pass just because the
    // copy or the rename had failed.
    QVERIFY(bSwapped);
    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    QCOMPARE(lstRestarts.size(), 1);
}

// The folder of an attempt that died with its program goes at the next installation; one
// that another running installation holds, and other hidden entries, stay.
void TestUpdateInstall::leftAttemptsGo()
{
    const QString apps = testkit::homePath() + "/apps";
    // Two leftovers of the same shape. A has nobody holding it, and B will be locked further down
    // to play a running installation.
    QVERIFY(QDir().mkpath(apps + "/.Sonquill-update-AAAAAA/Sonquill"));
    QVERIFY(testkit::writeFile(apps + "/.Sonquill-update-AAAAAA/.lock", QByteArray()));
    QVERIFY(testkit::writeFile(apps + "/.Sonquill-update-AAAAAA/Sonquill/sonquill", "old\n"));
    QVERIFY(QDir().mkpath(apps + "/.Sonquill-update-BBBBBB/Sonquill"));
    QVERIFY(testkit::writeFile(apps + "/.Sonquill-update-BBBBBB/.lock", QByteArray()));
    // Begins like the leftovers but does not have "update" and six characters after it, so it is
    // somebody else's file and has to stay.
    QVERIFY(testkit::writeFile(apps + "/.Sonquill-mine", "kept\n"));
    const int fdHeld = open(QFile::encodeName(apps + "/.Sonquill-update-BBBBBB").constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fdHeld >= 0);
    // The lock is on the folder itself and not on the .lock file in it. flock() belongs to the
    // opened file, so the installer conflicts with it even though it runs in the same process.
    QCOMPARE(flock(fdHeld, LOCK_EX | LOCK_NB), 0);

    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, releaseMembers()));
    serveSigned(archive);
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));
    click(window, QDialogButtonBox::Yes);
    QVERIFY(waitGone(window));
    // Closing releases the lock, so it waits until the installation is over. Earlier, the folder
    // would have been free to be removed.
    close(fdHeld);

    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    QCOMPARE(rawEntries(QFile::encodeName(apps)),
             (QList<QByteArray>{".Sonquill-mine", ".Sonquill-update-BBBBBB", "Sonquill"}));
}

// A member whose path is longer than PATH_MAX is unpacked, and the program folder that holds
// it is copied and removed by later updates like any other.
void TestUpdateInstall::pathsPastPathMax()
{
    QByteArray deep = "Sonquill";
    // Seventeen names of 250 characters, each below the usual 255 for one name. With the slashes,
    // "Sonquill" and "/deep.txt" that makes 8 + 17 * 251 + 9 = 4284 bytes, more than the 4096 of
    // PATH_MAX.
    for (int n = 0; n < 17; ++n)
        deep += '/' + QByteArray(250, char('a' + n));
    deep += "/deep.txt";
    QVERIFY(deep.size() > PATH_MAX);
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, releaseMembers() << fileMember(deep, "deep\n")));
    serveSigned(archive);
    // The file at the end of the path, read folder by folder.
    const auto readDeep = [&] {
        const QList<QByteArray> parts = deep.split('/');
        int fd = open(QFile::encodeName(testkit::homePath() + "/apps").constData(),
                      O_RDONLY | O_DIRECTORY);
        // Opens one name at a time relative to the folder before it, since open() refuses a path
        // of this length as a whole. The last part is the file, so it is opened without
        // O_DIRECTORY.
        for (int indx = 0; fd >= 0 && indx < parts.size(); ++indx) {
            const int next = openat(fd, parts[indx].constData(),
                                    indx + 1 < parts.size() ? O_RDONLY | O_DIRECTORY : O_RDONLY);
            // The parent is closed as soon as the next level is open. If a step fails, fd becomes
            // -1, the loop ends and the result is empty, which the comparison reports.
            close(fd);
            fd = next;
        }
        char buffer[16] = {};
        const ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
        if (fd >= 0)
            close(fd);
        return QByteArray(buffer, n > 0 ? int(n) : 0);
    };

    // The first round unpacks the long path. In the second the program folder already holds it, so
    // it has to be copied into the new folder and removed with the old one.
    for (int nUpdate = 0; nUpdate < 2; ++nUpdate) {
        QPointer<CheckUpdate> window = offer();
        QVERIFY(window);
        QVERIFY(download(window));
        click(window, QDialogButtonBox::Yes);
        QVERIFY(waitGone(window));
        QCOMPARE(lstOpened, QStringList());
        // The list is not cleared between the rounds, so the count grows to 1 and then 2.
        QCOMPARE(lstRestarts.size(), nUpdate + 1);
        QCOMPARE(readDeep(), QByteArray("deep\n"));
        QCOMPARE(testkit::readFile(appFolder + "/settings.txt"), QByteArray("kept\n"));
        QCOMPARE(rawEntries(QFile::encodeName(testkit::homePath() + "/apps")),
                 QList<QByteArray>{"Sonquill"});
    }
}

// What of the old folder cannot be removed after the swap (a file that may not be changed,
// as a folder of root's would be for a user) stays in the attempt's folder; every later
// update tries again, and each says what is left and why, promising nothing.
void TestUpdateInstall::unremovableOldFolderGoesLater()
{
    // Not const, because the file moves with the old folder and the path is set again below. The
    // lambda holds it by reference and so works on the file's present place.
    QByteArray stuck = QFile::encodeName(appFolder + "/stuck/file");
    QVERIFY(QDir().mkpath(appFolder + "/stuck"));
    QVERIFY(testkit::writeFile(appFolder + "/stuck/file", "old\n"));
    const auto setImmutable = [&](bool bOn) { return markImmutable(stuck, bOn); };
    if (!setImmutable(true))
        QSKIP("this file system or user may not mark a file immutable");
    // Declared after the path it uses and after the flag is known to work. A file left immutable
    // would defeat the clean-up and the next row's init.
    const auto clear = qScopeGuard([&] { setImmutable(false); });

    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, releaseMembers()));
    serveSigned(archive);
    const QString apps = testkit::homePath() + "/apps";
    const auto update = [&] {
        QPointer<CheckUpdate> window = offer();
        if (download(window))
            click(window, QDialogButtonBox::Yes);
        // Tells whether the window closed by itself, as it does after a successful installation. A
        // release that went wrong keeps its window open.
        return waitGone(window);
    };

    // The \1 stands for the folder matched at the start, so the path in brackets has to lie in the
    // same attempt's folder that the message names.
    const QRegularExpression saidLeft(
        "^Update: (" + QRegularExpression::escape(apps)
        + "/\\.Sonquill-update-\\w{6}) is left on the disk and cannot be removed now \\(\\1"
          "/previous/stuck/file: Operation not permitted\\); later updates try again, or remove it "
          "by hand$");
    // Given again before the second update, as one call covers one message. The third update is
    // expected to have nothing to report.
    QTest::ignoreMessage(QtWarningMsg, saidLeft);
    QVERIFY(update());
    QCOMPARE(lstRestarts.size(), 1);
    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    const QList<QByteArray> left = rawEntries(QFile::encodeName(apps));
    // The program folder and the one attempt's folder that could not be removed, which sorts first
    // because of its dot.
    QCOMPARE(left.size(), 2);
    QVERIFY(left[0].startsWith(".Sonquill-update-"));
    // The file went with the old folder; its copy in the new one is an ordinary file.
    stuck = QFile::encodeName(apps) + '/' + left[0] + "/previous/stuck/file";
    QCOMPARE(testkit::readFile(QFile::decodeName(stuck)), QByteArray("old\n"));

    QTest::ignoreMessage(QtWarningMsg, saidLeft);
    QVERIFY(update());
    QCOMPARE(lstRestarts.size(), 2);
    // The same two names as before: the second update cleaned up after itself, and its try at the
    // old leftover failed again.
    QCOMPARE(rawEntries(QFile::encodeName(apps)), left);

    // From here on the leftover can be removed, and the next update is the one to do it.
    QVERIFY(setImmutable(false));
    QVERIFY(update());
    QCOMPARE(lstRestarts.size(), 3);
    QCOMPARE(rawEntries(QFile::encodeName(apps)), QList<QByteArray>{"Sonquill"});
    // The user's file was carried along through three updates, while its locked original was
    // waiting to be removed.
    QCOMPARE(testkit::readFile(appFolder + "/stuck/file"), QByteArray("old\n"));
}

// Closing the window stops the installation without waiting for it: the installation ends
// at its next block on its own thread, and then the program folder is the old one or the new
// one, whole, and nothing of the attempt or the download is left.
void TestUpdateInstall::closedWhileInstalling()
{
    QList<Member> members = releaseMembers();
    // 200 files of 20000 bytes, 4 MB in all, give the installation enough to do that the close is
    // likely to fall in the middle of it.
    for (int n = 0; n < 200; ++n)
        members << fileMember("Sonquill/many/" + QByteArray::number(n), QByteArray(20000, 'm'));
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(writeArchive(archive, members));

    QPointer<CheckUpdate> window = installing(archive);
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QElapsedTimer clock;
    // Measures the closing alone. The window has to be gone within a second, whatever the
    // installation is still doing.
    clock.start();
    window->close();
    QVERIFY(waitGone(window));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    settle();

    QCOMPARE(spyExit.count(), 0);
    QVERIFY(lstRestarts.isEmpty());
    QVERIFY(lstOpened.isEmpty());
    // Waits with a retry, because the installation ends on its own thread and may still be
    // cleaning up after the window has gone.
    QTRY_COMPARE(rawEntries(QFile::encodeName(testkit::homePath() + "/apps")),
                 QList<QByteArray>{"Sonquill"});
    QTRY_COMPARE(entries(updateFolder()), QStringList());
    const QByteArray version = testkit::readFile(appFolder + "/VERSION");
    // Both ends are allowed, since the close may come before or after the folders are swapped.
    // What is not allowed is a mixture, so the whole state is compared for the old version.
    if (version == "2.4\n") {
        QCOMPARE(folderState(appFolder), installedState);
    } else {
        QCOMPARE(version, QByteArray("2.5\n"));
        // QDir::count() includes "." and "..", hence the 2 on top of the 200 files.
        QCOMPARE(QDir(appFolder + "/many").count(), 2u + 200u);
    }
}

// Descriptors of this process open on a regular file of the size: the installer's own among
// them, each duplicated, so that its offset can be read while and after it is used.
QList<int> duplicatedFilesOfSize(qint64 nSize)
{
    QList<int> lstFds;
    // The entries are links named after the descriptor numbers. One that was open just for the
    // listing is closed by now, and fstat() passes over it.
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        struct stat st;
        const int fd = name.toInt();
        // A duplicate shares the file offset with its original and stays usable when the original
        // is closed. The size is the only means of recognition, so other files of the same size
        // would be included.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == nSize)
            lstFds << fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    // A failed duplication gave -1. What remains belongs to the caller, who has to close it.
    lstFds.removeAll(-1);
    return lstFds;
}

// Closing the window while the release is read past a large member of another top folder
// stops the reading within a block: libarchive's own skip would decompress all of it before
// the cancel is seen. The zeros make most of the compressed file, read as they are
// decompressed, so the descriptor's offset tells how far the reading went.
void TestUpdateInstall::closedWhileSkipping()
{
    const qint64 nZeros = qint64(2) << 30;
    // The free space caps what a release may unpack to, and the zeros count.
    if (foldertree::freeBytes(QFile::encodeName(appFolder)) < nZeros + (qint64(256) << 20))
        QSKIP("too little free space for a release of 2 GiB");
    QList<Member> members = releaseMembers();
    // The zeros lie outside the program's folder, so they have to be skipped. The file after them
    // belongs to the release, which gives the reader a reason to go past them.
    members << folderMember("Other/") << fileMember("Other/zeros.bin", QByteArray())
            << fileMember("Sonquill/late.txt", "late\n");
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    // The index is that of zeros.bin: five release members and three more make eight, and 8 - 2 =
    // 6 is the last but one. Its contents are written by the helper and so never held in memory
    // here.
    QVERIFY(testkit::writeZerosArchive(archive, members, members.size() - 2, nZeros));
    const qint64 nSize = QFileInfo(archive).size();

    QPointer<CheckUpdate> window = installing(archive);
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    // Taken directly after the start of the installation, when its descriptor of the download is
    // open. The download has the same size as the local archive.
    const QList<int> lstFds = duplicatedFilesOfSize(nSize);
    QVERIFY(!lstFds.isEmpty());
    // Wait until one of them is read well into the zeros, and not past their middle.
    int fdRead = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int fd : lstFds) {
                // Moving by 0 from the current position returns the offset and changes nothing, so
                // watching does not disturb the reader.
                const off_t nAt = lseek(fd, 0, SEEK_CUR);
                if (nAt > nSize / 8 && nAt < nSize / 2)
                    fdRead = fd;
            }
            // Also ends the wait when the installation is over, so that a missed moment fails
            // right away and not after 60 seconds.
            return fdRead >= 0 || !window || window->state() != CheckUpdate::Installing;
        },
        60000));
    QVERIFY2(fdRead >= 0, "the release was never read through its zeros");

    window->close();
    // The installation ends on its own, its reading with it: far from the end of the zeros.
    QTRY_COMPARE(rawEntries(QFile::encodeName(testkit::homePath() + "/apps")),
                 QList<QByteArray>{"Sonquill"});
    QTRY_COMPARE(entries(updateFolder()), QStringList());
    const off_t nEnd = lseek(fdRead, 0, SEEK_CUR);
    // The reading was seen before the middle when the window closed, so it has to have stopped
    // before three quarters. Reaching the end would mean that the zeros were read through.
    QVERIFY2(nEnd < nSize * 3 / 4, qPrintable(QString("read to %1 of %2").arg(nEnd).arg(nSize)));
    for (int fd : lstFds)
        close(fd);
    QVERIFY(waitGone(window));
    settle();
    QCOMPARE(spyExit.count(), 0);
    QVERIFY(lstOpened.isEmpty());
    verifyUntouched();
}

// Closing the window while the signature's hash reads a large download returns at once,
// and the hash stops within a block: the reading ends far from the end of the file, and the
// download goes once it has.
void TestUpdateInstall::closedWhileHashing()
{
    QList<Member> members = releaseMembers();
    // 512 MiB, stored without compression in the next step, so the hash has a long file to read.
    members << fileMember("Sonquill/large.bin", QByteArray(qint64(512) << 20, 'l'));
    const QString archive = caseFolder + "/Sonquill-2.5.tar";
    QVERIFY(writeArchive(archive, members, Compression::None));
    // Gives back the half gigabyte that the list holds, since the server keeps a copy of the
    // archive in memory too.
    members.clear();
    const qint64 nSize = QFileInfo(archive).size();

    QPointer<CheckUpdate> window = installing(archive);
    QVERIFY(window);
    // The server has its own copy, so the local one can go. It also frees the disk for the
    // download's counterpart.
    QVERIFY(QFile::remove(archive));
    const QList<int> lstFds = duplicatedFilesOfSize(nSize);
    QVERIFY(!lstFds.isEmpty());
    // The first pass over the file is the hash's: caught in its first half.
    int fdRead = -1;
    bool bPast = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int fd : lstFds) {
                const off_t nAt = lseek(fd, 0, SEEK_CUR);
                // Once a descriptor has been seen in the second half, it can no longer be told
                // whether a later low offset belongs to the first pass, so nothing is accepted
                // from then on.
                bPast = bPast || nAt >= nSize / 2;
                // A sixteenth of the file, about 32 MiB, shows that the reading is well under way.
                if (!bPast && nAt > nSize / 16)
                    fdRead = fd;
            }
            return fdRead >= 0 || bPast || !window || window->state() != CheckUpdate::Installing;
        },
        60000));
    // On a fast machine the hash may be past the middle before the first look. That says nothing
    // about the closing, so the test is skipped and not failed.
    if (fdRead < 0)
        QSKIP("the hash was over before it could be seen");
    QElapsedTimer clock;
    clock.start();
    window->close();
    QVERIFY(waitGone(window));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // The download is removed after the hash has let go of it, which can be later than the closing
    // of the window, hence the retry.
    QTRY_COMPARE(entries(updateFolder()), QStringList());
    const off_t nEnd = lseek(fdRead, 0, SEEK_CUR);
    QVERIFY2(nEnd < nSize * 3 / 4, qPrintable(QString("read to %1 of %2").arg(nEnd).arg(nSize)));
    for (int fd : lstFds)
        close(fd);
    QVERIFY(lstOpened.isEmpty());
    verifyUntouched();
}

void TestUpdateInstall::notTheProgramsOwnFolder_data()
{
    QTest::addColumn<QString>("bundle"); // the program's folder, under the HOME's apps
    QTest::addColumn<int>("kind");       // 0 a folder, 1 read-only, 2 a link to a versioned one
    // Rows without a link have no %2 in their text.
    QTest::addColumn<QString>("reason"); // %1 the folder, %2 the link's target

    QTest::newRow("installed under /usr/local")
        << "usr/local/bin" << 0
        << "The program is in %1, not in a folder of its own named Sonquill, so it cannot "
           "update itself in place.";
    QTest::newRow("read-only folder")
        << "Sonquill" << 1
        << "The program folder %1 or the folder that holds it cannot be written, so the "
           "program cannot update itself in place.";
    QTest::newRow("link to a versioned folder")
        << "Sonquill" << 2
        << "The program folder %1 is a link to %2, so the program cannot update itself in "
           "place.";
}

// The program cannot update itself where it is: the window says why and where the release
// is, and only the user's Open hands it to the desktop (xdg-open, found on PATH).
void TestUpdateInstall::notTheProgramsOwnFolder()
{
    QFETCH(QString, bundle);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    // Root may write in spite of the mode, so the program could update itself and the row would
    // have nothing to show.
    if (kind == 1 && geteuid() == 0)
        QSKIP("root writes into a read-only folder");

    // The release holds a folder of the same name: still nothing is copied.
    const QString name = QFileInfo(bundle).fileName();
    // The folder in the archive is named after the program's folder, "bin" or "Sonquill". A
    // refusal therefore cannot come from the name missing in the archive.
    const QString staging = caseFolder + "/staging/" + name;
    QVERIFY(QDir().mkpath(staging));
    QVERIFY(testkit::writeFile(staging + "/VERSION", "2.5\n"));
    const QString archive = caseFolder + "/Sonquill-2.5.tar.gz";
    QVERIFY(run("/bin/tar", {"-czf", archive, "-C", caseFolder + "/staging", name}));
    serveSigned(archive);
    const QString folder = testkit::homePath() + "/apps/" + bundle;
    const QString target = folder + "-2.4";
    if (kind == 2) {
        QVERIFY(foldertree::removeTree(QFile::encodeName(folder)));
        QVERIFY(QDir().mkpath(target));
        // The target is given as a bare name, so the link is relative and leads to the folder next
        // to it: Sonquill points to Sonquill-2.4.
        QVERIFY(QFile::link(QFileInfo(target).fileName(), folder));
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    // Goes through the link in the last row and so lands in the versioned folder. It has to come
    // before the write permission is taken away in the next step.
    QVERIFY(testkit::writeFile(folder + "/VERSION", "2.4\n"));
    if (kind == 1)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // The set-up may have replaced the program folder by a link or changed its mode, so the
    // reference is taken again.
    installed = snapshot(appFolder);
    installedState = folderState(appFolder);

    const QString bin = caseFolder + "/bin";
    const QString opened = caseFolder + "/opened";
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(writeExecutable(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '"
                                                   + opened.toUtf8() + ".new' && mv '"
                                                   + opened.toUtf8() + ".new' '" + opened.toUtf8()
                                                   + "'\n"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    window->checker()->applicationBundle = folder;
    // The real function takes the place of the recording hook here, so this test covers the way to
    // the desktop as well.
    window->checker()->openManually = platform::openFile;
    QVERIFY(download(window));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: "));
    click(window, QDialogButtonBox::Yes);
    // replace() and not arg(), since two of the three texts have no %2 and arg() would complain
    // about a missing place.
    verifyOffer(window, QString(reason).replace("%1", folder).replace("%2", target));
    QVERIFY(!QFile::exists(opened));
    if (window)
        click(window, QDialogButtonBox::Open);
    QVERIFY(waitGone(window));
    // The opener is a process of its own and may finish after the window has closed. The one line
    // shows that it was given exactly one argument, the archive's path.
    QTRY_COMPARE(testkit::readFile(opened),
                 QFile::encodeName(updateFolder() + "/Sonquill-2.5.tar.gz\n"));
    qputenv("PATH", path);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(testkit::readFile(folder + "/VERSION"), QByteArray("2.4\n"));
    QCOMPARE(storedDate(), QDate::currentDate());
    verifyUntouched();
}

void TestUpdateInstall::manualOpenFails()
{
    const QString archive = makeArchive(Archive::NoBundleFolder);
    serveSigned(archive);
    // The hook will record the path and report failure, as if nothing could open the archive.
    bOpenWorks = false;
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: "));
    click(window, QDialogButtonBox::Yes);
    verifyOffer(window, "The release cannot be installed in place: the archive holds no "
                        "folder Sonquill.");
    if (QTest::currentTestFailed())
        return;
    click(window, QDialogButtonBox::Open);

    const QString image = updateFolder() + "/Sonquill-2.5.tar.gz";
    QCOMPARE(window->state(), CheckUpdate::InstallFailed);
    // Compared without the added Open button, so opening cannot be tried a second time from here.
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::InstallFailed));
    // The text is now reduced to the path, which is what the user needs to find the archive.
    QCOMPARE(statusText(window), "Failed to install new version.<br>" + image);
    QCOMPARE(lstOpened, QStringList{image});
    // Opening failed, so the date is not stored, and Close below does not store it either.
    QCOMPARE(storedDate(), QDate());
    // Close keeps the image the message names.
    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    QVERIFY(QFile::exists(image));
    QCOMPARE(spyExit.count(), 0);
    QCOMPARE(storedDate(), QDate());
    verifyUntouched();
}

void TestUpdateInstall::keptWhereShown_data()
{
    QTest::addColumn<QStringList>("taken"); // in Update/ before the download ("file:" a file)
    // Relative to the Update folder. The X's are turned into a pattern for six word characters in
    // the test.
    QTest::addColumn<QString>("kept");      // the archive's path there, XXXXXX six characters
    QTest::addColumn<bool>("noLinks");      // a file system with neither links nor noreplace
    QTest::addColumn<bool>("readOnly");     // Update/ made immutable once downloaded

    QTest::newRow("its own name") << QStringList() << "Sonquill-2.5.tar.gz" << false << false;
    QTest::newRow("a folder of its name") << QStringList{"Sonquill-2.5.tar.gz"}
                                          << "Sonquill-2.5-2.tar.gz" << false << false;
    // The number goes before ".tar.gz" and starts at 2. With the plain name and "-2" both taken,
    // "-3" is the first one free.
    QTest::newRow("folders of its name and the next")
        << QStringList{"Sonquill-2.5.tar.gz", "Sonquill-2.5-2.tar.gz"} << "Sonquill-2.5-3.tar.gz"
        << false << false;
    QTest::newRow("an earlier release of its name")
        << QStringList{"file:Sonquill-2.5.tar.gz"} << "Sonquill-2.5-2.tar.gz" << false << false;
    // Without links and without a rename that refuses to overwrite, a free name cannot be claimed,
    // so the archive goes into a new folder where its own name is free.
    QTest::newRow("no hard links") << QStringList{"file:Sonquill-2.5.tar.gz"}
                                   << "kept-XXXXXX/Sonquill-2.5.tar.gz" << true << false;
    // Nothing can be renamed into or out of an immutable folder, so the archive stays in the
    // folder it was downloaded to, and that one must not be swept.
    QTest::newRow("Update read-only")
        << QStringList() << ".download-XXXXXX/Sonquill-2.5.tar.gz" << false << true;
}

// A release that cannot go in place is kept where the window says, under a free name when
// something else holds its own, in a folder of its own when it cannot move, and stays there
// once Open has handed it on and whatever later sweeps of dead downloads do. The window's
// text wraps to show the whole reason and path, and can be selected and copied.
void TestUpdateInstall::keptWhereShown()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, kept);
    QFETCH(bool, noLinks);
    QFETCH(bool, readOnly);

    const QString archive = makeArchive(Archive::NoBundleFolder);
    serveSigned(archive);
    QStringList lstTaken;
    // Taken by value, as the "file:" mark is cut off in the loop. The list then holds the bare
    // names for the comparison at the end.
    for (QString name : std::as_const(taken)) {
        if (name.startsWith("file:")) {
            name = name.mid(5);
            QVERIFY(QDir().mkpath(updateFolder()));
            QVERIFY(testkit::writeFile(updateFolder() + "/" + name, "the user's\n"));
        } else {
            QVERIFY(QDir().mkpath(updateFolder() + "/" + name));
            QVERIFY(testkit::writeFile(updateFolder() + "/" + name + "/mine.txt", "the user's\n"));
        }
        lstTaken << name;
    }
    const auto readBack = [&](const QString& name) {
        const QString path = updateFolder() + "/" + name;
        // A name that was taken by a folder has its text in mine.txt, and one taken by a file has
        // it in the file itself.
        return testkit::readFile(QFileInfo(path).isDir() ? path + "/mine.txt" : path);
    };
    // The switch holds for the whole process, which is why the guard below resets it even when a
    // check fails.
    foldertree::setLinkSeam(noLinks);
    const auto immutable = [&](bool bOn) {
        return markImmutable(QFile::encodeName(updateFolder()), bOn);
    };
    const auto restore = qScopeGuard([&] {
        foldertree::setLinkSeam(false);
        immutable(false);
    });
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));
    // Locked only now, because the download has to create its folder in Update first. Where flags
    // cannot be set, just this row is skipped.
    if (readOnly && !immutable(true))
        QSKIP("this file system or user may not mark a folder immutable");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: "));
    click(window, QDialogButtonBox::Yes);
    verifyOffer(window, "The release cannot be installed in place: the archive holds no "
                        "folder Sonquill.");
    if (QTest::currentTestFailed())
        return;
    const QString image = window->checker()->imagePath();
    // The path is escaped first and the X's are replaced after that, or the pattern's own
    // backslash would be escaped too. Anchored at both ends, so a longer path does not pass.
    const QRegularExpression keptAt(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(updateFolder() + "/" + kept).replace("XXXXXX", "\\w{6}")));
    QVERIFY2(keptAt.match(image).hasMatch(), qPrintable(image));
    QCOMPARE(testkit::readFile(image), testkit::readFile(archive));

    auto* label = control<QLabel>(window, "lblStatus");
    QVERIFY(label->wordWrap());
    QCOMPARE(label->textInteractionFlags(),
             Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // All of it shows: the lines the text wraps into fit the label, the label the screen.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
             qPrintable(QString("%1 > %2").arg(label->heightForWidth(label->width()))
                            .arg(label->height())));
    QVERIFY(window->frameGeometry().width() <= window->screen()->availableGeometry().width());
    label->setFocus();
    // Selects by keyboard, as a user would, which needs both the focus and the keyboard selection
    // flag checked above.
    QTest::keySequence(label, QKeySequence::SelectAll);
    QVERIFY2(label->selectedText().contains(image), qPrintable(label->selectedText()));

    click(window, QDialogButtonBox::Open);
    QVERIFY(waitGone(window));
    QCOMPARE(lstOpened, QStringList{image});
    QCOMPARE(testkit::readFile(image), testkit::readFile(archive));
    // The flag must be off before the copies below create their folders in Update. A failure
    // counts only in the row that set it, as other file systems may not know the flag.
    QVERIFY(immutable(false) || !readOnly);
    foldertree::setLinkSeam(false);

    // Later downloads of another copy sweep the folders of copies that died, and only those.
    QStringList lstDead;
    for (int n = 0; n < 3; ++n) {
        // "Dead0a" has six characters, as the folders of real downloads do, so these are taken for
        // downloads. Nobody holds a lock on them, which marks them as dead.
        lstDead << updateFolder() + QString("/.download-Dead%1a").arg(n);
        QVERIFY(QDir().mkpath(lstDead.last()));
        QVERIFY(testkit::writeFile(lstDead.last() + "/.lock", QByteArray()));
        QVERIFY(testkit::writeFile(lstDead.last() + "/Sonquill-2.5.tar.gz", "dead\n"));
    }
    for (int nCopy = 0; nCopy < 2; ++nCopy) {
        // A second program is played by a checker without a window. It lives for one round, so its
        // own download goes with it.
        UpdateChecker other;
        other.check(server->url(docPath));
        QVERIFY(QTest::qWaitFor([&] { return other.state() != UpdateChecker::Checking; }, 10000));
        other.download();
        QVERIFY(QTest::qWaitFor([&] { return other.state() != UpdateChecker::Downloading; },
                                10000));
        QCOMPARE(other.state(), UpdateChecker::ReadyToInstall);
        // Retried, as the sweep need not be finished when the download is. In the second round the
        // folders are gone already, and what counts is that the kept archive is still there.
        for (const QString& dead : std::as_const(lstDead))
            QTRY_VERIFY(!QFileInfo::exists(dead));
    }
    QCOMPARE(testkit::readFile(image), testkit::readFile(archive));
    for (const QString& name : std::as_const(lstTaken))
        QCOMPARE(readBack(name), QByteArray("the user's\n"));
    QStringList lstLeft = lstTaken;
    // The first part of the relative path is what appears in Update: the file itself, or the
    // folder "kept-XXXXXX" that holds it.
    lstLeft << QDir(updateFolder()).relativeFilePath(image).section('/', 0, 0);
    lstLeft.sort();
    QTRY_COMPARE(entries(updateFolder()), lstLeft);
    verifyUntouched();
}

void TestUpdateInstall::updateFolderRefused_data()
{
    QTest::addColumn<QString>("kind"); // "link" or "owner"
    QTest::addColumn<QString>("reason");
    QTest::newRow("a symbolic link") << "link" << "%1 is a symbolic link, not a folder of your own.";
    QTest::newRow("a folder of another user") << "owner" << "%1 belongs to another user.";
}

// The data folder's Update is the user's own folder: a link there, to a folder another
// user can write, or a folder of another user is refused with the reason, and nothing of
// the download reaches it.
void TestUpdateInstall::updateFolderRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    const QString elsewhere = caseFolder + "/shared";
    QVERIFY(QDir().mkpath(elsewhere));
    // The link is made in this folder, and making it would fail if the folder did not exist yet.
    QVERIFY(QDir().mkpath(dataFolderPath()));
    if (kind == "link") {
        QVERIFY(QFile::link(elsewhere, updateFolder()));
    } else {
        QVERIFY(QDir().mkpath(updateFolder()));
        // Giving a folder to another user takes root's rights. Without them the folder is removed
        // again and the row skipped.
        if (::chown(QFile::encodeName(updateFolder()).constData(), 65534, 65534) != 0) {
            QDir(updateFolder()).removeRecursively();
            QSKIP("a folder of another user cannot be made without root");
        }
    }
    const auto restore = qScopeGuard([] {
        // The link has to go first: if the Update path is a folder, this fails harmlessly and the
        // next call removes it. The other way round, the removal could follow the link into the
        // shared folder.
        QFile::remove(updateFolder());
        QDir(updateFolder()).removeRecursively();
    });
    serveSigned(makeArchive(Archive::Good));
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));

    QCOMPARE(window->state(), CheckUpdate::DownloadFailed);
    QCOMPARE(statusText(window),
             "Failed to download new version.<br>Failed to create folder to save installation "
             "file.<br>"
                 + updateFolder() + "<br>" + QString(reason).arg(updateFolder()).toHtmlEscaped());
    // The refusal comes before the request, so the server has not been asked for the image at all.
    QCOMPARE(server->requestCount(imagePath), 0);
    QCOMPARE(entries(elsewhere), QStringList());
    if (kind == "owner")
        QCOMPARE(entries(updateFolder()), QStringList());
    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    verifyUntouched();
}

void TestUpdateInstall::restartFails()
{
    serveSigned(makeArchive(Archive::Good));
    // The restart hook records the call and reports failure, while the installation before it goes
    // through as usual.
    bRestartWorks = false;
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QSignalSpy spyExit(window.data(), &CheckUpdate::exitProgram);
    QVERIFY(download(window));
    click(window, QDialogButtonBox::Yes);
    QVERIFY(waitWhile(window, CheckUpdate::Installing));

    QCOMPARE(window->state(), CheckUpdate::RestartFailed);
    QCOMPARE(statusText(window), "Application is installed. But failed to restart automatically."
                                 "<br>Restart it manually.<br>"
                                     + appFolder + "/sonquill");
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::RestartFailed));
    QVERIFY(buttons(window)->isVisible());
    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    // The new version is in place, so the download has done its duty and is removed although the
    // restart failed.
    QCOMPARE(entries(updateFolder()), QStringList());
    QCOMPARE(storedDate(), QDate::currentDate());
    // The message stays until it is read.
    settle();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // The program must not end by itself here, as nothing would start it again. The signal comes
    // with Close, once the user has seen the message.
    QCOMPARE(spyExit.count(), 0);
    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    QCOMPARE(spyExit.count(), 1);
}

void TestUpdateInstall::cancelWhileDownloading_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel, 1 close, 2 delete
    QTest::newRow("Cancel") << 0;
    QTest::newRow("window closed") << 1;
    QTest::newRow("window deleted") << 2;
}

void TestUpdateInstall::cancelWhileDownloading()
{
    QFETCH(int, how);
    // 400000 bytes in steps of 2000 every 10 ms take about two seconds, long enough to interrupt
    // the download while it runs.
    HttpReply trickle = HttpReply::ok(QByteArray(400000, 't'));
    trickle.trickleBytes = 2000;
    trickle.trickleIntervalMs = 10;
    server->setReply(docPath, HttpReply::ok(document("2.5", "AAAA")));
    server->setReply(imagePath, trickle);
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    click(window, QDialogButtonBox::Yes);
    QCOMPARE(window->state(), CheckUpdate::Downloading);
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::Downloading));
    auto* progress = control<QProgressBar>(window, "progress");
    QTRY_VERIFY(progress->value() > 0);
    // The maximum is the announced length in bytes, so the bar counts real bytes and not percent.
    QCOMPARE(progress->maximum(), 400000);
    QCOMPARE(server->openConnections(), 1);
    QCOMPARE(entries(updateFolder()).size(), 1);
    // A single entry, and a hidden one: a download that is not complete does not appear under the
    // release's name in Update.
    QVERIFY(entries(updateFolder()).first().startsWith(".download-"));
    QVERIFY(QFile::exists(window->checker()->imagePath()));
    // Collected while the window exists, because afterwards there is nothing left to ask. They
    // show whether the network replies are gone with it.
    const auto lstReplies = replies(window);

    if (how == 0)
        click(window, QDialogButtonBox::Cancel);
    else if (how == 1)
        window->close();
    else
        delete window;
    QVERIFY(waitGone(window));
    QTRY_COMPARE(server->openConnections(), 0);
    QVERIFY(allGone(lstReplies));
    QCOMPARE(entries(updateFolder()), QStringList());
    QCOMPARE(storedDate(), QDate());
}

void TestUpdateInstall::declineInstall()
{
    serveSigned(makeArchive(Archive::Good));
    QPointer<CheckUpdate> window = offer();
    QVERIFY(window);
    QVERIFY(download(window));
    QVERIFY(QFile::exists(window->checker()->imagePath()));
    // The folder of the download is there before the No, so that finding the Update folder empty
    // afterwards means it was removed.
    QCOMPARE(entries(updateFolder()).size(), 1);
    click(window, QDialogButtonBox::No);
    QVERIFY(waitGone(window));
    QCOMPARE(entries(updateFolder()), QStringList());
    QCOMPARE(storedDate(), QDate());
    verifyUntouched();
}

void TestUpdateInstall::realRestart()
{
    // The program's path reaches the shell as one word, whatever it holds.
    const QString folder = caseFolder + "/a b'c\"$(touch x)";
    QVERIFY(QDir().mkpath(folder));
    const QString marker = caseFolder + "/restarted";
    // The script writes the path it was started by, so the test sees whether it arrived unchanged.
    QVERIFY(writeExecutable(folder + "/sonquill",
                            "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n"));
    const QString current = QDir::currentPath();
    // A file x would be created in the working directory, so it is moved to the scratch folder.
    // The end of the test looks there, in the program's folder and in the old directory.
    QVERIFY(QDir::setCurrent(caseFolder));

    QProcess child;
    // Plays the program that is to be replaced. It would run for 30 seconds, well past the checks
    // below.
    child.start("/bin/sleep", {"30"});
    QVERIFY(child.waitForStarted());
    QVERIFY(platform::restartWhenEnded(child.processId(), folder + "/sonquill"));
    // Nothing tells that the script looked and waited on: it looks once a second.
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(marker));

    child.kill();
    // A killed child keeps its process id until its parent has collected it, so this is the step
    // after which the id is really gone.
    QVERIFY(child.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    // Retried, since the shell creates the file before it writes the line into it.
    QTRY_COMPARE(testkit::readFile(marker), (folder + "/sonquill\n").toUtf8());
    QDir::setCurrent(current);
    QVERIFY(!QFile::exists(caseFolder + "/x"));
    QVERIFY(!QFile::exists(folder + "/x"));
    QVERIFY(!QFile::exists(current + "/x"));
}

void TestUpdateInstall::signedWithTheOpensslTool()
{
    // The recipe the README gives the maker, run as written there.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    QVERIFY2(!openssl.isEmpty(), "the openssl program is not installed: build.sh installs openssl");
    const QString archive = makeArchive(Archive::Good);
    // printf puts one line feed between the version and the hash and none at the end, and cut
    // removes the file name that sha256sum adds. That gives the same text as signatureFor, and one
    // byte more would make the signature invalid.
    const QString script = QStringLiteral(
        "set -e\n"
        "openssl genpkey -algorithm ed25519 -out release-key.pem\n"
        "openssl pkey -in release-key.pem -pubout -outform DER | base64 -w0 > public.txt\n"
        "printf '%s\\n%s' 2.5 \"$(sha256sum Sonquill-2.5.tar.gz | cut -d' ' -f1)\" > signed.txt\n"
        "openssl pkeyutl -sign -rawin -inkey release-key.pem -in signed.txt | base64 -w0 > "
        "signature.txt\n");
    QVERIFY(run("/bin/bash", {"-c", script}, caseFolder));
    const QString publicKey = QString::fromLatin1(testkit::readFile(caseFolder + "/public.txt"));
    const QString signature = QString::fromLatin1(testkit::readFile(caseFolder + "/signature.txt"));
    const int fd = open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // The three calls share one descriptor, and the two that must fail differ from the first in a
    // single argument, first the version and then the key. "2.5.0" fails because the version is
    // signed as text and not as a number.
    QVERIFY(releasesignature::verifyFd(publicKey, signature, "2.5", fd));
    QVERIFY(!releasesignature::verifyFd(publicKey, signature, "2.5.0", fd));
    QVERIFY(!releasesignature::verifyFd(key.publicKeyBase64(), signature, "2.5", fd));
    close(fd);
}

SONQUILL_TEST_MAIN(TestUpdateInstall)
#include "tst_updateinstall.moc"
