// The custom-format editor over the built-in profiles: what each choice of format,
// channels, sample rate and bit rate saves (name, id, options) or refuses, the bit rates
// offered per format, and how the window ends.
#include "testkit.h"

#include "audioprofilecustomframe.h"
#include "profilesmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

// The format names as the chooser hands them over: the distinct devices in row order.
QStringList formatNames(const ProfilesModel& model)
{
    // Names keep the order in which they first appear, because entries() compares this list with
    // cbFormat item by item. Each name is trimmed before the duplicate test, so names that differ
    // only in outer blanks give one entry.
    QStringList lst;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString device =
            model.index(row, 0).data(ProfilesModel::DeviceRole).toString().trimmed();
        if (!lst.contains(device))
            lst << device;
    }
    return lst;
}

// An option group as "name=value" entries, in key order.
QStringList optionTexts(const QMap<QString, QXmlStreamAttributes>& group)
{
    // QMap iterates in ascending key order, so the expected lists in save_data() have to be
    // written sorted: ab, ac, acodec, ar.
    QStringList lst;
    for (auto it = group.cbegin(); it != group.cend(); ++it)
        lst << it.key() + "=" + it.value().value("value").toString();
    return lst;
}

// The editor as the chooser opens it: a window of its own, the format fixed.
struct Editor
{
    // The host comes before the frame because the frame's initialiser takes its address. The host
    // is also the frame's parent and deletes it if it still exists; the QPointer owns nothing.
    QWidget host;
    // Turns null once the frame is deleted, which endings() waits for.
    QPointer<AudioProfileCustomFrame> frame = new AudioProfileCustomFrame(&host);

    // The order matters: init() fills the boxes before the size is adjusted, and the window flags
    // are set before show(), since setWindowFlags() hides a widget that is already visible.
    Editor(ProfilesModel* model, const QStringList& lstFormats, const QString& format)
    {
        frame->init(model, lstFormats, format, true);
        // The frame has a parent, so without Qt::Window it would be drawn inside the host instead
        // of as a separate window.
        frame->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        frame->setWindowModality(Qt::WindowModal);
        frame->adjustSize();
        host.show();
        frame->show();
    }

    // Looks a control up by its object name in the form. A wrong name gives null, which the
    // callers dereference at once, so the names here and in the form must change together.
    QComboBox* box(const char* name) const { return frame->findChild<QComboBox*>(name); }
    QStringList texts(const char* name) const
    {
        QStringList lst;
        for (int i = 0; i < box(name)->count(); ++i)
            lst << box(name)->itemText(i);
        return lst;
    }
    void choose(const char* name, const QString& text) const
    {
        // findText() wants the whole text in the same case. A text that is not offered gives index
        // -1 and leaves the box with no choice, so the data rows must use the exact entries, such
        // as "22050Hz" and not "22050".
        box(name)->setCurrentIndex(box(name)->findText(text));
    }
    void clickOk() const
    {
        // click() returns after the directly connected slots have run, which lets the tests
        // compare signal counts and visibility straight away. On a disabled button it would do
        // nothing.
        frame->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }
};

} // namespace

// Qt Test runs a slot once for each row that its _data slot adds, pairing the two by name. Each
// test builds its own ProfilesModel, so a profile added in one row cannot be found by the next.
class TestAudioProfileCustomFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_data();
    void save();
    void sameSettingsTwiceAddOneRow();
    void entries_data();
    void entries();
    void nothingToSave_data();
    void nothingToSave();
    void endings_data();
    void endings();
};

