// The updater without its window, over a loopback server and without a widget: what it
// takes from the update-information document, the states it passes through in their
// order, the download's progress and the steps of an installation.
#include "testkit.h"

#include "datafolder.h"
#include "httpserver.h"
#include "signingkey.h"
#include "updatechecker.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

using testkit::HttpReply;
using testkit::HttpServer;
using testkit::SigningKey;

namespace {

const QString docPath = QStringLiteral("/files/Sonqa.xml");
// The last segment comes back as the name of the downloaded file, which downloadProgress()
// compares with it; change both together.
const QString archivePath = QStringLiteral("/files/Sonquill-2.5.tar.gz");

// Every state the checker went through, with its detail at the time.
struct StateLog
{
    // The lambda keeps this log's address, so the log must stay where it was built for as long as
    // the checker can change its state. States reached before the log is built are missing from
    // it; stopIsSilent() and installSteps() use this and build it late, to record just the part
    // they judge.
    explicit StateLog(UpdateChecker* checker)
    {
        QObject::connect(checker, &UpdateChecker::stateChanged, checker,
                         [this, checker](UpdateChecker::State state) {
                             lstStates << state;
                             // The detail is read while the signal is delivered, so the checker
                             // must set it before it emits. Read later, it would be the text of a
                             // later step.
                             lstDetails << checker->detail();
                         });
    }
    QList<UpdateChecker::State> lstStates;
    QStringList lstDetails;
};

} // namespace

// Qt Test calls initTestCase() once, and init() before each test function and again before each
// row of its data. Rows therefore share the key but not the server or its replies.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void documents_data();
    void documents();
    void downloadProgress_data();
    void downloadProgress();
    void stopIsSilent();
    void installSteps_data();
    void installSteps();
    void secondCopyDownloadsMeanwhile();

private:
    // Serves a document offering 2.5, signed as given, and the archive it names.
    void serveOffer(const HttpReply& archive, const QString& strSignature = QString());
    // Checks against the served document; true when the check ended.
    bool check(UpdateChecker& checker);
    // Checks and downloads the served archive; true when it is ready to install.
    bool fetch(UpdateChecker& checker);

    std::unique_ptr<HttpServer> server;
    SigningKey key;
};

void TestUpdateChecker::initTestCase()
{
    // One key pair serves the whole run: the tests sign with it and hand its public half to
    // install(), so a signature made here verifies there.
    key = SigningKey::generate();
    QVERIFY(key.isValid());
}

void TestUpdateChecker::init()
{
    // A new server per row drops the replies of the row before. Its address may differ too, so
    // tests ask url() each time and keep no address between rows.
    server = std::make_unique<HttpServer>();
    QVERIFY(server->isListening());
    // What an earlier row downloaded may still be here. secondCopyDownloadsMeanwhile() expects
    // this folder to be empty at its end and would fail on such leftovers.
    QDir(dataFolderPath() + "/Update").removeRecursively();
}

void TestUpdateChecker::serveOffer(const HttpReply& archive, const QString& strSignature)
{
    // Without a signature the document still has the signature element for linux, only with
    // nothing in it. The version 2.5 here must match the one in the signed text, "2.5\n" followed
    // by the archive's hash.
    server->setReply(docPath,
                     HttpReply::ok("<VersionInfo><current>2.5</current><url><linux>"
                                   + server->url(archivePath).toUtf8()
                                   + "</linux></url><signature><linux>" + strSignature.toUtf8()
                                   + "</linux></signature></VersionInfo>"));
    server->setReply(archivePath, archive);
}

bool TestUpdateChecker::check(UpdateChecker& checker)
{
    // Kept well below the 10000 ms of the wait that follows, so that a transfer that hangs can end
    // as a failure of the checker first.
    checker.limits.transferTimeoutMs = 1000;
    checker.check(server->url(docPath));
    // True says only that the state is no longer Checking, and a failed check counts too, so
    // callers compare the state themselves. The condition is tested at once, which relies on
    // check() entering Checking before it returns.
    return QTest::qWaitFor([&] { return checker.state() != UpdateChecker::Checking; }, 10000);
}

