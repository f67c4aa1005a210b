// The output-format chooser on real widgets over the built-in profiles, bound to the
// application property "output/profileId" as the preferences hand it back (text): two
// choosers following each other, the first run, the snapshot, the custom-format editor
// it opens, and the profiles the model gains or loses.
#include "propertykit.h"
#include "testkit.h"

#include "audioformatframe.h"
#include "audioprofilecustomframe.h"
#include "datafolder.h"
#include "profilesmodel.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

// One string serves as the dynamic property name on qApp and as the key passed to init() and
// value(), so the choosers of a test share a single application-wide choice.
const char* profileKey = "output/profileId";
// Expected fallback when the stored id is missing, empty or unknown. Its "aac" part is the key of
// the first entry in the format box, see boxes().
const QString firstProfile = "aac-2-44100-96";

// Sets the stored id the way the main window loads it: through an INI file. A null text
// stands for no stored value at all.
void loadStored(const QString& id)
{
    // isNull() rather than isEmpty(): "" is a stored value of its own and goes through the INI
    // file, while setting an invalid QVariant removes the dynamic property. opening_data() has
    // rows for both.
    if (id.isNull())
        qApp->setProperty(profileKey, QVariant());
    else
        testkit::loadProperties({{profileKey, id}});
}

// An open editor is a descendant of the same frame and has its own box named "cbFormat". The tests
// use this helper while no editor is open, so the name is unambiguous.
QComboBox* formats(const AudioFormatFrame* frame)
{
    return frame->findChild<QComboBox*>("cbFormat");
}

QComboBox* profiles(const AudioFormatFrame* frame)
{
    return frame->findChild<QComboBox*>("cbFormatSettings");
}

// Reads what the box displays. The frame's current value and the stored property are separate
// states that can differ from it, so tests compare them on their own.
QString shown(const AudioFormatFrame* frame)
{
    return profiles(frame)->currentData().toString();
}

// The item data of the profile box, top to bottom; the separator shows as "".
QStringList entries(const AudioFormatFrame* frame)
{
    // List positions equal box indexes, so indexOf("") yields the index of the separator;
    // separatorIsNoChoice() and customSaved() depend on that.
    QStringList lst;
    for (int i = 0; i < profiles(frame)->count(); ++i)
        lst << profiles(frame)->itemData(i).toString();
    return lst;
}

// setCurrentIndex() emits currentIndexChanged() but not activated(), unlike a choice made by hand.
// A key the box lacks makes findData() return -1, which clears the selection instead of failing
// here.
void pickFormat(AudioFormatFrame* frame, const QString& key)
{
    formats(frame)->setCurrentIndex(formats(frame)->findData(key));
}

// The id "custom" is item data like the others, so picking it opens the editor. Picking the entry
// that is already current emits no index change.
void pickProfile(AudioFormatFrame* frame, const QString& id)
{
    profiles(frame)->setCurrentIndex(profiles(frame)->findData(id));
}

// A missing property and an empty one both come back as empty text. Tests that must tell them
// apart check isValid() on the property.
QString stored()
{
    return qApp->property(profileKey).toString();
}

// A chooser as its users place one: in a window of its own, auto-apply on.
struct Chooser
{
    // Must stay declared before frame, whose initializer takes its address as parent. The window
    // owns the frame and deletes it, along with an editor below it, when the Chooser goes out of
    // scope.
    QWidget window;
    AudioFormatFrame* frame = new AudioFormatFrame(&window);

    explicit Chooser(ProfilesModel* model, bool bAutoApply = true, bool bPopupParent = false)
    {
        frame->setObjectName("audioFormat");
        // Set before init(), because init() may already write: on a first run it stores the
        // fallback id with auto-apply on and leaves the property unset with it off.
        frame->setAutoApply(bAutoApply);
        frame->init(model, profileKey, bPopupParent ? &window : nullptr);
        window.show();
    }

