// The media-information window over many selected rows: how long it takes to open, to
// follow a change of every chosen row and to let a row leave the batch, at 1k, 10k and
// 100k selected rows; against a filter that looks each row up in a plain list.
//   mediainfo [N]   the largest number of rows (default 100,000)
#include "benchfiles.h"
#include "benchkit.h"
#include "testkit.h"

#include "mediafileinfo.h"
#include "mediainfoframe.h"
#include "statusmodel.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A batch whose rows come with their information, so that no extraction runs.
class ReadyBatch : public QPreparedModel
{
public:
    ReadyBatch()
        : QPreparedModel(QSharedPointer<ProfilesModel>())
    {
        insertColumn(0, FileNameRole);
    }

    void fill(const QString& strFolder, const MediaFileInfo& info, int count)
    {
        beginInsertRows(QModelIndex(), 0, count - 1);
        for (int i = 0; i < count; ++i) {
            ItemData item;
            item.path = QString("%1/track %2.wav").arg(strFolder).arg(i, 6, 10, QChar('0'));
            item.info = info;
            item.infoReady = true;
            appendRowData(item);
        }
        endInsertRows();
    }
};

// The rows kept as plain indexes in a list, looked up one by one.
class ListProxy : public QSortFilterProxyModel
{
public:
    QList<QModelIndex> rows;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        return !sourceParent.isValid() && rows.contains(sourceModel()->index(sourceRow, 0));
    }
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override
    {
        return sourceColumn == 0;
    }
};

std::unique_ptr<StatusModel> makeQueue(const ReadyBatch& batch)
{
    auto queue = std::make_unique<StatusModel>(QSharedPointer<ProfilesModel>());
    queue->insertColumn(0, QPreparedModel::FileNameRole);
    queue->insertColumn(1, QPreparedModel::FileSizeRole);
    queue->insertColumn(2, StatusModel::StatusTextRole);
    queue->append(QItemSelection(batch.index(0, 0), batch.index(batch.rowCount() - 1, 0)));
    return queue;
}

QList<QModelIndex> allRows(const StatusModel& queue)
{
    QList<QModelIndex> rows;
    rows.reserve(queue.rowCount());
    for (int row = 0; row < queue.rowCount(); ++row)
        rows << queue.index(row, 0);
    return rows;
}

// As the main window opens it, laid out once.
MediaInfoFrame* openWindow(QWidget* mainWindow, StatusModel* queue,
                           const QList<QModelIndex>& lstRows)
{
    auto* frame = new MediaInfoFrame(mainWindow);
    frame->init(queue, lstRows);
    frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint);
    frame->setWindowModality(Qt::WindowModal);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setVisible(true);
    QCoreApplication::processEvents();
    return frame;
}

double ms(qint64 ns)
{
    return ns / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv, benchkit::Bench::Widgets);

    const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (largest < 1000) {
        std::fprintf(stderr, "usage: mediainfo [largest number of rows, at least 1000]\n");
        return 2;
    }
    const QString wav = testkit::makeMedia("bench.wav", testkit::MediaSpec());
    MediaFileInfo info;
    if (wav.isEmpty() || !info.GetInfo(wav.toUtf8().constData())) {
        std::fprintf(stderr, "could not make the WAV file\n");
        return 1;
    }

    QWidget mainWindow;
    mainWindow.resize(900, 700);
    mainWindow.show();

    // The first window pays for fonts and styles; it is not counted.
    {
        ReadyBatch batch;
        batch.fill(testkit::scratchPath(), info, 1);
        auto queue = makeQueue(batch);
        delete openWindow(&mainWindow, queue.get(), allRows(*queue));
    }

    QList<int> counts{1000, 10000, largest};
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::printf("every row of the batch selected, a WAV record in each\n");
    std::printf("%8s %12s %14s %16s %12s\n", "rows", "open (ms)", "follow (ms)", "per change (us)",
                "remove (ms)");
    bool bOk = true;
    for (int count : std::as_const(counts)) {
        ReadyBatch batch;
        batch.fill(testkit::scratchPath(), info, count);
        auto queue = makeQueue(batch);
        const QList<QModelIndex> rows = allRows(*queue);

        QElapsedTimer clock;
        clock.start();
        MediaInfoFrame* frame = openWindow(&mainWindow, queue.get(), rows);
        const qint64 openNs = clock.nsecsElapsed();

        // Every chosen row changes once, as when the tag panel edits them all.
        clock.start();
        for (int row = 0; row < count; ++row)
            queue->setData(queue->index(row, 0), false, QPreparedModel::WriteTagsRole);
        QCoreApplication::processEvents();
        const qint64 followNs = clock.nsecsElapsed();

        clock.start();
        queue->removeRows(count / 2, 1);
        QCoreApplication::processEvents();
        const qint64 removeNs = clock.nsecsElapsed();

        const auto* files = frame->findChild<QAbstractItemView*>("files");
        bOk = bOk && files->model()->rowCount() == count - 1
              && frame->findChild<QLabel*>("lblChannels")->text() == "stereo";
        std::printf("%8d %12.1f %14.1f %16.2f %12.1f\n", count, ms(openNs), ms(followNs),
                    followNs / 1e3 / count, ms(removeNs));
        delete frame;
    }

    // The same rows looked up in a plain list: each row walks the list.
    std::printf("\nfilter over a plain list of the chosen rows\n");
    std::printf("%8s %12s %16s\n", "rows", "filter (ms)", "per row (us)");
    for (int count : {1000, 10000, 30000}) {
        if (count > largest)
            break;
        ReadyBatch batch;
        batch.fill(testkit::scratchPath(), info, count);
        auto queue = makeQueue(batch);
        ListProxy proxy;
        proxy.rows = allRows(*queue);
        QElapsedTimer clock;
        clock.start();
        proxy.setSourceModel(queue.get());
        // The proxy filters when it is first asked for its rows.
        const int shown = proxy.rowCount();
        const qint64 filterNs = clock.nsecsElapsed();
        bOk = bOk && shown == count;
        std::printf("%8d %12.1f %16.2f\n", count, ms(filterNs), filterNs / 1e3 / count);
    }
    if (!bOk) {
        std::fprintf(stderr, "the window did not show the rows it was given\n");
        return 1;
    }
    return 0;
}
