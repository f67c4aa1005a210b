// The media-information window on real batch rows: files made by ffmpeg, added to the real
// queue, their information extracted in the background; the window opened as the main
// window opens it, offscreen.
#include "mediafileinfo.h"
#include "mediaimage.h"
#include "mediainfoframe.h"
#include "metatypes.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>

#include <memory>

// Each test makes media files, puts them in a queue built by makeQueue or queueOf, opens a Window
// over chosen rows and compares the frame's labels, list and picture with the queue's own data or
// with fixed texts. The Window helper finds the child widgets by object name and deletes the frame
// when it goes. In most tests the queue is declared before the window and so outlives it;
// modelGone turns that order round. The tests share one main window, and the frame's saved
// settings are cleared before each run, so no test depends on another's geometry.
Q_DECLARE_METATYPE(testkit::MediaSpec)

namespace {

// The batch as the main window sets it up: the queue with the list's five columns.
std::unique_ptr<StatusModel> makeQueue()
{
    // The profiles pointer is null: these tests extract information but start no conversion.
    auto queue = std::make_unique<StatusModel>(QSharedPointer<ProfilesModel>());
    const QList<int> roles{QPreparedModel::FileNameRole, QPreparedModel::FileSizeRole,
                           QPreparedModel::DurationRole, QPreparedModel::WriteTagsTextRole,
                           StatusModel::StatusTextRole};
    // columnCount() grows with each insertion, so the columns keep the order of the list and
    // column 0 is the file name.
    for (int role : roles)
        queue->insertColumn(queue->columnCount(), role);
    return queue;
}

// Ready means that the extraction has answered for the row, not that it found something: a missing
// file's row must become ready too. An empty queue counts as ready at once.
bool allReady(const StatusModel& queue)
{
    for (int row = 0; row < queue.rowCount(); ++row)
        if (!queue.index(row, 0).data(QPreparedModel::InfoReadyRole).toBool())
            return false;
    return true;
}

// Appends the files as rows and waits until the background extraction has filled them all.
bool addRows(StatusModel& queue, const QStringList& lstPaths)
{
    for (const QString& path : lstPaths)
        if (!queue.insertRow(queue.rowCount(), path))
            return false;
    // The wait runs the event loop, which the extraction needs to start and to deliver its
    // results. After 30 seconds it gives up and returns false.
    return QTest::qWaitFor([&] { return allReady(queue); }, 30000);
}

// A queue holding the files, their information extracted; null when that failed.
std::unique_ptr<StatusModel> queueOf(const QStringList& lstPaths)
{
    auto queue = makeQueue();
    // The move is needed because an operand of a conditional expression is not moved implicitly,
    // and a unique_ptr cannot be copied. On failure the queue is destroyed here and the caller's
    // QVERIFY stops the test.
    return addRows(*queue, lstPaths) ? std::move(queue) : nullptr;
}

// Copies of one file under the names ("a" gives "a.wav" beside it); empty on failure.
QStringList copiesOf(const QString& source, const QStringList& lstNames)
{
    QStringList lstPaths;
    for (const QString& name : lstNames) {
        const QString path = QFileInfo(source).absolutePath() + "/" + name + ".wav";
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(path);
        if (!QFile::copy(source, path))
            return QStringList();
        lstPaths << path;
    }
    return lstPaths;
}

// The order of the rows is kept as given, which lets a test pass them unsorted. The indexes are
// not persistent: hand them to the window before the queue changes.
QList<QModelIndex> rowIndexes(const StatusModel& queue, const QList<int>& lstRows)
{
    QList<QModelIndex> indexes;
    for (int row : lstRows)
        indexes << queue.index(row, 0);
    return indexes;
}

// QImage's comparison also looks at the format, and a trip through a pixmap may change it. Both
// sides are brought to one format so that only size and pixels decide.
QImage normalised(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The window as the main window opens it over the selected rows.
class Window
{
public:
    Window(QWidget* mainWindow, StatusModel* queue, const QList<QModelIndex>& lstRows)
    {
        frame = new MediaInfoFrame(mainWindow);
        frame->init(queue, lstRows);
        // The frame has a parent, so only these flags make it a window of its own and let the move
        // below take screen coordinates. They come before it is shown because changing them hides
        // a visible widget.
        frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                              | Qt::WindowCloseButtonHint);
        // Modality has to be set while the window is still hidden; on a visible one it would not
        // take effect.
        frame->setWindowModality(Qt::WindowModal);
        // This uses the frame's present size, so a restored size must already be in place. With
        // the main window at 900 x 700 and a frame of 400 x 367, the offset is 250 across and 166
        // down.
        frame->move(mainWindow->x() + (mainWindow->width() - frame->width()) / 2,
                    mainWindow->y() + (mainWindow->height() - frame->height()) / 2);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->setVisible(true);
    }
    // When the Close button has already deleted the frame, the QPointer is null and the delete
    // does nothing. Otherwise it deletes the frame before its parent would.
    ~Window() { delete frame; }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The name must be the object name of a label inside the frame, since findChild gives null for
    // any other and the result is used directly.
    QString text(const char* name) const { return label(name)->text(); }
    QLabel* label(const char* name) const { return frame->findChild<QLabel*>(name); }
    MediaImage* image() const { return frame->findChild<MediaImage*>("image"); }
    QTreeView* files() const { return frame->findChild<QTreeView*>("files"); }
    // The inner label that shows the row's picture over the placeholder.
    QLabel* picture() const
    {
        // An empty name matches any label, so the restriction to direct children is what picks the
        // inner one. This relies on the image having no other label as a direct child.
        return image()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // isHidden() tells whether the label itself was hidden, whatever the state of its parents. The
    // pixmap is checked as well, as a label can be showing and yet hold nothing.
    bool pictureShown() const { return !picture()->isHidden() && !picture()->pixmap().isNull(); }
    // The size of the pixmap held, not of the label on screen: a 320 x 240 frame stays 320 x 240
    // here while the label's geometry is 98 x 73.
    QSize pictureSize() const { return picture()->pixmap().size(); }

    // Which of the three placeholders the picture label shows; empty for none of them.
    QString placeholder() const
    {
        // The outer label keeps its placeholder while a picture lies over it, so this can be asked
        // whether or not a picture is shown.
        const QImage shown = normalised(image()->pixmap().toImage());
        const QMap<QString, QString> placeholders{{"plain", ":/skin/imagePlaceholder.png"},
                                                  {"audio", ":/skin/imageAudioPlaceholder.png"},
                                                  {"video", ":/skin/imageVideoPlaceholder.png"}};
        for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
            if (shown == normalised(QImage(it.value())))
                return it.key();
        return QString();
    }

    // Reads the list's own model, so rows are counted among the chosen files and not in the queue.
    QStringList names() const
    {
        QStringList lstNames;
        const QAbstractItemModel* model = files()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            lstNames << model->index(row, 0).data().toString();
        return lstNames;
    }
    // The row is one of the list, not of the queue: with rows 0, 2 and 3 chosen, pick(2) shows
    // queue row 3. The callers read the labels right after it, so the frame has to follow without
    // the event loop.
    void pick(int row) const { files()->setCurrentIndex(files()->model()->index(row, 0)); }

    // Becomes null by itself when closing deletes the frame, which savedSize waits for and the
    // destructor relies on.
    QPointer<MediaInfoFrame> frame;
};

} // namespace

// Qt Test runs the slots in the order declared. A slot ending in _data fills the table for the one
// of the same name, initTestCase runs once before them all, and init runs before each test and
// again before each row of a table.
class TestMediaInfoFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void placeholdersDiffer();
    void audioStream_data();
    void audioStream();
    void builtRecord_data();
    void builtRecord();
    void picture_data();
    void picture();
    void noAudioAfterCover();
    void missingFileAfterPicture();
    void followsArrivingInfo();
    void chosenRowsInBatchOrder();
    void removedRows();
    void markupFileName();
    void savedSize();
    void modelGone();

private:
    // Points at the widget that mainWindowHolder owns; it is set in initTestCase and not deleted
    // through this pointer.
    QWidget* mainWindow = nullptr;
    std::unique_ptr<QWidget> mainWindowHolder;
};