    // Looks the editor up anew each time and gives nullptr when none exists. A closed editor can
    // still be found until it is deleted, hence the waits on a QPointer in the tests.
    AudioProfileCustomFrame* editor() const { return frame->findChild<AudioProfileCustomFrame*>(); }
};

// The user's choices in an open editor, then OK.
void saveInEditor(AudioProfileCustomFrame* editor, const QString& channels, const QString& rate,
                  const QString& bitrate)
{
    // findText() matches the displayed text, so callers pass "mono" or "22050Hz", not the numbers
    // that end up in the id.
    auto* cbChannels = editor->findChild<QComboBox*>("cbChannels");
    cbChannels->setCurrentIndex(cbChannels->findText(channels));
    auto* cbSamplerate = editor->findChild<QComboBox*>("cbSamplerate");
    cbSamplerate->setCurrentIndex(cbSamplerate->findText(rate));
    // The bitrate is typed instead of picked, so values outside the list are possible; it comes
    // without a unit, for example "96".
    editor->findChild<QComboBox*>("cbBitrate")->setEditText(bitrate);
    editor->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// A custom.pf that stops halfway, read into the model as at start-up.
void readDamagedCustomProfiles(ProfilesModel& model)
{
    // A failing QVERIFY returns from this helper alone; the calling test carries on with the model
    // as it is.
    QVERIFY(makeDataFolder());
    // The text breaks off inside the name attribute, after the id. So "mp3-1-22050-96" stands in
    // the file but does not become a profile of the model; the rows with a damaged file store
    // exactly this id.
    QVERIFY(
        testkit::writeFile(customProfilesPath(),
                           "<profiles><profile device=\"MP3\" id=\"mp3-1-22050-96\" name=\"mono"));
    model.readFromFile(customProfilesPath());
    // The point of the helper: the model has to know that the read failed, since that separates a
    // choice worth keeping from an id that is merely unknown.
    QVERIFY(!model.isReadClean(customProfilesPath()));
}

} // namespace

// Qt Test runs the slots in the order declared here, within one application. The property and
// custom.pf outlive a single test, so init() resets both.
class TestAudioFormatFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void boxes();
    void twoChoosersFollow_data();
    void twoChoosersFollow();
    void opening_data();
    void opening();
    void restoreMovesBack();
    void autoApplyOff();
    void separatorIsNoChoice();
    void customSaved_data();
    void customSaved();
    void savedProfileReadBack();
    void editorEndsWithoutChoice_data();
    void editorEndsWithoutChoice();
    void oneDeviceModel();
    void currentProfileRemoved();
    void withoutModel();
};

// Called before each test function and again before each data row. Without it, a custom.pf written
// by savedProfileReadBack() or a damaged one would still be on disk for later tests. If there is
// no file, remove() just returns false.
void TestAudioFormatFrame::init()
{
    qApp->setProperty(profileKey, QVariant());
    QFile::remove(customProfilesPath());
}

void TestAudioFormatFrame::boxes()
{
    ProfilesModel model;
    loadStored("mp3-2-44100-128");
    Chooser chooser(&model);

    QStringList lstFormats;
    QStringList lstKeys;
    // Text and data are collected side by side because they differ: the text is the display name,
    // "AC-3", and the data the lower-case key, "ac-3", that pickFormat() searches for.
    for (int i = 0; i < formats(chooser.frame)->count(); ++i) {
        lstFormats << formats(chooser.frame)->itemText(i);
        lstKeys << formats(chooser.frame)->itemData(i).toString();
    }
    QCOMPARE(lstFormats,
             (QStringList{"AAC", "AC-3", "AIFF", "ALAC", "FLAC", "MP3", "OGG", "WAV", "WMA"}));
    QCOMPARE(lstKeys,
             (QStringList{"aac", "ac-3", "aiff", "alac", "flac", "mp3", "ogg", "wav", "wma"}));
    QVERIFY(formats(chooser.frame)->isEnabled());
    QCOMPARE(formats(chooser.frame)->currentText(), QString("MP3"));

    // Six built-in profiles take indexes 0 to 5, the separator 6 and "Custom" 7, which the
    // itemText() checks below count on. The stored id sits at index 3, so a chooser that simply
    // took the first entry would fail.
    QCOMPARE(entries(chooser.frame),
             (QStringList{"mp3-2-44100-320", "mp3-2-44100-224", "mp3-2-44100-192",
                          "mp3-2-44100-128", "mp3-2-44100-96", "mp3-2-44100-64", "", "custom"}));
    QCOMPARE(profiles(chooser.frame)->itemText(0), QString("stereo, 44100Hz, 320kbps"));
    QCOMPARE(profiles(chooser.frame)->itemText(7), QString("Custom"));
    QCOMPARE(shown(chooser.frame), QString("mp3-2-44100-128"));
}