bool TestUpdateChecker::fetch(UpdateChecker& checker)
{
    if (!check(checker) || checker.state() != UpdateChecker::UpdateAvailable)
        return false;
    checker.download();
    // As in check(), download() must be in Downloading by the time it returns, or the wait would
    // end at once in UpdateAvailable and give false. A failed download ends the wait as well; the
    // second condition tells it from a finished one.
    return QTest::qWaitFor([&] { return checker.state() != UpdateChecker::Downloading; }, 10000)
           && checker.state() == UpdateChecker::ReadyToInstall;
}

void TestUpdateChecker::documents_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<UpdateChecker::State>("state");
    QTest::addColumn<QString>("version"); // what is offered; empty when nothing is
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("signature");

    // Nothing has to listen at this address: documents() reads it from the checker and never
    // starts a download.
    const QByteArray ours = "<url><linux>http://127.0.0.1:1/new.tar.gz</linux></url>";
    const QString address = "http://127.0.0.1:1/new.tar.gz";
    // Puts the body after a complete version and address, so a row that breaks off inside its body
    // has already given both.
    const auto offer = [&](const QByteArray& body) {
        return "<VersionInfo><current>2.5</current>" + ours + body + "</VersionInfo>";
    };

    // The blanks and line breaks around the version, address and signature are dropped, while the
    // line break inside the changes stays. The entries for mac come first here and must be passed
    // over.
    QTest::newRow("every element, indented")
        << QByteArray("<VersionInfo>\n  <current> 2.5 </current>\n"
                      "  <url><mac>http://127.0.0.1:1/new.dmg</mac>\n"
                      "       <linux> http://127.0.0.1:1/new.tar.gz </linux></url>\n"
                      "  <changes>Faster.\nSmaller.</changes>\n"
                      "  <signature><mac>AAAA</mac><linux>\n    c2lnbmVk\n  </linux></signature>\n"
                      "</VersionInfo>\n")
        << UpdateChecker::UpdateAvailable << "2.5" << address << "Faster.\nSmaller."
        << "c2lnbmVk";
    // The replace adds a mac address behind the linux one. It matches just once, since the linux
    // signature is followed by its mac entry and not by the end of a url element.
    QTest::newRow("another system's after ours")
        << offer("<signature><linux>b3Vycw==</linux><mac>AAAA</mac></signature>")
               .replace("</linux></url>", "</linux><mac>http://127.0.0.1:1/new.dmg</mac></url>")
        << UpdateChecker::UpdateAvailable << "2.5" << address << ""
        << "b3Vycw==";
    // Address and signature are each overwritten by a later one. A reader that kept the first of
    // either would pair the second archive with the first signature, or the reverse.
    QTest::newRow("the last url and signature win")
        << offer("<signature><linux>Zmlyc3Q=</linux></signature>"
                 "<url><linux>http://127.0.0.1:1/second.tar.gz</linux></url>"
                 "<signature><linux>c2Vjb25k</linux></signature>")
        << UpdateChecker::UpdateAvailable << "2.5"
        << "http://127.0.0.1:1/second.tar.gz"
        << ""
        << "c2Vjb25k";
    // A missing signature does not stop the offer. It is install() that refuses such a download,
    // as the unsigned row of installSteps() shows.
    QTest::newRow("unsigned") << offer("") << UpdateChecker::UpdateAvailable << "2.5" << address
                              << ""
                              << "";
    QTest::newRow("signed for another system only")
        << offer("<signature><mac>AAAA</mac></signature>") << UpdateChecker::UpdateAvailable
        << "2.5" << address << ""
        << "";
    // Entities are decoded and the CDATA section is joined to the text before it. Its tags stay as
    // plain characters and do not count as child elements.
    QTest::newRow("entities and CDATA in the changes")
        << offer("<changes>a &lt; b &amp; c<![CDATA[\n<i>x</i>]]></changes>")
        << UpdateChecker::UpdateAvailable << "2.5" << address << "a < b & c\n<i>x</i>"
        << "";
    // The replace touches the version alone, because neither the address nor the changes contain
    // "2.5". The version decides the state, yet all that was read is still reported.
    QTest::newRow("an older offer is read as well")
        << QByteArray(offer("<changes>Old.</changes>")).replace("2.5", "2.3")
        << UpdateChecker::UpToDate << "2.3" << address << "Old."
        << "";
    QTest::newRow("the running version is read as well")
        << QByteArray(offer("")).replace("2.5", "2.4") << UpdateChecker::UpToDate << "2.4"
        << address << ""
        << "";
    QTest::newRow("the announced page is no download") << QByteArray(
        "<VersionInfo><current>2.5</current>"
        "<special><linux>http://127.0.0.1:1/new.tar.gz</linux></special></VersionInfo>")
                                                       << UpdateChecker::CheckFailed << ""
                                                       << ""
                                                       << ""
                                                       << "";
    // The same url element that works directly under the root is ignored one level deeper, which
    // leaves a version without an address and fails the check.
    QTest::newRow("our url inside an unknown element") << QByteArray(
        "<VersionInfo><current>2.5</current><extra>" + ours + "</extra></VersionInfo>")
                                                       << UpdateChecker::CheckFailed << ""
                                                       << ""
                                                       << ""
                                                       << "";
    // The version was read, but a failed check reports none of it: version and changes are
    // expected empty, not "2.5" and "x".
    QTest::newRow("a version without an address is not offered")
        << QByteArray("<VersionInfo><current>2.5</current><changes>x</changes></VersionInfo>")
        << UpdateChecker::CheckFailed << ""
        << ""
        << ""
        << "";
    // The tag "<oops " runs into the next "<", which is not well-formed XML, so reading stops
    // before the url element. With no address, the version read earlier is not offered.
    QTest::newRow("broken before the address")
        << QByteArray("<VersionInfo><current>2.5</current><oops " + ours + "</VersionInfo>")
        << UpdateChecker::CheckFailed << ""
        << ""
        << ""
        << "";
    // The end tag of the root does not match the open oops element, so reading stops there. The
    // version and address before it still make an offer, but the signature behind it is not taken.
    QTest::newRow("nothing after a break is read")
        << offer("<oops></VersionInfo><signature><linux>bGF0ZQ==</linux></signature>")
        << UpdateChecker::UpdateAvailable << "2.5" << address << ""
        << "";
    // The changes element is never closed, so its partial text "Fix" is dropped and not shown as
    // the whole list.
    QTest::newRow("cut off in the changes")
        << QByteArray("<VersionInfo><current>2.5</current>" + ours + "<changes>Fix")
        << UpdateChecker::UpdateAvailable << "2.5" << address << ""
        << "";
    // A partial address must not be used: "new.ta" would name another file. It counts as no
    // address, and the check fails.
    QTest::newRow("cut off in the address")
        << QByteArray("<VersionInfo><current>2.5</current><url><linux>http://127.0.0.1:1/new.ta")
        << UpdateChecker::CheckFailed << ""
        << ""
        << ""
        << "";
}