void TestMediaInfoFrame::initTestCase()
{
    sonquillRegisterMetaTypes();
    ffmpeg_init();
    mainWindowHolder = std::make_unique<QWidget>();
    mainWindow = mainWindowHolder.get();
    // A fixed size gives the centring in Window known numbers to work with.
    mainWindow->resize(900, 700);
    mainWindow->show();
}

void TestMediaInfoFrame::init()
{
    // Removes the whole group, the saved geometry included. Without this a size saved by savedSize
    // would still be there on the next run, and its check of the default 400 x 367 would fail.
    QSettings().remove("mediaInfoFrame");
}

void TestMediaInfoFrame::placeholdersDiffer()
{
    // The checks below tell the placeholders apart by their pixels.
    const QImage plain(":/skin/imagePlaceholder.png");
    const QImage audio(":/skin/imageAudioPlaceholder.png");
    const QImage video(":/skin/imageVideoPlaceholder.png");
    // The picture rectangles in picture_data follow from these sizes, so a new placeholder of
    // another size means new rectangles. The video one is told from the other two by size alone;
    // the other two share a size and need the pixel check below.
    QCOMPARE(plain.size(), QSize(135, 133));
    QCOMPARE(audio.size(), QSize(135, 133));
    QCOMPARE(video.size(), QSize(160, 160));
    QVERIFY(normalised(plain) != normalised(audio));
}

