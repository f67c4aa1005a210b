// The update check against a loopback server: the document, the version rule, the server's
// failures and what the window stores.
#include "testkit.h"

#include "checkupdatefixture.h"

#include <QSettings>
#include <QSignalSpy>

using namespace updatefixture;
using testkit::HttpReply;
using testkit::HttpServer;

// Lets QTest::addColumn() and QFETCH carry these types. The declarations must stand at global
// scope and before the first function that uses the types in a column.
Q_DECLARE_METATYPE(CheckUpdate::State)
Q_DECLARE_METATYPE(testkit::HttpReply)

namespace {

// The "redirect loop" row and documentAddress_data() spell this path out again, so a change here
// has to be made there too.
const QString docPath = QStringLiteral("/files/Sonqa.xml");

QByteArray versionDocument(const QString& version)
{
    // The version goes in unescaped, so markup in it would become part of the XML. The linux
    // address is needed even when no update is expected, because a document without it counts as a
    // failure. No test here starts the download, so nothing has to answer on port 1.
    return QStringLiteral("<VersionInfo><current>%1</current>"
                          "<url><linux>http://127.0.0.1:1/files/new.tar.gz</linux></url>"
                          "</VersionInfo>")
        .arg(version)
        .toUtf8();
}

} // namespace

// The common path is to give the server a reply, open a window on its address, wait until the
// state leaves Checking, then compare the state, the texts and what was stored. Windows that do
// not close themselves are deleted or closed at the end of each test.
class TestCheckUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this by its name before each test function and again before each data row.
    void init();

    void versionRule_data();
    void versionRule();
    void documents_data();
    void documents();
    void serverBehaviour_data();
    void serverBehaviour();
    void refusedPort();
    void noServer_data();
    void noServer();
    void userAgent();
    void documentAddress_data();
    void documentAddress();

    void automaticWindowClosesWhenCurrent();
    void failedCheckStaysAndStoresNothing();
    void manualWindowWhenCurrent();
    void declineStoresDate();
    void ignoreStoresVersion();
    void interval_data();
    void interval();
    void cancelWhileChecking();
    void deleteWhileChecking();

private:
    // Serves the document, opens a window on it and waits for the check to end.
    QPointer<CheckUpdate> check(const HttpReply& reply, bool bAutomatic = false);

    // Replaced by init() for each row, so replies, request counts and connections start afresh.
    std::unique_ptr<HttpServer> server;
};

void TestCheckUpdate::init()
{
    // What a window stores lives in application properties that outlast it. Later checks expect an
    // empty date and no ignored version to begin with.
    resetProperties();
    server = std::make_unique<HttpServer>();
    QVERIFY(server->isListening());
}

// The result can be null: an automatic window closes itself when the version is current. Callers
// either wait with waitGone() or know that their window stays open.
QPointer<CheckUpdate> TestCheckUpdate::check(const HttpReply& reply, bool bAutomatic)
{
    // The reply and the time limit have to be in place before show(), because showing the window
    // starts the check.
    server->setReply(docPath, reply);
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath), bAutomatic);
    window->checker()->limits.transferTimeoutMs = 1000;
    window->show();
    // QVERIFY returns without a value and so cannot stand in a function that returns one. The
    // warning only names the cause; the caller's state check then fails.
    if (!waitWhile(window, CheckUpdate::Checking))
        qWarning("the check did not end");
    return window;
}

