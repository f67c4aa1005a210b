// Option descriptions: what the reader keeps of a description file, and the display text
// it gives a raw value. The binary carries ":/profiles/args.xml", so the profile model's
// tooltips show those texts.
#include "testkit.h"

#include "converterargsinfo.h"
#include "convertertemplatenode.h"
#include "profilesmodel.h"

#include <QGuiApplication>
#include <QXmlStreamReader>

using Lookup = QPair<QString, QString>; // option name, raw value
using Lookups = QList<QPair<Lookup, QString>>;

// The parser cases each fill a fresh ConverterArgsInfo and look at its args and at valueDisplay();
// the last case goes through ProfilesModel instead, to show where those texts end up.
class TestConverterArgsInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingFile();
    void display_data();
    void display();
    void structure();
    void malformedKeepsWhatWasRead();
    void argParseOffStartElement();
    void modelTooltipUsesDescriptions();

private:
    QString write(const QByteArray& xml);
};

// Returns the path of a new file holding the XML, or an empty string when the write failed. The
// static counter runs on across calls, giving args-1.xml, args-2.xml and so on, so no data row
// reads a file left by another.
QString TestConverterArgsInfo::write(const QByteArray& xml)
{
    static int counter = 0;
    const QString path = QString("%1/args-%2.xml").arg(testkit::scratchPath()).arg(++counter);
    if (!testkit::writeFile(path, xml))
        return QString();
    return path;
}

void TestConverterArgsInfo::missingFile()
{
    ConverterArgsInfo info;
    // False is kept for a file that cannot be read. Content that is not XML still gives true, as
    // the rows below expect.
    QVERIFY(!info.parse(testkit::scratchPath() + "/no-such-args.xml"));
    QVERIFY(info.args.isEmpty());
    // With no descriptions stored, a raw value comes back unchanged, and an empty name with an
    // empty value gives an empty text.
    QCOMPARE(info.valueDisplay("ab", "320K"), QString("320K"));
    QCOMPARE(info.valueDisplay("", ""), QString());
}

void TestConverterArgsInfo::display_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("names"); // the descriptions stored, by name
    QTest::addColumn<Lookups>("lookups");

    // Values match by exact case, so "320K" finds "320 kbps" while "320k" comes back as it is. An
    // empty display text also falls back to the raw value, as "128K" shows, and an item without a
    // value cannot be found through its display text.
    QTest::newRow("display texts, exact values")
        << QByteArray("<ffmpeg-general><ab><item value='320K' display='320 kbps'/>"
                      "<item value='128K' display=''/><item display='no value'/></ab>"
                      "<ac><item value='2' display='Stereo'/></ac></ffmpeg-general>")
        << QStringList{"ab", "ac"}
        << Lookups{{{"ab", "320K"}, "320 kbps"},
                   {{"ab", "320k"}, "320k"},
                   {{"ab", "128K"}, "128K"},
                   {{"ab", "no value"}, "no value"},
                   {{"ac", "2"}, "Stereo"},
                   {{"ar", "44100"}, "44100"},
                   {{"ac", ""}, ""}};
    // The search stops at the first item with the value, even when that item has no text to give.
    // The later "Stereo" is therefore not reached and "2" stays "2".
    QTest::newRow("the first match decides")
        << QByteArray("<ffmpeg-general><ac><item value='2' display=''/>"
                      "<item value='2' display='Stereo'/></ac></ffmpeg-general>")
        << QStringList{"ac"} << Lookups{{{"ac", "2"}, "2"}};
    // The second "ac" element takes the place of the first as a whole; their items are not merged.
    // Value "1" loses its "Mono" and comes back raw.
    QTest::newRow("a later description replaces the earlier one")
        << QByteArray("<ffmpeg-general><ac><item value='1' display='Mono'/></ac>"
                      "<ac><item value='2' display='Stereo'/></ac></ffmpeg-general>")
        << QStringList{"ac"} << Lookups{{{"ac", "1"}, "1"}, {{"ac", "2"}, "Stereo"}};
    // The inner item is passed over with the rest of the outer item's content, so value "2" gets
    // no text although "Stereo" stands in the file.
    QTest::newRow("an element inside an item is not an item")
        << QByteArray("<ffmpeg-general><ac><item value='1'><item value='2' display='Stereo'/>"
                      "</item></ac></ffmpeg-general>")
        << QStringList{"ac"} << Lookups{{{"ac", "2"}, "2"}};
    // The descriptions count only when ffmpeg-general is the root element. Wrapped in another
    // element they are ignored, yet parse() still returns true.
    QTest::newRow("another root") << QByteArray(
        "<profiles><ffmpeg-general><ac><item value='2' display='Stereo'/></ac>"
        "</ffmpeg-general></profiles>")
                                  << QStringList() << Lookups{{{"ac", "2"}, "2"}};
    QTest::newRow("not XML") << QByteArray("ac=2 Stereo") << QStringList()
                             << Lookups{{{"ac", "2"}, "2"}};
    // There are no lookups here; the row checks only that an empty file parses with success and
    // stores nothing.
    QTest::newRow("empty file") << QByteArray() << QStringList() << Lookups();
    QTest::newRow("comments and text are ignored")
        << QByteArray("<?xml version='1.0'?><!-- options --><ffmpeg-general>text<?pi x?>"
                      "<ar><!-- rates --><item value='44100' display='44.1 kHz'/></ar>"
                      "</ffmpeg-general>")
        << QStringList{"ar"} << Lookups{{{"ar", "44100"}, "44.1 kHz"}};
    // The lookup uses the decoded value: the entities in the attribute turn into the characters &
    // and < before it is stored.
    QTest::newRow("non-ASCII and escaped texts")
        << QByteArray("<ffmpeg-general><ac><item value='&amp;&lt;\"' display='Stéréo ♫'/>"
                      "</ac></ffmpeg-general>")
        << QStringList{"ac"} << Lookups{{{"ac", "&<\""}, QString::fromUtf8("Stéréo ♫")}};
}