void TestMediaInfoFrame::audioStream_data()
{
    QTest::addColumn<QString>("fileName");
    // A column of this type needs the metatype declaration at the top of the file.
    QTest::addColumn<testkit::MediaSpec>("spec");
    QTest::addColumn<int>("codecId");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("sampleRate");
    QTest::addColumn<QString>("bitRate");

    testkit::MediaSpec wav;
    // The codec travels as an int, and the test casts it back to AVCodecID. The type streamed must
    // match the column's, hence the explicit int casts in other rows.
    const int pcm = AV_CODEC_ID_PCM_S16LE;
    // The expected rate is sample rate x 16 bits x channels, cut down to whole thousands and not
    // rounded: 44100 x 16 x 1 = 705600 gives 705kbps, and six channels give 4233600, shown as
    // 4233kbps.
    wav.channels = 1;
    QTest::newRow("wav mono") << "mono.wav" << wav << pcm << "mono"
                              << "44100Hz"
                              << "705kbps";
    wav.channels = 2;
    QTest::newRow("wav stereo") << "stereo.wav" << wav << pcm << "stereo"
                                << "44100Hz"
                                << "1411kbps";
    wav.channels = 4;
    // The same spec is changed from row to row, and each row stores a copy as it stands. A setting
    // therefore lasts until it is changed, which is why the six-channel row sets 44100 again and
    // the eight-channel row need not.
    wav.sampleRate = 48000;
    QTest::newRow("wav 4 channels") << "quad.wav" << wav << pcm << "4 channels"
                                    << "48000Hz"
                                    << "3072kbps";
    wav.channels = 6;
    wav.sampleRate = 44100;
    QTest::newRow("wav 6 channels") << "surround51.wav" << wav << pcm << "5.1"
                                    << "44100Hz"
                                    << "4233kbps";
    wav.channels = 8;
    QTest::newRow("wav 8 channels") << "surround71.wav" << wav << pcm << "7.1"
                                    << "44100Hz"
                                    << "5644kbps";

    // A fresh spec drops the channel count and sample rate left by the rows above; the defaults
    // give the stereo and 44100Hz expected here.
    testkit::MediaSpec mp3;
    mp3.codec = "libmp3lame";
    mp3.bitrate = "128k";
    QTest::newRow("mp3 128k") << "song.mp3" << mp3 << int(AV_CODEC_ID_MP3) << "stereo"
                              << "44100Hz"
                              << "128kbps";
}