void TestAudioFormatFrame::twoChoosersFollow_data()
{
    QTest::addColumn<QString>(
        "action"); // "profile" or "format" in the panel's chooser, or "property"
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("final");
    // The values written to the property, in order. The list for the "property" action starts with
    // the test's own write.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("changes"); // changed() of the panel's chooser; -1: not checked

    QTest::newRow("another profile of the format")
        << "profile"
        << "mp3-2-44100-128"
        << "mp3-2-44100-128" << QStringList{"mp3-2-44100-128"} << 1;
    // The index does not change, so the box emits nothing and neither a write nor a changed()
    // follows.
    QTest::newRow("the profile already chosen") << "profile"
                                                << "mp3-2-44100-320"
                                                << "mp3-2-44100-320" << QStringList() << 0;
    // The new format's first profile is chosen, then formatChanged reports once more.
    QTest::newRow("another format") << "format"
                                    << "ogg"
                                    << "ogg-2-44100-320" << QStringList{"ogg-2-44100-320"} << 2;
    // The refill makes the first profile the choice on the way; both end on the wanted one.
    QTest::newRow("a non-first profile of another format, set elsewhere")
        << "property"
        << "wma-2-44100-192"
        << "wma-2-44100-192" << QStringList{"wma-2-44100-192", "wma-2-44100-64", "wma-2-44100-192"}
        << -1;
}

void TestAudioFormatFrame::twoChoosersFollow()
{
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QString, final);
    QFETCH(QStringList, writes);
    QFETCH(int, changes);

    // Both choosers work on one model and differ in the popup parent. They are bound to the same
    // property, which carries a choice from one to the other.
    ProfilesModel model;
    loadStored("mp3-2-44100-320");
    Chooser panel(&model);
    Chooser settings(&model, true, true);
    QCOMPARE(shown(panel.frame), QString("mp3-2-44100-320"));
    QCOMPARE(shown(settings.frame), QString("mp3-2-44100-320"));
    // The watch and the spy start after both choosers are set up, so whatever init() does is not
    // counted.
    testkit::PropertyWatch watch;
    QSignalSpy panelChanged(panel.frame, &AudioFormatFrame::changed);

    if (action == "profile")
        pickProfile(panel.frame, target);
    else if (action == "format")
        pickFormat(panel.frame, target);
    else
        qApp->setProperty(profileKey, target);

    QCOMPARE(watch.texts(profileKey), writes);
    QCOMPARE(stored(), final);
    // The loop checks the untouched chooser as strictly as the one acted on: box, format, current
    // value and changed state.
    for (const Chooser* chooser : {&panel, &settings}) {
        QCOMPARE(shown(chooser->frame), final);
        // The text before the first dash is the format key: "ogg-2-44100-320" gives "ogg". A key
        // with a dash of its own, such as "ac-3", would be cut to "ac", so rows for that format
        // would not work here.
        QCOMPARE(formats(chooser->frame)->currentData().toString(), final.section('-', 0, 0));
        QCOMPARE(chooser->frame->value(profileKey).toString(), final);
        // Each chooser compares with the id it found at init(), so following the other one also
        // counts as a change.
        QCOMPARE(chooser->frame->isChanged(), final != "mp3-2-44100-320");
    }
    if (changes >= 0)
        QCOMPARE(panelChanged.count(), changes);
}