// Versions are compared part by part as numbers, the first difference decides, and missing parts
// count as zero. For 2.4 against 2.3.9 the second part settles it, 3 being less than 4, and the 9
// no longer matters.
void TestCheckUpdate::versionRule_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<bool>("newer");

    QTest::newRow("same") << "2.4"
                          << "2.4"
                          << "" << false;
    QTest::newRow("next minor") << "2.4"
                                << "2.5"
                                << "" << true;
    QTest::newRow("older") << "2.4"
                           << "2.3.9"
                           << "" << false;
    // As text "2.10" would sort before "2.9"; as numbers 10 is greater than 9.
    QTest::newRow("numbers, not text") << "2.9"
                                       << "2.10"
                                       << "" << true;
    QTest::newRow("third part") << "2.4"
                                << "2.4.1"
                                << "" << true;
    // The running 2.4 reads as 2.4.0, so the two are equal and nothing is offered.
    QTest::newRow("zero third part") << "2.4"
                                     << "2.4.0"
                                     << "" << false;
    QTest::newRow("next major") << "2.4.9"
                                << "3"
                                << "" << true;
    // The first four parts are equal and the fifth is not looked at, so the 9 makes no difference.
    QTest::newRow("only four parts") << "2.4"
                                     << "2.4.0.0.9"
                                     << "" << false;
    QTest::newRow("fourth part") << "2.4"
                                 << "2.4.0.1"
                                 << "" << true;
    // The digits at the start of a part count and the rest is dropped: "5beta" gives 5, which is
    // above 4.
    QTest::newRow("letters after digits") << "2.4"
                                          << "2.5beta"
                                          << "" << true;
    // The first part does not start with a digit, so this is not taken as 2.5 and is not offered.
    QTest::newRow("leading letter") << "2.4"
                                    << "v2.5"
                                    << "" << false;
    // 99999999999 does not fit an int, whose top is 2147483647. Such a part must not pass for a
    // large number.
    QTest::newRow("part too big for int") << "2.4"
                                          << "2.99999999999"
                                          << "" << false;
    // With no running version all parts count as zero, so even 0.1 is newer.
    QTest::newRow("empty running version") << ""
                                           << "0.1"
                                           << "" << true;
    QTest::newRow("ignored") << "2.4"
                             << "2.5"
                             << "2.5" << false;
    // An ignored version hides only itself. Ignoring 2.6 does not hide the lower 2.5.
    QTest::newRow("another ignored") << "2.4"
                                     << "2.5"
                                     << "2.6" << true;
}

void TestCheckUpdate::versionRule()
{
    QFETCH(QString, running);
    QFETCH(QString, offered);
    QFETCH(QString, ignored);
    QFETCH(bool, newer);

    qApp->setProperty(ignoreKey, ignored);
    // The application version is shared by the whole process. It is put back before the first
    // QVERIFY, since a failing check leaves the function at once and later tests, such as
    // userAgent(), count on 2.4.
    const QString strVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(running);
    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument(offered)));
    QCoreApplication::setApplicationVersion(strVersion);

    // The window was opened by hand, not automatically, so it is still there even when the version
    // is current.
    QVERIFY(window);
    QCOMPARE(window->state(), newer ? CheckUpdate::UpdateAvailable : CheckUpdate::UpToDate);
    // Only a completed check without an offer stores its date.
    QCOMPARE(storedDate(), newer ? QDate() : QDate::currentDate());
    delete window;
}