void TestMediaInfoFrame::audioStream()
{
    QFETCH(QString, fileName);
    QFETCH(testkit::MediaSpec, spec);
    QFETCH(int, codecId);
    QFETCH(QString, channels);
    QFETCH(QString, sampleRate);
    QFETCH(QString, bitRate);

    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));

    // FFmpeg 5.1 names its first MP3 decoder "mp3float": the label shows the decoder's name.
    const QString codec = GetCodecName(AVCodecID(codecId), false);
    // Without this an empty expected name would match an empty label and the check would prove
    // nothing. The duration and the size are guarded in the same way below.
    QVERIFY(!codec.isEmpty());
    QCOMPARE(window.text("lblAudio"), codec);
    QCOMPARE(window.text("lblChannels"), channels);
    QCOMPARE(window.text("lblSamplerate"), sampleRate);
    QCOMPARE(window.text("lblBitrate"), bitRate);
    QCOMPARE(window.text("lblDescription"), path);
    const QModelIndex row = queue->index(0, 0);
    QVERIFY(!row.data(QPreparedModel::DurationRole).toString().isEmpty());
    QCOMPARE(window.text("lblDuration"), row.data(QPreparedModel::DurationRole).toString());
    QVERIFY(!row.data(QPreparedModel::FileSizeRole).toString().isEmpty());
    QCOMPARE(window.text("lblSize"), row.data(QPreparedModel::FileSizeRole).toString());
    // Sound without a cover: the audio placeholder is set and nothing lies over it.
    QCOMPARE(window.placeholder(), QString("audio"));
    QVERIFY(!window.pictureShown());
}

void TestMediaInfoFrame::builtRecord_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("codecId");
    QTest::addColumn<QString>("channelsText");
    QTest::addColumn<QString>("sampleRateText");
    QTest::addColumn<QString>("bitRateText");

    const int flac = AV_CODEC_ID_FLAC;
    // These three rows fix the division by 1000: 999 gives 0 and so an empty text instead of
    // "0kbps", while 1000 and 1999 both give 1.
    QTest::newRow("999 bit/s") << 2 << 44100 << 999 << flac << "stereo"
                               << "44100Hz"
                               << "";
    QTest::newRow("1000 bit/s") << 2 << 44100 << 1000 << flac << "stereo"
                                << "44100Hz"
                                << "1kbps";
    QTest::newRow("1999 bit/s") << 2 << 44100 << 1999 << flac << "stereo"
                                << "44100Hz"
                                << "1kbps";
    // Zero channels, rate and bit rate must each clear their label. The window showed "stereo"
    // from the real file just before, so a text left standing is caught.
    QTest::newRow("nothing known") << 0 << 0 << 0 << int(AV_CODEC_ID_NONE) << ""
                                   << ""
                                   << "";
    QTest::newRow("3 channels") << 3 << 22050 << 256000 << flac << "3 channels"
                                << "22050Hz"
                                << "256kbps";
}