// The id joins the lower-case format, the channel count, the rate and the bit rate with hyphens
// and leaves out whatever stays "original". MP3 with "5.1", "48000Hz" and 192 gives
// mp3-6-48000-192, since 5.1 means six channels. The name keeps the entry texts instead: "5.1,
// 48000Hz, 192kbps".
void TestAudioProfileCustomFrame::save_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("channels"); // entry text
    QTest::addColumn<QString>("rate");     // entry text
    QTest::addColumn<QString>("bitrate");  // typed text; null: the offered current one
    QTest::addColumn<QString>("id");       // empty: refused
    // False together with an id means that an existing profile is selected and no row is added.
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("audio");

    QTest::newRow("MP3 mono 22050Hz 96")
        << "MP3"
        << "mono"
        << "22050Hz"
        << "96"
        << "mp3-1-22050-96" << true << "mono, 22050Hz, 96kbps"
        << QStringList{"ab=96K", "ac=1", "acodec=libmp3lame", "ar=22050"};
    QTest::newRow("MP3 5.1 48000Hz, the offered 192")
        << "MP3"
        << "5.1"
        << "48000Hz" << QString() << "mp3-6-48000-192" << true << "5.1, 48000Hz, 192kbps"
        << QStringList{"ab=192K", "ac=6", "acodec=libmp3lame", "ar=48000"};
    // 100 is not in the offered list, but the field can be edited and any number within the
    // format's range counts. Both "original" choices drop their options, so neither ac nor ar is
    // saved.
    QTest::newRow("MP3 typed 100")
        << "MP3"
        << "original"
        << "original"
        << "100"
        << "mp3-100" << true << "100kbps" << QStringList{"ab=100K", "acodec=libmp3lame"};
    // The lower bound itself is accepted, whereas 63 is refused further down.
    QTest::newRow("MP3 typed 64, the bottom") << "MP3"
                                              << "stereo"
                                              << "original"
                                              << "64"
                                              << "mp3-2-64" << true << "stereo, 64kbps"
                                              << QStringList{"ab=64K", "ac=2", "acodec=libmp3lame"};
    // The row types 96 into the bit rate box, which FLAC hides. It must appear neither in the id
    // nor in the name, and no ab option may be saved.
    QTest::newRow("FLAC stereo 96000Hz: no bit rate")
        << "FLAC"
        << "stereo"
        << "96000Hz"
        << "96"
        << "flac-2-96000" << true << "stereo, 96000Hz"
        << QStringList{"ac=2", "acodec=flac", "ar=96000"};
    // With nothing but the codec left, the id shrinks to the bare format and the name is empty.
    QTest::newRow("FLAC original, original")
        << "FLAC"
        << "original"
        << "original" << QString() << "flac" << true << "" << QStringList{"acodec=flac"};
    // An empty bit rate is refused for MP3, but here the field is hidden and must not block
    // saving.
    QTest::newRow("WAV ignores a bit rate it hides")
        << "WAV"
        << "mono"
        << "8000Hz"
        << ""
        << "wav-1-8000" << true << "mono, 8000Hz"
        << QStringList{"ac=1", "acodec=pcm_s16le", "ar=8000"};
    QTest::newRow("AAC, the offered 152")
        << "AAC"
        << "stereo"
        << "44100Hz" << QString() << "aac-2-44100-152" << true << "stereo, 44100Hz, 152kbps"
        << QStringList{"ab=152K", "ac=2", "acodec=libfaac", "ar=44100"};
    // The lower-case form of "AC-3" keeps its hyphen, so the id starts with ac-3 and does not
    // match the built-in ac3 id. A row is added although the settings look alike.
    QTest::newRow("AC-3 stereo 44100Hz 128: a new id beside ac3-2-44100-128")
        << "AC-3"
        << "stereo"
        << "44100Hz"
        << "128"
        << "ac-3-2-44100-128" << true << "stereo, 44100Hz, 128kbps"
        << QStringList{"ab=128K", "ac=2", "acodec=ac3", "ar=44100"};
    QTest::newRow("AC-3 typed 512, its top")
        << "AC-3"
        << "5.1"
        << "48000Hz"
        << "512"
        << "ac-3-6-48000-512" << true << "5.1, 48000Hz, 512kbps"
        << QStringList{"ab=512K", "ac=6", "acodec=ac3", "ar=48000"};
    QTest::newRow("ALAC stereo 44100Hz: a new id beside apple loseless-2-44100")
        << "ALAC"
        << "stereo"
        << "44100Hz" << QString() << "alac-2-44100" << true << "stereo, 44100Hz"
        << QStringList{"ac=2", "acodec=alac", "ar=44100"};
    // The id built from these choices already exists, so the editor reports that profile and adds
    // nothing.
    QTest::newRow("MP3 stereo 44100Hz 192 is the built-in profile")
        << "MP3"
        << "stereo"
        << "44100Hz"
        << "192"
        << "mp3-2-44100-192" << false << "" << QStringList();

    // The empty text would give "-ab K", on which ffmpeg stops; the rest lie outside the
    // range the format offers.
    for (const char* text : {"", "6", "63", "999"})
        QTest::addRow("MP3 refuses \"%s\"", text)
            << "MP3"
            << "mono"
            << "22050Hz" << text << "" << false << "" << QStringList();
    // 160 would pass for MP3, whose range ends at 320, so this row shows that the limit follows
    // the format.
    QTest::newRow("AAC refuses 160, above its 152") << "AAC"
                                                    << "stereo"
                                                    << "44100Hz"
                                                    << "160"
                                                    << "" << false << "" << QStringList();
    QTest::newRow("AC-3 refuses 600, above its 512") << "AC-3"
                                                     << "stereo"
                                                     << "44100Hz"
                                                     << "600"
                                                     << "" << false << "" << QStringList();
}

