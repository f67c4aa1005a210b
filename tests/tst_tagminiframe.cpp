// The tag panel on real widgets over the real queue, whose rows take their tags from MP3
// files made by ffmpeg (with a comment, a rating and pictures set through TagLib): what a
// selection shows, Apply, the write-tags switch, the refresh on row changes, the genres,
// the input that is no number, and the applied tags in the files the real queue converts.
#include "metatypes.h"
#include "profilesmodel.h"
#include "statusmodel.h"
#include "tagfixtures.h"
#include "tagminiframe.h"
#include "testkit.h"

#include <fileref.h>
#include <id3v1genres.h>
#include <tpropertymap.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace tagfixtures;

namespace {

// These keys double as part of the widgets' names in the panel, see name(). Their order is also
// the order in which boldCaptions() reports edited fields, so an expected list with title and
// genre names title first even when genre was typed first.
const QStringList tagKeys{"title", "artist", "album", "track", "year", "genre"};
// How many genre names stand at the end of the genre box. Values taken from rows are listed above
// them, so listed() and showSelection() count back from the end by this number; genres() checks it
// against TagLib's own list.
const int genreCount = 147;

// What one test file is to carry. An empty comment, a rating of 0 or no pictures means that the
// frame is not written at all, not that an empty one is.
struct Fixture
{
    // The keys are those of ffmpeg, so the year is given as "date" here while the panel and the
    // rows call it "year".
    QMap<QString, QString> tags; // -metadata
    QString comment;
    int rating = 0;   // POPM of Windows Media Player; 0: none
    int pictures = 0; // front covers, each its own drawing
};

// The files the cases pick by name.
const QMap<QString, Fixture>& fixtures()
{
    // Built once on the first call and kept for the whole run, so the reference handed out stays
    // valid. The keys are case-sensitive: "Rock" and "rock" are two fixtures.
    static const QMap<QString, Fixture> map{
        {"one",
         {{{"title", "Night Drive"},
           {"artist", "Aurore Lané"},
           {"album", "Côte"},
           {"track", "3"},
           {"date", "1999"},
           {"genre", "Rock"}},
          "liner notes",
          196,
          1}},
        {"A",
         {{{"title", "First"},
           {"artist", "A"},
           {"album", "Shared"},
           {"track", "1"},
           {"date", "2001"},
           {"genre", "Rock"}},
          "first comment",
          196,
          1}},
        {"B",
         {{{"title", "Second"},
           {"artist", "B"},
           {"album", "Shared"},
           {"track", "2"},
           {"date", "2002"},
           {"genre", "Pop"}},
          "second comment",
          255,
          2}},
        {"noartist", {{{"title", "Third"}, {"album", "Shared"}}, "", 0, 0}},
        {"Rock", {{{"artist", "Same"}, {"genre", "Rock"}}, "", 0, 0}},
        {"rock", {{{"artist", "Same"}, {"genre", "rock"}}, "", 0, 0}},
        {"X1", {{{"title", "X"}, {"artist", "One"}}, "x one", 64, 1}},
        {"X2", {{{"title", "X"}, {"artist", "Two"}}, "x two", 128, 0}},
    };
    return map;
}

// Encodes the file with the plain tags first, then adds through TagLib the frames for comment,
// rating and pictures. Returns an empty path if either step fails, which initTestCase() turns into
// a failure naming the fixture.
QString makeFixture(const QString& name, const Fixture& fixture)
{
    const QString path = makeAudio(name + ".mp3", "libmp3lame", fixture.tags);
    if (path.isEmpty())
        return QString();
    // The tag takes ownership of each frame added to it, so nothing is deleted here.
    const bool bOk = editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
        if (!fixture.comment.isEmpty())
            tag->addFrame(commentFrame(fixture.comment));
        if (fixture.rating)
            tag->addFrame(popularimeter("Windows Media Player 9 Series", fixture.rating));
        // The number passed for the drawing grows with i, so the two covers of "B" get h and h + 1
        // and their pixels can be told apart. The 3 is the ID3v2 picture type for a front cover.
        for (int i = 0; i < fixture.pictures; ++i)
            tag->addFrame(attachedPicture(
                testkit::makeImage(QSize(32, 32), "PNG", int(qHash(name) % 1000) + i), "image/png",
                3, QString("cover %1").arg(i)));
    });
    return bOk ? path : QString();
}

// Every piece of a row's tags that the panel must leave alone when it writes another field.
QStringList untouched(const MediaFileTags& tags, const QString& strEdited)
{
    // Gives one string per item, "key=value" or "picture ...", so that a list taken before Apply
    // can be compared with one taken after it, and a mismatch shows which item changed. The edited
    // key is left out. The track's total is not listed, so typing "3/12" does not count as
    // touching another field.
    QStringList lst;
    for (const QString& strKey : tagKeys + QStringList{"comment", "rating"})
        if (strKey != strEdited)
            lst << strKey + "=" + tags.getStringTag(strKey);
    // The pixels go in as a hash: a changed image changes the string, while the list stays short
    // enough to read when a comparison fails.
    for (const MediaFileTags::PictureFrame& picture : tags.pictures)
        lst << QString("picture %1 %2 %3 %4")
                   .arg(picture.type)
                   .arg(picture.description, picture.format)
                   .arg(qHashBits(picture.image.constBits(), size_t(picture.image.sizeInBytes())));
    return lst;
}

// The batch as the main window wires it: the queue, the view's selection and the panel.
struct Batch
{
    // The order of these members matters: the model is built from the profiles, and the selection
    // from the model and the window, each in its initializer. Moving one above what it uses would
    // hand over an object not yet constructed.
    QSharedPointer<ProfilesModel> profiles = QSharedPointer<ProfilesModel>::create();
    std::unique_ptr<StatusModel> model = std::make_unique<StatusModel>(profiles);
    QWidget window;
    // As the batch view keeps it: the view's child, not the model's.
    QItemSelectionModel* selection = new QItemSelectionModel(model.get(), &window);
    TagMiniFrame* panel = new TagMiniFrame(&window);