void TestMediaInfoFrame::builtRecord()
{
    QFETCH(int, channels);
    QFETCH(int, sampleRate);
    QFETCH(int, bitRate);
    QFETCH(int, codecId);
    QFETCH(QString, channelsText);
    QFETCH(QString, sampleRateText);
    QFETCH(QString, bitRateText);

    const QString path = testkit::makeMedia("built.wav", testkit::MediaSpec());
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
    // Proves that the real file's values are on show before the record is replaced.
    QCOMPARE(window.text("lblChannels"), QString("stereo"));

    MediaFileInfo info;
    info.valid = true;
    info.filePath = path;
    info.duration = 1;
    auto* audio = new StreamAudioInfo(nullptr);
    audio->valid = true;
    audio->channels = channels;
    audio->sampleRate = sampleRate;
    audio->bitRate = bitRate;
    audio->codecId = AVCodecID(codecId);
    // The stream must be complete and in the list before the record goes into the QVariant, which
    // takes its own copy.
    info.streams.append(audio);
    // The window follows the row: the new record shows at once.
    QVERIFY(queue->setData(queue->index(0, 0), QVariant::fromValue(info),
                           QPreparedModel::MediaInfoRole));

    // The name is not checked for being empty here, as one row passes AV_CODEC_ID_NONE; the label
    // has to show whatever GetCodecName gives.
    QCOMPARE(window.text("lblAudio"), GetCodecName(AVCodecID(codecId), false));
    QCOMPARE(window.text("lblChannels"), channelsText);
    QCOMPARE(window.text("lblSamplerate"), sampleRateText);
    QCOMPARE(window.text("lblBitrate"), bitRateText);
}

void TestMediaInfoFrame::picture_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<testkit::MediaSpec>("spec");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QRect>("pictureRect");

    // A video: the 160 x 160 placeholder makes the label 120 high; a margin of 11 leaves a
    // picture 98 wide. Audio: 118 high after the 135 x 133 one, a margin of 6, 106 wide.
    testkit::MediaSpec video;
    video.video = true;
    // 320 x 240 scaled to a width of 98 is 73.5 high, cut to 73. Centred in a label 120 high it
    // starts at (120 - 73) / 2 = 23, with 11 left free on either side.
    QTest::newRow("testsrc and sine")
        << "clip.mkv" << video << "video" << QSize(320, 240) << QRect(11, 23, 98, 73);
    testkit::MediaSpec mp3;
    mp3.codec = "libmp3lame";
    mp3.cover = "png";
    mp3.coverSize = QSize(80, 60);
    // 80 x 60 is enlarged to a width of 106, so 79.5 high, cut to 79. It starts at (118 - 79) / 2
    // = 19 from the top and 7 from the left, since 7 + 106 + 7 is the label's width of 120.
    QTest::newRow("mp3 with a cover")
        << "cover.mp3" << mp3 << "audio" << QSize(80, 60) << QRect(7, 19, 106, 79);
    // MP4 keeps its cover as an attached picture, which is no video stream.
    testkit::MediaSpec m4a;
    m4a.codec = "aac";
    m4a.cover = "jpg";
    m4a.coverSize = QSize(80, 60);
    QTest::newRow("m4a with a cover")
        << "cover.m4a" << m4a << "audio" << QSize(80, 60) << QRect(7, 19, 106, 79);
}

void TestMediaInfoFrame::picture()
{
    QFETCH(QString, fileName);
    QFETCH(testkit::MediaSpec, spec);
    QFETCH(QString, placeholder);
    QFETCH(QSize, pictureSize);
    QFETCH(QRect, pictureRect);

    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));

    QCOMPARE(window.placeholder(), placeholder);
    QVERIFY(window.pictureShown());
    // The pixmap keeps the source's size; only the label's rectangle, checked next, shows the
    // scaling.
    QCOMPARE(window.pictureSize(), pictureSize);
    QCOMPARE(window.picture()->geometry(), pictureRect);
    QVERIFY(!window.text("lblAudio").isEmpty());
    // "no audio" is also a non-empty text, so the check above would not be enough to show that a
    // codec was named.
    QVERIFY(window.text("lblAudio") != "no audio");
}

