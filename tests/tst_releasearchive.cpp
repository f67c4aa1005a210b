// A release archive unpacked from an open file into a folder: every compression it is
// offered in, and what becomes of each kind of member name.
#include "testkit.h"

#include "archivekit.h"
#include "foldertree.h"
#include "releasearchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testkit::Compression;
using testkit::fileMember;
using testkit::folderMember;
using testkit::Member;

// Lets a QVariant hold a Compression, which the test's data column and its QFETCH go through.
Q_DECLARE_METATYPE(Compression)

class TestReleaseArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compressions_data();
    void compressions();
    void names_data();
    void names();
    void faultAtTheEnd_data();
    void faultAtTheEnd();

private:
    // Unpacks the archive at strPath into a fresh folder under the scratch folder, the file
    // left at its end first as the signature check leaves it; the folder's path.
    QString unpack(const QString& strPath, bool* pbUnpacked, QString* pstrRefusal,
                   int* pnTopMembers = nullptr,
                   const ReleaseArchive::Limits& limits = ReleaseArchive::Limits());
};

QString TestReleaseArchive::unpack(const QString& strPath, bool* pbUnpacked, QString* pstrRefusal,
                                   int* pnTopMembers, const ReleaseArchive::Limits& limits)
{
    // The count runs on through all tests and rows, so each call gets a folder of its own
    // (unpacked1, unpacked2) and the checks of a folder's content see one archive's files only.
    static int nCase = 0;
    const QString target = testkit::scratchPath(QString("unpacked%1").arg(++nCase));
    QDir().mkpath(target);
    const int fd = open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC);
    // With the offset at the end, a plain read would give no bytes: the unpacking has to go back
    // to the start by itself.
    lseek(fd, 0, SEEK_END);
    *pbUnpacked = ReleaseArchive::unpack(fd, QFile::encodeName(target), "Sonquill", limits,
                                         pstrRefusal, pnTopMembers);
    close(fd);
    return target;
}

void TestReleaseArchive::compressions_data()
{
    // The unpacking is given a descriptor, with neither a file name nor a format, so each of these
    // has to be told from the archive's bytes.
    QTest::addColumn<Compression>("compression");
    QTest::newRow("none") << Compression::None;
    QTest::newRow("gzip") << Compression::Gzip;
    QTest::newRow("bzip2") << Compression::Bzip2;
    QTest::newRow("xz") << Compression::Xz;
    QTest::newRow("lzma") << Compression::Lzma;
    QTest::newRow("lzip") << Compression::Lzip;
    QTest::newRow("zstd") << Compression::Zstd;
    QTest::newRow("lz4") << Compression::Lz4;
    QTest::newRow("compress") << Compression::Compress;
}

// Each compression the README names is read without an outside program, even with an
// empty PATH.
void TestReleaseArchive::compressions()
{
    QFETCH(Compression, compression);
    const QString archive =
        testkit::scratchPath(QString("release-%1").arg(QTest::currentDataTag()));
    const QByteArray data = testkit::makeImage(QSize(64, 64), "BMP", 3);
    // Sonquill/sub has no folder member of its own, so the unpacking must make it before b.txt can
    // be written.
    QVERIFY(testkit::writeArchive(archive,
                                  {folderMember("Sonquill/"), fileMember("Sonquill/a.bmp", data),
                                   fileMember("Sonquill/sub/b.txt", "b\n")},
                                  compression));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    bool bUnpacked = false;
    QString refusal;
    const QString target = unpack(archive, &bUnpacked, &refusal);
    // Put back before the first check: a failed QVERIFY2 returns from the function at once and
    // would leave the rows after it with an empty PATH.
    qputenv("PATH", path);
    QVERIFY2(bUnpacked, qPrintable(refusal));
    QCOMPARE(testkit::readFile(target + "/Sonquill/a.bmp"), data);
    QCOMPARE(testkit::readFile(target + "/Sonquill/sub/b.txt"), QByteArray("b\n"));
}

void TestReleaseArchive::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("written"); // what it is unpacked as; empty: refused or skipped
    QTest::addColumn<QString>("refusal"); // empty: unpacked

    const QString leaves = "archive member name leaves the folder";
    QTest::newRow("plain") << QByteArray("Sonquill/a.txt") << "Sonquill/a.txt" << QString();
    QTest::newRow("./ and doubled slashes")
        << QByteArray("./Sonquill//./a.txt") << "Sonquill/a.txt" << QString();
    // The row where both expected texts are empty: such a member is passed over without refusing
    // the archive, so the unpacking succeeds with no top member counted and an empty folder.
    QTest::newRow("outside the top folder: read, not written")
        << QByteArray("Other/a.txt") << QString() << QString();
    QTest::newRow("absolute") << QByteArray("/Sonquill/a.txt") << QString() << leaves;
    QTest::newRow(".. at the start") << QByteArray("../Sonquill/a.txt") << QString() << leaves;
    // Resolved, this name would be a.txt in the unpack folder itself, outside Sonquill but not
    // above the target. It is refused all the same.
    QTest::newRow(".. inside") << QByteArray("Sonquill/x/../../a.txt") << QString() << leaves;
    // Parts that are a single dot are dropped, and here nothing is left to name the member.
    QTest::newRow("only dots") << QByteArray("./.") << QString() << "archive member without a name";
    // A file of the top folder's name does not stand in for the folder: it is not counted as a top
    // member, and the archive is refused for want of one.
    QTest::newRow("the top folder as a file")
        << QByteArray("Sonquill") << QString() << "the archive holds no folder Sonquill";
}