    // The columns must exist before rows are used, since ready(), tags() and writeTags() read
    // through column 0 and select() spans up to the last column. The window is shown because
    // isVisible() is false for a child of a window that is not, and the cases check the Apply
    // button and the note with it.
    Batch()
    {
        model->setStartAuto(false);
        model->insertColumn(0, QPreparedModel::FileNameRole);
        model->insertColumn(1, QPreparedModel::WriteTagsTextRole);
        panel->setObjectName("tags");
        panel->setModel(model.get());
        panel->setSelectionModel(selection);
        window.show();
    }
    // The panel goes first, while the model it was given still exists, and deleting it also takes
    // it out of the window's children, so it is not deleted twice. The selection outlives the
    // model and goes with the window. Where modelGone() has already reset the model, the second
    // reset does nothing.
    ~Batch()
    {
        // A model gone before its extraction reported must not leave a job behind.
        delete panel;
        model.reset();
        MediaInfoExtractor::waitForJobs(30000);
    }

    // Appends the file and returns its row, 0 for the first one, or -1 if the model refused it.
    // The row's information comes later: wait for allReady() before relying on its tags.
    int add(const QString& path)
    {
        const int row = model->rowCount();
        return model->insertRow(row, path) ? row : -1;
    }
    bool ready(int row) const
    {
        return model->data(model->index(row, 0), QPreparedModel::InfoReadyRole).toBool();
    }
    // True for a batch without rows too, so a case that polls this must have checked that its
    // add() succeeded.
    bool allReady() const
    {
        for (int row = 0; row < model->rowCount(); ++row)
            if (!ready(row))
                return false;
        return true;
    }
    // Replaces the whole selection in a single call, so the panel never sees a partly built one;
    // an empty list clears it. Each range covers all columns, because selectedRows() counts a row
    // only if every column of it is selected.
    void select(const QList<int>& lstRows)
    {
        QItemSelection rows;
        for (int row : lstRows)
            rows.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    // Returns a copy of the row's tags. A case can therefore keep what it read before Apply and
    // compare it with a fresh call afterwards.
    MediaFileTags tags(int row) const
    {
        return model->data(model->index(row, 0), QPreparedModel::TagsRole).value<MediaFileTags>();
    }
    // The row's value of a key; a track with the total typed with it ("3/12").
    QString tag(int row, const QString& strKey) const
    {
        const QString value = tags(row).getStringTag(strKey);
        // The total is a tag of its own in the row. A row holding track 3 and total 12 reads
        // "3/12" here, one without a total just "3", so the cases compare with the text as it was
        // typed.
        const QString total = strKey == "track" ? tags(row).getStringTag("tracktotal") : QString();
        return total.isEmpty() ? value : value + "/" + total;
    }
    bool writeTags(int row) const
    {
        return model->data(model->index(row, 0), QPreparedModel::WriteTagsRole).toBool();
    }

    // Turns "title" into "Title", which gives the object names cbTitle and txtTitle. Renaming
    // those widgets in the panel makes findChild() return null, and the helpers below use its
    // result unchecked.
    static QString name(const QString& strKey) { return strKey.left(1).toUpper() + strKey.mid(1); }
    QComboBox* box(const QString& strKey) const
    {
        return panel->findChild<QComboBox*>("cb" + name(strKey));
    }
    QLabel* caption(const QString& strKey) const
    {
        return panel->findChild<QLabel*>("txt" + name(strKey));
    }
    QGroupBox* switchBox() const { return panel->findChild<QGroupBox*>("groupBox"); }
    QPushButton* apply() const { return panel->findChild<QPushButton*>("btnApply"); }

    // What a box lists; for the genre box, what stands above the genre names.
    QStringList listed(const QString& strKey) const
    {
        // With two genres that differ the box holds the empty entry, both values and the names, 3
        // + 147 = 150, so the first 3 are returned. With nothing shown it is 147 - 147 = 0 and the
        // list is empty.
        QComboBox* cb = box(strKey);
        QStringList lst;
        const int nCount = strKey == "genre" ? cb->count() - genreCount : cb->count();
        for (int i = 0; i < nCount; ++i)
            lst << cb->itemText(i);
        return lst;
    }
    // The panel marks an edited field by a bold caption, and that mark is read from the caption's
    // style sheet. A panel that set the font instead would look right and still fail here.
    QStringList boldCaptions() const
    {
        QStringList lst;
        for (const QString& strKey : tagKeys)
            if (caption(strKey)->styleSheet().contains("bold"))
                lst << strKey;
        return lst;
    }
    // Types into a field as the user does, over what it shows; an empty text empties it.
    void type(const QString& strKey, const QString& strText) const
    {
        // Sends key events rather than calling setText(), since QLineEdit emits textEdited() for
        // the user's typing but not for text set by the program. Selecting all first makes the
        // first key replace the old text. An empty text needs the Backspace, as no key at all
        // would leave the old text standing.
        QLineEdit* edit = box(strKey)->lineEdit();
        edit->setFocus();
        edit->selectAll();
        if (strText.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            for (const QChar ch : strText) // each a key of its own, beyond Latin-1 too
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
    }
    // The user's toggle of "Write tags", from the keyboard.
    void toggleSwitch() const { QTest::keyClick(switchBox(), Qt::Key_Space); }
    // True only if all six boxes are enabled. Its negation therefore says that at least one is
    // disabled, not that all of them are.
    bool fieldsEnabled() const
    {
        for (const QString& strKey : tagKeys)
            if (!box(strKey)->isEnabled())
                return false;
        return true;
    }
};

} // namespace

// Each case builds its own Batch, so no selection, edit or row carries over from one to the next.
// What they share is the set of files made once in initTestCase().
class TestTagMiniFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void emptyPanel();
    void showSelection_data();
    void showSelection();
    void apply_data();
    void apply();
    void applyWhereTagLibReadsNothing_data();
    void applyWhereTagLibReadsNothing();
    void untouchedFieldsStayWhole_data();
    void untouchedFieldsStayWhole();
    void writeTagsSwitch();
    void noBoldAfterEmptying_data();
    void noBoldAfterEmptying();
    void rowsLeaveSelection();
    void disabledWhileConverting();
    void genres();
    void modelGone();
    void applyKeepsOtherFieldsAsTheyCame();
    void convertedWithAppliedTags_data();
    void convertedWithAppliedTags();

private:
    // Adds the files named in order and waits for their information.
    void addReady(Batch& batch, const QStringList& lstNames);
    // The panel as it shows no row.
    static void verifyEmpty(const Batch& batch);