void TestConverterArgsInfo::display()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, names);
    QFETCH(Lookups, lookups);

    ConverterArgsInfo info;
    QVERIFY(info.parse(write(xml)));
    // keys() gives the names in sorted order, so a row has to list its expected names
    // alphabetically, whatever their order in the XML.
    QCOMPARE(info.args.keys(), names);
    for (auto it = info.args.cbegin(); it != info.args.cend(); ++it)
        QCOMPARE(it->name, it.key());
    for (const auto& lookup : lookups)
        QCOMPARE(info.valueDisplay(lookup.first.first, lookup.first.second), lookup.second);
}

void TestConverterArgsInfo::structure()
{
    ConverterArgsInfo info;
    // A "node" attribute, even an empty one, makes an element a group. Directly under the option,
    // an element with neither that attribute nor the name "item" is left out, as "skipped" is;
    // inside a group such an element becomes an option, as "vbr" does.
    QVERIFY(info.parse(write("<ffmpeg-general version='1'>"
                             "<ab category='audio' postfix='K'>"
                             "  <item value='64K' display='Low' extra='kept'/>"
                             "  <skipped><item value='1'/></skipped>"
                             "  <grp node='' display='Quality'>"
                             "    <vbr type='bool'/>"
                             "    <inner node='x'><empty node=''/></inner>"
                             "    <full node='y'><q><item value='1'/></q></full>"
                             "    <item value='stray'/>"
                             "  </grp>"
                             "  <hollow node='z'><empty node=''/></hollow>"
                             "</ab></ffmpeg-general>")));

    QCOMPARE(info.args.size(), 1);
    const ConverterArg arg = info.args.value("ab");
    QCOMPARE(arg.name, QString("ab"));
    QCOMPARE(arg.attributes, (QMap<QString, QString>{{"category", "audio"}, {"postfix", "K"}}));
    // One value only: the item inside "skipped" is not collected. The attributes of a kept item
    // are all stored, including "extra", which has no meaning to the lookup.
    QCOMPARE(arg.valueList.size(), 1);
    QCOMPARE(arg.valueList.at(0),
             (QMap<QString, QString>{{"value", "64K"}, {"display", "Low"}, {"extra", "kept"}}));

    // The group whose children are only empty groups is dropped; "grp" stays.
    QCOMPARE(arg.nodes.size(), 1);
    const ConverterTemplateNode grp = arg.nodes.at(0);
    QCOMPARE(grp.name, QString("grp"));
    QCOMPARE(grp.attributes.value("display"), QString("Quality"));
    // A group leaves its option unnamed, which tells it apart from an option node such as "vbr"
    // below.
    QVERIFY(grp.option.name.isEmpty());
    // Four elements have become three children. "inner" held nothing but an empty group and is
    // gone, so "full" moves up to index 1 and the stray item to index 2.
    QCOMPARE(grp.children.size(), 3);

    const ConverterTemplateNode vbr = grp.children.at(0);
    QCOMPARE(vbr.name, QString("vbr"));
    QCOMPARE(vbr.option.name, QString("vbr"));
    QCOMPARE(vbr.option.attributes.value("type"), QString("bool"));
    QVERIFY(vbr.option.valueList.isEmpty());
    QVERIFY(vbr.children.isEmpty());

    const ConverterTemplateNode full = grp.children.at(1);
    QCOMPARE(full.name, QString("full"));
    QCOMPARE(full.children.size(), 1);
    // An option inside a group collects its items just as a top-level description does.
    QCOMPARE(full.children.at(0).option.valueList.size(), 1);

    // An item directly inside a group is an option node named "item".
    const ConverterTemplateNode stray = grp.children.at(2);
    QCOMPARE(stray.name, QString("item"));
    QCOMPARE(stray.option.attributes.value("value"), QString("stray"));
}