void TestMediaInfoFrame::noAudioAfterCover()
{
    testkit::MediaSpec cover;
    cover.codec = "libmp3lame";
    cover.cover = "png";
    cover.coverSize = QSize(80, 60);
    testkit::MediaSpec silentVideo;
    // An empty codec makes a file without a sound stream.
    silentVideo.codec.clear();
    silentVideo.video = true;
    const QString coverPath = testkit::makeMedia("first.mp3", cover);
    const QString videoPath = testkit::makeMedia("silent.mkv", silentVideo);
    QVERIFY(!coverPath.isEmpty() && !videoPath.isEmpty());
    auto queue = queueOf({coverPath, videoPath});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0, 1}));
    // The first row must show a picture and a bit rate, or the change to the second would have
    // nothing to clear.
    QCOMPARE(window.pictureSize(), QSize(80, 60));
    QVERIFY(!window.text("lblBitrate").isEmpty());

    window.pick(1);
    QCOMPARE(window.text("lblDescription"), videoPath);
    // A readable file without sound says so in words, while the other three audio labels stay
    // empty. For a file that could not be read this label is empty as well, as
    // missingFileAfterPicture checks.
    QCOMPARE(window.text("lblAudio"), QString("no audio"));
    QCOMPARE(window.text("lblChannels"), QString());
    QCOMPARE(window.text("lblSamplerate"), QString());
    QCOMPARE(window.text("lblBitrate"), QString());
    // Its own picture and placeholder, never those of the row before.
    QCOMPARE(window.placeholder(), QString("video"));
    QVERIFY(window.pictureShown());
    QCOMPARE(window.pictureSize(), QSize(320, 240));
}

void TestMediaInfoFrame::missingFileAfterPicture()
{
    testkit::MediaSpec cover;
    cover.codec = "libmp3lame";
    cover.cover = "png";
    const QString coverPath = testkit::makeMedia("pictured.mp3", cover);
    QVERIFY(!coverPath.isEmpty());
    const QString missing = testkit::scratchPath() + "/gone.mp3";
    // Makes sure that the path names nothing, even if an earlier run left a file there.
    QFile::remove(missing);
    auto queue = queueOf({coverPath, missing});
    // The queue is returned only when both rows are ready, so this also shows that the extraction
    // answers for a missing file.
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0, 1}));
    QVERIFY(window.pictureShown());
    QCOMPARE(window.placeholder(), QString("audio"));

    window.pick(1);
    QCOMPARE(window.text("lblDescription"), missing);
    QCOMPARE(window.placeholder(), QString("plain"));
    QVERIFY(!window.pictureShown());
    // The label has the height it takes for the 135 x 133 placeholder: 120 x 133 / 135, cut to
    // 118.
    QCOMPARE(window.image()->height(), 118);
    for (const char* name :
         {"lblAudio", "lblChannels", "lblSamplerate", "lblBitrate", "lblDuration"})
        QVERIFY2(window.text(name).isEmpty(), name);
    // Compared with the queue's text and not with a fixed one, so the test does not decide what a
    // missing file's size looks like.
    QCOMPARE(window.text("lblSize"),
             queue->index(1, 0).data(QPreparedModel::FileSizeRole).toString());

    // Back to the first row: its picture again.
    window.pick(0);
    QVERIFY(window.pictureShown());
    QCOMPARE(window.placeholder(), QString("audio"));
}

void TestMediaInfoFrame::followsArrivingInfo()
{
    const QString path = testkit::makeMedia("arriving.wav", testkit::MediaSpec());
    QVERIFY(!path.isEmpty());
    auto queue = makeQueue();
    QVERIFY(queue->insertRow(0, path));
    // The extraction starts from the event loop: the row has nothing yet.
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
    // If the information were already there, the empty labels below would be wrong and the later
    // wait would prove nothing.
    QVERIFY(!queue->index(0, 0).data(QPreparedModel::InfoReadyRole).toBool());
    QCOMPARE(window.text("lblDescription"), path);
    QCOMPARE(window.text("lblSize"), QString());
    QCOMPARE(window.text("lblAudio"), QString());
    QCOMPARE(window.text("lblChannels"), QString());
    QCOMPARE(window.placeholder(), QString("plain"));

    // The retries run the event loop, which starts the extraction and brings its result to the
    // window. The checks after it do not wait, so the other labels have to change together with
    // this one.
    QTRY_COMPARE_WITH_TIMEOUT(window.text("lblChannels"), QString("stereo"), 30000);
    QCOMPARE(window.text("lblSamplerate"), QString("44100Hz"));
    QVERIFY(!window.text("lblSize").isEmpty());
    QCOMPARE(window.placeholder(), QString("audio"));
}