    // Fixture name to the path of its file. Several cases read the same files and expect the tags
    // they were made with, so a case must not edit them; one that needs other tags makes a file of
    // its own, as untouchedFieldsStayWhole() does.
    QMap<QString, QString> paths;
};

void TestTagMiniFrame::initTestCase()
{
    sonquillRegisterMetaTypes();
    // A failure here stops the whole run, since Qt Test skips all cases when initTestCase() fails.
    // That is wanted, because a missing file would otherwise show up as confusing failures in many
    // of them.
    for (auto it = fixtures().cbegin(); it != fixtures().cend(); ++it) {
        paths[it.key()] = makeFixture(it.key(), it.value());
        QVERIFY2(!paths[it.key()].isEmpty(), qPrintable(it.key()));
    }
}

// Runs after every data row, also after one that left early at a failed check, so that no
// extraction is still at work when the next one starts.
void TestTagMiniFrame::cleanup()
{
    MediaInfoExtractor::waitForJobs(30000);
}

void TestTagMiniFrame::addReady(Batch& batch, const QStringList& lstNames)
{
    // Rows follow the order of the names: in a new batch {"A", "B", "one"} become rows 0, 1 and 2,
    // and the cases select by those numbers. A failed check in here leaves this helper alone, not
    // the case that called it.
    for (const QString& strName : lstNames)
        QVERIFY(batch.add(paths.value(strName)) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
}

// A failed check returns from this function only. A caller with more steps after it must ask
// QTest::currentTestFailed() if it is not to run on.
void TestTagMiniFrame::verifyEmpty(const Batch& batch)
{
    for (const QString& strKey : tagKeys) {
        QCOMPARE(batch.box(strKey)->currentText(), QString());
        QCOMPARE(batch.listed(strKey), QStringList());
    }
    QCOMPARE(batch.box("genre")->count(), genreCount);
    QVERIFY(!batch.switchBox()->isChecked());
    QVERIFY(!batch.switchBox()->isEnabled());
    // isHidden() tells that the button itself was hidden. A test for not being visible would also
    // pass if merely a parent were.
    QVERIFY(batch.apply()->isHidden());
    QCOMPARE(batch.boldCaptions(), QStringList());
}

void TestTagMiniFrame::emptyPanel()
{
    Batch batch;
    verifyEmpty(batch);
    QVERIFY(!batch.fieldsEnabled());
    addReady(batch, {"A", "B"});
    batch.select({0, 1});
    // Clearing must bring back the state of a panel that has never shown a row, so the same check
    // is used before and after.
    batch.selection->clearSelection();
    verifyEmpty(batch);
}

void TestTagMiniFrame::showSelection_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("late");         // the last file is selected as soon as it is added
    // Both maps name only the fields a case is about; a key left out is not checked. In "artist A
    // and none" the titles differ too, but nothing is said about them.
    QTest::addColumn<QVariantMap>("texts"); // key: the text its box shows
    QTest::addColumn<QVariantMap>("listed");

    QTest::newRow("one row") << QStringList{"one"} << false
                             << QVariantMap{{"title", "Night Drive"}, {"artist", "Aurore Lané"},
                                            {"album", "Côte"},        {"track", "3"},
                                            {"year", "1999"},         {"genre", "Rock"}}
                             << QVariantMap{{"artist", QStringList{"Aurore Lané"}},
                                            {"genre", QStringList{"Rock"}}};
    // Where the rows disagree the box shows an empty text and lists an empty entry, then each
    // distinct value once in the order of the rows. "Rock" before "Pop" shows that the values are
    // not sorted. The album is the same in both rows, so it is shown and listed without an empty
    // entry.
    QTest::newRow("artists A and B")
        << QStringList{"A", "B"} << false
        << QVariantMap{{"artist", ""}, {"album", "Shared"}, {"genre", ""}}
        << QVariantMap{{"artist", QStringList{"", "A", "B"}},
                       {"album", QStringList{"Shared"}},
                       {"genre", QStringList{"", "Rock", "Pop"}}};
    // A row without the tag counts as disagreeing, so the value of the other row is offered but
    // not shown. The missing value adds no second empty entry.
    QTest::newRow("artist A and none")
        << QStringList{"A", "noartist"} << false << QVariantMap{{"artist", ""}, {"track", ""}}
        << QVariantMap{{"artist", QStringList{"", "A"}}, {"track", QStringList{"", "1"}}};
    // Values are compared by case: the two spellings are two genres and both stay on offer.
    QTest::newRow("Rock and rock")
        << QStringList{"Rock", "rock"} << false << QVariantMap{{"genre", ""}, {"artist", "Same"}}
        << QVariantMap{{"genre", QStringList{"", "Rock", "rock"}}, {"artist", QStringList{"Same"}}};
    QTest::newRow("row added to ready rows")
        << QStringList{"A", "X1", "B"} << true << QVariantMap{{"artist", ""}, {"title", ""}}
        << QVariantMap{{"artist", QStringList{"", "A", "One", "B"}},
                       {"title", QStringList{"", "First", "X", "Second"}}};
}