void TestAudioFormatFrame::opening_data()
{
    QTest::addColumn<QString>("storedId"); // null: none stored
    QTest::addColumn<bool>("damagedCustom");
    QTest::addColumn<bool>("autoApply");
    QTest::addColumn<QString>("shownId");
    QTest::addColumn<QString>("property"); // afterwards; null: none
    QTest::addColumn<bool>("changed");     // isChanged()

    QTest::newRow("first run") << QString() << false << true << firstProfile << firstProfile
                               << false;
    QTest::newRow("stored empty") << "" << false << true << firstProfile << firstProfile << false;
    // The fallback is the first profile of the first format, AAC, although the unknown id starts
    // with "mp3": the format in such an id is not used.
    QTest::newRow("stored id the model lacks")
        << "mp3-9-1-1" << false << true << firstProfile << firstProfile << false;
    QTest::newRow("stored id of a profile held")
        << "ogg-2-44100-128" << false << true << "ogg-2-44100-128"
        << "ogg-2-44100-128" << false;
    // Restoring custom.pf from its backup brings the stored choice back.
    QTest::newRow("unknown id after a damaged custom.pf")
        << "mp3-1-22050-96" << true << true << firstProfile << "mp3-1-22050-96" << true;
    // With an empty id there is no earlier choice to keep, so the fallback is written even though
    // the file was damaged.
    QTest::newRow("empty id after a damaged custom.pf")
        << "" << true << true << firstProfile << firstProfile << false;
    // The fallback is shown but not stored, so the chooser has something to apply and reports
    // itself as changed.
    QTest::newRow("first run, auto-apply off")
        << QString() << false << false << firstProfile << QString() << true;
}

void TestAudioFormatFrame::opening()
{
    QFETCH(QString, storedId);
    QFETCH(bool, damagedCustom);
    QFETCH(bool, autoApply);
    QFETCH(QString, shownId);
    QFETCH(QString, property);
    QFETCH(bool, changed);

    ProfilesModel model;
    if (damagedCustom)
        readDamagedCustomProfiles(model);
    loadStored(storedId);
    testkit::PropertyWatch watch;
    // Built by hand instead of through Chooser, because the spy has to be connected between the
    // constructor and init() to catch a changed() sent while opening.
    QWidget window;
    auto* frame = new AudioFormatFrame(&window);
    frame->setAutoApply(autoApply);
    QSignalSpy spy(frame, &AudioFormatFrame::changed);

    frame->init(&model, profileKey, &window);

    QCOMPARE(spy.count(), 0);
    QCOMPARE(shown(frame), shownId);
    QCOMPARE(frame->value(profileKey).toString(), shownId);
    // Comparing texts alone would let an empty property pass for a missing one.
    QCOMPARE(qApp->property(profileKey).isValid(), !property.isNull());
    QCOMPARE(stored(), property);
    QCOMPARE(frame->isChanged(), changed);
    // A write is expected just where opening replaced the stored id. First run: null becomes the
    // AAC id, one write. Damaged file with a stored id: both texts are equal, no write. Auto-apply
    // off: the property stays null, no write.
    const bool bWritten = property != storedId && !property.isNull();
    QCOMPARE(watch.texts(profileKey), bWritten ? QStringList{property} : QStringList());
}

