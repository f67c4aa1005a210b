// The lines of a run's record and the names of our own files, read and written: what a
// record of this version and of earlier ones holds, one that a kill cut, and one that still
// has its room of zeros.

#include "ownnames.h"
#include "recordcodec.h"

#include <QtTest>

using namespace ownfiles;

namespace {

// An entry as "path" or "path @device:node" (hex), a folder as "path @device:inode".
QStringList shownEntries(const QList<Entry>& lstEntries)
{
    // An entry without a known folder shows its path alone, so a row of parse_data can tell an =
    // line that was taken from one that was passed over: /a/f with device 1 and node 2 shows as
    // "/a/f @1:2", and without them as "/a/f".
    QStringList lstShown;
    for (const Entry& entry : lstEntries)
        lstShown << QString::fromUtf8(entry.path)
                        + (entry.folder.known ? QString(" @%1:%2")
                                                    .arg(entry.folder.device, 0, 16)
                                                    .arg(entry.folder.node, 0, 16)
                                              : QString());
    return lstShown;
}

// Device and inode are shown in decimal here and in hex for entries, as the two kinds of line hold
// them: the fd01 of an = line and the 64769 of a ^ line are the same device.
QStringList shownFolders(const QList<MadeFolder>& lstFolders)
{
    QStringList lstShown;
    for (const MadeFolder& folder : lstFolders)
        lstShown << QString("%1 @%2:%3")
                        .arg(QString::fromUtf8(folder.path))
                        .arg(folder.device)
                        .arg(folder.inode);
    return lstShown;
}

} // namespace

// Reading and writing are each held to literal bytes, apart from the round trip: a change made
// alike to both sides would pass roundTrip() and still break records already on disk.
class TestRecordCodec : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void writtenForms();
    void roundTrip();
    void names_data();
    void names();
};

void TestRecordCodec::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("folders");

    // The identity is what stands between the @ and the line's end, so the rows that start with
    // this line expect "m b ns 42 7".
    const QByteArray run = "@m b ns 42 7\n";
    QTest::newRow("this version")
        << run
               + "=fd01:2a /music/.sonquill-0123abcd.mp3\n+/music/.sonquill-0123abcd.mp3\n"
                 "^64769:77:/music/new\n"
        << QByteArray("m b ns 42 7") << QStringList{"/music/.sonquill-0123abcd.mp3 @fd01:2a"}
        << QStringList{"/music/new @64769:77"};
    // Reading ends at the first zero byte: the whole + line after the 64 zeros must give no entry.
    QTest::newRow("room of zeros after the last line")
        << run + "+/a/.tags-00000001.mp3\n" + QByteArray(64, '\0') + "+/never/read\n"
        << QByteArray("m b ns 42 7") << QStringList{"/a/.tags-00000001.mp3"} << QStringList{};
    // An encoded %0A keeps a path with a line break on one line of the record. The = and + lines
    // hold the same encoded path and so make one entry, shown decoded.
    QTest::newRow("percent-encoded paths")
        << QByteArray("=1:2 /a%20b/%25%0A.sonquill-0000000a\n+/a%20b/%25%0A.sonquill-0000000a\n"
                      "^1:2:/a%20b/%3Anew\n")
        << QByteArray() << QStringList{"/a b/%\n.sonquill-0000000a @1:2"}
        << QStringList{"/a b/:new @1:2"};
    QTest::newRow("earlier version: no identity, no = or ^ lines")
        << QByteArray("+/x/.sonquill-11111111.flac\n+/y/.sonquill-22222222\n") << QByteArray()
        << QStringList{"/x/.sonquill-11111111.flac", "/y/.sonquill-22222222"} << QStringList{};
    // /a/f is noted twice and let go once, so one note of it must stay. Taking the first leaves
    // /b/g, /a/f; taking the last would leave /a/f, /b/g, and taking both would forget a file
    // still noted.
    QTest::newRow("let go: the first of a path goes")
        << QByteArray("+/a/f\n+/b/g\n+/a/f\n-/a/f\n") << QByteArray() << QStringList{"/b/g", "/a/f"}
        << QStringList{};
    // The last line has no line break and is dropped, while the whole lines before it still count.
    QTest::newRow("torn last line") << run + "+/a/f\n^5:6:/a/made\n=1:" << QByteArray("m b ns 42 7")
                                    << QStringList{"/a/f"} << QStringList{"/a/made @5:6"};
    // Three of the six lines are no folders: one has no path, one has a device that is not a
    // number, one has a relative path. The others come out as /a/b/c, /a/b, /a whatever their
    // order in the record, so that going down the list meets a folder before the one that holds
    // it.
    QTest::newRow("torn folder line, folders deepest first")
        << QByteArray("^1:2:/a\n^3:4:/a/b/c\n^3:4\n^x:4:/q\n^1:2:relative\n^7:8:/a/b\n")
        << QByteArray() << QStringList{} << QStringList{"/a/b/c @3:4", "/a/b @7:8", "/a @1:2"};
    // An = line counts only for the + line of its own path. The first names /other, the second has
    // a device that is not hex, the third has no colon; the entry is kept all the same, its folder
    // unknown.
    QTest::newRow("= line for another path, or broken")
        << QByteArray("=1:2 /other\n=zz:2 /a/f\n=12 /a/f\n+/a/f\n") << QByteArray()
        << QStringList{"/a/f"} << QStringList{};
    QTest::newRow("empty") << QByteArray() << QByteArray() << QStringList{} << QStringList{};
}

