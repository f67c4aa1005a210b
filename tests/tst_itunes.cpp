// The iTunes rating lookup against generated libraries in the test's own music folder.
#include "itunesxmlparser.h"
#include "profilesmodel.h"
#include "qpreparedmodel.h"
#include "stalledshare.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString music = "/Users/me/Music/";

// Builds one entry of the Tracks dictionary. A null rating or location leaves its key out, while
// an empty string would still write an empty element. The extra text goes in ahead of Rating and
// Location, so damage placed there is met before the parser has seen either of them.
QString track(int id, const QString& location, const QString& rating,
              const QString& extra = QString())
{
    QString text =
        QString("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n"
                "\t\t\t<key>Name</key><string>Track %1</string>\n"
                "\t\t\t<key>Compilation</key><true/>\n")
            .arg(id);
    text += extra;
    if (!rating.isNull())
        text += "\t\t\t<key>Rating</key><integer>" + rating + "</integer>\n";
    if (!location.isNull())
        text += "\t\t\t<key>Location</key><string>" + location + "</string>\n";
    return text + "\t\t</dict>\n";
}

// Opens the plist and its outer dictionary, which library() closes again. The "entity expansion"
// row replaces the DOCTYPE by its exact text, so a change here has to be made there too, or that
// row would declare no entities.
const char* const head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>Major Version</key><integer>1</integer>\n";

// The text in before lands ahead of the Tracks key, where a reader has to get past it to reach the
// tracks. The row "tracks not a dictionary" searches for the Tracks key, line break and tab
// exactly as spelled here.
QString library(const QString& tracks, const QString& before = QString())
{
    return head + before + "\t<key>Tracks</key>\n\t<dict>\n" + tracks
           + "\t</dict>\n\t<key>Music "
             "Folder</key><string>file://localhost/Users/me/Music/</string>\n"
             "</dict>\n</plist>\n";
}

// Writes the library with a modification time of its own, so that every new version is
// seen as a change however fast the test writes.
void writeLibrary(const QByteArray& text)
{
    // Lives as long as the program, so the times go on rising from one test to the next: the first
    // write is stamped 99999 seconds ago, the second 99998. The steps are whole seconds, so even a
    // file system that keeps no fractions tells two versions apart.
    static int version = 0;
    const QString path = iTunesXMLParser::libraryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Replaced whole, as a program that keeps a library saves it.
    QSaveFile save(path);
    // A failed check in this helper returns from the helper only. The test is marked as failed,
    // but its function runs on.
    QVERIFY(save.open(QIODevice::WriteOnly));
    QCOMPARE(save.write(text), text.size());
    QVERIFY(save.commit());
    // The time is set on the finished file, as writing would move it again, and setFileTime needs
    // the file open. ReadWrite opens it without emptying it. Between the commit and this step, a
    // lookup in another thread can see the new text under the present time.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-100000 + ++version),
                             QFileDevice::FileModificationTime));
}

// For well-formed text, encoded as the XML header declares. Cut or binary libraries go through the
// QByteArray overload unchanged.
void writeLibrary(const QString& text)
{
    writeLibrary(text.toUtf8());
}

// Global because a Qt message handler is a plain function and can carry no state of its own.
int messageCount = 0;
void countMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++messageCount;
}

} // namespace

// The slots run in the order declared and share one library file, as well as the table that
// iTunesGetRating keeps between calls. What one test leaves is there for the next, so each test
// that expects a rating writes its own library first.
class TestITunes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void libraryInMusicFolder();
    void lookups_data();
    void lookups();
    void badLibraries_data();
    void badLibraries();
    void missingLibraryIsQuiet();
    void changedLibraryIsReadAgain();
    void concurrentLookups();
    void stalledLibraryHoldsNoLookup();
};

void TestITunes::libraryInMusicFolder()
{
    QCOMPARE(iTunesXMLParser::libraryPath(),
             testkit::homePath() + "/Music/iTunes/iTunes Music Library.xml");
    iTunesXMLParser parser;
    QVERIFY(parser.tracks.isEmpty());
}