void TestAudioFormatFrame::restoreMovesBack()
{
    ProfilesModel model;
    loadStored("mp3-2-44100-320");
    Chooser panel(&model);
    Chooser settings(&model, true, true);
    QVERIFY(!settings.frame->isChanged());

    // The format goes first, since the profile box holds the profiles of the current format alone
    // and "flac-2-32000" could not be found in it before.
    pickFormat(panel.frame, "flac");
    pickProfile(panel.frame, "flac-2-32000");
    QCOMPARE(stored(), QString("flac-2-32000"));
    QVERIFY(settings.frame->isChanged());

    testkit::PropertyWatch watch;
    QSignalSpy spy(settings.frame, &AudioFormatFrame::changed);
    settings.frame->restore();

    // The number of signals is left open: going back from FLAC to MP3 refills the profile box, and
    // the first profile may become the choice on the way. For the same reason just the last write
    // is compared.
    QVERIFY(spy.count() >= 1);
    QCOMPARE(stored(), QString("mp3-2-44100-320"));
    QCOMPARE(watch.texts(profileKey).last(), QString("mp3-2-44100-320"));
    QVERIFY(!settings.frame->isChanged());
    QCOMPARE(shown(settings.frame), QString("mp3-2-44100-320"));
    QCOMPARE(shown(panel.frame), QString("mp3-2-44100-320"));

    // Nothing to put back: nothing moves, nothing is written.
    watch.clear();
    settings.frame->restore();
    QCOMPARE(watch.texts(profileKey), QStringList());
}

void TestAudioFormatFrame::autoApplyOff()
{
    ProfilesModel model;
    loadStored("mp3-2-44100-320");
    Chooser chooser(&model, false);
    testkit::PropertyWatch watch;
    QSignalSpy spy(chooser.frame, &AudioFormatFrame::changed);

    pickProfile(chooser.frame, "mp3-2-44100-96");
    QCOMPARE(spy.count(), 1);
    // The pick reaches the current value and sends changed(), while the property keeps the old id
    // until apply().
    QCOMPARE(chooser.frame->value(profileKey).toString(), QString("mp3-2-44100-96"));
    QCOMPARE(stored(), QString("mp3-2-44100-320"));
    QVERIFY(chooser.frame->isChanged());
    QVERIFY(watch.texts(profileKey).isEmpty());

    chooser.frame->apply();
    QCOMPARE(watch.texts(profileKey), QStringList{"mp3-2-44100-96"});
    QCOMPARE(stored(), QString("mp3-2-44100-96"));

    // On a first run the snapshot is empty: restoring it empties only the current value,
    // and an empty id is never written.
    qApp->setProperty(profileKey, QVariant());
    // The fallback becomes the current value here but is not stored, so there is something for
    // restore() to discard.
    Chooser fresh(&model, false);
    QCOMPARE(fresh.frame->value(profileKey).toString(), firstProfile);
    fresh.frame->restore();
    QVERIFY(!fresh.frame->isChanged());
    // Box and current value now differ on purpose: the value is empty while the box still displays
    // the fallback.
    QCOMPARE(shown(fresh.frame), firstProfile);
    // Drops what was recorded since the first apply(), so that the list below reflects the next
    // apply() alone.
    watch.clear();
    fresh.frame->apply();
    QCOMPARE(watch.texts(profileKey), QStringList());
    QVERIFY(!qApp->property(profileKey).isValid());
}

void TestAudioFormatFrame::separatorIsNoChoice()
{
    ProfilesModel model;
    loadStored("flac-2-44100");
    Chooser chooser(&model);
    testkit::PropertyWatch watch;
    QSignalSpy spy(chooser.frame, &AudioFormatFrame::changed);

    const int nSeparator = entries(chooser.frame).indexOf("");
    // FLAC has three built-in profiles at indexes 0 to 2.
    QCOMPARE(nSeparator, 3);
    // A user cannot select a separator, but code can. Neither it nor index -1 carries a profile
    // id, so the previous choice must survive both.
    profiles(chooser.frame)->setCurrentIndex(nSeparator);
    profiles(chooser.frame)->setCurrentIndex(-1);

    QCOMPARE(spy.count(), 0);
    QVERIFY(watch.texts(profileKey).isEmpty());
    QCOMPARE(stored(), QString("flac-2-44100"));
    QCOMPARE(chooser.frame->value(profileKey).toString(), QString("flac-2-44100"));
    QVERIFY(!chooser.editor());
}