void TestTagMiniFrame::showSelection()
{
    QFETCH(QStringList, files);
    QFETCH(bool, late);
    QFETCH(QVariantMap, texts);
    QFETCH(QVariantMap, listed);

    Batch batch;
    // In the late case every file but the last is made ready first; with three files that is rows
    // 0 and 1, and row 2 is added below.
    addReady(batch, late ? files.mid(0, files.size() - 1) : files);
    QList<int> lstRows;
    for (int row = 0; row < files.size(); ++row)
        lstRows << row;
    // Set up after the wait, so the changes reported while the rows got their information are not
    // counted.
    QSignalSpy changes(batch.model.get(), &QAbstractItemModel::dataChanged);
    if (late) {
        QVERIFY(batch.add(paths.value(files.last())) >= 0);
        batch.select(lstRows);
        // A selected row without its information: the panel shows nothing for all of them.
        verifyEmpty(batch);
        // verifyEmpty() can return only from itself, so the case has to stop here on its own.
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
        // Lets whatever is still queued at the moment the last row turns ready run before the
        // boxes are read. The selection is not touched again: the panel has to fill itself from
        // the change in the row.
        QCoreApplication::processEvents();
    } else {
        batch.select(lstRows);
        // Showing rows writes nothing into them.
        QCOMPARE(changes.size(), 0);
    }

    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        QCOMPARE(batch.box(it.key())->currentText(), it.value().toString());
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        QCOMPARE(batch.listed(it.key()), it.value().toStringList());
    QComboBox* genre = batch.box("genre");
    QStringList lstNames;
    // Starts at the first genre name below the rows' values. With "", "Rock" and "Pop" on top that
    // is index 150 - 147 = 3, which must be "Blues".
    for (int i = genre->count() - genreCount; i < genre->count(); ++i)
        lstNames << genre->itemText(i);
    QCOMPARE(lstNames.first(), QString("Blues"));
    QCOMPARE(lstNames.size(), genreCount);
    QVERIFY(batch.switchBox()->isEnabled());
    QVERIFY(batch.switchBox()->isChecked());
    QVERIFY(batch.fieldsEnabled());
    QVERIFY(batch.apply()->isHidden());
    QCOMPARE(batch.boldCaptions(), QStringList());
    for (int row : lstRows)
        QVERIFY(batch.writeTags(row));
}

void TestTagMiniFrame::apply_data()
{
    // An empty "written" has two meanings, told apart by "note". Without a note the rows really
    // end up with an empty field, as when the title is emptied; with a note it is not used and the
    // rows must keep what they had.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // what every row reads back
    // Why the rows cannot hold what was typed: they keep their own values then.
    QTest::addColumn<QString>("note");

    QTest::newRow("artist C over A and B") << QStringList{"A", "B"} << "artist"
                                           << "C"
                                           << "C"
                                           << "";
    // Both files have the title "X", so the box shows a text that can be deleted. With titles that
    // differ it would be empty from the start and Backspace would edit nothing.
    QTest::newRow("agreed title emptied") << QStringList{"X1", "X2"} << "title"
                                          << ""
                                          << ""
                                          << "";
    QTest::newRow("track 7") << QStringList{"A", "B"} << "track"
                             << "7"
                             << "7"
                             << "";
    QTest::newRow("track with its total") << QStringList{"A", "B"} << "track"
                                          << "3/12"
                                          << "3/12"
                                          << "";
    // The date is accepted but the year is read back as its first part. The rows start from 2001
    // and 1999, so the first one shows that the value was written.
    QTest::newRow("year as a date") << QStringList{"A", "one"} << "year"
                                    << "1999-05-01"
                                    << "1999"
                                    << "";
    // These must match the panel's messages word for word, since apply() compares the label's
    // whole text. The limit is the largest value of a signed 32-bit integer.
    const QString noTrack = "Track: 1 to 2147483647, or with a total: 3/12.";
    const QString noYear = "Year: 1 to 2147483647, or a date: 1999-05-01.";
    // The rows hold their files' tags, whose track and year are numbers.
    QTest::newRow("track abc") << QStringList{"A", "B"} << "track"
                               << "abc"
                               << "" << noTrack;
    // 99999999999 consists of digits only but lies above 2147483647, so it must be refused and not
    // wrapped or cut to fit.
    QTest::newRow("track too large") << QStringList{"A"} << "track"
                                     << "99999999999"
                                     << "" << noTrack;
    QTest::newRow("year abc") << QStringList{"one"} << "year"
                              << "abc"
                              << "" << noYear;
    // No track, no total and no date either, whatever the rows' tags hold.
    QTest::newRow("track 0") << QStringList{"A"} << "track"
                             << "0"
                             << "" << noTrack;
    QTest::newRow("track 0 of 12") << QStringList{"A"} << "track"
                                   << "0/12"
                                   << "" << noTrack;
    QTest::newRow("total below the track") << QStringList{"A"} << "track"
                                           << "12/3"
                                           << ""
                                           << "Track: the total is below the track.";
    // The track itself is valid here, and a total of 0 is below 3, hence the message about the
    // total. In "0/12" the track is what fails, so that case gets the message about the range.
    QTest::newRow("total 0") << QStringList{"A"} << "track"
                             << "3/0"
                             << ""
                             << "Track: the total is below the track.";
    // The limit case: a total equal to the track is accepted, one below it is not.
    QTest::newRow("track 12 of 12") << QStringList{"A"} << "track"
                                    << "12/12"
                                    << "12/12"
                                    << "";
    QTest::newRow("year 0") << QStringList{"one"} << "year"
                            << "0"
                            << "" << noYear;
    QTest::newRow("month 13") << QStringList{"one"} << "year"
                              << "1999-13-45"
                              << ""
                              << "Year: there is no such date.";
    // 2024 is a leap year, so the 29th in the next case passes and the 30th does not. A text in
    // the form of a date gets this message, while "abc" gets the one that explains the forms.
    QTest::newRow("February 30") << QStringList{"one"} << "year"
                                 << "2024-02-30"
                                 << ""
                                 << "Year: there is no such date.";
    QTest::newRow("February 29 of a leap year") << QStringList{"one"} << "year"
                                                << "2024-02-29"
                                                << "2024"
                                                << "";
    // Kept whole in the rows, whatever the kind of their tags.
    QTest::newRow("year of five digits") << QStringList{"A", "one"} << "year"
                                         << "12345"
                                         << "12345"
                                         << "";
    // This genre is not among the names in the box, which genres() checks, so it shows that free
    // text is taken as it is typed.
    QTest::newRow("genre Synthpop") << QStringList{"A", "B"} << "genre"
                                    << "Synthpop"
                                    << "Synthpop"
                                    << "";
    QTest::newRow("album in UTF-8") << QStringList{"A", "B", "one"} << "album"
                                    << "Ünïcødé 東京"
                                    << "Ünïcødé 東京"
                                    << "";
}