// An offer needs two things from the document, a version and an address for this system. The rows
// vary what surrounds them, leave one out or spoil it; the other elements are optional.
void TestCheckUpdate::documents_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<CheckUpdate::State>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("changes");     // null: hidden
    QTest::addColumn<QStringList>("special"); // title, address, size as WxH; empty: none

    const QByteArray url = "<url><linux>http://127.0.0.1:1/files/new.tar.gz</linux></url>";
    const QStringList none;

    QTest::newRow("offer with changes")
        << QByteArray("<VersionInfo><current>2.5</current>" + url
                      + "<changes>Faster.\nSmaller.</changes></VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5")
        << QString("Changes of version 2.5:\nFaster.\nSmaller.") << none;
    // The 9.9 sits inside an unknown element and must not be taken for the version, so a parser
    // that picked up any element named current would fail here.
    QTest::newRow("any order, unknown elements skipped")
        << QByteArray("<?xml version=\"1.0\"?>"
                      "<VersionInfo><special><linux>http://127.0.0.1:1/news</linux>"
                      "<title>News</title><size>640x480</size><extra>x</extra></special>"
                      "<extra><current>9.9</current></extra><changes>Fixed.</changes>"
                      "<url><mac>http://127.0.0.1:1/new.dmg</mac>"
                      "<linux>http://127.0.0.1:1/new.tar.gz</linux></url>"
                      "<current>2.5</current></VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5")
        << QString("Changes of version 2.5:\nFixed.")
        << QStringList{"News", "http://127.0.0.1:1/news", "640x480"};
    // Blanks and line breaks around the version and the address are cut off; otherwise the status
    // would not match offerText("2.5").
    QTest::newRow("indented") << QByteArray(
        "<VersionInfo>\n  <current>\n    2.5\n  </current>\n  <url>\n    <linux>\n"
        "      http://127.0.0.1:1/new.tar.gz\n    </linux>\n  </url>\n</VersionInfo>\n")
                              << CheckUpdate::UpdateAvailable << offerText("2.5") << QString()
                              << none;
    QTest::newRow("last element wins")
        << QByteArray("<VersionInfo><current>2.5</current><current>2.6</current>" + url
                      + "</VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.6") << QString() << none;
    QTest::newRow("current version")
        << versionDocument("2.4") << CheckUpdate::UpToDate
        << QString("There is no update. Your version is current.") << QString() << none;
    // The status is rich text, so the version has to stay escaped there. The changes are compared
    // as plain text, where the same characters appear unescaped.
    QTest::newRow("markup shown as text")
        << QByteArray("<VersionInfo><current>2.5&lt;i&gt;</current>" + url
                      + "<changes>&lt;a href=\"http://x\"&gt;link&lt;/a&gt; &amp; more</changes>"
                        "</VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5&lt;i&gt;")
        << QString("Changes of version 2.5<i>:\n<a href=\"http://x\">link</a> & more") << none;
    // The literals are split because a hex escape swallows every hex digit that follows. Without
    // the break, the b of "berarbeitet" would be read as part of \x9c and the final e as part of
    // \x9f.
    QTest::newRow("UTF-8 letters") << QByteArray("<VersionInfo><current>2.5</current>" + url
                                                 + "<changes>\xc3\x9c"
                                                   "berarbeitet \xe2\x80\x93 Stra\xc3\x9f"
                                                   "e</changes>"
                                                   "</VersionInfo>")
                                   << CheckUpdate::UpdateAvailable << offerText("2.5")
                                   << QString::fromUtf8("Changes of version 2.5:\n\xc3\x9c"
                                                        "berarbeitet \xe2\x80\x93 Stra\xc3\x9f"
                                                        "e")
                                   << none;
    // The XML declaration decides how bytes are read. Byte FC in ISO-8859-1 is the same letter as
    // C3 BC in UTF-8, the form the expected text uses.
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><VersionInfo>"
                      "<current>2.5</current>"
                      + url
                      + "<changes>M\xfc"
                        "nchen</changes></VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5")
        << QString::fromUtf8("Changes of version 2.5:\nM\xc3\xbc"
                             "nchen")
        << none;
    // The closing tag does not match the open oops element, so the XML is broken. What was read
    // before the error still counts, because the version and the address are both known by then.
    QTest::newRow("broken after both were read")
        << QByteArray("<VersionInfo><current>2.5</current>" + url
                      + "<changes>Fixed.</changes>"
                        "<oops></VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5")
        << QString("Changes of version 2.5:\nFixed.") << none;
    // Each entity repeats the one before it 16 times, so &e; stands for 16 x 16 x 16 x 16 = 65536
    // copies of a. The document itself is small and passes the size limit, so the reader must cope
    // with the expansion. The offer read before it stands.
    QTest::newRow("entity bomb after both were read")
        << QByteArray("<!DOCTYPE VersionInfo [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                      "<VersionInfo><current>2.5</current>"
                      + url + "<junk>&e;</junk></VersionInfo>")
        << CheckUpdate::UpdateAvailable << offerText("2.5") << QString() << none;
    // The version may hold text only. A child element spoils it, and the rest of the document,
    // though valid, does not help.
    QTest::newRow("element inside current")
        << QByteArray("<VersionInfo><current>2.<b>5</b></current>" + url + "</VersionInfo>")
        << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    QTest::newRow("empty body") << QByteArray() << CheckUpdate::CheckFailed << parseFailure
                                << QString() << none;
    QTest::newRow("HTML page") << QByteArray("<html><body><h1>Welcome</h1></body></html>")
                               << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    // The children are right but the root is not, so nothing below it is used.
    QTest::newRow("other root") << QByteArray("<Info><current>2.5</current>" + url + "</Info>")
                                << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    QTest::newRow("no current") << QByteArray("<VersionInfo>" + url
                                              + "<changes>x</changes></VersionInfo>")
                                << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    // Trimming leaves an empty text, which counts as no version at all.
    QTest::newRow("blank current")
        << QByteArray("<VersionInfo><current>  </current>" + url + "</VersionInfo>")
        << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    QTest::newRow("url without our child") << QByteArray(
        "<VersionInfo><current>2.5</current><url><mac>http://127.0.0.1:1/new.dmg</mac>"
        "</url></VersionInfo>") << CheckUpdate::CheckFailed
                                           << parseFailure << QString() << none;
    for (const char* address : {"file:///tmp/new.tar.gz", "qrc:/new.tar.gz", "data:,x",
                                "files/new.tar.gz", "ftp://127.0.0.1/new.tar.gz", "http:///x"}) {
        // The tag text is a temporary that ends with the statement; newRow() keeps its own copy.
        QTest::newRow(qPrintable(QString("address %1").arg(address)))
            << QByteArray("<VersionInfo><current>2.5</current><url><linux>" + QByteArray(address)
                          + "</linux></url></VersionInfo>")
            << CheckUpdate::CheckFailed << parseFailure << QString() << none;
    }

    // The announcement's size: the whole text must be digits, x, digits.
    const struct
    {
        // Raw XML placed inside the special element; empty leaves the size out altogether.
        const char* size;
        // Width and height as documents() prints them. A size that is absent or does not fit the
        // pattern stays a default QSize, which is -1x-1. A side without digits counts as 0, so "x"
        // gives 0x0 and "x480" gives 0x480.
        const char* expected;
    } sizes[] = {{"<size>640</size>", "-1x-1"},
                 {"<size>x</size>", "0x0"},
                 {"<size>640xab</size>", "-1x-1"},
                 {"", "-1x-1"},
                 {"<size>x480</size>", "0x480"}};
    for (const auto& size : sizes) {
        // The version is the running one, so these rows also show that an announcement is passed
        // on when there is no update.
        QTest::newRow(qPrintable(QString("special size %1").arg(size.size)))
            << QByteArray("<VersionInfo><current>2.4</current>" + url
                          + "<special><title>T</title><linux>http://127.0.0.1:1/p</linux>"
                          + size.size + "</special></VersionInfo>")
            << CheckUpdate::UpToDate << QString("There is no update. Your version is current.")
            << QString() << QStringList{"T", "http://127.0.0.1:1/p", size.expected};
    }
    // Only the mac address is given, so there is nothing to show on this system and the signal is
    // not sent. The check itself still succeeds.
    QTest::newRow("special without our address")
        << QByteArray("<VersionInfo><current>2.4</current>" + url
                      + "<special><title>T</title><mac>http://127.0.0.1:1/p</mac></special>"
                        "</VersionInfo>")
        << CheckUpdate::UpToDate << QString("There is no update. Your version is current.")
        << QString() << none;
}

