// The tag panel over a big selection, on the GUI thread: the time the panel spends on the
// row changes while every selected row is still being extracted, on selecting all ready
// rows, on Apply and on the write-tags switch. Each runs at a tenth of the rows and at all
// of them: a cost per row that stays flat is linear, one that grows tenfold is quadratic.
//   tagpanel [N]   N rows (default 10,000) of a tagged MP3 with a cover, half a second long
#include "benchfiles.h"
#include "benchkit.h"
#include "mediafileinfo.h"
#include "profilesmodel.h"
#include "statusmodel.h"
#include "tagminiframe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

struct Figures
{
    int rows = 0;
    int changes = 0;           // dataChanged signals the panel received while extracting
    qint64 extractPanelNs = 0; // spent in the panel's handling of them
    qint64 extractWallNs = 0;
    qint64 selectNs = 0;
    qint64 applyNs = 0;
    qint64 switchNs = 0;
    int removed = 0; // rows taken out of the batch one by one, each leaving the selection
    qint64 removeNs = 0;
    qint64 removeDisabledNs = 0; // the same while the panel is disabled, as while a batch converts
    qint64 enableNs = 0;         // showing the rows left when it is enabled again
    bool filled = false;         // the panel showed the rows once they were ready
    bool applied = false;
    bool switched = false;
};

void pressSpace(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

bool run(const QStringList& files, Figures* figures)
{
    QSharedPointer<ProfilesModel> profiles = QSharedPointer<ProfilesModel>::create();
    StatusModel model(profiles);
    model.setStartAuto(false);
    model.insertColumn(0, QPreparedModel::FileNameRole);
    model.insertColumn(1, QPreparedModel::WriteTagsTextRole);
    QWidget window;
    auto* selection = new QItemSelectionModel(&model, &window);
    auto* panel = new TagMiniFrame(&window);
    window.show();

    // Connected around the panel's own connection, so the two run just before and after it.
    QElapsedTimer inPanel;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &window, [&] { inPanel.start(); });
    panel->setModel(&model);
    panel->setSelectionModel(selection);
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &window, [&] {
        figures->extractPanelNs += inPanel.nsecsElapsed();
        ++figures->changes;
    });

    for (const QString& path : files)
        model.insertRow(model.rowCount(), path);
    const int count = model.rowCount();
    figures->rows = count;
    const QItemSelection all(model.index(0, 0), model.index(count - 1, model.columnCount() - 1));
    selection->select(all, QItemSelectionModel::ClearAndSelect);

    // Rows are served oldest first: the last row ready means every row is.
    QEventLoop loop;
    QObject::connect(&model, &QPreparedModel::extractInfoUpdated, &loop, [&] {
        if (model.data(model.index(count - 1, 0), QPreparedModel::InfoReadyRole).toBool())
            loop.quit();
    });
    QTimer::singleShot(30 * 60 * 1000, &loop, [&loop] { loop.exit(1); });
    QElapsedTimer timer;
    timer.start();
    const bool timedOut = loop.exec() != 0;
    figures->extractWallNs = timer.nsecsElapsed();
    MediaInfoExtractor::waitForJobs(60000);
    auto* title = panel->findChild<QComboBox*>("cbTitle");
    figures->filled = !timedOut && title->currentText() == "Bench";
    QObject::disconnect(&model, &QAbstractItemModel::dataChanged, &window, nullptr);

    selection->clearSelection();
    timer.start();
    selection->select(all, QItemSelectionModel::ClearAndSelect);
    figures->selectNs = timer.nsecsElapsed();

    auto* artist = panel->findChild<QComboBox*>("cbArtist");
    artist->setEditText("Applied");
    timer.start();
    panel->findChild<QPushButton*>("btnApply")->click();
    figures->applyNs = timer.nsecsElapsed();
    const auto tagOf = [&model](int row, const char* key) {
        return model.data(model.index(row, 0), QPreparedModel::TagsRole)
            .value<MediaFileTags>()
            .getStringTag(key);
    };
    figures->applied = tagOf(0, "artist") == "Applied" && tagOf(count - 1, "artist") == "Applied"
                       && tagOf(count - 1, "title") == "Bench";

    auto* writeTags = panel->findChild<QGroupBox*>("groupBox");
    timer.start();
    pressSpace(writeTags);
    figures->switchNs = timer.nsecsElapsed();
    figures->switched =
        !writeTags->isChecked()
        && !model.data(model.index(count - 1, 0), QPreparedModel::WriteTagsRole).toBool();

    // Converted rows leaving the list while all are selected: every removal is a selection change.
    figures->removed = qMax(1, count / 100);
    timer.start();
    for (int i = 0; i < figures->removed; ++i)
        model.removeRows(0, 1);
    figures->removeNs = timer.nsecsElapsed();
    panel->setEnabled(false);
    timer.start();
    for (int i = 0; i < figures->removed; ++i)
        model.removeRows(0, 1);
    figures->removeDisabledNs = timer.nsecsElapsed();
    timer.start();
    panel->setEnabled(true);
    figures->enableNs = timer.nsecsElapsed();
    figures->filled = figures->filled && title->currentText() == "Bench";
    return !timedOut;
}