// Each row ends in one of three ways: refused, an existing profile selected, or a new row
// appended. The first two return early, and the checks on the saved item apply to the third only.
void TestAudioProfileCustomFrame::save()
{
    QFETCH(QString, format);
    QFETCH(QString, channels);
    QFETCH(QString, rate);
    QFETCH(QString, bitrate);
    QFETCH(QString, id);
    QFETCH(bool, added);
    QFETCH(QString, name);
    QFETCH(QStringList, audio);

    ProfilesModel model;
    const int nRows = model.rowCount();
    Editor editor(&model, formatNames(model), format);
    QVERIFY(QTest::qWaitForWindowExposed(editor.frame));
    editor.choose("cbChannels", channels);
    editor.choose("cbSamplerate", rate);
    // Null and empty differ here: QString() leaves the offered bit rate alone, while "" clears the
    // field, which MP3 must refuse.
    if (!bitrate.isNull())
        editor.box("cbBitrate")->setEditText(bitrate);
    // The spies start after the choices are made, so they record only what the click on OK causes.
    QSignalSpy selected(editor.frame, &AudioProfileCustomFrame::select);
    QSignalSpy cancelled(editor.frame, &AudioProfileCustomFrame::cancel);

    editor.clickOk();

    // Holds for all three outcomes: closing the window after a successful OK must not be reported
    // as a cancel as well.
    QCOMPARE(cancelled.count(), 0);
    // A refusal leaves the window open and moves the focus to the bit rate, the field the user has
    // to correct.
    if (id.isEmpty()) {
        QCOMPARE(selected.count(), 0);
        QCOMPARE(model.rowCount(), nRows);
        QVERIFY(editor.frame->isVisible());
        QCOMPARE(editor.frame->focusWidget(), editor.box("cbBitrate"));
        return;
    }
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), id);
    QVERIFY(!editor.frame->isVisible());
    QCOMPARE(model.rowCount(), nRows + (added ? 1 : 0));
    // A missing key gives an invalid index, so the next check also proves that the new row was
    // entered in idIndex.
    const QModelIndex indx = model.idIndex.value(id);
    QVERIFY(indx.isValid());
    if (!added) {
        QVERIFY(indx.row() < nRows);
        return;
    }

    // Rows count from zero, so the old row count is the index of a row appended at the end.
    QCOMPARE(indx.row(), nRows);
    const auto item = indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>();
    QCOMPARE(item.attributes.value("name"), name);
    QCOMPARE(item.attributes.value("id"), id);
    QCOMPARE(item.attributes.value("device"), format);
    // For AC-3 this is "ac-3-based".
    QCOMPARE(item.attributes.value("base-template"), format.toLower() + "-based");
    // The extension of the format's first profile, as its template.
    QString ext;
    // The loop ends at the first row of the format whose extension is not empty. nRows limits it
    // to the old rows, so the new profile is never compared with itself.
    for (int row = 0; row < nRows && ext.isEmpty(); ++row) {
        if (model.index(row, 0).data(ProfilesModel::DeviceRole).toString() == format)
            ext = model.index(row, 0).data(ProfilesModel::ExtensionRole).toString();
    }
    QCOMPARE(item.attributes.value("ext"), ext);
    QCOMPARE(optionTexts(item.audio), audio);
    // vn tells ffmpeg to leave out video and takes no argument, hence the empty attributes checked
    // next.
    QCOMPARE(item.video.keys(), QStringList{"vn"});
    QVERIFY(item.video.value("vn").isEmpty());
    QVERIFY(item.info.isEmpty());
    QVERIFY(item.additional.isEmpty());
    QVERIFY(indx.data(ProfilesModel::IsCustomRole).toBool());
    QCOMPARE(indx.data(ProfilesModel::DeviceRole).toString(), format);
}