void TestTagMiniFrame::apply()
{
    QFETCH(QStringList, files);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, note);

    Batch batch;
    addReady(batch, files);
    QList<int> lstRows;
    QList<QStringList> kept;
    QStringList before;
    // Taken before anything is typed. These lists are what every later comparison rests on, for
    // the edited field as well as for the others.
    for (int row = 0; row < files.size(); ++row) {
        lstRows << row;
        kept << untouched(batch.tags(row), key);
        before << batch.tag(row, key);
    }
    auto* noteLabel = batch.panel->findChild<QLabel*>("lblNote");
    QVERIFY(noteLabel);
    // The rows carry what the panel must keep.
    const Fixture& first = fixtures().value(files.first());
    // Without these checks the comparison of untouched fields could pass with nothing in it. The
    // first file of every case therefore needs a comment, a rating and at least one picture.
    // contains() looks for a whole entry, so "rating=" would match only an empty rating.
    QVERIFY(kept.at(0).contains("comment=" + first.comment));
    QVERIFY(!kept.at(0).contains("rating="));
    QCOMPARE(kept.at(0).filter("picture ").size(), first.pictures);

    batch.select(lstRows);
    batch.type(key, typed);
    QCOMPARE(batch.boldCaptions(), QStringList{key});
    QVERIFY(batch.apply()->isVisible());
    // Said while typing, before anything is applied.
    QCOMPARE(noteLabel->isVisible(), !note.isEmpty());
    QCOMPARE(noteLabel->text(), note);

    // Counts from here, after the typing, so what is counted comes from the click on Apply.
    QSignalSpy changes(batch.model.get(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    // One change is expected for each selected row, even when the input is refused and the row's
    // values stay the same. The count alone says nothing about success; the comparisons below do.
    QCOMPARE(changes.size(), files.size());
    if (!note.isEmpty()) {
        // Nothing of the rows changed; the field and the note still say what and why.
        for (int row : lstRows) {
            // Compared through tag(), which joins the total, so a total written beside a refused
            // track would be noticed as well.
            QCOMPARE(batch.tag(row, key), before.at(row));
            QCOMPARE(untouched(batch.tags(row), key), kept.at(row));
        }
        QCOMPARE(batch.box(key)->currentText(), typed);
        QVERIFY(noteLabel->isVisible());
        QCOMPARE(noteLabel->text(), note);
        return;
    }
    QVERIFY(noteLabel->isHidden());
    for (int row : lstRows) {
        QCOMPARE(batch.tag(row, key), written);
        QCOMPARE(untouched(batch.tags(row), key), kept.at(row));
        QVERIFY(batch.writeTags(row));
    }
    // The panel shows what the rows hold now.
    QCOMPARE(batch.boldCaptions(), QStringList());
    QVERIFY(batch.apply()->isHidden());
    QCOMPARE(batch.box(key)->currentText(), written);
    // The rows agree now, so the box holds exactly one entry. For the emptied title that is one
    // empty entry, unlike a panel with no selection, whose box has none.
    QCOMPARE(batch.listed(key), QStringList{written});
}

void TestTagMiniFrame::applyWhereTagLibReadsNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");       // what the file holds, as ffmpeg reads it
    QTest::addColumn<QString>("remuxedFrom"); // made as a file of this kind, then copied

    QTest::newRow("Matroska with tags") << "tagged.mkv"
                                        << "Container Title"
                                        << "";
    // The tags of an Ogg file copied into Matroska are its track's.
    QTest::newRow("Matroska with track tags") << "tracks.mkv"
                                              << "Track Title"
                                              << "ogg";
    // An FLV's tags come with its first packet.
    QTest::newRow("FLV") << "song.flv"
                         << "FLV Title"
                         << "";
    // ... or later, after its first 100 packets.
    QTest::newRow("FLV with late tags") << "late.flv"
                                        << "FLV Title"
                                        << "";
    QTest::newRow("MPEG-TS without any") << "plain.ts"
                                         << ""
                                         << "";
}

void TestTagMiniFrame::applyWhereTagLibReadsNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, remuxedFrom);

    testkit::MediaSpec spec;
    // Picks a codec that the container can hold: mp2 for .ts, aac for .flv, and Vorbis for the
    // .mkv files, which also lets the Ogg file be copied into Matroska without encoding it again.
    spec.codec = fileName.endsWith(".ts") ? "mp2" : fileName.endsWith(".flv") ? "aac" : "libvorbis";
    spec.duration = 0.5;
    if (!title.isEmpty())
        spec.tags = {{"title", title}, {"artist", "Container Artist"}};
    const bool bLate = fileName.startsWith("late");
    // The tags are moved behind 100 packets, so there must be more than that. An AAC packet holds
    // 1024 samples, so at 44,100 Hz 3 s give about 129 packets, but half a second gives only about
    // 21.
    if (bLate)
        spec.duration = 3;
    // For the remuxed case the first file is "unreadable-tracks.mkv.ogg" and the copy below
    // becomes "unreadable-tracks.mkv", so the source and the target never share a name.
    const QString made = remuxedFrom.isEmpty() ? fileName : fileName + "." + remuxedFrom;
    QString path = testkit::makeMedia("unreadable-" + made, spec);
    QVERIFY(!path.isEmpty());
    if (bLate)
        QVERIFY(testkit::moveFlvMetadata(path, 100));
    if (!remuxedFrom.isEmpty()) {
        const QString copied = testkit::scratchPath() + "/unreadable-" + fileName;
        QString error;
        QVERIFY2(testkit::convertMedia(path, copied, {"-c", "copy"}, &error), qPrintable(error));
        path = copied;
    }
    Batch batch;
    QVERIFY(batch.add(path) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
    batch.select({0});
    // The row must know the container's title before anything is typed, otherwise the typed one
    // would prove nothing about a file that had tags.
    QCOMPARE(batch.box("title")->currentText(), title);

    batch.type("title", "Typed");
    batch.type("year", "2024");
    // The extra parentheses keep the comma inside the braces from being taken as one between the
    // macro's arguments.
    QCOMPARE(batch.boldCaptions(), (QStringList{"title", "year"}));
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    QCOMPARE(batch.tag(0, "title"), QString("Typed"));
    QCOMPARE(batch.tag(0, "year"), QString("2024"));
    QCOMPARE(batch.boldCaptions(), QStringList());
    QVERIFY(batch.apply()->isHidden());
    // Selected again, the row shows what it holds: the typed values, the file's others.
    batch.select({});
    batch.select({0});
    QCOMPARE(batch.box("title")->currentText(), QString("Typed"));
    QCOMPARE(batch.box("year")->currentText(), QString("2024"));
    // The artist was not typed, so it must still be the one from the file after Apply. The file
    // without tags has none to show.
    QCOMPARE(batch.box("artist")->currentText(),
             title.isEmpty() ? QString() : QString("Container Artist"));
    QCOMPARE(batch.boldCaptions(), QStringList());
}