// Does not use check(), because the spy has to be attached between creating the window and showing
// it; attached later, it could miss the signal.
void TestCheckUpdate::documents()
{
    QFETCH(QByteArray, document);
    QFETCH(CheckUpdate::State, state);
    QFETCH(QString, status);
    QFETCH(QString, changes);
    QFETCH(QStringList, special);

    server->setReply(docPath, HttpReply::ok(document));
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath));
    QSignalSpy spySpecial(window.data(), &CheckUpdate::showSpecial);
    window->show();
    QVERIFY(waitWhile(window, CheckUpdate::Checking));

    QCOMPARE(window->state(), state);
    QCOMPARE(statusText(window), status);
    // Null changes mean that the text field is hidden, and expectedControls() is told so.
    COMPARE_CONTROLS(window, expectedControls(state, !changes.isNull()));
    if (!changes.isNull())
        QCOMPARE(control<QTextBrowser>(window, "changes")->toPlainText(), changes);

    if (special.isEmpty()) {
        QCOMPARE(spySpecial.count(), 0);
    } else {
        QCOMPARE(spySpecial.count(), 1);
        const QList<QVariant> arguments = spySpecial.first();
        QCOMPARE(arguments[0].toString(), special[0]);
        QCOMPARE(arguments[1].toString(), special[1]);
        const QSize size = arguments[2].toSize();
        // Turns the size into the "WxH" form of the data rows, so that the invalid size can be
        // compared as well.
        QCOMPARE(QString("%1x%2").arg(size.width()).arg(size.height()), special[2]);
    }
    delete window;
}