void report(const Figures& f)
{
    const double rows = f.rows;
    std::printf("%6d rows  extraction: %6d row changes, %8.1f ms in the panel (%6.2f us per row) "
                "of %7.1f s\n",
                f.rows, f.changes, f.extractPanelNs / 1e6, f.extractPanelNs / 1e3 / rows,
                f.extractWallNs / 1e9);
    std::printf("%6d rows  select all:  %8.1f ms (%6.2f us per row)\n", f.rows, f.selectNs / 1e6,
                f.selectNs / 1e3 / rows);
    std::printf("%6d rows  Apply:       %8.1f ms (%6.2f us per row)\n", f.rows, f.applyNs / 1e6,
                f.applyNs / 1e3 / rows);
    std::printf("%6d rows  Write tags:  %8.1f ms (%6.2f us per row)\n", f.rows, f.switchNs / 1e6,
                f.switchNs / 1e3 / rows);
    std::printf("%6d rows  %d removed:  %8.1f ms (%6.2f us per removal and selected row)\n", f.rows,
                f.removed, f.removeNs / 1e6, f.removed ? f.removeNs / 1e3 / f.removed / rows : 0.0);
    std::printf("%6d rows  %d removed while disabled: %8.1f ms, then enabled: %8.1f ms\n", f.rows,
                f.removed, f.removeDisabledNs / 1e6, f.enableNs / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    // The model reports every file and Apply every field it writes: the bench drops those lines.
    benchkit::Bench bench(argc, argv, benchkit::Bench::Widgets);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count < 10) {
        std::fprintf(stderr, "usage: tagpanel [number of rows, at least 10]\n");
        return 2;
    }

    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.5;
    spec.tags = {{"title", "Bench"}, {"artist", "Sonquill"}, {"album", "Figures"},
                 {"track", "7"},     {"date", "2024"},       {"genre", "Rock"}};
    spec.cover = "png";
    const QString folder = bench.home() + "/rows";
    QDir().mkpath(folder);
    QStringList files;
    if (!benchkit::makeFiles(folder, {{"mp3", spec}}, count, &files))
        return 1;
    std::printf("selected rows of a tagged MP3 with a cover; per row the same cost at both sizes "
                "is linear\n");

    bool bOk = true;
    for (const int rows : {count / 10, count}) {
        Figures figures;
        if (!run(files.mid(0, rows), &figures) || !figures.filled || !figures.applied
            || !figures.switched) {
            std::fprintf(stderr, "%d rows: %s%s%s\n", rows,
                         figures.filled ? "" : "the panel was not filled; ",
                         figures.applied ? "" : "Apply did not reach every row; ",
                         figures.switched ? "" : "the switch did not reach every row");
            bOk = false;
        }
        report(figures);
    }
    return bOk ? 0 : 1;
}