void TestAudioFormatFrame::customSaved_data()
{
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("bitrate");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("added");

    // The id is put together from the format and the settings: MP3, mono, 22050Hz and 96 give
    // "mp3-1-22050-96".
    QTest::newRow("a new profile") << "mono"
                                   << "22050Hz"
                                   << "96"
                                   << "mp3-1-22050-96" << true;
    // Stereo, 44100Hz and 192 give an id the model already holds. That profile is chosen and no
    // row is added.
    QTest::newRow("the settings of a built-in profile") << "stereo"
                                                        << "44100Hz"
                                                        << "192"
                                                        << "mp3-2-44100-192" << false;
}

void TestAudioFormatFrame::customSaved()
{
    QFETCH(QString, channels);
    QFETCH(QString, rate);
    QFETCH(QString, bitrate);
    QFETCH(QString, id);
    QFETCH(bool, added);

    ProfilesModel model;
    const int nRows = model.rowCount();
    loadStored("mp3-2-44100-320");
    Chooser panel(&model);
    Chooser settings(&model, true, true);
    // Taken before the editor opens, as the reference for where the new entry turns up.
    const QStringList lstBuiltin = entries(panel.frame);
    testkit::PropertyWatch watch;

    pickProfile(panel.frame, "custom");
    // The editor is deleted once it is done; the QPointer then turns null, where a plain pointer
    // would dangle.
    QPointer<AudioProfileCustomFrame> editor = panel.editor();
    QVERIFY(editor);
    QVERIFY(editor->isWindow());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->windowModality(), Qt::WindowModal);
    // Without a close button, OK and Cancel are the ways out on offer. The window manager can
    // still close the window, which editorEndsWithoutChoice() covers.
    QVERIFY(!(editor->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(editor->findChild<QComboBox*>("cbFormat")->currentText(), QString("MP3"));
    QVERIFY(!editor->findChild<QComboBox*>("cbFormat")->isEnabled());
    // Opening the editor chooses nothing yet.
    QCOMPARE(panel.frame->value(profileKey).toString(), QString("mp3-2-44100-320"));
    QVERIFY(watch.texts(profileKey).isEmpty());

    saveInEditor(editor, channels, rate, bitrate);

    // The QTRY macros keep the event loop running, which a deferred deletion of the editor needs.
    QTRY_COMPARE(stored(), id);
    QTRY_VERIFY(editor.isNull());
    // One write in total: passing through the "custom" entry must not put "custom" or an
    // intermediate id into the property.
    QCOMPARE(watch.texts(profileKey), QStringList{id});
    QCOMPARE(model.rowCount(), nRows + (added ? 1 : 0));
    QCOMPARE(shown(panel.frame), id);
    QCOMPARE(shown(settings.frame), id);
    if (added) {
        // On top of the box of every chooser that shows the format...
        for (const Chooser* chooser : {&panel, &settings})
            QCOMPARE(entries(chooser->frame), QStringList{id} + lstBuiltin);
        // ...and after a refill among the format's profiles in model order.
        pickFormat(panel.frame, "ogg");
        // Leaving the format and coming back forces a refill in both choosers.
        pickFormat(panel.frame, "mp3");
        QStringList lstRefilled = lstBuiltin;
        // The separator is at index 6, so the new id lands there, right after "mp3-2-44100-64" and
        // ahead of the separator, instead of at the top.
        lstRefilled.insert(lstBuiltin.indexOf(""), id);
        QCOMPARE(entries(panel.frame), lstRefilled);
        QCOMPARE(entries(settings.frame), lstRefilled);
    } else {
        QCOMPARE(entries(panel.frame), lstBuiltin);
    }
}

void TestAudioFormatFrame::savedProfileReadBack()
{
    ProfilesModel model;
    loadStored("mp3-2-44100-320");
    Chooser chooser(&model);
    pickProfile(chooser.frame, "custom");
    QVERIFY(chooser.editor());
    saveInEditor(chooser.editor(), "mono", "22050Hz", "96");
    QTRY_COMPARE(stored(), QString("mp3-1-22050-96"));

    QVERIFY(makeDataFolder());
    QVERIFY(model.saveCustomProfiles(customProfilesPath()));
    ProfilesModel fresh;
    fresh.readFromFile(customProfilesPath());
    QVERIFY(fresh.isReadClean(customProfilesPath()));
    // A new model already has the built-in profiles, so equal counts mean the file brought in the
    // one custom profile and doubled none.
    QCOMPARE(fresh.rowCount(), model.rowCount());
    const QModelIndex saved = model.idIndex.value("mp3-1-22050-96");
    const QModelIndex read = fresh.idIndex.value("mp3-1-22050-96");
    // value() returns an invalid index for an id that is not there, so this is checked before
    // reading roles from it.
    QVERIFY(read.isValid());
    for (int role : {int(ProfilesModel::NameRole), int(ProfilesModel::DeviceRole),
                     int(ProfilesModel::ExtensionRole), int(ProfilesModel::BaseTemplateRole),
                     int(ProfilesModel::AudioArgsRole), int(ProfilesModel::VideoArgsRole)})
        QCOMPARE(read.data(role), saved.data(role));
    // Compares the complete item as well, beyond the roles picked above.
    QCOMPARE(read.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>(),
             saved.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>());

    // A chooser opening on the fresh model shows the saved profile as the choice.
    Chooser reopened(&fresh);
    QCOMPARE(shown(reopened.frame), QString("mp3-1-22050-96"));
}

void TestAudioFormatFrame::editorEndsWithoutChoice_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<bool>("damagedCustom");
    QTest::addColumn<QString>("final"); // shown and stored afterwards

    QTest::newRow("Cancel") << "cancel"
                            << "mp3-2-44100-128" << false << "mp3-2-44100-128";
    QTest::newRow("closed by the window manager")
        << "close"
        << "mp3-2-44100-128" << false << "mp3-2-44100-128";
    // The stored id is none the model holds: the format's first profile takes over.
    QTest::newRow("closed, the stored id unknown") << "close"
                                                   << "mp3-1-22050-96" << true << firstProfile;
    QTest::newRow("Cancel, the stored id unknown") << "cancel"
                                                   << "mp3-1-22050-96" << true << firstProfile;
}