void TestUpdateChecker::documents()
{
    QFETCH(QByteArray, document);
    QFETCH(UpdateChecker::State, state);
    QFETCH(QString, version);
    QFETCH(QString, address);
    QFETCH(QString, changes);
    QFETCH(QString, signature);

    server->setReply(docPath, HttpReply::ok(document));
    UpdateChecker checker;
    StateLog log(&checker);
    QVERIFY(check(checker));

    // The whole list is compared, so a state entered twice or an extra one in between fails the
    // row, even when the end state is right.
    QCOMPARE(log.lstStates, (QList<UpdateChecker::State>{UpdateChecker::Checking, state}));
    QCOMPARE(checker.version(), version);
    QCOMPARE(checker.downloadAddress(), address);
    QCOMPARE(checker.changes(), changes);
    QCOMPARE(checker.signature(), signature);
    QCOMPARE(checker.imagePath(), QString());
}

void TestUpdateChecker::downloadProgress_data()
{
    QTest::addColumn<bool>("contentLength");
    QTest::newRow("length announced") << true;
    QTest::newRow("no length") << false;
}

// The download reports its progress against the announced size as it goes; without one
// only its end, and the window keeps its busy bar until then.
void TestUpdateChecker::downloadProgress()
{
    QFETCH(bool, contentLength);

    QByteArray body;
    // Running numbers make the bytes differ from place to place, so a lost or swapped piece shows
    // when the file is compared. The loop stops at 300002 bytes, after the number 51851; in pieces
    // of 30000 that is ten full ones and a last one of 2 bytes.
    for (int indx = 0; body.size() < 300000; ++indx)
        body += QByteArray::number(indx) + ' ';
    HttpReply trickle = HttpReply::ok(body, "application/gzip");
    trickle.contentLength = contentLength;
    trickle.trickleBytes = 30000;
    trickle.trickleIntervalMs = 5;
    serveOffer(trickle);

    UpdateChecker checker;
    StateLog log(&checker);
    // The spy must exist before fetch(), which returns only once the download has ended and its
    // reports have been sent.
    QSignalSpy spyProgress(&checker, &UpdateChecker::progress);
    QVERIFY(fetch(checker));

    QCOMPARE(log.lstStates, (QList<UpdateChecker::State>{
                                UpdateChecker::Checking, UpdateChecker::UpdateAvailable,
                                UpdateChecker::Downloading, UpdateChecker::ReadyToInstall}));
    // In a folder of its own under "Update".
    const QString image = checker.imagePath();
    QCOMPARE(QFileInfo(image).fileName(), QString("Sonquill-2.5.tar.gz"));
    // The inner absolutePath() gives the download's own folder and the outer one the folder above
    // it, so the test needs no knowledge of the name that was picked.
    QCOMPARE(QFileInfo(QFileInfo(image).absolutePath()).absolutePath(),
             dataFolderPath() + "/Update");
    QCOMPARE(testkit::readFile(image), body);
    QVERIFY(!spyProgress.isEmpty());
    qint64 nLast = 0;
    for (const QList<QVariant>& report : spyProgress) {
        // The first value is what has arrived, the second the total. The total must be the full
        // size in every report, so without an announced length a report with an unknown total
        // would fail here.
        QCOMPARE(report[1].toLongLong(), qint64(body.size()));
        QVERIFY(report[0].toLongLong() >= nLast);
        nLast = report[0].toLongLong();
    }
    QCOMPARE(nLast, qint64(body.size()));
    // With a length, the first report must come before the end, which proves that progress is
    // shown on the way. Without one, the first report must already be the full size.
    if (contentLength)
        QVERIFY(spyProgress.first()[0].toLongLong() < body.size());
    else
        QCOMPARE(spyProgress.first()[0].toLongLong(), qint64(body.size()));
}