// The paths are local and decoded, as a caller has them. A rating of -1 means none was found,
// while 0 is a rating in its own right. All rows run against the one library that lookups()
// builds.
void TestITunes::lookups_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rating");

    QTest::newRow("plain") << music + "Song.mp3" << 60;
    QTest::newRow("space as %20") << music + "My Song.mp3" << 80;
    QTest::newRow("non-ASCII in UTF-8") << music + "Ärger über Сплин/東京.m4a" << 100;
    QTest::newRow("no rating") << music + "No Rating.mp3" << -1;
    QTest::newRow("not in the library") << music + "Not There.mp3" << -1;
    // Tracks 5 and 6 have the same location, rated 20 and 40; the later entry replaces the earlier
    // one.
    QTest::newRow("later track of two wins") << music + "Twice.mp3" << 40;
    QTest::newRow("key names in lower case") << music + "lower.mp3" << 20;
    // The text "sixty" counts as 0, not as a missing rating, which would give -1.
    QTest::newRow("rating not a number") << music + "Odd Rating.mp3" << 0;
    QTest::newRow("rating 0") << music + "Zero.mp3" << 0;
    QTest::newRow("rating beyond the scale") << music + "Beyond.mp3" << -1;
    QTest::newRow("empty host never matches") << music + "Empty Host.mp3" << -1;
    QTest::newRow("percent sign") << music + "100% Pure.mp3" << 60;
    // The library holds A%2541.mp3. Decoding once turns %25 into a percent sign and gives
    // A%41.mp3; decoding again would give AA.mp3, which the next row expects not to find.
    QTest::newRow("decoded once") << music + "A%41.mp3" << 20;
    QTest::newRow("decoded once, not twice") << music + "AA.mp3" << -1;
    QTest::newRow("hash sign") << music + "No #1.mp3" << 40;
    QTest::newRow("letter case matters") << "/users/me/music/song.mp3" << -1;
}

// Writes the whole library anew for each row, looks up that row's one path, then parses the file
// directly to check the table behind the lookup.
void TestITunes::lookups()
{
    QFETCH(QString, path);
    QFETCH(int, rating);

    const QString host = "file://localhost/Users/me/Music/";
    QString tracks;
    tracks += track(1, host + "Song.mp3", "60");
    tracks += track(2, host + "My%20Song.mp3", "80");
    // The slash is exempt from the encoding, so it still separates folders. The other characters
    // become the percent-encoded bytes of their UTF-8 form.
    tracks += track(
        3, host + QString::fromLatin1(QUrl::toPercentEncoding("Ärger über Сплин/東京.m4a", "/")),
        "100");
    tracks += track(4, host + "No%20Rating.mp3", QString());
    tracks += track(5, host + "Twice.mp3", "20");
    tracks += track(6, host + "Twice.mp3", "40");
    // Written by hand, as track() spells its keys with capitals. Key names match in any letter
    // case, unlike the paths.
    tracks += "\t\t<key>7</key>\n\t\t<dict><key>location</key><string>" + host
              + "lower.mp3</string><key>RATING</key><integer>20</integer></dict>\n";
    tracks += track(8, host + "Odd%20Rating.mp3", "sixty");
    tracks += track(9, host + "Zero.mp3", "0");
    tracks += track(10, host + "Beyond.mp3", "255");
    tracks += track(11, "file:///Users/me/Music/Empty%20Host.mp3", "60");
    tracks += track(12, host + "100%25%20Pure.mp3", "60");
    tracks += track(13, host + "A%2541.mp3", "20");
    tracks += track(14, host + "No%20%231.mp3", "40");
    tracks += track(15, QString(), "100"); // no location: not entered
    // iTunes keeps its playlists as an array; one before the tracks is skipped whole.
    const QString playlists =
        "\t<key>Playlists</key>\n\t<array>\n\t\t<dict><key>Name</key><string>Library</string>"
        "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer></dict>"
        "<dict><key>Tracks</key><dict><key>1</key><dict><key>Location</key><string>"
        + host
        + "Song.mp3</string><key>Rating</key><integer>1</integer></dict></dict></dict>"
          "</array></dict>\n\t</array>\n";
    // The playlist holds an inner Tracks dictionary that rates Song.mp3 with 1. A reader that took
    // it for the real table would fail the "plain" row, which expects 60.
    writeLibrary(library(tracks, playlists));

    QCOMPARE(iTunesGetRating(path), rating);

    iTunesXMLParser parser;
    QVERIFY(parser.parse());
    // Fifteen tracks, less number 15 without a location and one of the two "Twice", make 13.
    // Tracks whose lookup gives -1 for want of a usable rating, such as 4 and 10, are still
    // entered.
    QCOMPARE(parser.tracks.size(), 13); // the location of "Twice" once
    QCOMPARE(parser.tracks.value("file://localhost" + music + "My Song.mp3").location,
             QUrl(host + "My%20Song.mp3"));
}