// The model outlives both editors. The second pass finds the id stored by the first, so it still
// emits select with that id while the count stays at nRows + 1.
void TestAudioProfileCustomFrame::sameSettingsTwiceAddOneRow()
{
    ProfilesModel model;
    const int nRows = model.rowCount();
    for (int i = 0; i < 2; ++i) {
        Editor editor(&model, formatNames(model), "MP3");
        editor.choose("cbChannels", "mono");
        editor.choose("cbSamplerate", "22050Hz");
        editor.box("cbBitrate")->setEditText("96");
        QSignalSpy selected(editor.frame, &AudioProfileCustomFrame::select);
        editor.clickOk();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), QString("mp3-1-22050-96"));
        QCOMPARE(model.rowCount(), nRows + 1);
    }
}

void TestAudioProfileCustomFrame::entries_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("bitrates");
    QTest::addColumn<QString>("current");
    // Equals the last offered bit rate in each row, for instance 152 for AAC.
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("bitrateShown");
    QTest::addColumn<bool>("icon");

    // Formats that hide the bit rate still have this list filled in, with 192 as the current
    // entry.
    const QStringList common{"64", "96", "128", "192", "256", "320"};
    QTest::newRow("MP3") << "MP3" << common << "192" << 320 << true << true;
    QTest::newRow("AAC") << "AAC" << QStringList{"64", "96", "128", "152"} << "152" << 152 << true
                         << true;
    // The offered list starts at 128, yet entries() expects the validator to begin at 64 for this
    // format too.
    QTest::newRow("AC-3") << "AC-3" << QStringList{"128", "192", "256", "320", "384", "448", "512"}
                          << "320" << 512 << true << false;
    QTest::newRow("FLAC") << "FLAC" << common << "192" << 320 << false << true;
    QTest::newRow("ALAC") << "ALAC" << common << "192" << 320 << false << false;
    QTest::newRow("AIFF") << "AIFF" << common << "192" << 320 << false << false;
}

// Checks the state that init() leaves behind, before any choice or click.
void TestAudioProfileCustomFrame::entries()
{
    QFETCH(QString, format);
    QFETCH(QStringList, bitrates);
    QFETCH(QString, current);
    QFETCH(int, top);
    QFETCH(bool, bitrateShown);
    QFETCH(bool, icon);

    ProfilesModel model;
    const QStringList lstFormats = formatNames(model);
    Editor editor(&model, lstFormats, format);

    QCOMPARE(editor.texts("cbFormat"), lstFormats);
    QCOMPARE(editor.box("cbFormat")->currentText(), format);
    // The item data holds the lower-case name, the same form that starts the ids in save_data().
    QCOMPARE(editor.box("cbFormat")->currentData().toString(), format.toLower());
    QVERIFY(!editor.box("cbFormat")->isEnabled());
    QCOMPARE(!editor.box("cbFormat")->itemIcon(editor.box("cbFormat")->currentIndex()).isNull(),
             icon);

    QCOMPARE(editor.texts("cbChannels"), (QStringList{"original", "mono", "stereo", "5.1"}));
    QCOMPARE(editor.box("cbChannels")->currentIndex(), 0);
    QCOMPARE(editor.texts("cbSamplerate"), (QStringList{"original", "8000Hz", "22050Hz", "32000Hz",
                                                        "44100Hz", "48000Hz", "96000Hz"}));
    QCOMPARE(editor.box("cbSamplerate")->currentIndex(), 0);

    QCOMPARE(editor.texts("cbBitrate"), bitrates);
    QCOMPARE(editor.box("cbBitrate")->currentText(), current);
    auto* validator = qobject_cast<const QIntValidator*>(editor.box("cbBitrate")->validator());
    // The cast gives null for a validator of another class, so this must come before the range is
    // read.
    QVERIFY(validator);
    QCOMPARE(validator->bottom(), 64);
    QCOMPARE(validator->top(), top);
    // isVisible() is true only when the parents are shown too, so this relies on the Editor
    // constructor having shown the window.
    for (const char* name : {"txtBitrate", "lblBitrate"})
        QCOMPARE(editor.frame->findChild<QLabel*>(name)->isVisible(), bitrateShown);
    QCOMPARE(editor.box("cbBitrate")->isVisible(), bitrateShown);
}