// A stop is asked for, not news: the checker ends the transfer and deletes the partial
// file without a report, so that the window it belongs to may be going.
void TestUpdateChecker::stopIsSilent()
{
    // 400000 bytes in steps of 2000 every 10 ms take about two seconds, so after the first
    // progress report most of the transfer is still to come when stop() is called.
    HttpReply trickle = HttpReply::ok(QByteArray(400000, 't'));
    trickle.trickleBytes = 2000;
    trickle.trickleIntervalMs = 10;
    serveOffer(trickle);

    UpdateChecker checker;
    QVERIFY(check(checker));
    QCOMPARE(checker.state(), UpdateChecker::UpdateAvailable);
    QSignalSpy spyProgress(&checker, &UpdateChecker::progress);
    checker.download();
    // Returns at the first report, so the partial file is on the disk and the transfer still runs
    // when the test goes on.
    QVERIFY(spyProgress.wait());
    QVERIFY(QFile::exists(checker.imagePath()));

    // Attached after the download began, so that anything in this log was caused by the stop.
    StateLog log(&checker);
    checker.stop();
    // The state stays Downloading, since a change would have to be reported. imagePath() also
    // keeps its value, which lets the next lines look for the deleted file and its folder.
    QCOMPARE(checker.state(), UpdateChecker::Downloading);
    QVERIFY(!QFile::exists(checker.imagePath()));
    QVERIFY(!QFile::exists(QFileInfo(checker.imagePath()).absolutePath()));
    // The file is gone when stop() returns, but the server sees the connection close only through
    // the event loop. The log is compared after this wait, so a late report would be caught too.
    QTRY_COMPARE(server->openConnections(), 0);
    QCOMPARE(log.lstStates, QList<UpdateChecker::State>());
}