void TestTagMiniFrame::untouchedFieldsStayWhole_data()
{
    // In the long case the title has 6 characters 6666 times plus 4, and the album 2 characters
    // 20,000 times: 40,000 each, well above the default limit of a line edit.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("album");

    // Longer than a line edit takes by default (32,767), with characters beyond Latin-1.
    QTest::newRow("40,000 characters")
        << QString("Ωmega ").repeated(6666) + "last" << QString("東京").repeated(20000);
    // A line edit holds a single line, so its text may not equal the row's. Apply has to leave a
    // field that was not edited to the row and not rely on what the box shows.
    QTest::newRow("a line break and a tab") << "Line one\nLine two"
                                            << "Tab\there";
}

// Typing in one field and Apply: the others go back into the row as they came.
void TestTagMiniFrame::untouchedFieldsStayWhole()
{
    QFETCH(QString, title);
    QFETCH(QString, album);

    // The name of the data row goes into the file name with its spaces replaced, so the two cases
    // do not write over each other's file.
    const QString path =
        makeAudio(QString("untouched-%1.mp3").arg(QTest::currentDataTag()).replace(' ', '-'),
                  "libmp3lame", {{"artist", "Before"}});
    QVERIFY(!path.isEmpty());
    QVERIFY(editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
        tag->setTitle(text(title));
        tag->setAlbum(text(album));
    }));
    Batch batch;
    QVERIFY(batch.add(path) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
    QCOMPARE(batch.tag(0, "title"), title);
    batch.select({0});
    QCOMPARE(batch.boldCaptions(), QStringList());
    batch.type("artist", "After");
    QCOMPARE(batch.boldCaptions(), QStringList{"artist"});
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    QCOMPARE(batch.tag(0, "artist"), QString("After"));
    // The size is compared first, so that a shortened title is reported as two numbers and not as
    // two texts of thousands of characters.
    QCOMPARE(batch.tag(0, "title").size(), title.size());
    QCOMPARE(batch.tag(0, "title"), title);
    QCOMPARE(batch.tag(0, "album"), album);
}