// Each row looks up A, B and C, and the ratings show how far the reading got: tracks entered
// before the damage keep theirs, and those not reached give -1. C also gives -1 where a row never
// puts it in the library.
void TestITunes::badLibraries_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("ratings");

    const QString host = "file://localhost/Users/me/Music/";
    const QString a = track(1, host + "A.mp3", "60");
    const QString b = track(2, host + "B.mp3", "80");
    const QString c = track(3, host + "C.mp3", "40");
    const QStringList abc{music + "A.mp3", music + "B.mp3", music + "C.mp3"};

    const QByteArray whole = library(a + b).toUtf8();
    // The cut falls inside B's Location. Its Rating of 80 comes earlier and has been read by then,
    // but a track without a complete location is not entered.
    QTest::newRow("cut in the middle of a track")
        << whole.left(whole.indexOf("B.mp3") - 10) << abc << QList<int>{60, -1, -1};
    QTest::newRow("value holding elements stops the reading")
        << library(a
                   + track(2, host + "B.mp3", "80",
                           "<key>Comments</key><string>x<b>bold</b></string>\n")
                   + c)
               .toUtf8()
        << abc << QList<int>{60, -1, -1};
    // The text before the inner element would pass for B.mp3, a different file from the one meant,
    // so a location holding elements must not be entered in part. C is lost as well, since the
    // reading stops there.
    QTest::newRow("cut location is not entered")
        << library(a + track(2, host + "B.mp3<i/>.flac", "80") + c).toUtf8() << abc
        << QList<int>{60, -1, -1};
    // Here the XML itself is well-formed and only B lacks a value, so the reading goes on and C
    // keeps its 40.
    QTest::newRow("key without value ends its track only")
        << library(a + "\t\t<key>2</key><dict><key>Location</key><string>" + host
                   + "B.mp3</string><key>Rating</key></dict>\n" + c)
               .toUtf8()
        << abc << QList<int>{60, -1, 40};
    QTest::newRow("track number without track")
        << library(a + "\t\t<key>2</key>\n").toUtf8() << abc << QList<int>{60, -1, -1};
    QTest::newRow("tracks key without value")
        << (QByteArray(head) + "<key>Tracks</key></dict></plist>") << abc << QList<int>{-1, -1, -1};
    // Puts track A into an array after the Tracks key and leaves the former dictionary without a
    // key. Neither may be taken for the table.
    QTest::newRow("tracks not a dictionary")
        << library(QString())
               .replace("<key>Tracks</key>\n\t<dict>",
                        "<key>Tracks</key><array>" + a + "</array><dict>")
               .toUtf8()
        << abc << QList<int>{-1, -1, -1};
    // Each entity refers ten times to the one before, so lol6 stands for a million copies of lol.
    // The reading has to end at that reference, with A already entered, and not spend the time and
    // memory to expand it.
    QTest::newRow("entity expansion")
        << library(a + track(2, host + "B.mp3", "80", "<key>Name</key><string>&lol6;</string>"))
               .replace(
                   "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
                   "<!DOCTYPE plist [<!ENTITY lol \"lollollollollollollollollollol\">"
                   "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                   "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
                   "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
                   "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
                   "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
                   "<!ENTITY lol6 "
                   "\"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">]>")
               .toUtf8()
        << abc << QList<int>{60, -1, -1};
    // One entry 100000 arrays deep, ahead of the tracks. Skipping it with a function call per
    // level could exhaust the stack; A and B behind it must still be found.
    QByteArray deep = "\t<key>Deep</key>";
    deep += QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000) + "\n";
    QTest::newRow("deeply nested entry before the tracks")
        << library(a + b, QString::fromLatin1(deep)).toUtf8() << abc << QList<int>{60, 80, -1};
    // The 16 Mi characters come before B's own Rating and Location, so the value has to be passed
    // over without losing B or the C after it.
    const QString longText(16 * 1024 * 1024, QChar('x'));
    QTest::newRow("huge value") << library(a
                                           + track(2, host + "B.mp3", "80",
                                                   "<key>Lyrics</key><string>" + longText
                                                       + "</string>\n")
                                           + c)
                                       .toUtf8()
                                << abc << QList<int>{60, 80, 40};
    QTest::newRow("not a plist") << QByteArray("<html><body>Tracks</body></html>") << abc
                                 << QList<int>{-1, -1, -1};
    // The length is given because the data holds zero bytes, at the first of which a plain C
    // string would end.
    QTest::newRow("binary property list")
        << QByteArray("bplist00\xd4\x01\x02\x03\x04\x05\x06\x07\x0a\x00\x00\xff\xfe", 22) << abc
        << QList<int>{-1, -1, -1};
    QTest::newRow("empty file") << QByteArray() << abc << QList<int>{-1, -1, -1};
}