void TestUpdateChecker::installSteps_data()
{
    QTest::addColumn<QString>("release");   // the folder the archive holds; empty: no archive
    QTest::addColumn<QString>("installed"); // the folder of the running program
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QStringList>("steps"); // the detail of each Installing state
    QTest::addColumn<UpdateChecker::State>("end");
    QTest::addColumn<QString>("handedOver"); // "restart", "open" (once asked for) or none
    QTest::addColumn<QString>("reason");     // what the detail of the end says first

    // Installing is reported once per step with a new detail, so a row's steps are the details in
    // the order they were shown.
    const QStringList allSteps{"mounting image", "copying files", "unmounting image"};
    QTest::newRow("installed") << "Sonquill"
                               << "Sonquill" << true << allSteps << UpdateChecker::HandedOver
                               << "restart"
                               << "";
    // Unpacking fails, so copying never starts, but the last step still runs to clean up after the
    // first.
    QTest::newRow("not an archive")
        << ""
        << "Sonquill" << true << QStringList{"mounting image", "unmounting image"}
        << UpdateChecker::InstallFailed << "open"
        << "The release cannot be installed in place: the installation file is not a readable "
           "archive.";
    QTest::newRow("no folder of the program")
        << "Other"
        << "Sonquill" << true << allSteps << UpdateChecker::InstallFailed << "open"
        << "The release cannot be installed in place: the archive holds no folder Sonquill.";
    // The folder's name is refused during the first step, so neither of the others is shown. That
    // the archive holds a folder of the same name does not help.
    QTest::newRow("not the program's own folder")
        << "bin"
        << "bin" << true << QStringList{"mounting image"} << UpdateChecker::InstallFailed << "open"
        << "The program is in %1, not in a folder of its own named Sonquill, so it cannot "
           "update itself in place.";
    // The one failure without an offer to install by hand: the file failed its check and is
    // deleted, so nothing is left to open.
    QTest::newRow("unsigned") << "Sonquill"
                              << "Sonquill" << false << QStringList{"mounting image"}
                              << UpdateChecker::InstallFailed << ""
                              << "The downloaded file failed the authenticity check and was "
                                 "deleted.";
}