// The replies cover errors, silence, early closing, the size limit and redirects. A limit of 0
// keeps the checker's own, which the rows around 1 MiB rely on.
void TestCheckUpdate::serverBehaviour_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<qint64>("documentLimit"); // 0: the default
    QTest::addColumn<CheckUpdate::State>("state");
    QTest::addColumn<QString>("detail"); // a text the status ends with

    const QByteArray valid = versionDocument("2.5");
    const qint64 nDefault = 0;
    const QString tooLate = "The server did not answer in time.";
    const QString parse = "\nFailed to parse version information data.";

    QTest::newRow("404") << HttpReply::error(404) << nDefault << CheckUpdate::CheckFailed
                         << QString("server replied: Not Found");
    HttpReply failing = HttpReply::error(500);
    // The reason phrase comes from the server and ends up in a rich text status, so its markup has
    // to be escaped there.
    failing.reason = "<b>Broken</b> & gone";
    QTest::newRow("500, reason with markup")
        << failing << nDefault << CheckUpdate::CheckFailed
        << QString("server replied: &lt;b&gt;Broken&lt;/b&gt; &amp; gone");

    HttpReply stall;
    stall.stall = true;
    QTest::newRow("no answer") << stall << nDefault << CheckUpdate::CheckFailed << tooLate;
    HttpReply halfway = HttpReply::ok(valid);
    // Twenty bytes arrive and then nothing more, so the time limit must also catch a transfer that
    // has already begun.
    halfway.stallAfter = 20;
    QTest::newRow("stops halfway") << halfway << nDefault << CheckUpdate::CheckFailed << tooLate;
    HttpReply early = HttpReply::ok(valid);
    // The body is complete and would parse, but it is 100 bytes shorter than announced. A transfer
    // cut short has to fail even when the part received looks whole.
    early.announcedLength = valid.size() + 100;
    QTest::newRow("closed before the announced length")
        << early << nDefault << CheckUpdate::CheckFailed << QString("closed");

    HttpReply announced = HttpReply::ok(valid);
    // One byte over the limit, 1048577. Only 10 bytes are ever sent, and the expected text is the
    // parse failure and not the time-out, so the announced length alone must be enough to refuse.
    announced.announcedLength = (qint64(1) << 20) + 1;
    announced.stallAfter = 10;
    QTest::newRow("announced over 1 MiB")
        << announced << nDefault << CheckUpdate::CheckFailed << parse;
    // Padding after the document keeps it valid: a comment fills it to the limit.
    const qint64 nMiB = qint64(1) << 20;
    // The size already includes the four characters of the comment's start, and 3 more are kept
    // free for its end. Document, filling and "-->" thus add up to exactly 1048576 bytes.
    QByteArray full = valid + "<!--";
    full += QByteArray(nMiB - full.size() - 3, 'x') + "-->";
    HttpReply atLimit = HttpReply::ok(full);
    // With no length announced, the limit can only be applied by counting the bytes that arrive.
    atLimit.contentLength = false;
    QTest::newRow("exactly 1 MiB, no length") << atLimit << nDefault << CheckUpdate::UpdateAvailable
                                              << QString("Would you like to download it?");
    // Copies the reply without a length and adds one blank. The document would still be valid, so
    // only the size can make it fail.
    HttpReply overLimit = atLimit;
    overLimit.body += ' ';
    QTest::newRow("received over 1 MiB")
        << overLimit << nDefault << CheckUpdate::CheckFailed << parse;
    HttpReply lowered = HttpReply::ok(valid);
    // The limit is one byte below the size of the document, so the same reply that normally brings
    // an offer is refused.
    QTest::newRow("over a lowered limit")
        << lowered << qint64(valid.size() - 1) << CheckUpdate::CheckFailed << parse;

    QTest::newRow("redirect followed")
        << HttpReply::redirect("/files/moved.xml") << nDefault << CheckUpdate::UpdateAvailable
        << QString("Would you like to download it?");
    // The target is the document's own address, so each followed redirect leads to the next one.
    // serverBehaviour() counts the requests of this row by its tag.
    QTest::newRow("redirect loop") << HttpReply::redirect("/files/Sonqa.xml") << nDefault
                                   << CheckUpdate::CheckFailed << QString("Too many redirects");
    // The empty detail matches any text, so this row checks only the state and the start of the
    // status.
    QTest::newRow("redirect to a file") << HttpReply::redirect("file:///etc/hostname") << nDefault
                                        << CheckUpdate::CheckFailed << QString();
}