void TestAudioFormatFrame::editorEndsWithoutChoice()
{
    QFETCH(QString, how);
    QFETCH(QString, storedId);
    QFETCH(bool, damagedCustom);
    QFETCH(QString, final);

    ProfilesModel model;
    if (damagedCustom)
        readDamagedCustomProfiles(model);
    const int nRows = model.rowCount();
    loadStored(storedId);
    Chooser chooser(&model);
    testkit::PropertyWatch watch;

    // The second round proves that the box has left "Custom": if that entry were still current,
    // picking it again would emit nothing and no editor would open.
    for (int round = 0; round < 2; ++round) {
        pickProfile(chooser.frame, "custom");
        QPointer<AudioProfileCustomFrame> editor = chooser.editor();
        QVERIFY2(editor, "\"Custom\" opens the editor, also once more");
        QVERIFY(editor->isVisible());
        if (how == "cancel")
            editor->findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Cancel)
                ->click();
        else
            editor->close();
        QTRY_VERIFY(editor.isNull());
        QTRY_COMPARE(shown(chooser.frame), final);
        QCOMPARE(stored(), final);
        QCOMPARE(chooser.frame->value(profileKey).toString(), final);
    }
    // With an unknown id the first round stores the fallback and the second finds it valid, so
    // there is one write over both rounds. With a known id nothing is written at all.
    QCOMPARE(watch.texts(profileKey), final == storedId ? QStringList() : QStringList{final});
    QCOMPARE(model.rowCount(), nRows);
}