// nothingToSave() compares these texts literally. A text that matches no branch would run plain
// MP3 with a full model, which saves, and the row would fail.
void TestAudioProfileCustomFrame::nothingToSave_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("no model") << "no model";
    QTest::newRow("model gone before OK") << "model gone";
    QTest::newRow("format not among the names") << "unknown format";
    QTest::newRow("no profile of the format with codec and extension") << "no template";
}

void TestAudioProfileCustomFrame::nothingToSave()
{
    QFETCH(QString, what);

    // Held by pointer so that the "model gone" row can destroy it while the editor is open.
    auto model = std::make_unique<ProfilesModel>();
    QStringList lstFormats = formatNames(*model);
    QString format = "MP3";
    if (what == "unknown format") {
        format = "Opus";
    } else if (what == "no template") {
        // A profile that turns audio off has no codec to copy.
        ProfilesModel::ItemData item;
        item.attributes = {
            {"name", "silent"}, {"device", "Mute"}, {"ext", "mkv"}, {"id", "mute-1"}};
        // The item has a codec and an extension, so it is the an entry alone that rules it out as
        // a template.
        item.audio.insert("an", QXmlStreamAttributes());
        item.audio.insert("acodec", QXmlStreamAttributes());
        item.audio["acodec"].append("value", "pcm_s16le");
        QVERIFY(model->insertRow(model->rowCount(), item));
        // The list was taken before the row was inserted, so the new device has to be added by
        // hand.
        lstFormats << "Mute";
        format = "Mute";
    }
    Editor editor(what == "no model" ? nullptr : model.get(), lstFormats, format);
    if (what == "no model") {
        for (const char* name : {"cbFormat", "cbChannels", "cbSamplerate", "cbBitrate"})
            QCOMPARE(editor.box(name)->count(), 0);
    }
    // The boxes are already filled and the choices look valid, but there is no longer a model to
    // save into.
    if (what == "model gone")
        model.reset();
    const int nRows = model ? model->rowCount() : 0;
    QSignalSpy selected(editor.frame, &AudioProfileCustomFrame::select);

    editor.clickOk();

    QCOMPARE(selected.count(), 0);
    QVERIFY(editor.frame->isVisible());
    if (model)
        QCOMPARE(model->rowCount(), nRows);
}

// Cancels and selects add up to one in each row: however the window ends, it reports exactly one
// outcome.
void TestAudioProfileCustomFrame::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("selects");
    QTest::newRow("Cancel") << "cancel" << 1 << 0;
    QTest::newRow("closed by the window manager") << "close" << 1 << 0;
    QTest::newRow("Cancel, then closed again") << "cancel twice" << 1 << 0;
    QTest::newRow("OK") << "ok" << 0 << 1;
}

void TestAudioProfileCustomFrame::endings()
{
    QFETCH(QString, how);
    QFETCH(int, cancels);
    QFETCH(int, selects);

    ProfilesModel model;
    Editor editor(&model, formatNames(model), "MP3");
    // Without this attribute closing would only hide the frame, and the final wait for a null
    // pointer would time out.
    editor.frame->setAttribute(Qt::WA_DeleteOnClose);
    QVERIFY(QTest::qWaitForWindowExposed(editor.frame));
    QSignalSpy cancelled(editor.frame, &AudioProfileCustomFrame::cancel);
    QSignalSpy selected(editor.frame, &AudioProfileCustomFrame::select);

    auto* buttons = editor.frame->findChild<QDialogButtonBox*>("buttonBox");
    if (how == "ok") {
        editor.clickOk();
    } else if (how == "close") {
        editor.frame->close();
    } else {
        buttons->button(QDialogButtonBox::Cancel)->click();
        // The deletion that follows a close is deferred, so the frame can still be there for a
        // second close, which must not emit cancel again. The pointer test covers the case that it
        // is already gone.
        if (how == "cancel twice" && editor.frame)
            editor.frame->close();
    }

    QCOMPARE(cancelled.count(), cancels);
    QCOMPARE(selected.count(), selects);
    // Closed means gone: the editor is deleted once it has closed.
    QTRY_VERIFY(editor.frame.isNull());
}

// The .moc include after this line supplies the meta-object code of the Q_OBJECT class above,
// which no header declares; without it the program does not link.
SONQUILL_TEST_MAIN(TestAudioProfileCustomFrame)
#include "tst_audioprofilecustomframe.moc"