void TestITunes::badLibraries()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, ratings);

    writeLibrary(text);
    // Started after the write, so the limit covers only the reading and the lookups.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(iTunesGetRating(paths[i]), ratings[i]);
    QVERIFY2(timer.elapsed() < 20000, "a bad library must not stall the extraction");
}

void TestITunes::missingLibraryIsQuiet()
{
    writeLibrary(library(track(1, "file://localhost" + music + "A.mp3", "60")));
    // Fills the table first, so that the lookups below also show that a rating read earlier is not
    // given once the library is gone.
    QCOMPARE(iTunesGetRating(music + "A.mp3"), 60);
    QVERIFY(QFile::remove(iTunesXMLParser::libraryPath()));

    messageCount = 0;
    // The counting handler is in place for the two lookups only. The results are kept and compared
    // after the old handler is back, as a failing QCOMPARE returns at once and would leave the
    // counter installed.
    const QtMessageHandler previous = qInstallMessageHandler(countMessages);
    const int missing = iTunesGetRating(music + "A.mp3");
    // A folder where the file should be cannot be read either.
    QDir().mkpath(iTunesXMLParser::libraryPath());
    const int folder = iTunesGetRating(music + "A.mp3");
    qInstallMessageHandler(previous);
    // The folder has to go, or the next test could not save a library file under that name.
    QDir().rmdir(iTunesXMLParser::libraryPath());

    QCOMPARE(missing, -1);
    QCOMPARE(folder, -1);
    QCOMPARE(messageCount, 0);
    QVERIFY(!iTunesXMLParser().parse());
}