void TestTagMiniFrame::writeTagsSwitch()
{
    Batch batch;
    addReady(batch, {"A", "B", "one"});
    // Sets the flag past the panel and before the spy exists, so the rows start mixed, true,
    // false, true, and this change is not counted.
    batch.model->setData(batch.model->index(1, 0), false, QPreparedModel::WriteTagsRole);
    QSignalSpy changes(batch.model.get(), &QAbstractItemModel::dataChanged);

    // Mixed flags: the switch is off and the fields cannot be edited; nothing is written.
    batch.select({0, 1, 2});
    QVERIFY(batch.switchBox()->isEnabled());
    QVERIFY(!batch.switchBox()->isChecked());
    QVERIFY(!batch.fieldsEnabled());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(batch.writeTags(0), true);
    QCOMPARE(batch.writeTags(1), false);

    // The user's toggle sets every selected row, writing only the row that differed.
    batch.toggleSwitch();
    QVERIFY(batch.switchBox()->isChecked());
    QVERIFY(batch.fieldsEnabled());
    // Rows 0 and 2 were on already, so switching on has just row 1 to write. A panel that wrote
    // every selected row would report 3 here.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
    for (int row = 0; row < 3; ++row)
        QVERIFY(batch.writeTags(row));

    // A flag changed elsewhere moves the switch and leaves the edit in progress.
    batch.type("artist", "C");
    batch.model->setData(batch.model->index(2, 0), false, QPreparedModel::WriteTagsRole);
    QVERIFY(!batch.switchBox()->isChecked());
    QCOMPARE(batch.box("artist")->currentText(), QString("C"));
    QCOMPARE(batch.boldCaptions(), QStringList{"artist"});

    // Drops the change made directly on row 2, so that the counts below belong to the two toggles.
    changes.clear();
    batch.toggleSwitch();
    QVERIFY(batch.switchBox()->isChecked());
    QCOMPARE(changes.size(), 1);
    batch.toggleSwitch();
    QVERIFY(!batch.switchBox()->isChecked());
    QVERIFY(!batch.fieldsEnabled());
    // The count goes on from the toggle before: 1 for switching on row 2, then 3 for switching off
    // all rows, 4 in total.
    QCOMPARE(changes.size(), 4);
    for (int row = 0; row < 3; ++row)
        QVERIFY(!batch.writeTags(row));

    // A row outside the selection keeps its flag; showing it writes nothing either.
    QVERIFY(batch.add(paths.value("X1")) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
    // The new row reported changes while it got its information; they are dropped so that the
    // count at the end is about selecting alone.
    changes.clear();
    batch.select({3});
    QVERIFY(batch.switchBox()->isChecked());
    // Row 0 is off and row 3 is on, so the switch goes off by itself. It must not pass this on as
    // if the user had toggled it, or row 3 would lose its flag, which the last checks would show.
    batch.select({0, 3});
    QVERIFY(!batch.switchBox()->isChecked());
    batch.selection->clearSelection();
    QCOMPARE(changes.size(), 0);
    QVERIFY(batch.writeTags(3));
    QVERIFY(!batch.writeTags(0));
}

void TestTagMiniFrame::noBoldAfterEmptying_data()
{
    QTest::addColumn<bool>("unready"); // emptied by a selection holding a row not ready

    QTest::newRow("nothing selected") << false;
    QTest::newRow("a row without information") << true;
}

void TestTagMiniFrame::noBoldAfterEmptying()
{
    QFETCH(bool, unready);

    Batch batch;
    addReady(batch, {"one"});
    batch.select({0});
    batch.type("genre", "Jazz");
    batch.type("title", "Other");
    // Genre was typed first, but the list follows the order of tagKeys.
    QCOMPARE(batch.boldCaptions(), (QStringList{"title", "genre"}));
    if (unready) {
        QVERIFY(batch.add(paths.value("A")) >= 0);
        batch.select({0, 1});
    } else {
        batch.selection->clearSelection();
    }
    // The check comes before any wait, while the second case still has a row without information.
    // An edit in progress is dropped along with the values.
    verifyEmpty(batch);
    // Lets the added row finish before the batch is destroyed. In the first case every row is
    // ready and this passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
}

void TestTagMiniFrame::rowsLeaveSelection()
{
    Batch batch;
    addReady(batch, {"A", "B", "one", "X1"});
    batch.select({0, 1, 2, 3});
    batch.type("album", "Applied");
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    // A row taken out of the batch leaves the selection; the others show what they hold.
    QVERIFY(batch.model->removeRows(1, 1));
    // Qt's selection model drops removed rows by itself. The rows below move up: "A" is 0, "one"
    // is now 1 and "X1" is 2, and the indexes from here on use the new numbers.
    QCOMPARE(batch.selection->selectedRows(0).size(), 3);
    QCOMPARE(batch.listed("artist"), (QStringList{"", "A", "Aurore Lané", "One"}));
    QCOMPARE(batch.listed("album"), QStringList{"Applied"});
    QCOMPARE(batch.box("title")->currentText(), QString());
    // The rows that stay keep what a later change gave them.
    batch.select({1});
    QCOMPARE(batch.box("artist")->currentText(), QString("Aurore Lané"));
    QCOMPARE(batch.box("album")->currentText(), QString("Applied"));
    batch.type("artist", "Later");
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    // Row 2 is left out on purpose: its artist "One" must vanish from the list, and the value
    // applied to row 1 must appear in place of the old one.
    batch.select({0, 1});
    QCOMPARE(batch.listed("artist"), (QStringList{"", "A", "Later"}));
    QCOMPARE(batch.boldCaptions(), QStringList());
}

void TestTagMiniFrame::disabledWhileConverting()
{
    Batch batch;
    addReady(batch, {"A", "B", "one"});
    // The main window disables the panel while a batch converts; rows may leave meanwhile.
    batch.panel->setEnabled(false);
    // The selection model takes the rows as usual, but the disabled panel shows none of them. It
    // stays empty also when one of them is removed.
    batch.select({0, 1, 2});
    QVERIFY(batch.model->removeRows(0, 1));
    verifyEmpty(batch);
    QSignalSpy changes(batch.model.get(), &QAbstractItemModel::dataChanged);
    // Enabling must read the selection as it is now. The removed "A" must not appear, and filling
    // the panel must not write into the rows, which the count of 0 checks.
    batch.panel->setEnabled(true);
    QCOMPARE(batch.listed("artist"), (QStringList{"", "B", "Aurore Lané"}));
    QVERIFY(batch.switchBox()->isChecked());
    QVERIFY(batch.fieldsEnabled());
    QCOMPARE(changes.size(), 0);
}

void TestTagMiniFrame::genres()
{
    Batch batch;
    auto names = [&batch] {
        QStringList lst;
        for (int i = 0; i < batch.box("genre")->count(); ++i)
            lst << batch.box("genre")->itemText(i);
        return lst;
    };
    // The expected names come from TagLib's ID3v1 table, index 0 to 146, so the box must hold them
    // in that order and not sorted.
    QStringList expected;
    for (int i = 0; i < genreCount; ++i)
        expected << QString::fromUtf8(TagLib::ID3v1::genre(i).toCString(true));
    QCOMPARE(names(), expected);
    QCOMPARE(expected.last(), QString("Jpop"));
    QVERIFY(!names().contains("Synthpop"));

    // Filled and emptied again, the box holds the same names.
    addReady(batch, {"Rock", "rock"});
    // Both spellings are put above the names, although "Rock" is also among the names below.
    // Clearing must remove just what was put on top, or the names would shift or pile up with each
    // selection.
    batch.select({0, 1});
    QCOMPARE(names(), QStringList({"", "Rock", "rock"}) + expected);
    batch.selection->clearSelection();
    QCOMPARE(names(), expected);
}

void TestTagMiniFrame::modelGone()
{
    Batch batch;
    addReady(batch, {"A", "B"});
    batch.select({0, 1});
    batch.type("artist", "C");
    // Destroys the model while the panel has an edit in progress and both the panel and the
    // selection model live on. From here the panel may not reach the old model or its indexes.
    batch.model.reset();
    // Nothing left to write into; the widgets still follow the user.
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    batch.toggleSwitch();
    QVERIFY(!batch.switchBox()->isChecked());
    QVERIFY(!batch.fieldsEnabled());
}

// Two rows whose fields differ, one with two artists: Apply with the title typed gives both
// the title, and every other field goes into an output of another kind as it came, each of
// its values and its text.
void TestTagMiniFrame::applyKeepsOtherFieldsAsTheyCame()
{
    // The tags of one file in full: several artists as separate values, the whole date, and the
    // track with its leading zero and total. The boxes show less than that, so text taken from
    // them could not restore it.
    struct Held
    {
        QStringList artists;
        QString date;
        QString track;
    };
    const Held held[] = {{{"Alpha", "Beta"}, "2004-05-03", "03/12"}, {{"Gamma"}, "1999", "7"}};
    Batch batch;
    for (int i = 0; i < 2; ++i) {
        const QString path = makeAudio(QString("several-%1.mp3").arg(i), "libmp3lame");
        QVERIFY(!path.isEmpty());
        QVERIFY(editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
            TagLib::PropertyMap map;
            // Each artist is appended as a value of its own. Joining them here into one text would
            // make the check of separate values in the output meaningless.
            for (const QString& artist : held[i].artists)
                map["ARTIST"].append(text(artist));
            map["DATE"] = TagLib::StringList(text(held[i].date));
            map["TRACKNUMBER"] = TagLib::StringList(text(held[i].track));
            tag->setProperties(map);
        }));
        QVERIFY(batch.add(path) >= 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(batch.allReady(), 30000);
    batch.select({0, 1});
    QCOMPARE(batch.listed("artist"), QStringList({"", "Alpha; Beta", "Gamma"}));
    // The box shows only the year of "2004-05-03". If Apply wrote the box back, the output's date
    // would be "2004" and the check of DATE below would fail.
    QCOMPARE(batch.listed("year"), QStringList({"", "2004", "1999"}));
    batch.type("title", "Both");
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    QCOMPARE(batch.tag(0, "artist"), QString("Alpha; Beta"));

    const QString folder = testkit::scratchPath() + "/out-several";
    for (int row = 0; row < 2; ++row)
        batch.model->queueRow(batch.model->index(row, 0), "flac-2-44100", folder, false);
    QStringList outputs;
    connect(batch.model.get(), &StatusModel::appendToHistory, this,
            [&outputs](const QString&, const QString& strOut) { outputs << strOut; });
    // The spy has to exist before start(), or a session that ended early would be missed and the
    // wait below would run into its limit of two minutes.
    QSignalSpy finished(batch.model.get(), &StatusModel::conversionSessionFinished);
    batch.panel->setEnabled(false);
    batch.model->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    batch.panel->setEnabled(true);
    QCOMPARE(outputs.size(), 2);
    // The outputs may finish in either order. Sorting by path puts the one from "several-0" first,
    // so that outputs[i] belongs to held[i].
    outputs.sort();
    for (int i = 0; i < 2; ++i) {
        const TagLib::FileRef ref(QFile::encodeName(outputs[i]).constData());
        QVERIFY(!ref.isNull());
        const TagLib::PropertyMap written = ref.file()->properties();
        // A key that is missing gives an empty list, so the file with track "7", which has no
        // total, compares as an empty text below.
        auto values = [&written](const char* key) {
            QStringList lst;
            if (written.contains(key))
                for (const TagLib::String& value : written[key])
                    lst << qtext(value);
            return lst;
        };
        QCOMPARE(values("TITLE"), QStringList{"Both"});
        QCOMPARE(values("ARTIST"), held[i].artists);
        QCOMPARE(values("DATE"), QStringList{held[i].date});
        // "03/12" is expected as "03" in TRACKNUMBER and "12" in TRACKTOTAL: the two are split,
        // but the leading zero stays. For "7" the part after the slash is empty.
        QCOMPARE(values("TRACKNUMBER"), QStringList{held[i].track.section('/', 0, 0)});
        QCOMPARE(values("TRACKTOTAL").join(""), held[i].track.section('/', 1));
    }
}

void TestTagMiniFrame::convertedWithAppliedTags_data()
{
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<bool>("removeCompleted");
    QTest::addColumn<int>("pictures"); // FLAC outputs take the tag without pictures

    QTest::newRow("MP3, rows kept") << "mp3-2-44100-128" << false << 1;
    QTest::newRow("FLAC, converted rows leave the list") << "flac-2-44100" << true << 0;
}

void TestTagMiniFrame::convertedWithAppliedTags()
{
    QFETCH(QString, profileId);
    QFETCH(bool, removeCompleted);
    QFETCH(int, pictures);

    Batch batch;
    addReady(batch, {"A", "B"});
    batch.select({0, 1});
    batch.type("artist", "C");
    QTest::mouseClick(batch.apply(), Qt::LeftButton);
    // The second row's output gets no tags at all: the converter copies none of the source's.
    batch.select({1});
    // Only row 1 is selected at this point, so row 0 keeps its flag. Selecting both again
    // afterwards leaves the switch off, because the flags are mixed, and must not change either of
    // them.
    batch.toggleSwitch();
    QVERIFY(!batch.writeTags(1));
    batch.select({0, 1});

    const QString folder = testkit::scratchPath() + "/out-" + QTest::currentDataTag();
    // Removes what an earlier run may have left in this folder, so that the files read below are
    // those of this run.
    QDir(folder).removeRecursively();
    for (int row = 0; row < 2; ++row)
        batch.model->queueRow(batch.model->index(row, 0), profileId, folder, false);
    batch.model->removeCompleted = removeCompleted;
    QMap<QString, QString> outputs; // source file name: output
    // Keyed by the source's base name, "A" or "B", so the checks do not depend on which conversion
    // ends first and still work when the rows have left the list.
    connect(batch.model.get(), &StatusModel::appendToHistory, this,
            [&outputs](const QString& strSrc, const QString& strOut) {
                outputs[QFileInfo(strSrc).baseName()] = strOut;
            });
    QSignalSpy finished(batch.model.get(), &StatusModel::conversionSessionFinished);
    // As the main window does while a batch converts.
    batch.panel->setEnabled(false);
    batch.model->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    batch.panel->setEnabled(true);
    // The session counts the rows it converted, also those that left the list.
    QCOMPARE(finished.at(0).at(0).toInt(), 2);
    QCOMPARE(finished.at(0).at(1).toInt(), 0);
    // Rows that leave on completion bring the list to 0, while the session's own count above is
    // still 2.
    QCOMPARE(batch.model->rowCount(), removeCompleted ? 0 : 2);
    QCOMPARE(outputs.size(), 2);

    // Reads one field through the getter that is passed in. An output that cannot be opened gives
    // a text of its own, because an empty one is what "B" is expected to have and would hide the
    // failure.
    auto read = [](const QString& path, TagLib::String (TagLib::Tag::*field)() const) {
        const TagLib::FileRef ref(QFile::encodeName(path).constData());
        return ref.isNull() || !ref.tag() ? QString("(unreadable)") : qtext((ref.tag()->*field)());
    };
    // The typed artist replaces the one from the file, while the title and the comment come
    // through from the source.
    QCOMPARE(read(outputs.value("A"), &TagLib::Tag::artist), QString("C"));
    QCOMPARE(read(outputs.value("A"), &TagLib::Tag::title), QString("First"));
    QCOMPARE(read(outputs.value("A"), &TagLib::Tag::comment), QString("first comment"));
    MediaFileTags written;
    QVERIFY(written.read(outputs.value("A")));
    QCOMPARE(written.pictures.size(), pictures);
    // "B" was given the artist "C" as well, but with its flag off neither the typed value nor the
    // file's own tags may reach the output.
    QCOMPARE(read(outputs.value("B"), &TagLib::Tag::artist), QString());
    QCOMPARE(read(outputs.value("B"), &TagLib::Tag::title), QString());
    if (!removeCompleted) {
        // Enabled again, the panel shows the two kept rows: they share the applied artist, and the
        // switch is off because their flags still differ.
        QCOMPARE(batch.listed("artist"), QStringList{"C"});
        QVERIFY(!batch.switchBox()->isChecked());
    } else {
        verifyEmpty(batch);
    }
}

SONQUILL_TEST_MAIN(TestTagMiniFrame)
#include "tst_tagminiframe.moc"