void TestConverterArgsInfo::malformedKeepsWhatWasRead()
{
    ConverterArgsInfo info;
    // This entry stands for a description already held before the parse, to show that parse() adds
    // to args without emptying it first.
    info.args.insert("old", ConverterArg());
    info.args["old"].name = "old";
    // The input breaks off within the second item's attributes. parse() still returns true, so its
    // result does not tell a complete file from a cut one.
    QVERIFY(info.parse(write("<ffmpeg-general><ab><item value='1' display='one'/></ab>"
                             "<ac><item value='2' display='two'/><item value='3' di")));
    // Nothing is cleared; the description cut short keeps its first item.
    QCOMPARE(info.args.keys(), (QStringList{"ab", "ac", "old"}));
    QCOMPARE(info.valueDisplay("ab", "1"), QString("one"));
    QCOMPARE(info.valueDisplay("ac", "2"), QString("two"));
    QCOMPARE(info.valueDisplay("ac", "3"), QString("3"));
}

void TestConverterArgsInfo::argParseOffStartElement()
{
    // No token has been read yet, so the reader stands on no start element. Both parse() calls
    // must still clear what the object held before, or a reused object would show stale names and
    // attributes.
    QXmlStreamReader reader(QByteArray("<ab><item value='1'/></ab>"));
    ConverterArg arg;
    arg.name = "stale";
    arg.attributes.insert("x", "y");
    QVERIFY(!arg.parse(reader)); // the reader is still before the document
    QVERIFY(arg.name.isEmpty());
    QVERIFY(arg.attributes.isEmpty());

    ConverterTemplateNode node;
    node.name = "stale";
    node.parse(reader);
    QVERIFY(node.name.isEmpty());
    QVERIFY(node.attributes.isEmpty());
}

void TestConverterArgsInfo::modelTooltipUsesDescriptions()
{
    ProfilesModel model;
    const QModelIndex mp3 = model.idIndex.value("mp3-2-44100-320");
    QVERIFY(mp3.isValid());
    // The bitrate appears as "320 kbps" here although the role checked below holds "320K", so the
    // description text has been applied on the way to the tooltip.
    QCOMPARE(model.data(mp3, Qt::ToolTipRole).toString(),
             QString("This profile is optimized for MP3\nFile format : MP3\n"
                     "Audio format : libmp3lame\n Bitrate: 320 kbps\n Samplerate: 44100\n"
                     " Channels: Stereo (2)"));
    // The roles themselves stay raw.
    QCOMPARE(model.data(mp3, ProfilesModel::AudioBitrateRole).toString(), QString("320K"));

    QMap<QString, QXmlStreamAttributes> group;
    // With only a value in the group, the tip is that value.
    group["ab"].append("value", "96K");
    QCOMPARE(model.getTipText("ab", group), QString("96K"));
    group["ab"].append("display", "");
    QCOMPARE(model.getTipText("ab", group), QString()); // a "display" wins, also empty
    // The group holds no "ar" entry, which gives an empty text.
    QCOMPARE(model.getTipText("ar", group), QString());
}

SONQUILL_TEST_GUI_MAIN(TestConverterArgsInfo)
#include "tst_converterargsinfo.moc"