void TestReleaseArchive::names()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, written);
    QFETCH(QString, refusal);
    // Archives are numbered here rather than named after their row, since a row's name may hold a
    // slash.
    static int nArchive = 0;
    const QString archive = testkit::scratchPath(QString("names-%1.tar.gz").arg(++nArchive));
    QVERIFY(testkit::writeArchive(archive, {fileMember(name, "member\n")}));
    bool bUnpacked = false;
    QString strRefusal;
    // Starts at -1 so that the 0 expected of a refused archive must have been set by the
    // unpacking, not left over from here.
    int nTopMembers = -1;
    const QString target = unpack(archive, &bUnpacked, &strRefusal, &nTopMembers);
    QCOMPARE(strRefusal, refusal);
    QCOMPARE(bUnpacked, refusal.isEmpty());
    if (!written.isEmpty())
        QCOMPARE(testkit::readFile(target + '/' + written), QByteArray("member\n"));
    QCOMPARE(nTopMembers, written.isEmpty() ? 0 : 1);
    // Nothing but what was written is in the folder.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             written.isEmpty() ? QStringList() : QStringList{"Sonquill"});
    // The scratch folder holds the unpack folder, so a file here would be one written a level
    // above it.
    QVERIFY(!QFile::exists(testkit::scratchPath("a.txt")));
}

void TestReleaseArchive::faultAtTheEnd_data()
{
    QTest::addColumn<QString>("fault"); // what the last member does wrong
    QTest::addColumn<QString>("refusal");
    QTest::newRow("one member past the cap") << "members"
                                             << "the archive holds more than 100000 members";
    QTest::newRow("past the size cap") << "size"
                                       << "the archive unpacks to more than 4096 bytes";
    QTest::newRow("a member of another kind") << "kind"
                                              << "archive member of type p refused";
    QTest::newRow("a name that leaves the folder") << "name"
                                                   << "archive member name leaves the folder";
    QTest::newRow("cut short") << "cut"
                               << "the archive is damaged: Truncated tar archive";
}

// A fault in the last member of an archive is found before the first is written: the archive
// is checked whole, its members counted and sizes summed, and a refused one leaves nothing.
void TestReleaseArchive::faultAtTheEnd()
{
    QFETCH(QString, fault);
    QFETCH(QString, refusal);
    // These three are sound and come first in each row; a reader that wrote as it went would have
    // them on disk before it met the fault.
    QList<Member> members{folderMember("Sonquill/"), fileMember("Sonquill/sonquill", "2.5\n"),
                          fileMember("Sonquill/lib/a.bin", QByteArray(3000, 'a'))};
    ReleaseArchive::Limits limits;
    if (fault == "members") {
        // The refusal this row expects spells out 100000, so the default limit is pinned here. The
        // loop below starts from 3 members and stops at 100001, one past the cap.
        QCOMPARE(limits.maxMembers, qint64(100000));
        while (members.size() <= limits.maxMembers)
            members << fileMember("Sonquill/m/" + QByteArray::number(members.size()), "");
    } else if (fault == "size") {
        // The members before hold 4 + 3000 bytes, which fits in 4096; the 2000 of the last bring
        // the sum to 5004. No single file is past the cap, only their total.
        limits.maxUnpackedBytes = 4096;
        members << fileMember("Sonquill/lib/b.bin", QByteArray(2000, 'b'));
    } else if (fault == "kind") {
        // A named pipe, which the refusal calls p, the letter ls shows for one.
        Member fifo = fileMember("Sonquill/pipe", "");
        fifo.type = Member::Fifo;
        members << fifo;
    } else if (fault == "name") {
        // From Sonquill the two steps up lead out of the unpack folder into the scratch folder.
        members << fileMember("Sonquill/../../escaped", "out\n");
    } else {
        // Large enough that the 20000 bytes cut off below take the archive's closing blocks and
        // part of this member's data, but leave its header and the members before it whole.
        members << fileMember("Sonquill/lib/c.bin", QByteArray(40000, 'c'));
    }
    const QString archive =
        testkit::scratchPath(QString("fault-%1.tar").arg(QTest::currentDataTag()));
    // Uncompressed, so that bytes cut from the file are bytes of the tar itself; 40000 equal bytes
    // would compress to far fewer than are cut.
    QVERIFY(testkit::writeArchive(archive, members, Compression::None));
    if (fault == "cut")
        QVERIFY(QFile::resize(archive, QFileInfo(archive).size() - 20000));
    bool bUnpacked = true;
    QString strRefusal;
    const QString target = unpack(archive, &bUnpacked, &strRefusal, nullptr, limits);
    QVERIFY(!bUnpacked);
    QCOMPARE(strRefusal, refusal);
    // Not even the top folder is there, though its member was sound and came first.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

SONQUILL_TEST_CORE_MAIN(TestReleaseArchive)
#include "tst_releasearchive.moc"