// Each step of the installation is shown before it runs, while the signature's hash, the
// unpacking and the replacement go on beside the event loop; then the new version is
// restarted, or the archive goes to the user.
void TestUpdateChecker::installSteps()
{
    QFETCH(QString, release);
    QFETCH(QString, installed);
    QFETCH(bool, isSigned);
    QFETCH(QStringList, steps);
    QFETCH(UpdateChecker::State, end);
    QFETCH(QString, handedOver);
    QFETCH(QString, reason);

    const QString scratch = testkit::scratchPath(QTest::currentDataTag());
    const QString archive = scratch + "/Sonquill-2.5.tar.gz";
    const QString appFolder = scratch + "/apps/" + installed;
    QVERIFY(QDir().mkpath(scratch + "/staging/" + release));
    QVERIFY(QDir().mkpath(appFolder));
    if (release.isEmpty()) {
        QVERIFY(testkit::writeFile(archive, QByteArray("this is not an archive\n").repeated(50)));
    } else {
        QVERIFY(testkit::writeFile(scratch + "/staging/" + release + "/VERSION", "2.5\n"));
        const QString program = scratch + "/staging/" + release + "/sonquill";
        QVERIFY(testkit::writeFile(program, "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        QCOMPARE(
            QProcess::execute("/bin/tar", {"-czf", archive, "-C", scratch + "/staging", release}),
            0);
    }
    // The signed text is the version, a line break and the archive's SHA-256 in hex, which ties
    // the file to the version offered. The file that is no archive is signed as well, so its row
    // passes the authenticity check and fails at the unpacking it is meant to test.
    const QString signature = isSigned ? key.signBase64("2.5\n" + testkit::sha256Hex(archive)) : "";
    serveOffer(HttpReply::ok(testkit::readFile(archive)), signature);

    UpdateChecker checker;
    // Points the installation at the scratch folder, and the two functions below replace the real
    // restart and opening, so that a row only records what would have been started.
    checker.applicationBundle = appFolder;
    checker.applicationExecutable = "sonquill";
    QStringList lstHandedOver;
    checker.restartProgram = [&](qint64, const QString& strExecutable) {
        lstHandedOver << "restart " + strExecutable;
        return true;
    };
    checker.openManually = [&](const QString& strPath) {
        lstHandedOver << "open " + strPath;
        return true;
    };
    QVERIFY(fetch(checker));

    StateLog log(&checker);
    // Besides hiding the warning, this demands it: Qt Test fails the row when an announced message
    // does not come.
    if (handedOver == "open")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update: "));
    checker.install(key.publicKeyBase64());
    // Not even the hash of the archive is read before the call returns.
    QCOMPARE(checker.state(), UpdateChecker::Installing);
    QVERIFY(QTest::qWaitFor([&] { return checker.state() != UpdateChecker::Installing; }, 20000));

    // One Installing per step and then the end: the "installed" row expects three times Installing
    // followed by HandedOver, four entries in all.
    QList<UpdateChecker::State> lstExpected(steps.size(), UpdateChecker::Installing);
    lstExpected << end;
    QCOMPARE(log.lstStates, lstExpected);
    QCOMPARE(log.lstDetails.mid(0, steps.size()), steps);
    // In the rows marked "open" nothing may have been opened yet. The failure only offers it, and
    // the archive is opened after installManually() below.
    if (handedOver == "restart")
        QCOMPARE(lstHandedOver, QStringList{"restart " + appFolder + "/sonquill"});
    else
        QCOMPARE(lstHandedOver, QStringList());
    // Only the first line is the reason; a second one, compared further down, says where the
    // release is kept. The folder is filled in for %1 here because the data rows do not know the
    // scratch path.
    if (!reason.isEmpty())
        QCOMPARE(checker.detail().section('\n', 0, 0), QString(reason).replace("%1", appFolder));
    QCOMPARE(checker.manualInstallOffered(), handedOver == "open");
    if (handedOver != "open")
        return;

    // The release waits where the detail says until the user asks for it.
    QCOMPARE(checker.detail().section('\n', 1),
             "The downloaded release is kept at " + checker.imagePath()
                 + ": open it to install the new version by hand.");
    QVERIFY(QFile::exists(checker.imagePath()));
    checker.installManually();
    QCOMPARE(log.lstStates.last(), UpdateChecker::HandedOver);
    QCOMPARE(lstHandedOver, QStringList{"open " + checker.imagePath()});
}

// Two running copies share the data folder. While the first installs the genuine archive it
// verified, the second downloads another one from the same address: each download is a file
// of its own, so the first installs only the bytes it checked, and the second's check fails.
// The folder of a download whose program died goes at the next download.
void TestUpdateChecker::secondCopyDownloadsMeanwhile()
{
    const QString scratch = testkit::scratchPath("two copies");
    const QString appFolder = scratch + "/apps/Sonquill";
    QVERIFY(QDir().mkpath(appFolder));
    QVERIFY(QDir().mkpath(scratch + "/staging/Sonquill"));
    const QString program = scratch + "/staging/Sonquill/sonquill";
    QVERIFY(testkit::writeFile(program, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    QVERIFY(testkit::writeFile(scratch + "/staging/Sonquill/VERSION", "2.5\n"));
    const QString genuine = scratch + "/genuine.tar.gz";
    QCOMPARE(
        QProcess::execute("/bin/tar", {"-czf", genuine, "-C", scratch + "/staging", "Sonquill"}),
        0);
    // Packing the same folder again with another VERSION gives a second archive that would install
    // just as well, so only the signature can keep it out.
    QVERIFY(testkit::writeFile(scratch + "/staging/Sonquill/VERSION", "never signed\n"));
    const QString other = scratch + "/other.tar.gz";
    QCOMPARE(QProcess::execute("/bin/tar", {"-czf", other, "-C", scratch + "/staging", "Sonquill"}),
             0);
    serveOffer(HttpReply::ok(testkit::readFile(genuine)),
               key.signBase64("2.5\n" + testkit::sha256Hex(genuine)));
    // Looks like the folder of a download whose program died: the lock file is there but no
    // process holds a lock on it.
    const QString dead = dataFolderPath() + "/Update/.download-Dead00";
    QVERIFY(QDir().mkpath(dead));
    QVERIFY(testkit::writeFile(dead + "/.lock", QByteArray()));
    QVERIFY(testkit::writeFile(dead + "/Sonquill-2.5.tar.gz", "left by a copy that died"));

    UpdateChecker first;
    first.applicationBundle = appFolder;
    first.applicationExecutable = "sonquill";
    int nRestarts = 0;
    first.restartProgram = [&](qint64, const QString&) { return ++nRestarts > 0; };
    first.openManually = [](const QString&) { return false; };
    QVERIFY(fetch(first));
    // The old folder may go a little after the download has ended, hence the repeated look instead
    // of a single one.
    QTRY_VERIFY(!QFile::exists(dead));

    // Only the archive is replaced. The document still carries the signature of the genuine one,
    // so the second copy gets other bytes with a signature that does not fit them.
    server->setReply(archivePath, HttpReply::ok(testkit::readFile(other)));
    UpdateChecker second;
    bool bSecondDone = false;
    // fetch() runs the event loop inside this signal, so the second download is complete before
    // the first installation's report returns. Installing is reported for each step, and
    // bSecondDone keeps the later ones from fetching again.
    connect(&first, &UpdateChecker::stateChanged, this, [&](UpdateChecker::State state) {
        if (state == UpdateChecker::Installing && !bSecondDone)
            bSecondDone = fetch(second);
    });
    first.install(key.publicKeyBase64());
    QVERIFY(QTest::qWaitFor([&] { return first.state() != UpdateChecker::Installing; }, 20000));
    QVERIFY(bSecondDone);

    QCOMPARE(first.state(), UpdateChecker::HandedOver);
    QCOMPARE(nRestarts, 1);
    // Taken from the installed folder: had the second download overwritten the first one's file,
    // "never signed" would stand here or the installation would have failed.
    QCOMPARE(testkit::readFile(appFolder + "/VERSION"), QByteArray("2.5\n"));
    QVERIFY(first.imagePath() != second.imagePath());
    QCOMPARE(testkit::readFile(second.imagePath()), testkit::readFile(other));
    second.install(key.publicKeyBase64());
    QVERIFY(QTest::qWaitFor([&] { return second.state() != UpdateChecker::Installing; }, 20000));
    QCOMPARE(second.state(), UpdateChecker::InstallFailed);
    // Hidden entries are listed too, since the folders of downloads begin with a dot. Both must be
    // gone, the first after its installation and the second after its failed check.
    QCOMPARE(QDir(dataFolderPath() + "/Update")
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// The .moc file included after this holds the meta-object code of the class. A Q_OBJECT class
// defined in a .cpp file needs that include to link.
SONQUILL_TEST_CORE_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