void TestCheckUpdate::serverBehaviour()
{
    QFETCH(HttpReply, reply);
    QFETCH(qint64, documentLimit);
    QFETCH(CheckUpdate::State, state);
    QFETCH(QString, detail);

    server->setReply(docPath, reply);
    // Set for each row, though only "redirect followed" leads there.
    server->setReply("/files/moved.xml", HttpReply::ok(versionDocument("2.5")));
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath));
    // Keeps the rows in which the server falls silent short. It has to be set before show() starts
    // the check.
    window->checker()->limits.transferTimeoutMs = 500;
    if (documentLimit > 0)
        window->checker()->limits.maxDocumentBytes = documentLimit;
    window->show();
    QVERIFY(waitWhile(window, CheckUpdate::Checking));

    QCOMPARE(window->state(), state);
    const QString status = statusText(window);
    if (state == CheckUpdate::CheckFailed) {
        QVERIFY2(status.startsWith("Failed to check updates.<br>"), qPrintable(status));
        // Some messages carry the expected words in the middle or in other case, "closed" for
        // instance, so finding them anywhere is enough.
        QVERIFY2(status.endsWith(detail) || status.contains(detail, Qt::CaseInsensitive),
                 qPrintable(status));
        QCOMPARE(storedDate(), QDate());
    } else {
        QVERIFY2(status.endsWith(detail), qPrintable(status));
    }
    COMPARE_CONTROLS(window, expectedControls(state));
    delete window;
    // One first request and five followed redirects make 6. Comparing with a QLatin1String
    // compares the characters; two plain char pointers would compare addresses.
    if (QTest::currentDataTag() == QLatin1String("redirect loop"))
        QCOMPARE(server->requestCount(docPath), 6);
}

// Nothing listens on the port, so the connection is refused at once and the time limit plays no
// part.
void TestCheckUpdate::refusedPort()
{
    const QString address =
        QString("http://127.0.0.1:%1/files/Sonqa.xml").arg(HttpServer::closedPort());
    QPointer<CheckUpdate> window = makeWindow(address);
    window->show();
    QVERIFY(waitWhile(window, CheckUpdate::Checking));
    QCOMPARE(window->state(), CheckUpdate::CheckFailed);
    QVERIFY2(statusText(window).contains("Connection refused"), qPrintable(statusText(window)));
    delete window;
}

void TestCheckUpdate::noServer_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QString("  ");
    QTest::newRow("file") << QString("file:///tmp/Sonqa.xml");
    QTest::newRow("no scheme") << QString("127.0.0.1/files/Sonqa.xml");
}

void TestCheckUpdate::noServer()
{
    QFETCH(QString, address);
    // An automatic window closes itself when the version is current; here it must stay open and
    // show the failure.
    QPointer<CheckUpdate> window = makeWindow(address, true);
    window->show();
    // Compared without waiting: with no usable address, the check has already failed when show()
    // returns.
    QCOMPARE(window->state(), CheckUpdate::CheckFailed);
    QCOMPARE(statusText(window), QString("Failed to check updates.<br>No update server is set."));
    // Leaves time for a late close or a late request before the checks that neither has happened.
    settle();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Nothing was asked of any server.
    QVERIFY(replies(window).isEmpty());
    QCOMPARE(server->acceptedConnections(), 0);
    delete window;
}

void TestCheckUpdate::userAgent()
{
    // Pins the system text, so that the expected string below does not merely repeat whatever
    // osVersion() returns.
    QCOMPARE(osVersion(), QString("MacOS(unknown)"));
    const QString expected = "UpdateChecker (Sonquill v2.4; " + osVersion() + ")";
    QCOMPARE(CheckUpdate::getHttpUserAgent(), expected);

    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument("2.4")));
    QCOMPARE(window->state(), CheckUpdate::UpToDate);
    // A single check sends a single request, and the header is then compared as the server
    // received it.
    QCOMPARE(server->requests().size(), 1);
    const testkit::HttpRequest request = server->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, docPath.toUtf8());
    QCOMPARE(QString::fromLatin1(request.header("User-Agent")), expected);
    delete window;
}

void TestCheckUpdate::documentAddress_data()
{
    // A QVariant, because a setting that is missing and one that holds only blanks are separate
    // cases, although both give an empty address.
    QTest::addColumn<QVariant>("server");
    QTest::addColumn<QString>("address");
    QTest::newRow("not set") << QVariant() << QString();
    QTest::newRow("blank") << QVariant("   ") << QString();
    QTest::newRow("host") << QVariant("https://updates.example")
                          << QString("https://updates.example/files/Sonqa.xml");
    QTest::newRow("trailing slash")
        << QVariant("http://127.0.0.1:8080/") << QString("http://127.0.0.1:8080/files/Sonqa.xml");
    QTest::newRow("folder, slashes, blanks")
        << QVariant(" https://h.example/sonquill// ")
        << QString("https://h.example/sonquill/files/Sonqa.xml");
}