void TestRecordCodec::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, identity);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, folders);

    const RecordContent content = parseRecord(bytes);
    QCOMPARE(content.identity, identity);
    // recordIdentity() reads the same bytes on its own and must agree with parseRecord(), also
    // where a record has no identity and both give an empty one.
    QCOMPARE(recordIdentity(bytes), identity);
    QCOMPARE(shownEntries(content.entries), entries);
    QCOMPARE(shownFolders(content.folders), folders);
}

// Stored records are read by earlier versions too: what is written stays as it was.
void TestRecordCodec::writtenForms()
{
    Entry entry{"/a b/.sonquill-0000abcd.mp3", {true, 0xfd01, 0x2a}};
    QCOMPARE(madeLines(entry), QByteArray("=fd01:2a /a%20b/.sonquill-0000abcd.mp3\n"
                                          "+/a%20b/.sonquill-0000abcd.mp3\n"));
    // An unknown folder leaves the = line out rather than writing zeros in it, which would read
    // back as a known folder 0:0.
    entry.folder.known = false;
    QCOMPARE(madeLines(entry), QByteArray("+/a%20b/.sonquill-0000abcd.mp3\n"));
    QCOMPARE(droppedLine("/a b/f"), QByteArray("-/a%20b/f\n"));
    // Colons part the device, the inode and the path, so one inside the path is written as %3A;
    // slashes stay as they are.
    QCOMPARE(folderLine({"/a b/new:1", 64769, 77}), QByteArray("^64769:77:/a%20b/new%3A1\n"));
    QCOMPARE(identityLine("m b ns 42 7"), QByteArray("@m b ns 42 7\n"));
}

void TestRecordCodec::roundTrip()
{
    RecordContent content;
    content.identity = "m b ns 42 7";
    // One entry has a known folder and one has none, with a colon in its path. The folders below
    // are given deepest first, the order parseRecord() returns, or the comparison would fail on
    // order alone.
    content.entries = {{"/x/.tags-12345678.ogg", {true, 1, 2}}, {"/y:z/f", {}}};
    content.folders = {{"/x/deep/er", 3, 4}, {"/x/deep", 5, 6}};
    const RecordContent read = parseRecord(encodeRecord(content));
    QCOMPARE(read.identity, content.identity);
    QCOMPARE(shownEntries(read.entries), shownEntries(content.entries));
    QCOMPARE(shownFolders(read.folders), shownFolders(content.folders));
}

void TestRecordCodec::names_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ours");     // a work file create() gives
    QTest::addColumn<bool>("halfMade"); // a record a kill left before it took its name

    QTest::newRow("work file") << QByteArray("/m/.sonquill-0123abcd.mp3") << true << false;
    QTest::newRow("work file, no suffix") << QByteArray("/m/.sonquill-0123abcd") << true << false;
    QTest::newRow("tags copy") << QByteArray(".tags-ffffffff.flac") << true << false;
    // The random part is exactly eight lower-case hex digits: this row and the next two each break
    // one side of that.
    QTest::newRow("upper-case digits") << QByteArray("/m/.sonquill-0123ABCD.mp3") << false << false;
    QTest::newRow("seven digits") << QByteArray("/m/.sonquill-0123abc.mp3") << false << false;
    QTest::newRow("nine digits") << QByteArray("/m/.sonquill-0123abcde.mp3") << false << false;
    QTest::newRow("another word") << QByteArray("/m/.other-0123abcd.mp3") << false << false;
    QTest::newRow("no dot") << QByteArray("/m/sonquill-0123abcd.mp3") << false << false;
    // Only the last part of the path is judged; a folder named like a work file does not make the
    // files in it ours.
    QTest::newRow("the folder's name only")
        << QByteArray("/.sonquill-0123abcd/x") << false << false;
    QTest::newRow("record before its name") << QByteArray(".4242-0123abcd.new") << false << true;
    QTest::newRow("sweep's new record") << QByteArray(".sweep-0123abcd.new") << false << true;
    QTest::newRow("no process id") << QByteArray(".-0123abcd.new") << false << false;
    QTest::newRow("not a number") << QByteArray(".42a-0123abcd.new") << false << false;
    QTest::newRow("another suffix") << QByteArray(".4242-0123abcd.run") << false << false;
    QTest::newRow("a record") << QByteArray("4242-0123abcd.run") << false << false;
    QTest::newRow("suffix after .new") << QByteArray(".sweep-0123abcd.new.x") << false << false;
}

void TestRecordCodec::names()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, ours);
    QFETCH(bool, halfMade);

    QCOMPARE(isOurName(path), ours);
    // isHalfMadeRecord() takes a bare name, isOurName() a path. Without a slash lastIndexOf()
    // gives -1, so mid(0) passes the name whole.
    QCOMPARE(isHalfMadeRecord(path.mid(path.lastIndexOf('/') + 1)), halfMade);
}

QTEST_GUILESS_MAIN(TestRecordCodec)

#include "tst_recordcodec.moc"
