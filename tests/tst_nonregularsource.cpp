// Sources that are not regular files (a named pipe, a socket, a device): the background
// extraction answers for them at once, and the queue ends such a row in Error without
// opening it, while the rows after it are extracted and converted by the real ffmpeg.
#include "mediainfoextractor.h"
#include "metatypes.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testkit::scratchPath;

// A named pipe in the scratch folder, with or without a writer that holds it open and
// writes nothing. When it goes it opens its writing end once without waiting, so that a
// reader stuck in its open gets an end of file and the test ends failing, not hanging.
class Fifo
{
public:
    Fifo(const QString& strPath, bool bWriter)
        : path(QFile::encodeName(strPath))
    {
        ::unlink(path.constData());
        bOk = ::mkfifo(path.constData(), 0600) == 0;
        // Read and write: open does not wait for a reader, and the pipe never ends.
        if (bOk && bWriter)
            writer = ::open(path.constData(), O_RDWR | O_NONBLOCK);
        bOk = bOk && (!bWriter || writer >= 0);
    }
    ~Fifo()
    {
        if (writer >= 0)
            ::close(writer);
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.constData());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    bool ok() const { return bOk; }

private:
    QByteArray path;
    int writer = -1;
    bool bOk = false;
};

// A listening Unix socket bound at the path, for the life of the object.
class Socket
{
public:
    explicit Socket(const QString& strPath)
        : path(QFile::encodeName(strPath))
    {
        ::unlink(path.constData());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        bOk = fd >= 0
              && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
              && ::listen(fd, 1) == 0;
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.constData());
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool ok() const { return bOk; }

private:
    QByteArray path;
    int fd = -1;
    bool bOk = false;
};

bool allReady(const StatusModel& queue)
{
    for (int row = 0; row < queue.rowCount(); ++row)
        if (!queue.index(row, 0).data(QPreparedModel::InfoReadyRole).toBool())
            return false;
    return true;
}

QVariant rowData(const StatusModel& queue, int row, int role)
{
    return queue.index(row, 0).data(role);
}

} // namespace

class TestNonRegularSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void extraction_data();
    void extraction();
    void queueGoesOn();

private:
    QString strSong;
};

void TestNonRegularSource::initTestCase()
{
    sonquillRegisterMetaTypes();
    testkit::MediaSpec spec;
    spec.duration = 0.5;
    strSong = testkit::makeMedia("song.wav", spec);
    QVERIFY(!strSong.isEmpty());
}

void TestNonRegularSource::cleanup()
{
    MediaInfoExtractor::waitForJobs(60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestNonRegularSource::extraction_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("named pipe held open by a writer") << "fifo with writer";
    QTest::newRow("socket") << "socket";
    QTest::newRow("character device") << "device";
}

// The background job answers at once with nothing found, as for a file it cannot read,
// and the next file's job follows.
void TestNonRegularSource::extraction()
{
    QFETCH(QString, kind);

    QString path = scratchPath("source.mp3");
    std::unique_ptr<Fifo> fifo;
    std::unique_ptr<Socket> socket;
    if (kind.startsWith("fifo")) {
        fifo = std::make_unique<Fifo>(path, kind == "fifo with writer");
        QVERIFY(fifo->ok());
    } else if (kind == "socket") {
        socket = std::make_unique<Socket>(path);
        QVERIFY(socket->ok());
    } else {
        path = "/dev/zero";
    }
    QVERIFY(QFileInfo::exists(path) && !QFileInfo(path).isFile());

    MediaInfoExtractor extractor;
    QSignalSpy results(&extractor, &MediaInfoExtractor::infoExtracted);
    extractor.extract(path);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0][0].toString(), path);
    QVERIFY(!qvariant_cast<MediaFileInfo>(results[0][1]).valid);
    QVERIFY(qvariant_cast<QImage>(results[0][2]).isNull());
    QVERIFY(qvariant_cast<MediaFileTags>(results[0][3]).getStringTag("title").isEmpty());

    extractor.extract(strSong);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.size(), 2);
    QVERIFY(qvariant_cast<MediaFileInfo>(results[1][1]).valid);
}

// A named pipe as the first row: its information comes at once, the rows after it get
// theirs; at Start it ends in Error without being opened, and the others convert.
void TestNonRegularSource::queueGoesOn()
{
    const QString pipePath = scratchPath("sources/pipe.wav");
    QVERIFY(QDir().mkpath(QFileInfo(pipePath).absolutePath()));
    Fifo fifo(pipePath, false);
    QVERIFY(fifo.ok());
    QStringList lstSources{pipePath};
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        const QString path = scratchPath(QString("sources/") + name);
        QVERIFY(QFile::copy(strSong, path));
        lstSources << path;
    }

    auto profiles = QSharedPointer<ProfilesModel>::create();
    StatusModel queue(profiles);
    queue.setStartAuto(false);
    for (const QString& path : lstSources)
        QVERIFY(queue.insertRow(queue.rowCount(), path));
    QTRY_VERIFY_WITH_TIMEOUT(allReady(queue), 30000);
    QVERIFY(!qvariant_cast<MediaFileInfo>(rowData(queue, 0, QPreparedModel::MediaInfoRole)).valid);
    for (int row = 1; row < queue.rowCount(); ++row)
        QVERIFY(
            qvariant_cast<MediaFileInfo>(rowData(queue, row, QPreparedModel::MediaInfoRole)).valid);

    const QString out = scratchPath("converted");
    for (int row = 0; row < queue.rowCount(); ++row) {
        const QModelIndex indx = queue.index(row, 0);
        queue.sessionAddToCurrent(indx);
        QVERIFY(queue.setData(indx, "wav-2-32000", QPreparedModel::ProfileIdRole));
        QVERIFY(queue.setData(indx, out, QPreparedModel::OutputFolderRole));
    }
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    // The first row is refused by the start itself, before any converter runs.
    QTRY_COMPARE_WITH_TIMEOUT(rowData(queue, 0, StatusModel::StateRole).toInt(),
                              int(StatusModel::Error), 30000);
    QCOMPARE(rowData(queue, 0, StatusModel::StatusTextRole).toString(),
             QString("Not a regular file"));
    QCOMPARE(rowData(queue, 0, StatusModel::OutputFileRole).toString(), QString());

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished[0][0].toInt(), 3);
    QCOMPARE(finished[0][1].toInt(), 1);
    for (int row = 1; row < queue.rowCount(); ++row) {
        QCOMPARE(rowData(queue, row, StatusModel::StateRole).toInt(), int(StatusModel::Complete));
        const QString output = rowData(queue, row, StatusModel::OutputFileRole).toString();
        const QList<QJsonObject> streams = testkit::probeStreams(testkit::probe(output), "audio");
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams[0].value("sample_rate").toString(), QString("32000"));
    }
    QVERIFY(QFileInfo::exists(pipePath));
}

SONQUILL_TEST_GUI_MAIN(TestNonRegularSource)
#include "tst_nonregularsource.moc"