void TestCheckUpdate::documentAddress()
{
    // This local variable hides the member server; the loopback server takes no part in this test.
    QFETCH(QVariant, server);
    QFETCH(QString, address);
    QSettings settings;
    if (server.isValid())
        settings.setValue("settings/updateServer", server);
    else
        settings.remove("settings/updateServer");
    // The blanks and the line break around the key must be gone when it is read back.
    settings.setValue("settings/updatePublicKey", " MCowBQYDK2VwAyEA \n");
    settings.sync();
    QCOMPARE(updateDocumentAddress(), address);
    QCOMPARE(updatePublicKey(), QString("MCowBQYDK2VwAyEA"));
    settings.remove("settings/updatePublicKey");
    QCOMPARE(updatePublicKey(), QString());
}

// The window may already be gone when check() returns, so only waitGone() and the stored date are
// looked at, not the state.
void TestCheckUpdate::automaticWindowClosesWhenCurrent()
{
    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument("2.4")), true);
    QVERIFY(waitGone(window));
    QCOMPARE(storedDate(), QDate::currentDate());
}

void TestCheckUpdate::failedCheckStaysAndStoresNothing()
{
    // Given a value beforehand, so that a failed check that cleared or replaced it would be
    // noticed.
    qApp->setProperty(ignoreKey, QString("2.3"));
    QPointer<CheckUpdate> window = check(HttpReply::error(404), true);
    settle();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->state(), CheckUpdate::CheckFailed);
    QCOMPARE(storedDate(), QDate());
    QCOMPARE(qApp->property(ignoreKey).toString(), QString("2.3"));
    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
    // Compared again after closing, because other ways of closing do store the date, as
    // declineStoresDate() shows.
    QCOMPARE(storedDate(), QDate());
}

// The counterpart of automaticWindowClosesWhenCurrent(): the reply is the same, but a window
// opened by hand stays until it is closed, so the user gets to see the result.
void TestCheckUpdate::manualWindowWhenCurrent()
{
    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument("2.4")));
    settle();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->state(), CheckUpdate::UpToDate);
    QCOMPARE(window->windowTitle(), QString("Check for update"));
    QCOMPARE(statusText(window), QString("There is no update. Your version is current."));
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::UpToDate));
    QCOMPARE(storedDate(), QDate::currentDate());
    click(window, QDialogButtonBox::Close);
    QVERIFY(waitGone(window));
}

void TestCheckUpdate::declineStoresDate()
{
    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument("2.5")), true);
    QCOMPARE(window->state(), CheckUpdate::UpdateAvailable);
    // Showing an offer stores nothing. Only the answer No writes the date, and it leaves the
    // ignored version empty, so the same offer can come again.
    QCOMPARE(storedDate(), QDate());
    click(window, QDialogButtonBox::No);
    QVERIFY(waitGone(window));
    QCOMPARE(storedDate(), QDate::currentDate());
    QCOMPARE(qApp->property(ignoreKey).toString(), QString());
}

void TestCheckUpdate::ignoreStoresVersion()
{
    // The blanks must be trimmed before the version is stored, or the second check below, which
    // offers "2.5" without them, would not match it.
    QPointer<CheckUpdate> window = check(HttpReply::ok(versionDocument(" 2.5 ")));
    QCOMPARE(window->state(), CheckUpdate::UpdateAvailable);
    control<QPushButton>(window, "btnIgnore")->click();
    QVERIFY(waitGone(window));
    QCOMPARE(qApp->property(ignoreKey).toString(), QString("2.5"));
    // Ignoring keeps the version only and, unlike No, not the date.
    QCOMPARE(storedDate(), QDate());

    // The next check of the same offer finds nothing new.
    window = check(HttpReply::ok(versionDocument("2.5")), true);
    // The offer is now ignored and counts as no update, so the automatic window closes by itself
    // and this time the date is stored.
    QVERIFY(waitGone(window));
    QCOMPARE(storedDate(), QDate::currentDate());
}

