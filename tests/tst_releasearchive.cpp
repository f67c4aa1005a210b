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

Q_DECLARE_METATYPE(Compression)

class TestReleaseArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compressions_data();
    void compressions();
    void names_data();
    void names();

private:
    // Unpacks the archive at strPath into a fresh folder under the scratch folder, the file
    // left at its end first as the signature check leaves it; the folder's path.
    QString unpack(const QString& strPath, bool* pbUnpacked, QString* pstrRefusal,
                   int* pnTopMembers = nullptr);
};

QString TestReleaseArchive::unpack(const QString& strPath, bool* pbUnpacked, QString* pstrRefusal,
                                   int* pnTopMembers)
{
    static int nCase = 0;
    const QString target = testkit::scratchPath(QString("unpacked%1").arg(++nCase));
    QDir().mkpath(target);
    const int fd = open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC);
    lseek(fd, 0, SEEK_END);
    *pbUnpacked = ReleaseArchive::unpack(fd, QFile::encodeName(target), "Sonquill",
                                         ReleaseArchive::Limits(), pstrRefusal, pnTopMembers);
    close(fd);
    return target;
}

void TestReleaseArchive::compressions_data()
{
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
    QVERIFY(testkit::writeArchive(archive,
                                  {folderMember("Sonquill/"), fileMember("Sonquill/a.bmp", data),
                                   fileMember("Sonquill/sub/b.txt", "b\n")},
                                  compression));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    bool bUnpacked = false;
    QString refusal;
    const QString target = unpack(archive, &bUnpacked, &refusal);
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
    QTest::newRow("outside the top folder: read, not written")
        << QByteArray("Other/a.txt") << QString() << QString();
    QTest::newRow("absolute") << QByteArray("/Sonquill/a.txt") << QString() << leaves;
    QTest::newRow(".. at the start") << QByteArray("../Sonquill/a.txt") << QString() << leaves;
    QTest::newRow(".. inside") << QByteArray("Sonquill/x/../../a.txt") << QString() << leaves;
    QTest::newRow("only dots") << QByteArray("./.") << QString() << "archive member without a name";
    QTest::newRow("the top folder as a file")
        << QByteArray("Sonquill") << QString() << "the archive holds no folder Sonquill";
}

void TestReleaseArchive::names()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, written);
    QFETCH(QString, refusal);
    static int nArchive = 0;
    const QString archive = testkit::scratchPath(QString("names-%1.tar.gz").arg(++nArchive));
    QVERIFY(testkit::writeArchive(archive, {fileMember(name, "member\n")}));
    bool bUnpacked = false;
    QString strRefusal;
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
    QVERIFY(!QFile::exists(testkit::scratchPath("a.txt")));
}

SONQUILL_TEST_CORE_MAIN(TestReleaseArchive)
#include "tst_releasearchive.moc"