void TestMediaInfoFrame::chosenRowsInBatchOrder()
{
    const QString source = testkit::makeMedia("order.wav", testkit::MediaSpec());
    QVERIFY(!source.isEmpty());
    const QStringList lstPaths = copiesOf(source, {"a", "b", "c", "d", "e", "z"});
    QVERIFY(!lstPaths.isEmpty());
    // Only "a" to "e" go in now; "z" is kept back to be inserted in front of them later.
    auto queue = queueOf(lstPaths.mid(0, 5));
    QVERIFY(queue);

    // Chosen out of order: listed in batch order, the first of them shown.
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {3, 0, 2}));
    QCOMPARE(window.names(), QStringList({"a", "c", "d"}));
    // The queue has five columns, but the list shows the name alone.
    QCOMPARE(window.files()->model()->columnCount(), 1);
    QCOMPARE(window.files()->currentIndex().row(), 0);
    QCOMPARE(window.text("lblDescription"), lstPaths.at(0));
    window.pick(2);
    QCOMPARE(window.text("lblDescription"), lstPaths.at(3));

    // The batch changes around the chosen rows: a row before them all, one taken out
    // between them, and every row changed (each is looked at again). Still the same files.
    QVERIFY(queue->insertRow(0, lstPaths.at(5)));
    // With "z" in front the queue is z, a, b, c, d, e, so row 2 is "b". Afterwards "a", "c" and
    // "d" stand at rows 1, 2 and 3.
    QVERIFY(queue->removeRows(2, 1)); // "b"
    // The new row needs its own extraction; waiting for it lets its updates reach the window
    // before the names are compared.
    QVERIFY(QTest::qWaitFor([&] { return allReady(*queue); }, 30000));
    for (int row = 0; row < queue->rowCount(); ++row)
        QVERIFY(queue->setData(queue->index(row, 0), false, QPreparedModel::WriteTagsRole));
    QCOMPARE(window.names(), QStringList({"a", "c", "d"}));
    // The file picked before the changes is still the one shown, not the first of the list.
    QCOMPARE(window.text("lblDescription"), lstPaths.at(3));
    // The first entry now stands for queue row 1 and must still lead to "a", not to "z" at row 0.
    window.pick(0);
    QCOMPARE(window.text("lblDescription"), lstPaths.at(0));
}

void TestMediaInfoFrame::removedRows()
{
    const QString source = testkit::makeMedia("removed.wav", testkit::MediaSpec());
    QVERIFY(!source.isEmpty());
    const QStringList lstPaths = copiesOf(source, {"first", "second", "third"});
    QVERIFY(!lstPaths.isEmpty());
    auto queue = queueOf(lstPaths);
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0, 2}));
    QCOMPARE(window.names(), QStringList({"first", "third"}));

    // The row shown leaves the batch: the next chosen row is shown.
    QVERIFY(queue->removeRows(0, 1));
    // "second" is now the first row of the queue, but it was not chosen and must not take the free
    // place.
    QCOMPARE(window.names(), QStringList({"third"}));
    QCOMPARE(window.text("lblDescription"), lstPaths.at(2));
    QCOMPARE(window.text("lblChannels"), QString("stereo"));

    // The last one leaves too: nothing is shown.
    QVERIFY(queue->removeRows(1, 1));
    // The queue held "second" and "third" after the first removal, so row 1 was "third", the last
    // chosen file.
    QCOMPARE(window.names(), QStringList());
    QCOMPARE(window.text("lblDescription"), QString());
    QCOMPARE(window.text("lblChannels"), QString());
    QCOMPARE(window.placeholder(), QString("plain"));
    // "second" is still in the batch: the list is empty because no chosen row is left, not because
    // the queue is.
    QCOMPARE(queue->rowCount(), 1);
}