void TestCheckUpdate::interval_data()
{
    // The type matters as much as the value: text that is still text afterwards shows that nothing
    // was written, while a chosen item is stored as an int.
    QTest::addColumn<QVariant>("stored"); // as the preferences give it: text
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QVariant>("after");

    QTest::newRow("same item writes nothing") << QVariant("2") << 2 << 2 << QVariant("2");
    QTest::newRow("another item is written") << QVariant("2") << 2 << 1 << QVariant(1);
    QTest::newRow("every start") << QVariant("0") << 0 << 3 << QVariant(3);
    // The box has four items, 0 to 3, so 7 selects none. The unknown value is kept until the user
    // chooses something.
    QTest::newRow("no item: none shown, kept") << QVariant("7") << -1 << -1 << QVariant("7");
    QTest::newRow("no item, then one chosen") << QVariant("7") << -1 << 0 << QVariant(0);
    QTest::newRow("not a number") << QVariant("weekly") << -1 << -1 << QVariant("weekly");
}

void TestCheckUpdate::interval()
{
    QFETCH(QVariant, stored);
    QFETCH(int, shown);
    QFETCH(int, chosen);
    QFETCH(QVariant, after);

    qApp->setProperty(intervalKey, stored);
    // A failed check leaves the window open and stores no date, so only the interval can change
    // here.
    QPointer<CheckUpdate> window = check(HttpReply::error(404));
    QCOMPARE(window->state(), CheckUpdate::CheckFailed);
    auto* comboBox = control<QComboBox>(window, "comboBox");
    QCOMPARE(comboBox->count(), 4);
    QCOMPARE(comboBox->itemText(1), QString("Check for updat automatically once in a day"));
    QCOMPARE(comboBox->currentIndex(), shown);
    // Opening the window must not rewrite the setting, not even as the same number in another
    // type.
    QCOMPARE(qApp->property(intervalKey), stored);

    // Choosing the item that is already current changes nothing and emits no change signal, so "2"
    // stays text in the first row.
    comboBox->setCurrentIndex(chosen);
    const QVariant value = qApp->property(intervalKey);
    // Compared on its own, so that "2" rewritten as the number 2 would be noticed.
    QCOMPARE(value.typeId(), after.typeId());
    QCOMPARE(value, after);
    delete window;
}

void TestCheckUpdate::cancelWhileChecking()
{
    HttpReply stall;
    stall.stall = true;
    server->setReply(docPath, stall);
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath));
    window->show();
    // Waits until the request has reached the server; cancelling earlier would not show that a
    // running transfer is stopped.
    QTRY_COMPARE(server->openConnections(), 1);
    QCOMPARE(window->state(), CheckUpdate::Checking);
    COMPARE_CONTROLS(window, expectedControls(CheckUpdate::Checking));
    // Collected while the window still exists, because the replies can no longer be found through
    // it afterwards.
    const auto lstReplies = replies(window);
    QVERIFY(!lstReplies.isEmpty());

    click(window, QDialogButtonBox::Cancel);
    QVERIFY(waitGone(window));
    // The server never answers, so the connection can close only because the window gave the
    // request up.
    QTRY_COMPARE(server->openConnections(), 0);
    QVERIFY(allGone(lstReplies));
    QCOMPARE(storedDate(), QDate());
}

void TestCheckUpdate::deleteWhileChecking()
{
    // At 50 bytes every 5 ms, the 20000 blanks alone take 400 steps, about two seconds. That
    // leaves room to delete the window while the document is still arriving.
    HttpReply trickle = HttpReply::ok(versionDocument("2.5") + QByteArray(20000, ' '));
    trickle.trickleBytes = 50;
    trickle.trickleIntervalMs = 5;
    server->setReply(docPath, trickle);
    QPointer<CheckUpdate> window = makeWindow(server->url(docPath));
    window->show();
    QTRY_COMPARE(server->openConnections(), 1);
    const auto lstReplies = replies(window);
    QCOMPARE(lstReplies.size(), 1);
    // Deleted while the document is arriving.
    QSignalSpy spyArriving(lstReplies.first().data(), &QNetworkReply::downloadProgress);
    // Progress has been reported, so the transfer is under way, and the state check after it shows
    // that it has not ended.
    QVERIFY(spyArriving.wait());
    QCOMPARE(window->state(), CheckUpdate::Checking);
    // Deleted directly, without closing first, so the destructor path alone has to end the
    // transfer.
    delete window;
    QTRY_COMPARE(server->openConnections(), 0);
    // Polled, since a reply may be deleted only once the event loop runs again.
    QTRY_VERIFY(allGone(lstReplies));
    QCOMPARE(storedDate(), QDate());
}

// As in the other test program, the .moc include that follows brings in the meta-object code of
// the class above.
SONQUILL_TEST_MAIN(TestCheckUpdate)
#include "tst_checkupdate.moc"