void TestITunes::changedLibraryIsReadAgain()
{
    const QString location = "file://localhost" + music + "A.mp3";
    writeLibrary(library(track(1, location, "60")));
    QCOMPARE(iTunesGetRating(music + "A.mp3"), 60);
    // This miss must not be remembered: B is added by the last write below and then has to give
    // 100.
    QCOMPARE(iTunesGetRating(music + "B.mp3"), -1);

    // Same size, new time: read again.
    writeLibrary(library(track(1, location, "80")));
    QCOMPARE(iTunesGetRating(music + "A.mp3"), 80);

    // Same size and time as the last reading: the table read then still stands.
    const QString path = iTunesXMLParser::libraryPath();
    // Taken before the file is overwritten, to be put back afterwards.
    const QDateTime modified = QFileInfo(path).lastModified();
    QVERIFY(testkit::writeFile(path, library(track(1, location, "20")).toUtf8()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The file now says 20, with the same number of digits and so the same size. Getting 80 shows
    // that it was not read again.
    QCOMPARE(iTunesGetRating(music + "A.mp3"), 80);

    writeLibrary(
        library(track(1, location, "20") + track(2, "file://localhost" + music + "B.mp3", "100")));
    QCOMPARE(iTunesGetRating(music + "A.mp3"), 20);
    QCOMPARE(iTunesGetRating(music + "B.mp3"), 100);
}

// Four tasks look up ratings while the library is replaced ten times. Within one version all
// tracks have the same rating, 40 or 60, so any other answer means that a lookup saw a missing or
// half-read table.
void TestITunes::concurrentLookups()
{
    QString tracks;
    for (int i = 0; i < 500; ++i)
        tracks += track(i, QString("file://localhost%1%2.mp3").arg(music).arg(i), "40");
    writeLibrary(library(tracks));

    const int nThreads = 4;
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::atomic<int> lookups{0};
    std::atomic<bool> writing{true};
    for (int t = 0; t < nThreads; ++t) {
        // Each goes on looking up until the last version is written.
        QThreadPool::globalInstance()->start([&, t] {
            // The pool may have fewer than four threads and start a task only after the last
            // write; such a task still does 300 lookups. Since 7 and 500 share no factor, those
            // are 300 different tracks: task 1 takes 1, 8, 15 and so on.
            for (int i = 0; i < 300 || writing; ++i) {
                const int rating =
                    iTunesGetRating(QString("%1%2.mp3").arg(music).arg((i * 7 + t) % 500));
                if (rating != 40 && rating != 60)
                    ++wrong;
                ++lookups;
            }
            ++done;
        });
    }
    // Also when a check below fails: no lookup may outlive the counters it uses.
    const auto stopLookups = qScopeGuard([&] {
        // Cleared before the wait, or the tasks would never end. The guard is declared after the
        // counters and is therefore destroyed before them.
        writing = false;
        QThreadPool::globalInstance()->waitForDone();
    });
    // The library changes under the lookups. The next version comes once more lookups than
    // there are threads have ended since the write: one thread ended two, the second begun
    // after the write.
    for (int i = 0; i < 10; ++i) {
        // replace() changes the string it is called on, hence the copy. Even rounds write 60 and
        // odd ones 40, so each version differs from the one before.
        writeLibrary(library(QString(tracks).replace(
            "<integer>40</integer>", i % 2 ? "<integer>40</integer>" : "<integer>60</integer>")));
        const int nBefore = lookups;
        QVERIFY(QTest::qWaitFor([&] { return lookups > nBefore + nThreads; }, 30000));
    }
    writing = false;
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCOMPARE(done.load(), 4);
    QCOMPARE(wrong.load(), 0);
}

// The library lies on a share that stopped answering: each lookup gives no rating within a
// moment, the ones made while another waits there too, and the files' information arrives.
void TestITunes::stalledLibraryHoldsNoLookup()
{
    // The test proper runs only in the child process; the parent starts it and returns.
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    stalledshare::StalledShare share(QFileInfo(iTunesXMLParser::libraryPath()).absolutePath());
    // Where no such share can be set up, the test is skipped, not failed.
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    std::atomic<int> nAnswered{0};
    std::atomic<int> nUnrated{0};
    std::vector<std::thread> lookups;
    // Each lookup has a thread of its own, so one that hangs leaves the main thread free to notice
    // it after 30 seconds.
    for (int i = 0; i < 3; ++i)
        lookups.emplace_back([&, i] {
            // Counted before nAnswered, so that nUnrated is complete once three answers are in.
            nUnrated += iTunesGetRating(music + QString::number(i) + ".mp3") == -1;
            ++nAnswered;
        });
    // Kept for later instead of checked here: a failed check would return with threads not yet
    // joined, and destroying such a std::thread ends the program.
    const bool bAnswered = QTest::qWaitFor([&] { return nAnswered.load() == 3; }, 30000);

    testkit::MediaSpec tone;
    QStringList files{testkit::makeMedia("one.wav", tone), testkit::makeMedia("two.wav", tone)};
    QPreparedModel model(QSharedPointer<ProfilesModel>::create());
    for (const QString& file : std::as_const(files))
        model.insertRow(model.rowCount(), file);
    // The share is still stalled at this point, so information that arrives now did not wait for
    // the library.
    const bool bInfo = QTest::qWaitFor(
        [&] {
            return model.index(0, 0).data(QPreparedModel::InfoReadyRole).toBool()
                   && model.index(1, 0).data(QPreparedModel::InfoReadyRole).toBool();
        },
        30000);
    // What waits on the share gets an error now.
    share.cut();
    // Joined only after the cut, as a lookup still stuck on the share would otherwise block here
    // for good.
    for (std::thread& lookup : lookups)
        lookup.join();
    QVERIFY(bAnswered);
    QCOMPARE(nUnrated.load(), 3);
    QVERIFY(bInfo);
}

SONQUILL_TEST_CORE_MAIN(TestITunes)
#include "tst_itunes.moc"