void TestAudioFormatFrame::oneDeviceModel()
{
    ProfilesModel model;
    // Runs from the last row up, because removing a row shifts the ones below it; counting upwards
    // would skip rows.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        if (model.index(row, 0).data(ProfilesModel::DeviceRole).toString() != "WMA")
            QVERIFY(model.removeRows(row, 1));
    }
    loadStored("wma-2-44100-128");
    Chooser chooser(&model);

    QCOMPARE(formats(chooser.frame)->count(), 1);
    // With a single format there is nothing to choose between, so the format box is disabled; the
    // profile box keeps working.
    QVERIFY(!formats(chooser.frame)->isEnabled());
    QCOMPARE(shown(chooser.frame), QString("wma-2-44100-128"));
    pickProfile(chooser.frame, "wma-2-44100-320");
    QCOMPARE(stored(), QString("wma-2-44100-320"));
}

void TestAudioFormatFrame::currentProfileRemoved()
{
    ProfilesModel model;
    ProfilesModel::ItemData item;
    item.attributes = {{"name", "mono, 22050Hz, 96kbps"},
                       {"device", "MP3"},
                       {"ext", "mp3"},
                       {"id", "mp3-1-22050-96"},
                       {"base-template", "mp3-based"}};
    // The codec setting is an entry with its own attribute list: the empty list is inserted first,
    // then "value" is appended to it in place.
    item.audio.insert("acodec", QXmlStreamAttributes());
    item.audio["acodec"].append("value", "libmp3lame");
    // Appended as the last row of the model, which is how the removal below finds it again.
    QVERIFY(model.insertRow(model.rowCount(), item));
    loadStored("mp3-1-22050-96");
    Chooser chooser(&model);
    QCOMPARE(shown(chooser.frame), QString("mp3-1-22050-96"));

    // The removed entry is the last profile before the separator and "Custom".
    QVERIFY(model.removeRows(model.rowCount() - 1, 1));

    // When its current entry goes away, a combo box settles on another one. Were that "Custom",
    // the editor would open without anyone asking for it.
    QVERIFY(!chooser.editor());
    QCOMPARE(entries(chooser.frame).indexOf("mp3-1-22050-96"), -1);
    // The first profile of the same format takes over, not the overall fallback that an unknown id
    // leads to when a chooser opens.
    QCOMPARE(shown(chooser.frame), QString("mp3-2-44100-320"));
    QCOMPARE(stored(), QString("mp3-2-44100-320"));
}

void TestAudioFormatFrame::withoutModel()
{
    loadStored("mp3-2-44100-320");
    testkit::PropertyWatch watch;
    {
        Chooser unbound(nullptr);
        QCOMPARE(formats(unbound.frame)->count(), 0);
        QCOMPARE(profiles(unbound.frame)->count(), 0);
        QVERIFY(!unbound.frame->isChanged());
        QVERIFY(!unbound.frame->value(profileKey).isValid());
        // Without a model, apply() and restore() have nothing to act on. The checks at the end of
        // the test confirm that the property was left alone.
        unbound.frame->apply();
        unbound.frame->restore();
    }
    {
        // Held by a unique_ptr so that the model can be destroyed while the chooser bound to it is
        // still alive.
        auto model = std::make_unique<ProfilesModel>();
        Chooser chooser(model.get());
        const QStringList lstBefore = entries(chooser.frame);
        model.reset();
        // The boxes stay as they were and nothing new is chosen.
        pickFormat(chooser.frame, "ogg");
        QCOMPARE(entries(chooser.frame), lstBefore);
        pickProfile(chooser.frame, "custom");
        // "Custom" is still listed in the box, but without a model a new profile would have
        // nowhere to go, so no editor opens.
        QVERIFY(!chooser.editor());
    }
    // The watch spans both blocks, so this covers the chooser that never had a model and the one
    // that lost it.
    QCOMPARE(watch.texts(profileKey), QStringList());
    QCOMPARE(stored(), QString("mp3-2-44100-320"));
}

// The .moc include after this is needed because the class with Q_OBJECT is declared in a .cpp and
// not in a header.
SONQUILL_TEST_MAIN(TestAudioFormatFrame)
#include "tst_audioformatframe.moc"