void TestMediaInfoFrame::markupFileName()
{
    testkit::MediaSpec mp3;
    mp3.codec = "libmp3lame";
    // The path ends in "<b>x</b>.mp3": the file "b>.mp3" in the folder "<b>x<".
    const QString path = testkit::makeMedia("<b>x</b>.mp3", mp3);
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
    QVERIFY(path.endsWith("/<b>x</b>.mp3"));
    // text() returns the string as set even when a label draws it as markup, so this comparison
    // alone would not notice bold text. The format check below does.
    QCOMPARE(window.text("lblDescription"), path);
    // Shown as the name it is, not as bold "x".
    QCOMPARE(window.label("lblDescription")->textFormat(), Qt::PlainText);
}

void TestMediaInfoFrame::savedSize()
{
    const QString path = testkit::makeMedia("sized.wav", testkit::MediaSpec());
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    QPointer<MediaInfoFrame> first;
    {
        Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
        // A second guarded pointer to the same frame, which becomes null when closing deletes it.
        first = window.frame;
        QCOMPARE(window.frame->size(), QSize(400, 367));
        window.frame->resize(520, 440);
        // Its Close button closes it, which deletes it.
        auto* buttons = window.frame->findChild<QDialogButtonBox*>("buttonBox");
        buttons->button(QDialogButtonBox::Close)->click();
        // Deletion on close is deferred to the event loop, so it has to be waited for. By the end
        // of the block the pointer in Window is null too, and its destructor has nothing left to
        // delete.
        QTRY_VERIFY(first.isNull());
    }
    // Writes pending settings out, as the next line reads the file itself and not the values
    // QSettings holds in memory.
    QSettings().sync();
    const QVariantMap saved = testkit::readSettingsFile(QSettings().fileName());
    QVERIFY(!saved.value("mediaInfoFrame/geometry").toByteArray().isEmpty());

    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
    // The saved size must be back before Window moves the frame, or the centre checked below would
    // be worked out from 400 x 367.
    QCOMPARE(window.frame->size(), QSize(520, 440));
    // Its place is always the centre over the main window, where its creator moves it.
    QCOMPARE(window.frame->pos(), QPoint(mainWindow->x() + (mainWindow->width() - 520) / 2,
                                         mainWindow->y() + (mainWindow->height() - 440) / 2));
}

void TestMediaInfoFrame::modelGone()
{
    const QString path = testkit::makeMedia("orphan.wav", testkit::MediaSpec());
    QVERIFY(!path.isEmpty());
    auto queue = queueOf({path});
    QVERIFY(queue);
    Window window(mainWindow, queue.get(), rowIndexes(*queue, {0}));
    QCOMPARE(window.text("lblChannels"), QString("stereo"));

    // The queue goes first: the window keeps what it showed and touches nothing.
    queue.reset();
    // These texts were copied into the labels and can outlast the queue. The list reads its rows
    // from the queue, so it becomes empty.
    QCOMPARE(window.text("lblDescription"), path);
    QCOMPARE(window.text("lblChannels"), QString("stereo"));
    QCOMPARE(window.names(), QStringList());
    // Lets anything posted while the queue was destroyed run while the window is still open, so
    // that a late use of the queue would show up in this test.
    QCoreApplication::processEvents();
}

// The test class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included
// after it, as the next line does.
SONQUILL_TEST_MAIN(TestMediaInfoFrame)
#include "tst_mediainfoframe.moc"
